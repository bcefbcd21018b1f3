// Drafts: their record, addressing, identity options, Message-IDs, the
// completion after sending, and their text file.
#include "bodies/DraftTestSupport.h"
#include "bodies/CTextEncoder.h"
#include "bodies/DraftText.h"
#include "bodies/HTMLFlatten.h"
#include "bodies/MCOMessageBuilder.h"
#include "sets/StandardBoxes.h"

#include <gtest/gtest.h>

#include <regex>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// Makes one record in the version 4 layout, with the id in both the first and the third field. The
// wrap width and the counter are passed as text so that a test can give them eight digits instead
// of four. The arguments stand in the opposite order to the record, where the counter comes before
// the wrap width.
std::string DraftRecordLine(const char* wrap, const char* counter = "0000", unsigned id = 1)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "%08X\t00000010\t%08X\t1\t8\t0000\t0000\t%s\t%s\t0004\t00000000\t00000000\t00000001\t00000000\t"
                  "00000000\t00000000\t\n",
                  id, id, counter, wrap);
    return line;
}

// Runs each test with its own user defaults in place of the standard ones. The constructor body
// runs once the members exist and the destructor body before they are destroyed, so the standard
// store does not point at a dead object.
class DraftRecords : public ::testing::Test {
protected:
    DraftRecords() { platform::UserDefaultsStore::ReplaceStandard(&defaults); }
    ~DraftRecords() override { platform::UserDefaultsStore::ReplaceStandard(nullptr); }
    // Only sets the list up. Tests that need an existing file write it beforehand, then call
    // IncrementOpenCount before using the entries and DecrementOpenCount when they are done.
    std::unique_ptr<CArticleObjectList> MakeList()
    {
        auto list = std::make_unique<CArticleObjectList>(nullptr);
        list->SetType(2);
        list->SetPath(scratch / "Drafts.dat");
        list->SetTextFolder(scratch.Path());
        return list;
    }

    ScratchFolder scratch;
    platform::UserDefaultsStore defaults{fs::path()};
};

}  // namespace

TEST_F(DraftRecords, FieldsHaveFixedWidthsAndNegativeValuesKeepThem)
{
    auto list = MakeList();
    list->IncrementOpenCount();
    auto* draft = dynamic_cast<CDraftObject*>(list->CreateArticleObject(nullptr));
    ASSERT_NE(draft, nullptr);
    const std::int32_t testIdentity = kTestIdentityID;
    // 40000 does not fit a signed 16-bit value and wraps to 40000 - 65536 = -25536, which is 9C40
    // in hex.
    const std::int16_t counter = -25536;  // a counter past 32,767
    const std::int16_t wrap = -1;
    const std::int16_t zero = 0;
    ASSERT_TRUE(draft->setValue(kDraftKeyIdentity, 'long', &testIdentity));
    ASSERT_TRUE(draft->setValue(kDraftKeyPostCounter, 'shor', &counter));
    ASSERT_TRUE(draft->setValue(kDraftKeyWrapWidth, 'shor', &wrap));
    const std::string record = draft->FormatDraftRecord();
    // The pattern fixes the width of all sixteen fields: three of eight digits, two of one, five
    // of four and six of eight. Equal widths are what allow a record to be rewritten in place.
    EXPECT_TRUE(std::regex_match(record, std::regex("([0-9A-F]{8}\t){3}[0-9]\t[0-9]\t([0-9A-F]{4}\t){5}([0-9A-F]{8}\t){6}")))
        << record;
    // A negative short must be cut to 16 bits before it is printed. With its sign extended, the
    // counter would come out as FFFF9C40 and make the record longer. FFFFFFFE is -2 in a field of
    // eight digits.
    EXPECT_NE(record.find("\t9C40\tFFFF\t"), std::string::npos) << record;
    EXPECT_NE(record.find("\tFFFFFFFE\t"), std::string::npos) << record;
    std::int16_t shown = 0;
    EXPECT_TRUE(draft->getValue(kDraftKeyWrapWidth, 'shor', &shown));
    // 998 is put in when the value is read, not when it is stored: the record above still holds
    // FFFF for the -1. Zero is treated in the same way.
    EXPECT_EQ(shown, 998);
    ASSERT_TRUE(draft->setValue(kDraftKeyWrapWidth, 'shor', &zero));
    EXPECT_TRUE(draft->getValue(kDraftKeyWrapWidth, 'shor', &shown));
    EXPECT_EQ(shown, 998);
    long wrong = 0;
    // The type code must match the key, so a short value is not handed out as a long.
    EXPECT_FALSE(draft->getValue(kDraftKeyWrapWidth, 'long', &wrong));

    // A second draft after it; rewriting the first in place leaves the
    // second whole.
    auto* second = dynamic_cast<CDraftObject*>(list->CreateArticleObject(nullptr));
    const std::int32_t account = 7;
    ASSERT_TRUE(second->setValue(kDraftKeyMailAccount, 'long', &account));
    list->CommitChanges(true, false);
    const std::uintmax_t size = fs::file_size(scratch / "Drafts.dat");
    const std::int16_t sent = kDraftSent;
    ASSERT_TRUE(draft->setValue(kDraftKeyNewsSent, 'shor', &sent));
    ASSERT_TRUE(draft->setValue(kDraftKeyPostCounter, 'shor', &counter));
    list->CommitChanges(true, false);
    // Both changed fields keep their width, so the file keeps its size and the record after the
    // first one does not move.
    EXPECT_EQ(fs::file_size(scratch / "Drafts.dat"), size);
    list->DecrementOpenCount();

    // The list was closed and is opened again, so the entries are fetched anew and the earlier
    // draft pointers are not used any more.
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 2);
    auto* read = dynamic_cast<CDraftObject*>(list->GetArticle(1));
    std::int16_t value = 0;
    EXPECT_TRUE(read->getValue(kDraftKeyPostCounter, 'shor', &value));
    EXPECT_EQ(value, counter);
    EXPECT_TRUE(read->getValue(kDraftKeyNewsSent, 'shor', &value));
    EXPECT_EQ(value, kDraftSent);
    EXPECT_EQ(read->GetIdentityID(), kTestIdentityID);
    EXPECT_EQ(dynamic_cast<CDraftObject*>(list->GetArticle(2))->GetMailAccountID(), 7);
    list->DecrementOpenCount();
}

