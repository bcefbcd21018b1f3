// Reply texts and quoting, and follow-ups, replies and forwards of stored
// articles into new drafts.
#include "bodies/DraftTestSupport.h"
#include "bodies/Replies.h"
#include "bodies/ReplyText.h"
#include "store/ErrorLog.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// ---- reply texts ---------------------------------------------------------------------------

TEST(ReplyTexts, ReferencesKeepTheFirstAndTheLatestThatFit)
{
    // Each id is 75 bytes long, or 76 from i = 10 on, so all thirty come to 2270 bytes even
    // without separators and cannot fit in one line. The number after the letters keeps the ids
    // distinct once the letters repeat at i = 26. Every third separator is a folded line break, so
    // unfolding is covered as well.
    std::string references;
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) {
        ids.push_back("<" + std::string(60, char('a' + i % 26)) + std::to_string(i) + "@example.org>");
        references += ids.back() + (i % 3 == 0 ? "\r\n " : " ");
    }
    // A word without angle brackets is no message ID. It stands last, where it would be taken for
    // the latest reference if the words were not checked.
    references += "not-a-reference";
    const std::string inReplyTo = "<answered@example.org>";
    const std::string line = ReplyText::BuildReferencesLine(&references, inReplyTo);
    ASSERT_TRUE(line.rfind("References: " + ids[0] + " ", 0) == 0) << line;
    ASSERT_TRUE(line.ends_with(" " + ids[29] + " " + inReplyTo + "\r\n")) << line;
    // Takes off the 12 bytes of "References: " and the 2 of the CRLF. A value of 984 bytes gives a
    // line of exactly 998 bytes with its CRLF.
    const std::string value = line.substr(12, line.size() - 14);
    EXPECT_LE(value.size(), 984u);
    // The first id (75), eleven later ones of 76, the answered one (22) and twelve blanks make 945
    // bytes. Another id would pass 984, so stopping earlier than necessary fails here.
    EXPECT_GT(value.size() + ids[0].size(), 984u) << "as many as fit";
    EXPECT_EQ(value.find("not-a-reference"), std::string::npos);
    // The kept ones are the latest, in order.
    const std::size_t kept = std::count(value.begin(), value.end(), '<') - 2;
    // Two of the '<' counted belong to the first id and the answered one, so kept is 11 and the
    // tail runs from ids[19] to ids[29].
    std::string tail;
    for (std::size_t i = 30 - kept; i < 30; ++i)
        tail += ids[i] + " ";
    EXPECT_EQ(value, ids[0] + " " + tail + inReplyTo);

    // Without older references the answered article starts the chain. Without an answered ID there
    // is no line at all, even if references exist.
    EXPECT_EQ(ReplyText::BuildReferencesLine(nullptr, inReplyTo), "References: " + inReplyTo + "\r\n");
    EXPECT_EQ(ReplyText::BuildReferencesLine(&references, ""), "");
}

