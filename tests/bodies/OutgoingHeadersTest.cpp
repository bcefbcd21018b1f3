/*
 * Checks the header text built for outgoing news articles, mails and MIME segments, mostly by
 * comparing whole blocks byte for byte. A fixture opens alias and account lists from files, swaps
 * in its own user defaults and fills a fake draft; each test then changes a few fields and calls a
 * static OutgoingHeaders builder with an encoder for the body or an attachment. The builders read
 * the draft through its interface and write the unique ID and date back to it. Refused values come
 * out as a thrown OSErr, which a helper turns into a return value.
 */
#include "bodies/CBase64Encoder.h"
#include "bodies/CTextEncoder.h"
#include "bodies/CyEncoder.h"
#include "bodies/OutgoingHeaders.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/PreferenceDefaults.h"
#include "store/StoreKindsFixture.h"

#include <gtest/gtest.h>

#include <regex>

using namespace varn;
using namespace varn::test;

namespace {

// A draft reduced to what the header builders read.
class FakeDraft : public OutgoingDraft {
public:
    const OutgoingDraftFields& GetOutgoingFields() const override { return fields; }
    std::int32_t GetIdentityID() const override { return identityID; }
    const CAliasObject* GetIdentity() const override { return identity; }
    const CAccountObject* GetNewsAccount() const override { return newsAccount; }
    const CAccountObject* GetMailAccount() const override { return mailAccount; }
    std::string GetMessageID() const override { return messageID; }
    std::string GetUniqueID() const override { return uniqueID; }
    // Counts its calls and numbers the IDs, so expected blocks can name VH.UNIQUE1 and a test can
    // tell whether an ID was made again.
    void GenerateUniqueID(bool) override
    {
        ++generated;
        uniqueID = "VH.UNIQUE" + std::to_string(generated);
        messageID = uniqueID + "@news.example";
    }
    void SetDate(ProgramDate value) override { date = value; }

