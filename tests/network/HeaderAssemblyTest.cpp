// The assembly of one group's replies into headers of a subscription: the
// merge by article number, part counters, crossposts, decoding, sizes and
// malformed lines.
#include "network/HeaderAssembly.h"

#include "foundation/ProgramDate.h"
#include "foundation/StringExtensions.h"
#include "headers/HeaderTreeSeams.h"
#include "network/ReplyLineReader.h"
#include "sets/NewsSetDoubles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace varn {
namespace {

using namespace test;

// The date that Ov puts into a line unless told otherwise. Tests compare against MsgDateToDate of
// this same text, so they do not depend on how a date is represented.
const char* const kDate = "Mon, 14 Dec 2026 10:00:00 +0000";

std::string Ov(std::int64_t n, const std::string& subject, const std::string& id, const std::string& refs = "",
               const std::string& bytes = "2000", const std::string& lines = "20",
               const std::string& from = "Poster <p@example.com>", const std::string& date = kDate,
               const std::string& xref = "Xref: test.invalid alt.test:1")
{
    // One overview line: the article number and eight fields, parted by tabs and ended by CR LF.
    // The fields must stand in the order of StandardFormat, and an empty one keeps its tabs so
    // that the later ones do not shift. Xref is the only field whose value repeats its own name.
    return std::to_string(n) + "\t" + subject + "\t" + from + "\t" + date + "\t" + id + "\t" + refs + "\t" + bytes +
           "\t" + lines + "\t" + xref + "\r\n";
}

std::vector<TNNTPConnection::OverviewHeader> StandardFormat()
{
    // Describes the fields as Ov writes them. The entry marked full is the one whose value starts
    // with the field's name; the assembly has to take that "Xref: " off again, as the first test
    // checks through XrefText.
    std::vector<TNNTPConnection::OverviewHeader> format;
    for (const char* name : {"Subject", "From", "Date", "Message-ID", "References", "bytes", "lines", "Xref"}) {
        TNNTPConnection::OverviewHeader entry;
        // The name goes into a fixed array; snprintf keeps within it and ends it with a NUL.
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        entry.full = std::string(name) == "Xref";
        format.push_back(entry);
    }
    return format;
}

class HeaderAssemblyTest : public NewsSetTest {
protected:
    HeaderAssemblyTest()
    {
        // The subscription has two groups so that crossposts can be tried; Assemble works for the
        // first unless told otherwise.
        set = MakeSubscription("Assembly", {{"alt.one", 2}, {"alt.two", 2}});
        // Opened in the body because the set does not exist before it. The optional keeps the set
        // open until the fixture ends.
        open.emplace(set);
    }

    // Runs the assembly of the replies (slot → text) for group.
    std::int64_t Assemble(const std::map<int, std::string>& replies, CNewsgroupObject* group = nullptr,
                          ProgramDate expiry = 0)
    {
        // Target and assembly are made anew in each call while the list stays. Several calls in a
        // test therefore act like successive fetches into one subscription.
        HeaderAssembly::Target target;
        target.list = set->GetHeaderList();
        target.set = set;
        target.group = group ? group : Group(set, 1);
        target.expiry = expiry;
        target.format = StandardFormat();
        HeaderAssembly assembly(std::move(target));
        std::vector<std::unique_ptr<ReplyLineReader>> readers;
        for (const auto& [slot, text] : replies) {
            // The assembly gets plain pointers to the readers. Holding each reader by unique_ptr
            // keeps its address the same when the vector grows. Overview lines, which carry all
            // fields at once, have a length limit apart from that of single-field replies.
            readers.push_back(std::make_unique<ReplyLineReader>(
                text, slot == kSlotOverview ? HeaderAssembly::kOverviewLineMax : HeaderAssembly::kFieldLineMax));
            assembly.SetSource(slot, readers.back().get());
        }
        CArticleHeaderList* list = set->GetHeaderList();
        // ProcessAll puts headers into the list, so it runs between the begin and end calls. The
        // tests look at the list only after the end call.
        list->BeginAddingHeaders();
        assembly.ProcessAll();
        list->EndAddingHeaders();
        // Fetched here because the assembly is gone when the function returns. Each call
        // overwrites the figure of the one before.
        malformedIDs = assembly.MalformedMessageIDs();
        return assembly.HeadersAdded();
    }
    CArticleHeader* ByNumber(std::int64_t n) const
    {
        // Searches the whole list, whose indexes start at 1, and ignores the group. An article
        // that was joined to another's header is not found under its own number, and the tests use
        // the nullptr as proof of that.
        CArticleHeaderList* list = set->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (list->GetArticle(i)->GetArticleNumber() == n)
                return list->GetArticle(i);
        return nullptr;
    }
    std::int32_t Count() const { return set->GetHeaderList()->GetCount(); }