TEST(ReplyTexts, AttributionTemplates)
{
    const ProgramDate date = 3'000'000'000u;
    // The expected text comes from the same conversion, so the [LD] case checks that the date is
    // put in, not how it is spelled.
    char longDate[128];
    DateToMsgDate(date, longDate, sizeof longDate);
    // 101 bracket pairs within the 255 bytes of a template.
    std::string many = "[N]";
    // The template is 203 bytes long and its [N] would be valid by itself, yet the expected result
    // is empty and not a partly filled text.
    for (int i = 0; i < 100; ++i)
        many += "[]";
    struct Case {
        std::string pattern;
        std::string result;
    };
    // A token that is not known, such as [Q], ends the replacing: tokens before it are filled in,
    // while it and everything after it are copied as they stand. That is why [N] survives in "[Q]
    // [N] wrote:" but [A] and [ID] are replaced in the case above it.
    const Case cases[] = {
        {"[N] wrote:", "Ann Example wrote:"},
        {"[LD] [N][CR]", std::string(longDate) + " Ann Example\n"},
        {"[A] in [ID] [Q]", "ann@example.org in <m1@x> [Q]"},
        {"[Q] [N] wrote:", "[Q] [N] wrote:"},
        {"No tokens", "No tokens"},
        {many, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyText::FormatAttribution(c.pattern, date, "<m1@x>", "Ann Example <ann@example.org>"), c.result)
            << c.pattern;
}

TEST(ReplyTexts, QuotingStopsAtTheSignatureAndRemovesOneLevel)
{
    std::string out;
    ReplyText::PasteQuotation(out, "first\n-- \nsig\n", false);
    EXPECT_EQ(out, "> first\n");
    out.clear();
    // A line that is quoted already gets a bare ">" without a blank, so levels stay together as
    // ">>". The last line has no line end of its own and is given CRLF here, while the others keep
    // their LF.
    ReplyText::PasteQuotation(out, "one\n> two\nlast", true);
    EXPECT_EQ(out, "> one\n>> two\n> last\r\n");
    out.clear();
    // Raising the level works on the whole text: unlike pasting, it does not stop at the signature
    // line.
    ReplyText::IncreaseQuoteLevel(out, "a\n-- \n");
    EXPECT_EQ(out, "> a\n> -- \n");
    out.clear();
    // One ">" goes from each quoted line, together with the blank after it if there is one. A line
    // without a quote mark stays as it is, and a missing last line end is added.
    ReplyText::DecreaseQuoteLevel(out, "> > text\n>>more\nplain");
    EXPECT_EQ(out, "> text\n>more\nplain\n");
}

TEST(ReplyTexts, LongLinesAreCutAtBlanksOrCharacterBoundaries)
{
    // Lines of the output without their "> " and line end.
    auto pieces = [](const std::string& text) {
        std::string out;
        ReplyText::PasteQuotation(out, text, false);
        std::vector<std::string> lines;
        // Relies on the output ending in LF. Without it find returns npos, pos wraps round to 0
        // and the loop starts again from the beginning.
        for (std::size_t pos = 0; pos < out.size();) {
            const std::size_t lf = out.find('\n', pos);
            EXPECT_EQ(out.compare(pos, 2, "> "), 0);
            lines.push_back(out.substr(pos + 2, lf - pos - 2));
            pos = lf + 1;
        }
        return lines;
    };
    // The limit of 998 counts the bytes of the text without the "> ": 2000 = 998 + 998 + 4.
    const auto ascii = pieces(std::string(2000, 'a'));
    ASSERT_EQ(ascii.size(), 3u);
    EXPECT_EQ(ascii[0].size(), 998u);
    EXPECT_EQ(ascii[1].size(), 998u);
    EXPECT_EQ(ascii[2].size(), 4u);

    // Each sign takes three bytes, so 332 of them (996 bytes) fit in 998 and a cut at 998 would
    // split the next one. Of the 2100 bytes, 108 are left for the third line.
    std::string euros;
    for (int i = 0; i < 700; ++i)
        euros += "\xE2\x82\xAC";
    const auto wide = pieces(euros);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].size(), 996u);
    EXPECT_EQ(wide[1].size(), 996u);
    EXPECT_EQ(wide[2].size(), 108u);

    // The whole is 1107 bytes. The plain blank at offset 1102 lies past the limit, so the cut
    // falls after the no-break space at 500, which stays with the first piece. The other 605 bytes
    // fit in one line.
    const std::string spaced = std::string(500, 'b') + "\xC2\xA0" + std::string(600, 'c') + " " + "tail";
    const auto cut = pieces(spaced);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], std::string(500, 'b') + "\xC2\xA0");
    // A byte that is no UTF-8 counts as one character.
    EXPECT_EQ(ReplyText::CutLength(std::string(997, 'x') + "\xFF\xFF" + "x"), 998u);
    // The three-byte sign would end at 1000, so it moves to the next line whole and the cut comes
    // before it.
    EXPECT_EQ(ReplyText::CutLength(std::string(997, 'x') + "\xE2\x82\xAC"), 997u);
}

// ---- replies and forwards -----------------------------------------------------------------