    OutgoingDraftFields fields;
    std::int32_t identityID = 1;
    const CAliasObject* identity = nullptr;
    const CAccountObject* newsAccount = nullptr;
    const CAccountObject* mailAccount = nullptr;
    std::string messageID;
    std::string uniqueID;
    int generated = 0;
    ProgramDate date = 0;
};

// Sets up a complete, valid draft, so a test that expects a refusal has to break just one thing.
// All files live under the fixture's home folder.
class OutgoingHeadersTest : public StoreKindsTest {
protected:
    OutgoingHeadersTest()
    {
        // The standard store is replaced before the lists are opened, so nothing that follows
        // reads the real user's settings.
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        CAliasObject::Init(File("Aliases"));
        CAccountObject::Init(File("Accounts"));
        identity = static_cast<CAliasObject*>(CAliasObjectList::GetAliasList()->GetObject(1));
        account = static_cast<CAccountObject*>(CAccountObject::GetAccountList()->GetObject(1));
        SetText(kPropAliasFullName, "Ann Example");
        SetText(kPropAliasEmail, "ann@example.org");
        draft.identity = identity;
        draft.newsAccount = account;
        draft.mailAccount = account;
        draft.fields.subject = "Pictures";
        draft.fields.newsgroups = "alt.test";
        draft.fields.postCounter = 7;
        draft.fields.hasBodyText = true;
        test::WriteText(home / "body.txt", "Hello\n");
        // The encoder reads body.txt, so the file has to be written first. PreEncode runs before
        // any header is built from the encoder.
        text = std::make_unique<CTextEncoder>(home / "body.txt");
        text->PreEncode();
    }
    ~OutgoingHeadersTest() override
    {
        CAccountObject::Close();
        CAliasObject::Close();
        // defaults is a member and is destroyed after this body; without the reset the global
        // pointer would be left pointing at a dead object.
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the old
    // value. The type code has to match what the pointer leads to: characters here, a bool below.
    void SetText(PropertyKey key, const char* value) { ASSERT_TRUE(identity->setValue(key, 'cstr', value)); }
    void SetFlag(CVarnObject* object, PropertyKey key, bool on) { ASSERT_TRUE(object->setValue(key, 'bool', &on)); }
    // The block with its Date line made constant.
    static std::string WithoutDate(const std::string& block)
    {
        // The match ends at the first carriage return, so only the Date line changes and its place
        // in the block is still checked.
        return std::regex_replace(block, std::regex("Date: [^\r]*\r\n"), "Date: D\r\n");
    }
    // Creates a real file of the given size and appends it to the draft. The first file attached
    // is segment 1 for the builders, since 0 is the body text.
    std::filesystem::path Attach(const std::string& name, std::size_t size = 10)
    {
        const std::filesystem::path file = home / name;
        test::WriteText(file, std::string(size, 'x'));
        draft.fields.attachments.push_back(file);
        return file;
    }
    // Gives the thrown code, or 0 when nothing was thrown, so a comparison with an error code also
    // fails if the build succeeds. Exceptions of other types pass through.
    static OSErr Refusal(const std::function<void()>& build)
    {
        try {
            build();
        } catch (OSErr error) {
            return error;
        }
        return 0;
    }

    platform::UserDefaultsStore defaults{std::filesystem::path()};
    CAliasObject* identity = nullptr;
    CAccountObject* account = nullptr;
    FakeDraft draft;
    std::unique_ptr<CTextEncoder> text;
};

}  // namespace

TEST(BinarySubjects, FollowTheChosenStyle)
{
    struct Case {
        int part, total;
        std::uint64_t size;
        bool yEnc;
        int format, units;
        const char* line;
    };
    // The part number is padded to the width of the total: 2 of 12 is 02, 2 of 120 is 002. Units 0
    // gives kilobytes, 1 bytes, 2 no size; 1500000 / 1024 is 1464.8 and shows as 1465K, and a
    // single byte as 1K. Format 1 moves the subject behind the file information. With units 7 the
    // expected line has the subject first and no yEnc mark, although yEnc is true and format is 1.
    const Case cases[] = {
        {2, 4, 1500000, true, 0, 0, "Subject: Pictures - \"holiday.jpg\" yEnc (2/4) [1465K]\r\n"},
        {2, 4, 1500000, true, 1, 1, "Subject: - \"holiday.jpg\" yEnc (2/4) [1500000 bytes] Pictures\r\n"},
        {2, 12, 1500000, true, 0, 2, "Subject: Pictures - \"holiday.jpg\" yEnc (02/12)\r\n"},
        {2, 120, 1500000, false, 0, 0, "Subject: Pictures - holiday.jpg (002/120) [1465K]\r\n"},
        {12, 120, 1024, false, 1, 2, "Subject: - holiday.jpg (012/120) Pictures\r\n"},
        {1, 1, 1, false, 1, 0, "Subject: - holiday.jpg (1/1) [1K] Pictures\r\n"},
        {3, 9, 2048, true, 1, 7, "Subject: Pictures - holiday.jpg (3/9) [2K]\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutgoingHeaders::MakeBinarySubject("Pictures", "holiday.jpg", c.part, c.total, c.size, c.yEnc,
                                                     c.format, c.units),
                  c.line);
}

TEST_F(OutgoingHeadersTest, NewsBlockOfTheBodyTextInOrder)
{
    SetText(kPropAliasOrganization, "Example Org");
    SetText(kPropAliasReplyTo, "reply@example.org");
    draft.fields.followupTo = "alt.test.d";
    draft.fields.noArchive = true;
    draft.fields.useCustomHeader = true;
    // The custom header is given without a line end, whereas the References line brings its own.
    draft.fields.customHeader = "X-Custom: on";
    draft.fields.inReplyTo = "<a@b>";
    draft.fields.referencesLine = "References: <a@b>\r\n";
    // Segment 0, part 1 of 1: the body text alone. The comparison fixes the order of the lines as
    // well as their content. The Message-ID starts with the post counter, 7, padded to four
    // digits.
    const std::string block = OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, true, nullptr);
    EXPECT_EQ(WithoutDate(block),
              "Path: not-for-mail\r\n"
              "Date: D\r\n"
              "From: Ann Example <ann@example.org>\r\n"
              "Organization: Example Org\r\n"
              "Mime-Version: 1.0\r\n"
              "User-Agent: Varnholt/1.0\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "Message-ID: <0007VH.UNIQUE1@news.example>\r\n"
              "Subject: Pictures\r\n"
              "Newsgroups: alt.test\r\n"
              "Followup-To: alt.test.d\r\n"
              "Reply-To: reply@example.org\r\n"
              "X-No-Archive: yes\r\n"
              "X-Custom: on\r\n"
              "References: <a@b>\r\n"
              "\r\n");
    // The fake's date starts at 0, so this shows that the builder reported the date through
    // SetDate.
    EXPECT_NE(draft.date, 0u);
}