    CNewsSet* set = nullptr;
    std::optional<SMessageSetOpen> open;
    std::int64_t malformedIDs = 0;
};

TEST_F(HeaderAssemblyTest, OverviewLinesBecomeOneHeaderEach)
{
    // Article 6 names article 5 in its References. It still gets a header of its own, so the count
    // is 2.
    EXPECT_EQ(Assemble({{kSlotOverview, Ov(5, "First post", "<a5@x>") + Ov(6, "Second post", "<a6@x>", "<a5@x>")}}),
              2);
    ASSERT_EQ(Count(), 2);
    CArticleHeader* first = ByNumber(5);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetSubject(), "First post");
    EXPECT_STREQ(first->GetFrom(), "Poster <p@example.com>");
    EXPECT_STREQ(first->GetMessageID(), "<a5@x>");
    EXPECT_EQ(first->GetLines(), 20);
    EXPECT_EQ(first->GetBytes(), 2000);
    EXPECT_EQ(first->GetDate(), MsgDateToDate(kDate));
    EXPECT_EQ(first->GetGroupID(), Group(set, 1)->GetID());
    // The name in front of the value is gone, although the line held it.
    EXPECT_EQ(first->XrefText(), "test.invalid alt.test:1");
    EXPECT_EQ(ByNumber(6)->GetReferences(), "<a5@x>");
}

TEST_F(HeaderAssemblyTest, XhdrRepliesAreMergedByArticleNumber)
{
    // Builds an XHDR reply, where a line is the article number, one blank and the value.
    auto field = [](std::initializer_list<std::pair<int, std::string>> lines) {
        std::string text;
        for (const auto& [n, value] : lines)
            text += std::to_string(n) + " " + value + "\r\n";
        return text;
    };
    // Seven replies cover the numbers 1 to 4 in different degrees. No source is set for Xref, and
    // headers come about without it.
    const std::map<int, std::string> replies = {
        {kSlotLines, field({{1, "10"}, {2, "11"}, {3, "12"}, {4, "13"}})},
        {kSlotBytes, field({{1, "900"}, {2, "901"}, {3, "902"}, {4, "903"}})},
        // Article 2 has no From line: it is skipped.
        {kSlotFrom, field({{1, "a@x"}, {3, "c@x"}, {4, "d@x"}})},
        {kSlotDate, field({{1, kDate}, {2, kDate}, {3, kDate}, {4, kDate}})},
        {kSlotSubject, field({{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}})},
        {kSlotMessageID, field({{1, "<m1@x>"}, {2, "<m2@x>"}, {3, "<m3@x>"}, {4, "<m4@x>"}})},
        // Only article 3 has References: 1 gets none, the line waits for 3.
        {kSlotReferences, field({{3, "<m1@x>"}})},
    };
    // Four articles less number 2 leave three. The checks below show that the replies stay in step
    // over the gaps: article 3 has its own subject and References, not those meant for a
    // neighbour, and article 1 has empty References although the first line waiting there belongs
    // to 3.
    EXPECT_EQ(Assemble(replies), 3);
    EXPECT_EQ(ByNumber(2), nullptr);
    ASSERT_NE(ByNumber(1), nullptr);
    EXPECT_EQ(ByNumber(1)->GetReferences(), "");
    EXPECT_STREQ(ByNumber(1)->GetFrom(), "a@x");
    EXPECT_EQ(ByNumber(1)->GetBytes(), 900);
    ASSERT_NE(ByNumber(3), nullptr);
    EXPECT_EQ(ByNumber(3)->GetReferences(), "<m1@x>");
    EXPECT_STREQ(ByNumber(3)->GetSubject(), "three");
    EXPECT_EQ(ByNumber(4)->GetLines(), 13);
}