class RecordingComposer : public DraftComposer {
public:
    void LoadWindow() override { calls.push_back("load"); }
    void SetIsNewObject(bool isNew) override { calls.push_back(isNew ? "new" : "old"); }
    void SetIsForward(bool isForward) override { calls.push_back(isForward ? "forward" : "reply"); }
    void SetDraftObject(CDraftObject* object) override { draft = object; }
    void SetFieldValue(bool value, int field) override
    {
        calls.push_back("field " + std::to_string(field) + (value ? " on" : " off"));
    }
    void AddAttachment(const fs::path& file) override { attachments.push_back(file); }
    void ShowWindow() override { calls.push_back("show"); }

    // One list for several methods, so that a test can compare the order of the calls as well as
    // their arguments. The draft and the attachments are kept apart and leave no entry here.
    std::vector<std::string> calls;
    CDraftObject* draft = nullptr;
    std::vector<fs::path> attachments;
};

// Hands out the same composer on every request and keeps ownership of it, so its calls pile up
// over several answers until a test clears them. The counter shows whether a window was asked for
// at all.
class FakeController : public ComposerController {
public:
    DraftComposer* MakeComposer() override
    {
        ++made;
        return composer.get();
    }
    std::unique_ptr<RecordingComposer> composer = std::make_unique<RecordingComposer>();
    int made = 0;
};

// Installs itself as the error log's sink while it lives and puts the previous one back when
// destroyed, so nested sinks must end in reverse order.
class CountingSink : public ErrorLogSink {
public:
    CountingSink() : fPrevious(SetErrorLogSink(this)) {}
    ~CountingSink() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t, std::int32_t,
                  std::int32_t, const char*) override
    {
        // The message is a Pascal string: its first byte is the length and the text follows
        // without a terminator. The code is written before the area, the reverse of the parameter
        // order.
        entries.push_back(std::to_string(code) + " " + std::to_string(area) + " " +
                          std::string(reinterpret_cast<const char*>(message + 1), message[0]));
    }
    std::vector<std::string> entries;

private:
    ErrorLogSink* fPrevious;
};

// Every line must end in CRLF, because Article() puts the fields between its own header lines and
// the blank line before the body.
const char* const kFixtureFields = "Newsgroups: comp.a,comp.b\r\n"
                                   "Followup-To: alt.test\r\n"
                                   "Mail-Copies-To: nobody\r\n"
                                   "References: <r1@example.org> <r2@example.org>\r\n";

class RepliesTest : public DraftsTest {
protected:
    RepliesTest()
    {
        // The open count taken here is given back in the destructor, so the archive counts as open
        // for the whole test.
        archive = new (gMessageSets) CMessageSet(gMessageSets);
        archive->SetType(kSetTypeArchive);
        archive->setValue(kPropSetName, 'cstr', "Archive");
        gMessageSets->AddObject(archive);
        archive->IncrementOpenCount();
    }
    ~RepliesTest() override
    {
        archive->DecrementOpenCount();
    }
    // A stored article with the header fields given and a body.
    CArticleObject* Article(const std::string& fields, const std::string& from = "Ann Example <ann@example.org>",
                            const char* subject = "Question")
    {
        CArticleHeaderList* list = archive->GetHeaderList();
        list->BeginAddingHeaders();
        const std::string id = "<m" + std::to_string(list->GetCount() + 1) + "@example.org>";
        auto* header = new (list) CArticleHeader(list, from.c_str(), subject, id.c_str(), 0, archive->GetID(),
                                                 list->GetCount() + 1, 3, 100, 1000, "");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        // Sender, subject and ID appear both in the list's header and in the stored text, so the
        // two agree whichever is read. With empty fields the blank line still follows the
        // Message-ID line directly.
        const std::string text = "From: " + from + "\r\nSubject: " + subject + "\r\nMessage-ID: " + id + "\r\n" +
                                 fields + "\r\nLine one of the body\r\n-- \r\nsignature\r\n";
        EXPECT_TRUE(article->SaveTextFile(text.data(), text.size(), true));
        TakeMIMEHeaders(article, text);
        return article;
    }
    CDraftObject* Answer(CArticleObject* article, bool followup,
                         std::optional<std::string> selection = std::nullopt)
    {
        // The composer is shared between answers. Clearing its draft first makes an answer that
        // creates none return null instead of the draft before it.
        controller.composer->draft = nullptr;
        Replies::Reply(*article, &controller, followup, 0, std::move(selection));
        return controller.composer->draft;
    }