TEST_F(DraftRecords, AVersion3FileKeepsTheConstructedEncodingAndSignature)
{
    // The default has to be set before the draft is built, because a version 3 record has no
    // encoding to replace the constructed value.
    defaults.SetObjectForKey("DefaultFileEncoding", platform::PropertyValue(std::int64_t(2)));
    // Version 3: no file encoding and no signature field.
    test::WriteText(scratch / "Drafts.dat", "3\n00000001\t00000001\n03\t00\t0000\n"
                                            "00000001\t00000010\t00000001\t1\t8\t0000\t0000\t0003\t004E\t"
                                            "00000000\t00000002\t00000005\t00000000\t00000000\t\n");
    auto list = MakeList();
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 1);
    auto* draft = dynamic_cast<CDraftObject*>(list->GetArticle(1));
    std::int16_t encoding = 0;
    // Starts at a value that is not expected, so the 0 below must have been written by getValue.
    std::int32_t signature = -7;
    EXPECT_TRUE(draft->getValue(kDraftKeyFileEncoding, 'shor', &encoding));
    EXPECT_TRUE(draft->getValue(kDraftKeySignature, 'long', &signature));
    EXPECT_EQ(encoding, 2);
    EXPECT_EQ(signature, 0);
    EXPECT_EQ(draft->GetIdentityID(), 5);
    list->DecrementOpenCount();
    // The file was rewritten in the current form.
    const std::string text = test::ReadText(scratch / "Drafts.dat");
    // Finding the text at position 0 means that the file starts with it, here with the new version
    // number.
    EXPECT_EQ(text.rfind("4\n", 0), 0u) << text;
    // The encoding 0002 now stands between the wrap width and the flags, and the identity 5 is
    // still in its place behind them.
    EXPECT_NE(text.find("\t0003\t004E\t0002\t00000000\t00000002\t00000005\t00000000\t"), std::string::npos) << text;
}

TEST_F(DraftRecords, EightDigitShortFieldsAreReadAndRewrittenOnlyWithTheWholeFile)
{
    // Only the first record has short fields of eight digits; the second is already in the current
    // form and must come through unchanged.
    test::WriteText(scratch / "Drafts.dat",
                    "4\n00000002\t00000002\n03\t00\t0000\n" + DraftRecordLine("FFFFFFFE", "0000FFFF") +
                        DraftRecordLine("004E", "0001", 2));
    auto list = MakeList();
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), 2);
    auto* draft = dynamic_cast<CDraftObject*>(list->GetArticle(1));
    // Writing the two fields with four digits shortens the record by eight characters. Done in
    // place, that would put the second record at the wrong position, so the draft asks for the
    // whole file to be written.
    EXPECT_TRUE(draft->NeedsFullRewrite());
    std::int16_t value = 0;
    draft->getValue(kDraftKeyPostCounter, 'shor', &value);
    // The low 16 bits are kept: 0000FFFF is 65535, which as a signed short is -1.
    EXPECT_EQ(value, -1);
    const std::int16_t counter = 12;
    ASSERT_TRUE(draft->setValue(kDraftKeyPostCounter, 'shor', &counter));
    list->CommitChanges(true, false);
    EXPECT_FALSE(draft->NeedsFullRewrite());
    list->DecrementOpenCount();
    const std::string text = test::ReadText(scratch / "Drafts.dat");
    // The wrap width -2 becomes FFFE and the counter 12 becomes 000C. The second record is
    // compared byte for byte.
    EXPECT_EQ(text, "4\n00000002\t00000002\n03\t00\t0000\n" + DraftRecordLine("FFFE", "000C") +
                        DraftRecordLine("004E", "0001", 2));
}