TEST_F(HeaderAssemblyTest, EightFullXhdrRepliesGiveOneHeaderPerArticle)
{
    // Only a value that is exactly "#" is replaced by the number. In "<#@x>" the sign stays as it
    // is, so the three articles carry one and the same Message-ID and end up in one header.
    auto field = [](const std::string& value) {
        std::string text;
        for (int n = 1; n <= 3; ++n)
            text += std::to_string(n) + " " + (value == "#" ? std::to_string(n) : value) + "\r\n";
        // A single NUL follows the last line, so each reply ends in a tail that has no article
        // number.
        return text + std::string(1, '\0');
    };
    const std::map<int, std::string> replies = {
        {kSlotLines, field("12")}, {kSlotBytes, field("1500")}, {kSlotFrom, field("a@x")},
        {kSlotDate, field(kDate)}, {kSlotSubject, field("Article")}, {kSlotMessageID, field("<#@x>")},
        {kSlotReferences, field("")}, {kSlotXref, field("test.invalid alt.scripted:#")},
    };
    EXPECT_EQ(Assemble(replies), 1);   // the same Message-ID text "<#@x>" for all three
}

TEST_F(HeaderAssemblyTest, PartCountersDecideMultiPartHeaders)
{
    struct Case {
        const char* subject;
        const char* lines;
        std::int16_t parts;   // of the header holding the article
    };
    // A counter in brackets is believed at once in an original post, but in a reply only if the
    // article is long: 20 lines give one part, 150 give fifteen. A bare "3/15" needs a file name
    // before it, no "Re:" and enough lines, where 30 suffice and 10 do not; part 0 is accepted at
    // 10 lines. A total of 0 is no counter at all.
    const Case cases[] = {
        {"Holiday - archive.rar (03/15) yEnc", "200", 15},
        {"Re: Holiday - notes.rar (03/15)", "20", 1},
        {"Re: Holiday - other.rar (03/15)", "150", 15},
        {"Bare - bare.rar 3/15", "30", 15},
        {"Bare - short.rar 3/15", "10", 1},
        {"Bare - zero.rar 0/15", "10", 15},
        {"Bare - notes 3/15", "30", 1},
        {"Re: Bare - reply.rar 3/15", "30", 1},
        {"Nothing - total.rar (3/0)", "200", 1},
    };
    std::string overview;
    std::int64_t n = 100;
    for (const Case& c : cases) {
        // The Message-IDs differ, so articles can be joined through their subjects alone.
        overview += Ov(n, c.subject, "<p" + std::to_string(n) + "@x>", "", "5000", c.lines);
        ++n;
    }
    // A further part of the first post extends its header.
    overview += Ov(n, "Holiday - archive.rar (04/15) yEnc", "<p" + std::to_string(n) + "@x>", "", "5000", "200");
    Assemble({{kSlotOverview, overview}});
    // The nine cases are numbers 100 to 108. After the loop below n is 109, the number of the
    // further part.
    n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        CArticleHeader* header = ByNumber(n++);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->GetPartCount(), c.parts);
    }
    EXPECT_EQ(ByNumber(n), nullptr);   // joined the first post's header
    CArticleHeader* post = ByNumber(100);
    // The header knows which parts arrived: 3 from the first article and 4 from the added one, but
    // not 5.
    EXPECT_TRUE(post->HasPart(3, true));
    EXPECT_TRUE(post->HasPart(4, true));
    EXPECT_FALSE(post->HasPart(5, true));
    // The lines of both parts are added up: 200 + 200.
    EXPECT_EQ(post->GetLines(), 400);
    // Two parts of fifteen are there, so the post counts as incomplete.
    EXPECT_EQ(post->GetContent(), kContentPartsMissing);
    // Ten articles went in and one joined another's header, which leaves nine.
    EXPECT_EQ(Count(), int(std::size(cases)));
}