    CMessageSet* archive = nullptr;
    FakeController controller;
};

}  // namespace

TEST_F(RepliesTest, FollowupsAndRepliesChooseGroupsRecipientsAndKind)
{
    struct Case {
        const char* name;
        std::string fields;
        std::string from;
        bool followup;
        const char* groups;  // null: none
        const char* to;      // null: none
        std::int16_t kind;
        bool noMailCopies;
    };
    const std::string ann = "Ann Example <ann@example.org>";
    // A Followup-To is followed if the article was posted to that group; otherwise the original
    // groups stay. "poster" matches in any letter case and adds a mail to the author beside the
    // posting, unless the author has no address. An address in Mail-Copies-To is used with the
    // author's name, and a name that equals the address apart from letter case is dropped.
    const Case cases[] = {
        {"alt.test not posted to", "Newsgroups: comp.a,comp.b\r\nFollowup-To: alt.test\r\n", ann, true,
         "comp.a,comp.b", nullptr, kDraftKindFollowup, false},
        {"alt.test posted to", "Newsgroups: alt.test,comp.a\r\nFollowup-To: alt.test\r\n", ann, true, "alt.test",
         nullptr, kDraftKindFollowup, false},
        {"Followup-To poster", "Newsgroups: comp.a\r\nFollowup-To: PoStEr\r\n", ann, true, "comp.a",
         "Ann Example <ann@example.org>", kDraftKindFollowupAndMail, false},
        {"poster without address", "Newsgroups: comp.a\r\nFollowup-To: poster\r\n", "Ann Example", true, "comp.a",
         nullptr, kDraftKindFollowup, false},
        {"nobody on a follow-up", kFixtureFields, ann, true, "comp.a,comp.b", nullptr, kDraftKindFollowup, true},
        {"nobody on a reply", kFixtureFields, ann, false, nullptr, "Ann Example <ann@example.org>", kDraftKindReply,
         true},
        {"Mail-Copies-To poster", "Newsgroups: comp.a\r\nMail-Copies-To: poster\r\n", ann, true, "comp.a",
         "Ann Example <ann@example.org>", kDraftKindFollowupAndMail, false},
        {"Mail-Copies-To address", "Newsgroups: comp.a\r\nMail-Copies-To: copies@example.org\r\n", ann, true,
         "comp.a", "Ann Example <copies@example.org>", kDraftKindFollowupAndMail, false},
        {"name is the address", "", "\"ANN@example.org\" <ann@example.org>", false, nullptr, "ann@example.org",
         kDraftKindReply, false},
    };
    for (const Case& c : cases) {
        CDraftObject* draft = Answer(Article(c.fields, c.from), c.followup);
        ASSERT_NE(draft, nullptr) << c.name;
        const char* groups = draft->GetNewsgroups(kGroupsNewsgroups);
        const char* to = draft->GetRecipients(kRecipientsTo);
        // A null return is shown as "(none)", so a missing field is not confused with an empty
        // one.
        EXPECT_STREQ(groups ? groups : "(none)", c.groups ? c.groups : "(none)") << c.name;
        EXPECT_STREQ(to ? to : "(none)", c.to ? c.to : "(none)") << c.name;
        EXPECT_EQ(draft->GetKind(), c.kind) << c.name;
        EXPECT_EQ(draft->GetNoMailCopies(), c.noMailCopies) << c.name;
    }
}