TEST_F(DraftRecords, ASendLeftRunningWhenTheProgramEndedWaitsAgainAndKeepsTheOtherStates)
{
    // Mail-sent and news-sent states as the file holds them, and as read.
    struct Case {
        const char* mail;
        const char* news;
        std::int16_t mailRead;
        std::int16_t newsRead;
    };
    // 0002 in the file stands for a send that was running. No send can still be running after a
    // restart, so it is read as failed and the draft waits again. The other states are kept, and
    // mail and news are treated separately, as the rows with two different states show.
    const Case cases[] = {
        {"0002", "0000", kDraftSendFailed, kDraftNothingSent},
        {"0000", "0002", kDraftNothingSent, kDraftSendFailed},
        {"0002", "0002", kDraftSendFailed, kDraftSendFailed},
        {"0003", "0001", kDraftSent, kDraftSendFailed},
        {"0004", "0003", kDraftSendRefused, kDraftSent},
    };
    // The count in the file header has to agree with the five rows below. The ids start at 1, as
    // do the indexes of GetArticle.
    std::string file = "4\n00000005\t00000005\n03\t00\t0000\n";
    unsigned id = 0;
    for (const Case& c : cases) {
        ++id;
        char line[256];
        std::snprintf(line, sizeof line,
                      "%08X\t00000010\t%08X\t1\t9\t%s\t%s\t0000\t004E\t0004\t00000000\t00000000\t00000001\t"
                      "00000000\t00000000\t00000000\t\n",
                      id, id, c.mail, c.news);
        file += line;
    }
    test::WriteText(scratch / "Drafts.dat", file);
    auto list = MakeList();
    list->IncrementOpenCount();
    ASSERT_EQ(list->GetCount(), std::int32_t(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto* draft = dynamic_cast<CDraftObject*>(list->GetArticle(ArrayIndexT(i + 1)));
        ASSERT_NE(draft, nullptr);
        std::int16_t mail = -1;
        std::int16_t news = -1;
        EXPECT_TRUE(draft->getValue(kDraftKeyMailSent, 'shor', &mail));
        EXPECT_TRUE(draft->getValue(kDraftKeyNewsSent, 'shor', &news));
        EXPECT_EQ(mail, cases[i].mailRead) << i;
        EXPECT_EQ(news, cases[i].newsRead) << i;
        EXPECT_FALSE(draft->GetSending()) << i;
    }
    // A waiting mail is there to be taken, once.
    auto* first = dynamic_cast<CDraftObject*>(list->GetArticle(1));
    // A claim takes the mail for one sender. Further claims fail with either argument, which keeps
    // the same mail from being sent twice.
    EXPECT_TRUE(first->ClaimMailSend(false));
    EXPECT_FALSE(first->ClaimMailSend(false));
    EXPECT_FALSE(first->ClaimMailSend(true));
    list->DecrementOpenCount();
}

// ---- addressing and options --------------------------------------------------------------

TEST_F(DraftsTest, ToSummaryNamesTheFirstGroupAndAddress)
{
    struct Case {
        const char* groups;
        const char* to;
        const char* summary;
    };
    // The first name is shown and the others are counted, with "other" for one and "others" for
    // more. Groups come before addresses, joined by a semicolon. All rows use the same draft, so
    // an empty text must also clear what the row before it set.
    const Case cases[] = {
        {"a.b, c.d, e.f", "", "a.b (and 2 others)"},
        {"a.b, c.d", "", "a.b (and 1 other)"},
        {"alt.test", "ann@example.org", "alt.test; ann@example.org"},
        {"", "x@example.org, y@example.org", "x@example.org (and 1 other)"},
        {"", "", "Not addressed"},
    };
    CDraftObject* draft = NewDraft();
    for (const Case& c : cases) {
        draft->SetNewsgroups(c.groups, kGroupsNewsgroups);
        draft->SetRecipients(c.to, kRecipientsTo);
        draft->ConstructToString();
        EXPECT_EQ(draft->GetToSummary(), c.summary);
        // The summary also goes into the From field of the header, so a draft shows whom it is
        // addressed to where other messages show their sender.
        EXPECT_STREQ(draft->GetHeader()->GetFrom(), c.summary);
    }
}

TEST_F(DraftsTest, RecipientsAreJoinedAndCountedAndNeverCarryLineBreaks)
{
    CDraftObject* draft = NewDraft();
    EXPECT_FALSE(draft->HasRecipient());
    draft->AddRecipient("a@example.org", kRecipientsTo);
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "a@example.org");
    draft->AddRecipient("b@example.org\r\nBcc: x@example.org", kRecipientsTo);
    // CR and LF each become a space, hence the two spaces before Bcc. The text stays inside the
    // second recipient and the count is 2.
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "a@example.org, b@example.org  Bcc: x@example.org");
    EXPECT_EQ(draft->NumRecipients(kRecipientsTo), 2);
    EXPECT_EQ(draft->NumRecipients(kRecipientsCC), 0);
    EXPECT_TRUE(draft->HasRecipient());
    draft->AddNewsgroup("alt.test", kGroupsFollowupTo);
    EXPECT_EQ(draft->NumNewsgroups(kGroupsFollowupTo), 1);
    draft->DeleteAllRecipients(kRecipientsTo);
    EXPECT_FALSE(draft->HasRecipient());
    // A kind of recipient that does not exist gives a null pointer, so a caller has to check
    // before using the text.
    EXPECT_EQ(draft->GetRecipients(7), nullptr);
}