// The assembly hands the part indicator it found to the new header instead
// of having the subject parsed again: the subject, its sort form and the
// stripped length are those of a header made from the subject alone, also
// for a subject too long for the assembly's own search.
TEST_F(HeaderAssemblyTest, NewHeadersGetTheSubjectFieldsOfTheirWholeSubject)
{
    const std::string longSubject = std::string(600, 'x') + " - long.rar (02/09) yEnc";
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"Holiday - archive.rar (03/15) yEnc", "200"}, {"Single - one.rar (1/1) yEnc", "200"},
        {"Bare - bare.rar 3/15", "30"},                 {"Bare - notes 3/15", "30"},
        {"Bare - zero.rar 0/15", "10"},                 {"Re: Holiday - notes.rar (03/15)", "20"},
        {"Plain talk", "20"},                           {"Nothing - total.rar (3/0)", "200"},
        {longSubject, "200"},
    };
    std::string overview;
    std::int64_t n = 300;
    for (const auto& [subject, lines] : cases) {
        overview += Ov(n, subject, "<s" + std::to_string(n) + "@x>", "", "5000", lines);
        ++n;
    }
    Assemble({{kSlotOverview, overview}});
    CArticleHeaderList* list = set->GetHeaderList();
    n = 300;
    for (const auto& [subject, lines] : cases) {
        // Cut to 40 characters to keep the 600 letters of the long subject out of the messages.
        SCOPED_TRACE(subject.substr(0, 40));
        CArticleHeader* header = ByNumber(n++);
        ASSERT_NE(header, nullptr);
        // The header to compare with is made from the raw subject and so parses it itself. It gets
        // the case's line count too, because the same kind of counter is accepted or refused
        // depending on the lines.
        auto* alone = new (list) CArticleHeader(list, "P <p@x>", subject.c_str(), "<alone@x>", 1,
                                                1, 1, std::atoi(lines), 5000, 0, "");
        EXPECT_STREQ(header->GetSubject(), alone->GetSubject());
        EXPECT_STREQ(header->GetSortSubject(), alone->GetSortSubject());
        EXPECT_EQ(header->GetStrippedSubjectLength(), alone->GetStrippedSubjectLength());
    }
}

TEST_F(HeaderAssemblyTest, ACrosspostIsKeptOnceUnderTheGroupListedFirst)
{
    CNewsgroupObject* one = Group(set, 1);
    CNewsgroupObject* two = Group(set, 2);
    // The lower sort ID is the group listed first, here the first one.
    one->SetSortID(1);
    two->SetSortID(2);
    // The article comes in through the second group as number 7 and then through the first as
    // number 70. The Message-ID shows it to be the same, so the header there moves to the first
    // group and takes its number instead of a second header being added.
    Assemble({{kSlotOverview, Ov(7, "Shared", "<c@x>")}}, two);
    Assemble({{kSlotOverview, Ov(70, "Shared", "<c@x>")}}, one);
    ASSERT_EQ(Count(), 1);
    // The pointer is used again after two more calls of Assemble, which must leave this header in
    // place.
    CArticleHeader* header = set->GetHeaderList()->GetArticle(1);
    EXPECT_EQ(header->GetGroupID(), one->GetID());
    EXPECT_EQ(header->GetArticleNumber(), 70);
    // Seen again through the later group: it stays where it is.
    Assemble({{kSlotOverview, Ov(8, "Shared", "<c@x>")}}, two);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(header->GetGroupID(), one->GetID());
    // A header whose body is present is left alone.
    header->SetContent(kContentBody);
    Assemble({{kSlotOverview, Ov(71, "Shared", "<c@x>")}}, one);
    // Number 71 came through the preferred group, yet the header keeps 70, since its body was
    // present.
    EXPECT_EQ(header->GetArticleNumber(), 70);
}