TEST_F(RepliesTest, AReplyDraftIsSavedWithItsThreadingAndQuotation)
{
    defaults.SetObjectForKey("PrefixFollowups", platform::PropertyValue(true));
    defaults.SetObjectForKey("PrefixFollowupString", platform::PropertyValue("[N] wrote:"));
    CArticleObject* article = Article(kFixtureFields);
    CDraftObject* draft = Answer(article, true);
    ASSERT_NE(draft, nullptr);
    EXPECT_STREQ(draft->GetHeader()->GetSubject(), "Re: Question");
    EXPECT_EQ(draft->GetInReplyTo(), article->GetHeader()->GetMessageID());
    // The article's own ID goes after the references it carried, which keeps the thread's order
    // from oldest to newest.
    EXPECT_EQ(draft->GetReferencesLine(),
              "References: <r1@example.org> <r2@example.org> " + draft->GetInReplyTo() + "\r\n");
    // The state is held by the header and by the article, and both must change together.
    EXPECT_EQ(article->GetHeader()->GetState(), kStateReplied);
    EXPECT_EQ(article->GetState(), kStateReplied);
    std::int32_t repliedHeader = 0;
    draft->getValue(kDraftKeyRepliedHeader, 'long', &repliedHeader);
    // The draft remembers the answered article by its header's ID, not by a pointer.
    EXPECT_EQ(repliedHeader, article->GetHeader()->GetID());
    const std::string text = DraftText(draft);
    const std::string body = text.substr(draft->GetBodyOffset());
    // The quotation ends where the signature began.
    EXPECT_EQ(body, "Ann Example wrote:\n> Line one of the body\n> \n\n") << text;
    EXPECT_NE(text.find("References: <r1@example.org>"), std::string::npos);
    EXPECT_EQ(controller.composer->calls, (std::vector<std::string>{"load", "new", "show"}));
    EXPECT_EQ(draft->GetHeader()->GetContent(), kContentDraft);
    EXPECT_EQ(draft->GetHeader()->GetType(), kHeaderTypeOutgoing);

    // A reply by mail switches the recipients field on.
    controller.composer->calls.clear();
    Answer(article, false);
    EXPECT_EQ(controller.composer->calls,
              (std::vector<std::string>{"load", "new", "field 1 on", "show"}));
}

TEST_F(RepliesTest, SubjectsAndSelections)
{
    // The prefix is matched exactly, so "RE: " does not count and gets another one. CR and LF each
    // turn into one blank, which leaves two blanks in the last subject.
    EXPECT_EQ(Replies::ReplySubject("Re: x"), "Re: x");
    EXPECT_EQ(Replies::ReplySubject("RE: x"), "Re: RE: x");
    EXPECT_EQ(Replies::ReplySubject("x\r\nBcc: y"), "Re: x  Bcc: y");
    EXPECT_TRUE(Replies::FollowupToIsAcceptable("comp.a", "comp.b"));
    EXPECT_FALSE(Replies::FollowupToIsAcceptable("alt.dev.null", "comp.b"));

    defaults.SetObjectForKey("PrefixFollowups", platform::PropertyValue(false));
    CArticleObject* article = Article("");
    CDraftObject* draft = Answer(article, false, "Chosen words");
    EXPECT_EQ(DraftText(draft).substr(draft->GetBodyOffset()), "> Chosen words\n\n");
    // An empty selection is still a selection and quotes nothing. Passing none at all quotes the
    // article's body.
    draft = Answer(article, false, "");
    EXPECT_EQ(DraftText(draft).substr(draft->GetBodyOffset()), "");
}