TEST_F(DraftsTest, IdentityOptionsAreTakenWithTheirConditions)
{
    // Two options depend on a text: mail copies to an address need the address, and the approval
    // needs its line. Both texts are empty at first, so these options are expected to stay off,
    // while no-archive and the wrap width are taken as they are.
    SetAliasShort(kPropAliasMailCopiesMode, kMailCopiesAddress);
    SetAliasText(kPropAliasMailCopiesTo, "");
    SetAliasFlag(kPropAliasApproved, true);
    SetAliasText(kPropAliasApprovedText, "");
    SetAliasFlag(kPropAliasNoArchive, true);
    SetAliasShort(kPropAliasWrapWidth, 72);
    SetAliasFlag(kPropAliasCopySelf, true);
    SetAliasText(kPropAliasEmail, "ann@example.org");
    CDraftObject* draft = NewDraft();
    // The options come from the identity of the draft, so the rest of the test has a meaning only
    // if that is the identity set up above.
    ASSERT_EQ(draft->GetIdentityID(), identity->GetID());
    draft->UpdateOptionsForCurrentAlias();
    // The starting values differ from the expected ones, so a getValue that wrote nothing would be
    // noticed.
    std::int16_t mode = -1;
    bool flag = true;
    std::int16_t wrap = 0;
    draft->getValue(kDraftKeyMailCopiesMode, 'shor', &mode);
    EXPECT_EQ(mode, kMailCopiesNone);
    draft->getValue(kDraftKeyApproved, 'bool', &flag);
    EXPECT_FALSE(flag);
    draft->getValue(kDraftKeyNoArchive, 'bool', &flag);
    EXPECT_TRUE(flag);
    draft->getValue(kDraftKeyWrapWidth, 'shor', &wrap);
    EXPECT_EQ(wrap, 72);

    SetAliasText(kPropAliasMailCopiesTo, "copies@example.org");
    SetAliasText(kPropAliasApprovedText, "mod@example.org");
    draft->UpdateOptionsForCurrentAlias();
    draft->getValue(kDraftKeyMailCopiesMode, 'shor', &mode);
    EXPECT_EQ(mode, kMailCopiesAddress);
    draft->getValue(kDraftKeyApproved, 'bool', &flag);
    EXPECT_TRUE(flag);

    draft->AddRecipient("bob@example.org", kRecipientsTo);
    draft->UpdateRecipientForCurrentAlias();
    // The identity's own address is added behind the recipient already there and does not replace
    // it.
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "bob@example.org, ann@example.org");
}

TEST_F(DraftsTest, MessageIDsAreUniqueAndNameTheServer)
{
    MakeNewsAccount("news.example.com");
    CDraftObject* draft = NewDraft();
    const std::int32_t id = account->GetID();
    draft->setValue(kDraftKeyNewsAccount, 'long', &id);
    draft->GenerateUniqueID(false);
    const std::string first = draft->GetMessageID();
    // The ID is "VH.", 24 hex digits and the name of the news server.
    EXPECT_TRUE(std::regex_match(first, std::regex("VH\\.[0-9A-F]{24}@news\\.example\\.com"))) << first;
    EXPECT_EQ(draft->GetUniqueID(), first.substr(0, first.find('@')));
    // The draft keeps the ID without angle brackets and the header holds it with them. The unique
    // ID is the part before the @.
    EXPECT_EQ(std::string(draft->GetHeader()->GetMessageID()), "<" + first + ">");
    draft->GenerateUniqueID(false);
    EXPECT_NE(draft->GetMessageID(), first);

    const std::int32_t none = 0;
    // Without a news account there is no server name to use, so a placeholder domain takes its
    // place.
    draft->setValue(kDraftKeyNewsAccount, 'long', &none);
    draft->GenerateUniqueID(false);
    EXPECT_TRUE(draft->GetMessageID().ends_with(std::string("@") + kPlaceholderMessageDomain));
}