TEST_F(HeaderAssemblyTest, SubjectsAreDecodedAndSizesDerived)
{
    const ProgramDate now = GetCurrentDate();
    // Article 6 carries this date from 2010, which lies before the expiry of 30 days ago, so it
    // gets no header.
    const std::string old = "Tue, 14 Dec 2010 10:00:00 +0000";
    Assemble({{kSlotOverview, Ov(1, "=?UTF-8?B?w5xiZXJ0cmFndW5n?=", "<d1@x>") +
                                  Ov(2, "Caf\xe9 cr\xe8me", "<d2@x>") +
                                  Ov(3, "=?iso-8859-1?q?caf=E9?= =?utf-8?b?w6k=?=", "<d3@x>") +
                                  Ov(4, "sizes", "<d4@x>", "", "1292", "0") +
                                  Ov(5, "lines only", "<d5@x>", "", "", "7") +
                                  Ov(6, "too old", "<d6@x>", "", "100", "1", "a@x", old)}},
             nullptr, ProgramDate(std::int64_t(now) - 30 * 86400));
    ASSERT_NE(ByNumber(1), nullptr);
    // The literal is in two pieces because "b" is a hexadecimal digit and would otherwise be read
    // as part of the escape before it.
    EXPECT_STREQ(ByNumber(1)->GetSubject(), "\xc3\x9c" "bertragung");
    // The raw bytes E9 and E8 are not valid UTF-8 here, so they are read as Latin-1 and become two
    // bytes each.
    EXPECT_STREQ(ByNumber(2)->GetSubject(), "Caf\xc3\xa9 cr\xc3\xa8me");
    EXPECT_STREQ(ByNumber(3)->GetSubject(), "caf\xc3\xa9\xc3\xa9");   // no blank between adjacent words
    // A line count of 0 is worked out from the bytes and missing bytes from the lines. Both
    // results fit 512 bytes plus 78 for each line: (1292 - 512) / 78 = 10, and 512 + 7 * 78 =
    // 1058.
    EXPECT_EQ(ByNumber(4)->GetLines(), 10);
    EXPECT_EQ(ByNumber(4)->GetBytes(), 1292);
    EXPECT_EQ(ByNumber(5)->GetLines(), 7);
    EXPECT_EQ(ByNumber(5)->GetBytes(), 1058);
    EXPECT_EQ(ByNumber(6), nullptr);
}

TEST_F(HeaderAssemblyTest, DatesAreReadWhateverTheirLength)
{
    // A comment in brackets is allowed in a mail date. With it the value grows from 31 to 434
    // characters, and the date in front must still be read.
    const std::string comment = " (" + std::string(400, 'c') + ")";
    const std::string longDate = std::string(kDate) + comment;
    std::string overview;
    // Two blanks before the date must not disturb the reading.
    overview += Ov(1, "plain", "<d1@x>", "", "2000", "20", "a@x", std::string("  ") + kDate);
    overview += Ov(2, "long", "<d2@x>", "", "2000", "20", "a@x", longDate);
    // Repeated dates, a changed one and an unreadable one between them (the
    // assembly keeps the last date it read).
    const char* const other = "Tue, 15 Dec 2026 11:30:00 +0100";
    overview += Ov(3, "again", "<d3@x>", "", "2000", "20", "a@x", kDate);
    overview += Ov(4, "again", "<d4@x>", "", "2000", "20", "a@x", kDate);
    overview += Ov(5, "other", "<d5@x>", "", "2000", "20", "a@x", other);
    // Twice the same unreadable text, straight after a good date: neither article may inherit the
    // date of article 5, and the second must not fare differently from the first.
    overview += Ov(6, "unreadable", "<d6@x>", "", "2000", "20", "a@x", "no date at all");
    overview += Ov(7, "unreadable", "<d7@x>", "", "2000", "20", "a@x", "no date at all");
    overview += Ov(8, "first", "<d8@x>", "", "2000", "20", "a@x", kDate);
    // An unreadable date is replaced by the current time. These two readings enclose the assembly,
    // so the substitute has to lie between them, both ends included.
    const ProgramDate before = GetCurrentDate();
    Assemble({{kSlotOverview, overview}});
    const ProgramDate after = GetCurrentDate();
    for (std::int64_t n = 1; n <= 8; ++n)
        ASSERT_NE(ByNumber(n), nullptr) << n;
    EXPECT_EQ(ByNumber(1)->GetDate(), MsgDateToDate(kDate));
    EXPECT_EQ(ByNumber(2)->GetDate(), MsgDateToDate(longDate.c_str()));
    EXPECT_EQ(ByNumber(3)->GetDate(), MsgDateToDate(kDate));
    EXPECT_EQ(ByNumber(4)->GetDate(), MsgDateToDate(kDate));
    EXPECT_EQ(ByNumber(5)->GetDate(), MsgDateToDate(other));
    // The two dates are a day and a half hour apart in universal time, so a date kept from article
    // 4 would be noticed here.
    EXPECT_NE(ByNumber(5)->GetDate(), ByNumber(4)->GetDate());
    for (std::int64_t n : {6, 7}) {
        EXPECT_GE(ByNumber(n)->GetDate(), before) << n;
        EXPECT_LE(ByNumber(n)->GetDate(), after) << n;
    }
    // After the unreadable ones the first date is read properly again.
    EXPECT_EQ(ByNumber(8)->GetDate(), MsgDateToDate(kDate));
}