TEST_F(RepliesTest, AForwardAttachesTheSavedFilesThatStillExist)
{
    CArticleObject* article = Article("To: bob@example.org\r\nNewsgroups: comp.a\r\n");
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) {
        test::WriteText(home / name, "data");
        ASSERT_TRUE(article->AddFileURL(home / name));
    }
    // Removed after it was added, so the article still lists a file that is gone from disk.
    fs::remove(home / "two.jpg");
    Replies::Forward(*article, &controller);
    CDraftObject* draft = controller.composer->draft;
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(controller.composer->attachments, (std::vector<fs::path>{home / "one.jpg", home / "three.jpg"}));
    EXPECT_EQ(controller.composer->calls, (std::vector<std::string>{"load", "new", "forward", "field 1 on", "show"}));
    EXPECT_EQ(draft->GetKind(), kDraftKindForward);
    EXPECT_STREQ(draft->GetHeader()->GetSubject(), "Fwd: Question");
    EXPECT_EQ(article->GetState(), kStateForwarded);
    EXPECT_EQ(article->GetHeader()->GetState(), kStateForwarded);
    EXPECT_EQ(draft->GetRecipients(kRecipientsTo), nullptr);
    const std::string body = DraftText(draft).substr(draft->GetBodyOffset());
    // Two separate searches leave the lines between From and To unchecked. The second also fixes
    // the order of the fields and the blank line before the quoted body.
    EXPECT_NE(body.find("---------- Forwarded message ----------\nFrom: Ann Example <ann@example.org>\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("To: bob@example.org\nNewsgroups: comp.a\nSubject: Question\n\n> Line one"),
              std::string::npos)
        << body;
}

TEST_F(RepliesTest, AnsweredFieldsNeverAddHeaderLinesToTheDraft)
{
    CArticleObject* article =
        Article("Newsgroups: comp.a\r\nFollowup-To: comp.b\r\nBcc: spy@example.org\r\n", "Ann <ann@example.org>",
                "Hi\r\nBcc: spy@example.org");
    CDraftObject* draft = Answer(article, true);
    ASSERT_NE(draft, nullptr);
    const std::string text = DraftText(draft);
    const std::string header = text.substr(0, draft->GetBodyOffset());
    // The search includes the line break, since "Bcc:" may remain as plain words within the
    // subject line.
    EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << header;
}

TEST_F(RepliesTest, WithoutTheDraftsBoxOneErrorIsLoggedAndNoWindowOpens)
{
    CArticleObject* article = Article(kFixtureFields);
    CountingSink sink;
    // The box is put back before the checks, so that the fixture's teardown and the last call
    // below find it again.
    COutgoingSet* box = COutgoingSet::sOutbox;
    COutgoingSet::sOutbox = nullptr;
    Replies::Reply(*article, &controller, true, 0);
    COutgoingSet::sOutbox = box;
    EXPECT_EQ(sink.entries, (std::vector<std::string>{"524 3 Problem reading Outbox file"}));
    EXPECT_EQ(controller.made, 0);
    // Without a controller the reply ends silently: the box is there again, and the log gains no
    // entry.
    Replies::Reply(*article, nullptr, true, 0);
    EXPECT_EQ(sink.entries.size(), 1u);
}

// A mailto: link's fields start a new mail: its recipients, a one-line
// subject (a line break cannot add a header) and its body with LF line ends.
TEST_F(RepliesTest, AMailToLinkStartsANewMailWithItsFields)
{
    MailToFields fields;
    fields.to = "ann@example.org, bob@example.org";
    fields.cc = "carl@example.org";
    fields.subject = "Hello\r\nBcc: spy@example.org";
    fields.body = "Line one\r\nLine two\r\n";
    Replies::MailTo(fields, &controller);
    CDraftObject* draft = controller.composer->draft;
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(controller.composer->calls, (std::vector<std::string>{"load", "new", "field 1 on", "show"}));
    EXPECT_EQ(draft->GetKind(), kDraftKindNewMail);
    EXPECT_EQ(draft->NumRecipients(kRecipientsTo), 2);
    EXPECT_EQ(draft->NumRecipients(kRecipientsCC), 1);
    EXPECT_EQ(draft->NumRecipients(kRecipientsBCC), 0);
    EXPECT_EQ(std::string(draft->GetHeader()->GetSubject()).find('\n'), std::string::npos);
    const std::string text = DraftText(draft);
    EXPECT_EQ(text.substr(0, draft->GetBodyOffset()).find("\nBcc:"), std::string::npos) << text;
    // The body is taken as it is, with no quote marks or attribution.
    EXPECT_EQ(text.substr(draft->GetBodyOffset()), "Line one\nLine two\n");
}