TEST_F(OutgoingHeadersTest, FirstPartOfAPartialAttachmentCarriesTheEnclosedHeader)
{
    const auto file = Attach("holiday.jpg", 1500000);
    CyEncoder encoder(file);
    encoder.SetEncodingCode(kEncodingYEnc);
    // Part 1 of 4 gets two headers. The outer one is message/partial, whose id is the same for all
    // parts so that a reader can join them. After the blank line comes the header of the enclosed
    // message, with the counter 0000 in its own Message-ID and the draft's unique ID as its
    // boundary.
    const std::string block = OutgoingHeaders::GetNewsHeaders(draft, 1, 1, 4, &encoder, 0, true, nullptr);
    EXPECT_EQ(WithoutDate(block),
              "Path: not-for-mail\r\n"
              "Date: D\r\n"
              "From: Ann Example <ann@example.org>\r\n"
              "Mime-Version: 1.0\r\n"
              "User-Agent: Varnholt/1.0\r\n"
              "Content-Type: message/partial; number=1; total=4; id=\"VH.UNIQUE1@news.example\"\r\n"
              "Message-ID: <0007VH.UNIQUE1@news.example>\r\n"
              "Subject: Pictures - \"holiday.jpg\" yEnc (1/4) [1465K]\r\n"
              "Newsgroups: alt.test\r\n"
              "\r\n"
              "Message-ID: <0000VH.UNIQUE1@news.example>\r\n"
              "MIME-Version: 1.0\r\n"
              "Subject: Pictures\r\n"
              "Content-Type: multipart/mixed; boundary=\"VH.UNIQUE1\"\r\n"
              "\r\n"
              "This is a multipart message in MIME format.\r\n"
              "\r\n");
    // Later parts keep the ID and carry only the outer header.
    const std::string second = OutgoingHeaders::GetNewsHeaders(draft, 1, 2, 4, &encoder, 0, true, nullptr);
    // A second ID would give part 2 a different id from part 1, and the parts could no longer be
    // joined.
    EXPECT_EQ(draft.generated, 1);
    EXPECT_NE(second.find("number=2; total=4; id=\"VH.UNIQUE1@news.example\""), std::string::npos);
    EXPECT_NE(second.find("Subject: Pictures - \"holiday.jpg\" yEnc (2/4) [1465K]\r\n"), std::string::npos);
    // The 0000 prefix occurs only in the enclosed header, so its absence shows that part 2 has
    // none.
    EXPECT_EQ(second.find("0000VH"), std::string::npos);

    // The server adds the Message-ID: neither line is written.
    SetFlag(account, kPropAccountNoMessageID, true);
    // Part 1 is built again because it is the one with both Message-ID lines.
    const std::string without = OutgoingHeaders::GetNewsHeaders(draft, 1, 1, 4, &encoder, 0, true, nullptr);
    EXPECT_EQ(without.find("Message-ID"), std::string::npos);
    EXPECT_NE(without.find("MIME-Version: 1.0\r\nSubject: Pictures\r\n"), std::string::npos);
}

TEST_F(OutgoingHeadersTest, BinarySubjectsFollowTheUserDefaults)
{
    const auto file = Attach("holiday.jpg", 1500000);
    CBase64Encoder encoder(file);
    encoder.SetEncodingCode(kEncodingBase64);
    // The built-in values are registered first; the first block below is what they give before any
    // setting is changed.
    ASSERT_TRUE(RegisterBuiltInDefaults(defaults));
    std::string block = OutgoingHeaders::GetNewsHeaders(draft, 1, 2, 12, &encoder, 0, false, nullptr);
    EXPECT_NE(block.find("Subject: Pictures - holiday.jpg (02/12) [1465K]\r\n"), std::string::npos) << block;
    defaults.SetObjectForKey("AppendFileInfoFormat", platform::PropertyValue(std::int64_t(1)));
    defaults.SetObjectForKey("AppendFileSizeUnits", platform::PropertyValue(std::int64_t(1)));
    block = OutgoingHeaders::GetNewsHeaders(draft, 1, 2, 12, &encoder, 0, false, nullptr);
    EXPECT_NE(block.find("Subject: - holiday.jpg (02/12) [1500000 bytes] Pictures\r\n"), std::string::npos) << block;
    // The seventh argument is false in these calls, and the MIME lines are left out with it.
    EXPECT_EQ(block.find("Mime-Version"), std::string::npos);
    // Format 2 leaves the subject as typed, without file name, part number or size, although the
    // units setting is still 1.
    defaults.SetObjectForKey("AppendFileInfoFormat", platform::PropertyValue(std::int64_t(2)));
    block = OutgoingHeaders::GetNewsHeaders(draft, 1, 2, 12, &encoder, 0, false, nullptr);
    EXPECT_NE(block.find("Subject: Pictures\r\n"), std::string::npos);
}