TEST_F(HeaderAssemblyTest, MalformedLinesAreSkippedOrCut)
{
    // A subject of 102,400 bytes, far beyond what a header keeps.
    const std::string huge(100 * 1024, 'S');
    std::string overview;
    overview += "no tab at all\r\n";
    overview += Ov(10, "good ten", "<g10@x>");
    overview += "x11\tnon-numeric\ta@x\t" + std::string(kDate) + "\t<g11@x>\t\t1\t1\t\r\n";
    // Replacing the two digits turns the article number into -12.
    overview += Ov(12, "negative", "<g12@x>").replace(0, 2, "-12");
    // Numbers must rise within a reply, so 9 after 10 is passed over, while 13 after it is
    // accepted again.
    overview += Ov(9, "out of order", "<g9@x>");
    overview += Ov(13, huge, "<g13@x>");
    // The explicit length carries the text past the embedded NUL, where a string made from the
    // bare literal would end.
    overview += std::string("14\tnul\0byte\ta@x\t", 17) + kDate + "\t<g14@x>\t\t1\t1\t\r\n";
    overview += "15\tfew fields\ta@x\r\n";
    overview += Ov(16, "bad id", "g16@x");
    overview += Ov(17, "two ids", "<a@x> <b@x>");
    overview += Ov(18, "good eighteen", "<g18@x>");
    overview += Ov(19, "eight-bit id", "<caf\xe9@x>");
    overview += Ov(20, "DEL in the id", "<a\x7f@x>");
    overview += Ov(21, "id too long", "<" + std::string(300, 'i') + "@x>");
    Assemble({{kSlotOverview, overview}});
    EXPECT_NE(ByNumber(10), nullptr);
    EXPECT_EQ(ByNumber(11), nullptr);
    EXPECT_EQ(ByNumber(9), nullptr);
    ASSERT_NE(ByNumber(13), nullptr);
    // The subject is cut to at most 1023 bytes. The Message-ID stands behind it in the line, so
    // the header's existence shows that the rest of the line was still read after the cut.
    EXPECT_LE(std::strlen(ByNumber(13)->GetSubject()), 1023u);
    EXPECT_EQ(ByNumber(14), nullptr);   // the line ends at its NUL, before the Message-ID
    EXPECT_EQ(ByNumber(15), nullptr);
    EXPECT_EQ(ByNumber(16), nullptr);
    EXPECT_EQ(ByNumber(17), nullptr);
    EXPECT_NE(ByNumber(18), nullptr);
    for (std::int64_t n : {19, 20, 21})
        EXPECT_EQ(ByNumber(n), nullptr) << n;   // not a header without its Message-ID
    // Articles 10, 13 and 18 remain. The lines dropped for their number (none, x11, -12 and the
    // late 9) are not counted as bad Message-IDs below.
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(malformedIDs, 7);   // 14 and 15 (no Message-ID field), 16, 17, 19, 20, 21
}

TEST_F(HeaderAssemblyTest, ARulesReadOfReferencesLeavesTheWritersMarksAlone)
{
    // Articles 3 and 4 are siblings with the same References. Reading those of 3 thus touches the
    // very ancestors that are written for 4.
    Assemble({{kSlotOverview, Ov(1, "Root", "<r1@x>") + Ov(2, "Re: Root", "<r2@x>", "<r1@x>") +
                                  Ov(3, "Re: Re: Root", "<r3@x>", "<r1@x> <r2@x>") +
                                  Ov(4, "Re: Re: Root", "<r4@x>", "<r1@x> <r2@x>")}});
    HeaderThreadTree* tree = set->GetHeaderList()->GetThreadTree();
    ASSERT_NE(tree, nullptr);
    // What a compaction writes for article 4 when it starts afresh.
    tree->ResetReferenceFlags();
    // The text written right after a reset is the measure for the second round.
    std::string expected;
    ASSERT_TRUE(tree->GetReferences(ByNumber(4), expected));
    EXPECT_EQ(expected, "<r1@x> <r2@x>");
    // A rule reading article 3's References (key 8830) in the middle of
    // that compaction changes nothing of what is written next.
    tree->ResetReferenceFlags();
    char value[2048] = {};
    // The rule's way to the References: a key and the type 'cstr', which asks for a C string in
    // the caller's buffer.
    ASSERT_TRUE(ByNumber(3)->getValue(8830, 'cstr', value));
    EXPECT_STREQ(value, "<r1@x> <r2@x>");
    std::string written;
    ASSERT_TRUE(tree->GetReferences(ByNumber(4), written));
    // The marks belong to the tree and are shared by its readers. Had the rule's read set them for
    // the two ancestors, this text would differ from the one written straight after a reset.
    EXPECT_EQ(written, expected);
}