TEST_F(DraftsTest, TheHeaderTakesItsDraftsIdentityAndMailAccount)
{
    CDraftObject* draft = NewDraft();
    const std::int32_t identityID = 3;
    const std::int32_t mailAccount = 1;
    draft->setValue(kDraftKeyIdentity, 'long', &identityID);
    draft->setValue(kDraftKeyMailAccount, 'long', &mailAccount);
    CArticleHeader* header = draft->GetHeader();
    // Setting the identity on the draft also changes its header, both as alias and as the entry in
    // the file tree.
    EXPECT_EQ(header->GetAliasID(), 3);
    EXPECT_EQ(header->GetFileTreeEntryID(), 3);
    header->SetContent(kContentQueued);
    std::int32_t mail = 0;
    std::int32_t news = 0;
    // The counts come from the header list, so the header has to know about the mail account too.
    // Once queued, the draft counts as one mail to send.
    outbox->GetHeaderList()->GetReadyToSend(mail, news);
    EXPECT_EQ(mail, 1);
}

// ---- completion -----------------------------------------------------------------------------

TEST_F(DraftsTest, ADraftIsRetiredOnlyWhenEverythingWasSent)
{
    // With saving switched off, a finished draft is removed without being copied to the sent box
    // first.
    defaults.SetObjectForKey("SaveSentMessages", platform::PropertyValue(false));
    CDraftObject* draft = NewDraft();
    draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
    draft->SetRecipients("bob@example.org", kRecipientsTo);
    const std::int16_t sent = kDraftSent;
    draft->setValue(kDraftKeyNewsSent, 'shor', &sent);
    draft->RemoveIfDone();
    // The draft has a group and a recipient, but only the news part is marked as sent, so it has
    // to stay for the mail.
    ASSERT_EQ(outbox->GetHeaderList()->GetCount(), 1);
    draft->setValue(kDraftKeyMailSent, 'shor', &sent);
    draft->RemoveIfDone();
    // The draft is gone from both the header list and the draft list. The test reads just the
    // outbox from here on and does not touch the draft pointer again.
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 0);
    EXPECT_EQ(ListOf(outbox)->GetCount(), 0);
}

TEST_F(DraftsTest, ASentDraftGoesToTheSentBoxAndArchivingErrorsStayInside)
{
    defaults.SetObjectForKey("SaveSentMessages", platform::PropertyValue(true));
    int calls = 0;
    CDraftObject* draft = NewDraft();
    // The archiver stands in for the copy to the sent box. The draft is already marked as sent
    // when it is called, and it throws to show that RemoveIfDone keeps the error to itself.
    draft->SetSentArchiver([&](CDraftObject& archived, CMessageSet* sent) -> std::int16_t {
        ++calls;
        EXPECT_EQ(sent, CSentSet::sSentBox);
        EXPECT_EQ(archived.GetContent(), kContentSent);
        throw OSErr(kWriteErr);
    });
    draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
    const std::int16_t sent = kDraftSent;
    draft->setValue(kDraftKeyNewsSent, 'shor', &sent);
    // Clears what the setup reported, so that the count below covers just the updates from
    // RemoveIfDone.
    updates.clear();
    EXPECT_NO_THROW(draft->RemoveIfDone());
    EXPECT_EQ(calls, 1);
    // The updates are queued for the main thread and do not reach the list until the queue is run.
    platform::MainThreadQueue::Shared().RunPending();
    int recounts = 0;
    // The outbox and the sent box are both to be recounted, which makes two updates even though
    // the archiving failed.
    for (const UIUpdate& update : updates)
        if (update.codes[0] == 10 && update.codes[1] == 9 &&
            (update.setID == outbox->GetID() || update.setID == CSentSet::sSentBox->GetID()))
            ++recounts;
    EXPECT_EQ(recounts, 2);
    // The archive failed: the draft stays, marked sent.
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 1);
    EXPECT_EQ(draft->GetHeader()->GetContent(), kContentSent);
}

// ---- the text file ---------------------------------------------------------------------------