TEST_F(OutgoingHeadersTest, MailBlockListsRecipientsOnContinuationLines)
{
    draft.identity = identity;
    SetText(kPropAliasFullName, "");
    defaults.SetObjectForKey("SMTPFromAddress", platform::PropertyValue(std::string("ann@mail.example")));
    // The comma inside the quoted name must not split the recipient. Spacing after the commas
    // varies on purpose; the output uses the same break before each further address.
    draft.fields.to = "a@x.example, \"Doe, John\" <b@x.example>,c@x.example";
    draft.fields.cc = "d@x.example";
    draft.fields.newsgroups.clear();
    draft.fields.useCustomHeader = true;
    // A custom User-Agent takes the place of the program's own line instead of adding a second
    // one.
    draft.fields.customHeader = "User-Agent: MyAgent 2";
    // The draft's post counter is still 7, but the mail's Message-Id starts with 0001.
    const std::string block = OutgoingHeaders::GetMailHeaders(draft, text.get());
    EXPECT_EQ(WithoutDate(block),
              "Date: D\r\n"
              "From: ann@mail.example\r\n"
              "Mime-Version: 1.0\r\n"
              "User-Agent: MyAgent 2\r\n"
              "To: a@x.example,\r\n"
              "\t \"Doe, John\" <b@x.example>,\r\n"
              "\t c@x.example\r\n"
              "CC: d@x.example\r\n"
              "Message-Id: <0001VH.UNIQUE1@news.example>\r\n"
              "Subject: Pictures\r\n"
              "Content-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "\r\n");

    // The mail test sends as the program.
    draft.identityID = kTestIdentityID;
    draft.identity = nullptr;
    EXPECT_NE(OutgoingHeaders::GetMailHeaders(draft, text.get()).find("From: Varnholt <ann@mail.example>\r\n"),
              std::string::npos);
}

TEST_F(OutgoingHeadersTest, NewsFromWithoutANameIsTheAddress)
{
    SetText(kPropAliasFullName, "");
    const std::string block = OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr);
    EXPECT_NE(block.find("\r\nFrom: ann@example.org\r\n"), std::string::npos);
    draft.identity = nullptr;
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr); }),
              kNilPointerErr);
}

TEST_F(OutgoingHeadersTest, XFaceIsFoldedAfterSeventyBytes)
{
    SetFlag(identity, kPropAliasXFace, true);
    std::string data;
    // The bytes cycle through 90 printable characters from ! to z, with no blank among them, so
    // the blanks put in below are the only ones.
    for (int i = 0; i < 150; ++i)
        data += static_cast<char>('!' + i % 90);
    // The blanks and the line break after byte 40 must be taken out before folding, or the lines
    // would be cut in the wrong places.
    SetText(kPropAliasXFaceData, (data.substr(0, 40) + " \t\r\n" + data.substr(40)).c_str());
    const std::string block = OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr);
    // The first line holds 70 bytes: 8 for the name and 62 of data. Each further line spends 10 on
    // the break and indent and so takes 60. The 150 bytes split into 62, 60 and 28.
    const std::string expected = "X-Face: " + data.substr(0, 62) + "\r\n        " + data.substr(62, 60) +
                                 "\r\n        " + data.substr(122) + "\r\n";
    EXPECT_NE(block.find("User-Agent: Varnholt/1.0\r\n" + expected), std::string::npos) << block;
}