TEST(DecodeHeaderWords, DecodesWordsAndLeavesPlainTextAlone)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A word with an unknown encoding letter stays as it stands, together with the blanks around
    // it. An unknown character set is read as Latin-1 instead, so =E9 still becomes a letter. An
    // underscore in a Q word is a blank, which is how "_ok" supplies the one before "ok".
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"=?UTF-8?Q?a_b?=", "a b"},
        {"x =?UTF-8?B?w5w=?= y", "x \xc3\x9c y"},
        {"=?UTF-8?B?unterminated", "=?UTF-8?B?unterminated"},
        {"=?bogus", "=?bogus"},
        // Adjacent encoded words join; white space beside plain text stays.
        {"=?ISO-8859-1?Q?Caf=E9?= =?ISO-8859-1?Q?cr=E8me?=", "Caf\xc3\xa9" "cr\xc3\xa8me"},
        {"=?UTF-8?Q?a?=\r\n\t=?UTF-8?Q?b?=  =?UTF-8?Q?c?= d =?UTF-8?Q?e?=", "abc d e"},
        {"=?UTF-8?Q?a?= =?UTF-8?X?b?= =?UTF-8?Q?c?=", "a =?UTF-8?X?b?= c"},
        {"=?x-unknown-charset?Q?mus=E9e?= =?UTF-8?Q?_ok?=", "mus\xc3\xa9" "e ok"},
        // Stray 8-bit bytes beside words are read as Latin-1 unless UTF-8.
        {"caf\xe9 =?utf-8?q?x?=", "caf\xc3\xa9 x"},
        {"caf\xc3\xa9 =?utf-8?q?x?= na\xefve", "caf\xc3\xa9 x na\xc3\xafve"},
        {"=?utf-8?q?x?= \xff", "x \xc3\xbf"},
        {"\xe9t\xe9 =?bogus", "\xc3\xa9t\xc3\xa9 =?bogus"},
    };
    for (const Case& c : cases) {
        // Decoding works in place, so each case needs a copy of its own.
        std::string text = c.in;
        DecodeHeaderWords(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
    std::string longText(5000, 'a');
    DecodeHeaderWords(longText);
    // The result is limited to 2047 bytes, for plain text as well.
    EXPECT_EQ(longText.size(), 2047u);
    // Each of the 2047 bytes grows to two in UTF-8. The limit is odd and would split a letter, so
    // the cut falls at 2046 bytes, which is 1023 whole letters.
    std::string latin(2047, '\xe9');
    DecodeHeaderWords(latin);
    EXPECT_EQ(latin.size(), 2046u);   // cut on a character boundary
}

TEST(DecodeHeaderWords, TheOutputIsUTF8WhateverTheInput)
{
    // Every byte value beside and inside words.
    for (int byte = 1; byte < 256; ++byte) {
        // Starts at 1 because the check below reads a C string, which a zero byte would end.
        const std::string b(1, char(byte));
        // The byte is tried before a word, after it, inside a Q word as well as behind it, and
        // four times over as the content of a B word, where most values are not Base64 at all.
        for (const std::string& text : {b + " =?utf-8?q?x?=", "=?utf-8?q?x?=" + b, "=?utf-8?q?" + b + "?= " + b,
                                        "=?iso-8859-1?b?" + b + b + b + b + "?="}) {
            std::string decoded = text;
            DecodeHeaderWords(decoded);
            // The conversion gives no value for bytes that are not valid UTF-8, so it serves as
            // the test of validity.
            EXPECT_TRUE(stringWithCString(decoded.c_str(), StringEncoding::kUTF8).has_value()) << byte;
        }
    }
}

}  // namespace
}  // namespace varn