TEST_F(DraftsTest, TheTextFileListsAttachmentsThenHeadersThenTheBody)
{
    CDraftObject* draft = NewDraft("Pictures");
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("Hello\n")));
    // The count line is written even without attachments, and in that case there is no end line.
    EXPECT_EQ(DraftText(draft).rfind("VARNHOLT_ATTACHMENT_COUNT: 0\r\nSubject: Pictures\r\n", 0), 0u);

    test::WriteText(home / "b.jpg", "bbbb");
    test::WriteText(home / "a.jpg", "aa");
    draft->AddAttachments({{kAttachmentSent, home / "a.jpg"}, {kAttachmentNotSent, home / "b.jpg"}});
    draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
    draft->SetRecipients("Undisclosed recipient", kRecipientsTo);
    draft->SetInReplyTo("<x@y>");
    const bool on = true;
    draft->setValue(kDraftKeyNoArchive, 'bool', &on);
    draft->setValue(kDraftKeyCustomHeader, 'bool', &on);
    const char* custom = "X-Custom: yes";
    draft->setValue(kDraftKeyCustomLine, 'strp', &custom);
    // The line feed at the start of the body is not written. The blank line after the headers
    // already does its work, as the expected text shows.
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("\nBody line\n")));
    // Attachments are numbered from 0, and each line holds the status, 2 for sent or 0 for not
    // sent, followed by the path. The end line repeats the count.
    const std::string expected = "VARNHOLT_ATTACHMENT_COUNT: 2\r\n"
                                 "VARNHOLT_ATTACHMENT_0: 2 " + (home / "a.jpg").string() + "\r\n"
                                 "VARNHOLT_ATTACHMENT_1: 0 " + (home / "b.jpg").string() + "\r\n"
                                 "VARNHOLT_END_ATTACHMENTS: 2\r\n"
                                 "Subject: Pictures\r\n"
                                 "Newsgroups: alt.test\r\n"
                                 "To: Undisclosed recipient\r\n"
                                 "In-Reply-To: <x@y>\r\n"
                                 "X-No-Archive: yes\r\n"
                                 "VARNHOLT_CUSTOM_HEADER: X-Custom\r\n"
                                 "X-Custom: yes\r\n"
                                 "\r\n"
                                 "Body line\n";
    EXPECT_EQ(DraftText(draft), expected);
    // "Body line" with its line feed has 10 bytes, so the body starts 10 bytes before the end of
    // the file.
    EXPECT_EQ(draft->GetBodyOffset(), expected.size() - 10);

    // Read back into a cleared draft.
    draft->RemoveAllAttachments();
    draft->DeleteAllRecipients(kRecipientsTo);
    const bool off = false;
    draft->setValue(kDraftKeyCustomHeader, 'bool', &off);
    draft->ParseDraftFile();
    ASSERT_EQ(draft->GetAttachmentCount(), 2);
    EXPECT_EQ(draft->GetAttachmentStatus(0), kAttachmentSent);
    EXPECT_EQ(draft->GetAttachmentNSURL(1), home / "b.jpg");
    // a.jpg has 2 bytes and b.jpg has 4.
    EXPECT_EQ(draft->GetTotalAttachmentSize(), 6);
    EXPECT_EQ(draft->GetRecipients(kRecipientsTo), nullptr);
    EXPECT_STREQ(draft->GetNewsgroups(kGroupsNewsgroups), "alt.test");
    bool flag = false;
    draft->getValue(kDraftKeyCustomHeader, 'bool', &flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(draft->GetIsMultipart());
    EXPECT_EQ(draft->GetBytes(), 10);
    // Attachment 0 is marked as sent, which leaves the one at index 1 as the first to send.
    EXPECT_EQ(draft->GetFirstUnsentAttachmentIndex(), 1);

    // Marking the second sent changes only the attachment lines.
    draft->SetAttachmentSentStatus(1, kAttachmentSent);
    ASSERT_TRUE(draft->SaveAttachmentsToDisk());
    std::string marked = expected;
    marked.replace(marked.find("_1: 0"), 5, "_1: 2");
    EXPECT_EQ(DraftText(draft), marked);
    // A block of another length rewrites the file without losing the rest.
    draft->RemoveAttachments({0});
    ASSERT_TRUE(draft->SaveAttachmentsToDisk());
    const std::string text = DraftText(draft);
    EXPECT_EQ(text.rfind("VARNHOLT_ATTACHMENT_COUNT: 1\r\nVARNHOLT_ATTACHMENT_0: 2 ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(expected.substr(expected.find("Subject:")))) << text;
}

TEST_F(DraftsTest, CustomLinesWithoutColonAndBodyLineFeeds)
{
    CDraftObject* draft = NewDraft();
    const bool on = true;
    draft->setValue(kDraftKeyCustomHeader, 'bool', &on);
    const char* custom = "no colon here";
    draft->setValue(kDraftKeyCustomLine, 'strp', &custom);
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("\n")));
    std::string text = DraftText(draft);
    // A custom line without a colon has no field name, so no marker line is written for it.
    // Reading the file back therefore cannot recognise it, and the flag stays off.
    EXPECT_EQ(text.find("VARNHOLT_CUSTOM_HEADER"), std::string::npos);
    EXPECT_TRUE(text.ends_with("no colon here\r\n\r\n")) << text;
    EXPECT_FALSE(draft->HasBodyText());
    const bool off = false;
    draft->setValue(kDraftKeyCustomHeader, 'bool', &off);
    draft->ParseDraftFile();
    bool flag = true;
    draft->getValue(kDraftKeyCustomHeader, 'bool', &flag);
    EXPECT_FALSE(flag);

    // These steps depend on their order. The check above held because a new draft starts without
    // body text. Once "Text" has set the flag, a single line feed does not change it, but two
    // clear it.
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("Text")));
    EXPECT_TRUE(draft->HasBodyText());
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("\n")));
    EXPECT_TRUE(draft->HasBodyText()) << "one LF leaves the flag";
    EXPECT_TRUE(DraftText(draft).ends_with("\r\n\r\n"));
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("\n\n")));
    EXPECT_FALSE(draft->HasBodyText()) << "two LFs clear it";
    // One line feed is dropped at the start of the body, so of the two one is left after the blank
    // line.
    EXPECT_TRUE(DraftText(draft).ends_with("\r\n\r\n\n"));
}