TEST_F(OutgoingHeadersTest, PartHeadersEscapeAndEncodeFileNames)
{
    Attach("a\"b.bin");
    Attach("caf\xC3\xA9.txt");
    // The segment's delimiter line is two dashes and the unique ID, so the ID has to exist before
    // the headers are built.
    draft.GenerateUniqueID(true);
    CBase64Encoder binary(draft.fields.attachments[0]);
    // A quote in an ASCII name is escaped with a backslash inside the quoted string. The name with
    // an accent below goes into the extended form instead: charset, two apostrophes and
    // percent-encoded bytes, without quotes.
    std::string block = OutgoingHeaders::GetSegmentHeaders(draft, 1, &binary, true, true);
    EXPECT_EQ(block,
              "--VH.UNIQUE1\r\n"
              "Content-Type: application/x-macbinary40; name=\"a\\\"b.bin\"\r\n"
              "Content-Transfer-Encoding: Base64\r\n"
              "Content-Disposition: attachment; filename=\"a\\\"b.bin\"\r\n"
              "\r\n");
    CTextEncoder textFile(draft.fields.attachments[1]);
    textFile.PreEncode();
    block = OutgoingHeaders::GetSegmentHeaders(draft, 2, &textFile, true, false);
    EXPECT_EQ(block,
              "--VH.UNIQUE1\r\n"
              "Content-Type: text/plain; charset=utf-8; name*=utf-8''caf%C3%A9.txt\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "Content-Disposition: attachment; filename*=utf-8''caf%C3%A9.txt\r\n"
              "\r\n");
    // With the fourth argument false nothing is written, not even the delimiter line.
    EXPECT_EQ(OutgoingHeaders::GetSegmentHeaders(draft, 1, &binary, false, true), "");
}

TEST_F(OutgoingHeadersTest, ValuesWithLineBreaksAreRefused)
{
    // A line break in a value would start a header line of its own. The file name reaches the
    // segment headers, the MIME block and the plain subject line, so each of the three is built
    // below.
    const auto evil = Attach("a\"\r\nX-Evil: 1.bin");
    CBase64Encoder encoder(evil);
    encoder.SetEncodingCode(kEncodingBase64);
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetSegmentHeaders(draft, 1, &encoder, true, true); }), kParamErr);
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetNewsHeaders(draft, 1, 1, 1, &encoder, 0, true, nullptr); }), kParamErr);
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetNewsHeaders(draft, 1, 1, 1, &encoder, 0, false, nullptr); }), kParamErr);
    // With the bad file gone, each refusal that follows comes from the one field set just before
    // it.
    draft.fields.attachments.clear();

    draft.fields.subject = "Hi\r\nX-Evil: 1";
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr); }), kParamErr);
    // The explicit length keeps the zero byte in the string; as a C string the subject would end
    // after "Hi".
    draft.fields.subject = std::string("Hi\0there", 8);
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetMailHeaders(draft, text.get()); }), kParamErr);
    draft.fields.subject = "Hi";
    // A line feed without a carriage return is enough for a refusal.
    draft.fields.to = "a@x.example\nBcc: everyone@x.example";
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetMailHeaders(draft, text.get()); }), kParamErr);
    draft.fields.to = "a@x.example";
    // This field may contain line breaks, but a line after the first has to start with a blank to
    // count as a continuation.
    draft.fields.referencesLine = "References: <a@b>\r\nX-Evil: 1\r\n";
    draft.fields.inReplyTo = "<a@b>";
    EXPECT_EQ(Refusal([&] { OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr); }), kParamErr);
    // A folded References line is fine.
    draft.fields.referencesLine = "References: <a@b>\r\n <c@d>\r\n";
    EXPECT_NE(OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr).find(
                  "References: <a@b>\r\n <c@d>\r\n\r\n"),
              std::string::npos);
}

TEST_F(OutgoingHeadersTest, IsoLatinSettingConvertsTheBlock)
{
    // Two letters that take two bytes each in UTF-8 and one in Latin-1, which is why the converted
    // block is two bytes shorter.
    draft.fields.subject = "Caf\xC3\xA9 M\xC3\xBCller";
    const std::string utf8 = OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr);
    // The setting is read when the block is built, so changing it between two calls on the same
    // draft is enough.
    defaults.SetObjectForKey("DefaultTextEncodingNews", platform::PropertyValue(std::int64_t(2)));
    const std::string latin = OutgoingHeaders::GetNewsHeaders(draft, 0, 1, 1, text.get(), 0, false, nullptr);
    EXPECT_NE(latin.find("Subject: Caf\xE9 M\xFCller\r\n"), std::string::npos);
    EXPECT_EQ(latin.size() + 2, utf8.size());
    // The mail setting is its own.
    EXPECT_NE(OutgoingHeaders::GetMailHeaders(draft, text.get()).find("Subject: Caf\xC3\xA9 M\xC3\xBCller\r\n"),
              std::string::npos);
}