TEST_F(DraftsTest, SavingTheTextSetsOnlyTheSendStatesItIsGiven)
{
    // The states are given as news, then mail, and an empty one leaves the stored value alone.
    // Every row starts from a new draft with news failed and mail sent, so the second row changes
    // the mail state and the third the news state.
    struct Case {
        CDraftObject::SendStates states;
        std::int16_t news;
        std::int16_t mail;
    } cases[] = {
        {{}, kDraftSendFailed, kDraftSent},
        {{std::nullopt, kDraftSendFailed}, kDraftSendFailed, kDraftSendFailed},
        {{kDraftNothingSent, std::nullopt}, kDraftNothingSent, kDraftSent},
        {{kDraftNothingSent, kDraftNothingSent}, kDraftNothingSent, kDraftNothingSent},
    };
    for (const Case& c : cases) {
        CDraftObject* draft = NewDraft();
        const std::int16_t news = kDraftSendFailed;
        const std::int16_t mail = kDraftSent;
        draft->setValue(kDraftKeyNewsSent, 'shor', &news);
        draft->setValue(kDraftKeyMailSent, 'shor', &mail);
        ASSERT_TRUE(draft->SaveDraftToDisk(std::string("Body"), c.states));
        std::int16_t newsAfter = -1;
        std::int16_t mailAfter = -1;
        draft->getValue(kDraftKeyNewsSent, 'shor', &newsAfter);
        draft->getValue(kDraftKeyMailSent, 'shor', &mailAfter);
        EXPECT_EQ(newsAfter, c.news);
        EXPECT_EQ(mailAfter, c.mail);
    }
}

TEST_F(DraftsTest, HeaderValuesNeverAddHeaderLines)
{
    // CR and LF in a subject, a group list or an approval line would start a new header line in
    // the text file, and so in the message made from it.
    CDraftObject* draft = NewDraft("Hi\r\nBcc: spy@example.org");
    draft->SetNewsgroups("alt.test\r\nBcc: spy@example.org", kGroupsNewsgroups);
    const char* approved = "x\nBcc: spy@example.org";
    const bool on = true;
    draft->setValue(kDraftKeyApproved, 'bool', &on);
    draft->setValue(kDraftKeyApprovedText, 'strp', &approved);
    draft->AddAttachments({{kAttachmentNotSent, home / "line\nBcc: spy@example.org"}});
    // A path with a line feed is refused when it is added, because each attachment takes a single
    // line of the block.
    EXPECT_EQ(draft->GetAttachmentCount(), 0);
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("Body")));
    const std::string text = DraftText(draft);
    // The words may remain in the middle of a line, where they do no harm. Just a line that begins
    // with them would be a header, so both line breaks are looked for in front.
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << text;
    EXPECT_EQ(text.find("\rBcc:"), std::string::npos) << text;
}

TEST(DraftTextBlocks, TheAttachmentBlockLengthStopsAtItsEndLine)
{
    // The block of a draft without attachments is its count line alone: 28 characters plus CR and
    // LF make 30.
    EXPECT_EQ(DraftTextFile::AttachmentBlockLength("VARNHOLT_ATTACHMENT_COUNT: 0\r\nSubject: x\r\n"), 30u);
    const std::string two = "VARNHOLT_ATTACHMENT_COUNT: 1\r\nVARNHOLT_ATTACHMENT_0: 0 /a\r\n"
                            "VARNHOLT_END_ATTACHMENTS: 1\r\n";
    // An attachment line behind the end line belongs to the rest of the text, even if it looks
    // like part of the block. Text that does not start with a count line has a block of length 0.
    EXPECT_EQ(DraftTextFile::AttachmentBlockLength(two + "VARNHOLT_ATTACHMENT_9: 0 /b\r\n"), two.size());
    EXPECT_EQ(DraftTextFile::AttachmentBlockLength("Subject: x\r\n"), 0u);
}

TEST_F(DraftsTest, PostingBuildsTheNewsHeaderFromTheDraft)
{
    SetAliasText(kPropAliasFullName, "Ann Example");
    SetAliasText(kPropAliasEmail, "ann@example.org");
    MakeNewsAccount("news.example.com");
    CDraftObject* draft = NewDraft("Pictures");
    const std::int32_t accountID = account->GetID();
    const std::int16_t counter = 7;
    draft->setValue(kDraftKeyNewsAccount, 'long', &accountID);
    draft->setValue(kDraftKeyPostCounter, 'shor', &counter);
    draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
    test::WriteText(home / "body.txt", "Hello\n");
    CTextEncoder text(home / "body.txt");
    text.PreEncode();
    // The encoder is given the body file and PreEncode is run before the headers are built from
    // it.
    const std::string block = OutgoingHeaders::GetNewsHeaders(*draft, 0, 1, 1, &text, 0, false, nullptr);
    EXPECT_NE(block.find("From: Ann Example <ann@example.org>\r\n"), std::string::npos) << block;
    // Searching for both lines as one text also checks that the groups follow the subject
    // directly.
    EXPECT_NE(block.find("Subject: Pictures\r\nNewsgroups: alt.test\r\n"), std::string::npos) << block;
    // The post counter goes in front of the draft's ID as four digits, so 7 becomes 0007 and posts
    // of one draft with different counters get different IDs.
    EXPECT_NE(block.find("Message-ID: <0007" + draft->GetMessageID() + ">\r\n"), std::string::npos) << block;
    // The test does not call GenerateUniqueID itself, yet the ID names the server of the account
    // set above.
    EXPECT_TRUE(draft->GetMessageID().ends_with("@news.example.com"));
}

TEST_F(DraftsTest, AClonedDraftTakesTheNumbersAndThreading)
{
    CDraftObject* draft = NewDraft();
    const std::int32_t identityID = 4;
    const std::int16_t sent = kDraftSent;
    draft->setValue(kDraftKeyIdentity, 'long', &identityID);
    draft->setValue(kDraftKeyMailSent, 'shor', &sent);
    draft->SetInReplyTo("<x@y>");
    draft->GenerateUniqueID(true);
    CDraftObject* copy = NewDraft();
    // The copy is filled from the draft the method is called on. It takes over the send states and
    // the unique ID as well, so both drafts share one ID until a new one is generated.
    draft->MakeClone(*copy);
    EXPECT_EQ(copy->GetIdentityID(), 4);
    std::int16_t value = 0;
    copy->getValue(kDraftKeyMailSent, 'shor', &value);
    EXPECT_EQ(value, kDraftSent);
    EXPECT_EQ(copy->GetInReplyTo(), "<x@y>");
    EXPECT_EQ(copy->GetUniqueID(), draft->GetUniqueID());
}

TEST(MessageBuilder, ThePlainTextIsAGivenTextAsItIsOrTheHTMLFlattenedWithItsQuotes)
{
    // A null in plain marks the HTML row, which is compared with the flattening function and then
    // checked for its main effects: entities decoded, quotes marked with "> " and no tags left. A
    // body given as text has to come back unchanged, signature line included.
    struct Case {
        bool html;
        const char* body;
        const char* plain;
    };
    const Case cases[] = {
        {false, "Hello.\n\n--\nMe\n", "Hello.\n\n--\nMe\n"},
        {true, "<html><body><p>Hi &amp; bye</p><blockquote>quoted</blockquote></body></html>", nullptr},
    };
    for (const Case& c : cases) {
        MCOMessageBuilder builder;
        builder.header().subject = "S";
        if (c.html)
            builder.setHTMLBody(c.body);
        else
            builder.setTextBody(c.body);
        const std::string plain = builder.plainTextRendering();
        if (c.plain != nullptr) {
            EXPECT_EQ(plain, c.plain);
        } else {
            EXPECT_EQ(plain, FlattenHTMLShowingQuotes(c.body));
            EXPECT_NE(plain.find("Hi & bye"), std::string::npos) << plain;
            EXPECT_NE(plain.find("> quoted"), std::string::npos) << plain;
            EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
        }
    }
}

TEST_F(DraftsTest, ADraftsMessageBuilderIsMadeOnceAndReleasedWithItsParsedForms)
{
    CDraftObject* draft = NewDraft("Builder");
    // The builder is made at the first request and the same object is returned afterwards, so what
    // was set on it is kept.
    MCOMessageBuilder& builder = draft->GetMessageBuilder();
    builder.header().subject = "Kept";
    EXPECT_EQ(&draft->GetMessageBuilder(), &builder);
    EXPECT_EQ(draft->GetMessageBuilder().header().subject, "Kept");
    draft->CleanUp(false);
    // CleanUp releases the builder, which leaves the reference above dangling, so the draft is
    // asked again. The new builder starts with an empty subject and does not take over the one of
    // the draft.
    EXPECT_EQ(draft->GetMessageBuilder().header().subject, "");
}
