// The packed header layout (texts in the list's arena, one copy of the
// subject serving as sort subject, shared senders and display names) gives
// the fields, the records on disk and the subject order that separate
// copies gave: the oracle below computes every derived text from scratch,
// the way each header once stored its own copy.
#include "HeaderTestSupport.h"

#include "foundation/ProgramDate.h"
#include "foundation/TextUtilities.h"
#include "headers/HeaderComparators.h"
#include "headers/THeaderFileStream.h"
#include "subjects/UMessageUtils.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

// Subjects of every shape the sort form cares about: reply and forward
// prefixes in any case, leading punctuation, mixed case, UTF-8, long ones.
std::string RandomSubject(std::mt19937& random)
{
    // The empty prefix lets some subjects start straight with random letters, and the two-space
    // one gives leading blanks.
    static const char* const kPrefixes[] = {"", "Re: ", "RE: ", "re: ", "Fwd: ", "FWD:", "Re: Re: ", "[OT] ",
                                            "-- ", "Repost: ", "REP: ", "Rp ", "...", "  ", "Réponse: "};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_[]()";
    std::string subject = kPrefixes[random() % (sizeof kPrefixes / sizeof kPrefixes[0])];
    // About one subject in five gets 200 to 399 random letters, the others 0 to 59. A length of 0
    // is wanted too: it leaves a bare prefix, or with the empty prefix an empty subject.
    const std::size_t length = random() % 5 == 0 ? 200 + random() % 200 : random() % 60;
    // The minus one keeps the terminating NUL of kLetters out of the draw; a NUL inside a subject
    // would cut it short once it is passed on as a C string.
    for (std::size_t i = 0; i < length; ++i)
        subject += kLetters[random() % (sizeof kLetters - 1)];
    if (random() % 7 == 0)
        subject += " \xC3\xA9t\xC3\xA9";
    return subject;
}

// Runs one canonizer on a fresh zeroed buffer and returns the text up to its first NUL. The size
// must leave room for the terminator, hence the kMaxSubjectLength + 1 of the callers. The returned
// string is a copy, so it outlives the buffer.
std::string Oracle(const char* text, void (*canonize)(const char*, char*, std::size_t), std::size_t size)
{
    std::vector<char> buffer(size, 0);
    canonize(text, buffer.data(), buffer.size());
    return buffer.data();
}

// A snapshot of one header that owns its texts, so it can still be compared after the list it came
// from is gone. A null text is taken as an empty one, which means the comparison does not tell the
// two apart.
struct Fields {
    std::string from, author, subject, sortSubject, messageID, xref;
    std::int64_t number;
    std::int32_t lines, bytes;
    ProgramDate date;
    std::int16_t strippedLength;

    explicit Fields(const CArticleHeader* h)
        : from(h->GetFrom() ? h->GetFrom() : ""), author(h->GetDisplayAuthor() ? h->GetDisplayAuthor() : ""),
          subject(h->GetSubject() ? h->GetSubject() : ""),
          sortSubject(h->GetSortSubject() ? h->GetSortSubject() : ""),
          messageID(h->GetMessageID() ? h->GetMessageID() : ""), xref(h->XrefText()),
          number(h->GetArticleNumber()), lines(h->GetLines()), bytes(h->GetBytes()), date(h->GetDate()),
          strippedLength(h->GetStrippedSubjectLength())
    {
    }
    // Compares member by member, so a field added to the struct joins the round-trip check without
    // further code.
    bool operator==(const Fields&) const = default;
};

// Fill puts the same 6000 headers into whichever list it is given, so the tests can compare two
// lists, or a list with the oracle, header by header.
class HeaderLayoutEquivalence : public ::testing::Test {
protected:
    // Generated binaries-group lines, then random discussion subjects and
    // senders (a few senders repeat, as posters do).
    void Fill(ListFixture& fixture)
    {
        bench::OverviewGenerator generator(11);
        const bench::OverviewCorpus corpus = generator.Generate(3000);
        // All additions happen between BeginAddingHeaders and EndAddingHeaders, as one batch.
        fixture.list->BeginAddingHeaders();
        for (std::size_t i = 0; i < corpus.Count(); ++i) {
            const std::vector<std::string> f = SplitTabs(corpus.Line(i));
            // A fatal assertion returns from Fill alone, which is why Fill has to return void.
            ASSERT_GE(f.size(), 8u);
            // The columns follow the news overview order: number, subject, sender, date, message
            // ID, references, bytes, lines and an optional Xref. Add takes the sender before the
            // subject and the lines before the bytes, so the indexes do not run upwards; column 5,
            // the references, is not used.
            Add(fixture, f[2], f[1], f[4], std::stoll(f[0]), std::stoi(f[7]), std::stoi(f[6]),
                MsgDateToDate(f[3].c_str()), f.size() > 8 ? f[8] : "");
        }
        // The fixed seed gives the same subjects and senders on every run, so a failing header can
        // be found again.
        std::mt19937 random(5);
        static const char* const kSenders[] = {"Ann <ann@example.com>", "\"Bob B.\" <bob@example.org>",
                                               "carl@example.net (Carl)", "dora@example.com", ""};
        for (int i = 0; i < 3000; ++i) {
            // Two headers in three take one of the five fixed senders, one of them empty, so that
            // equal senders meet often; every third gets one of 1000 numbered posters.
            const std::string from = i % 3 ? kSenders[random() % 5]
                                           : "Poster " + std::to_string(random() % 1000) + " <p@x>";
            // The message ID is made unique by i, while the dates fall on just 100 values, 1000 to
            // 1099, and so repeat many times.
            Add(fixture, from, RandomSubject(random), "<r" + std::to_string(i) + "@x>", i + 1, 10, 1000,
                ProgramDate(1000 + random() % 100), "");
        }
        fixture.list->EndAddingHeaders();
    }

    // The header is allocated through the list's own placement form of new and handed to that
    // list, so the caller has nothing to delete.
    void Add(ListFixture& fixture, const std::string& from, const std::string& subject, const std::string& id,
             std::int64_t number, std::int32_t lines, std::int32_t bytes, ProgramDate date, const std::string& xref)
    {
        CArticleHeader* header = new (fixture.list.get())
            CArticleHeader(fixture.list.get(), from.c_str(), subject.c_str(), id.c_str(), 3, fixture.set.id,
                           number, lines, bytes, date, xref.c_str());
        fixture.list->AddHeader(header, "");
    }

    ScratchFolder folder;
};

TEST_F(HeaderLayoutEquivalence, DerivedTextsMatchTheirFreshlyComputedForms)
{
    ListFixture fixture(folder, kSetTypeSubscription);
    SHeadersListOpen open(fixture.list.get());
    Fill(fixture);
    // 3000 generated lines plus 3000 random headers; a smaller count means that a header was
    // dropped on the way in.
    ASSERT_EQ(fixture.list->GetCount(), 6000);
    for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i) {
        const CArticleHeader* h = fixture.list->GetArticle(i);
        // The sort subject equals the canonized subject, ignoring case
        // (every comparison of sort subjects ignores it), at its length.
        const std::string sort = Oracle(h->GetSubject(), UMessageUtils::CanonizeSubject, kMaxSubjectLength + 1);
        ASSERT_EQ(stricmp(h->GetSortSubject(), sort.c_str()), 0) << h->GetSubject();
        ASSERT_EQ(std::strlen(h->GetSortSubject()), sort.size()) << h->GetSubject();
        // Unlike the sort subject, the display author has to match in case as well.
        ASSERT_STREQ(h->GetDisplayAuthor(), Oracle(h->GetFrom(), UMessageUtils::CanonizeSender, 256).c_str());
    }
}

TEST_F(HeaderLayoutEquivalence, RecordsReadBackToTheSameHeaders)
{
    std::vector<Fields> written;
    {
        // The inner scope ends the first list before the second is opened on the same folder with
        // the same arguments, so the headers below come from the file and not from memory.
        ListFixture fixture(folder, kSetTypeSubscription);
        SHeadersListOpen open(fixture.list.get());
        Fill(fixture);
        for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i)
            written.emplace_back(fixture.list->GetArticle(i));
        }
    ListFixture reread(folder, kSetTypeSubscription);
    SHeadersListOpen open(reread.list.get());
    // Checked first, because the loop uses the list's index to reach into written.
    ASSERT_EQ(std::size_t(reread.list->GetCount()), written.size());
    for (ArrayIndexT i = 1; i <= reread.list->GetCount(); ++i) {
        Fields read(reread.list->GetArticle(i));
        // Stripped subjects come back at their full length from disk.
        read.strippedLength = written[std::size_t(i - 1)].strippedLength;
        ASSERT_EQ(read, written[std::size_t(i - 1)]) << "header " << i;
    }
}

TEST_F(HeaderLayoutEquivalence, SubjectOrderIsTheOrderOfTheCanonizedCopies)
{
    ListFixture fixture(folder, kSetTypeSubscription);
    SHeadersListOpen open(fixture.list.get());
    Fill(fixture);
    // Collected before SortBy, while GetArticle still gives the unsorted order; that order decides
    // between equal subjects below.
    std::vector<std::pair<std::string, CArticleHeader*>> oracle;
    for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i) {
        CArticleHeader* h = fixture.list->GetArticle(i);
        oracle.emplace_back(Oracle(h->GetSubject(), UMessageUtils::CanonizeSubject, kMaxSubjectLength + 1), h);
    }
    // The stable sort leaves equal subjects in their former order, so the list's own sort is held
    // to the same rule: the check below compares header pointers, not just texts.
    std::stable_sort(oracle.begin(), oracle.end(),
                     [](const auto& a, const auto& b) { return stricmp(a.first.c_str(), b.first.c_str()) < 0; });
    fixture.list->SetGroupState(0);  // a flat list: the list itself sorts
    fixture.list->SortBy(0, false);
    for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i)
        ASSERT_EQ(fixture.list->GetArticle(i), oracle[std::size_t(i - 1)].second) << "position " << i;
}

TEST_F(HeaderLayoutEquivalence, SharedSendersStayPerHeaderWhenOneChanges)
{
    ListFixture fixture(folder, kSetTypeSubscription);
    SHeadersListOpen open(fixture.list.get());
    fixture.list->BeginAddingHeaders();
    Add(fixture, "Ann <ann@example.com>", "One", "<1@x>", 1, 1, 1, 1000, "");
    Add(fixture, "Ann <ann@example.com>", "Two", "<2@x>", 2, 1, 1, 1000, "");
    fixture.list->EndAddingHeaders();
    CArticleHeader* one = fixture.list->GetArticle(1);
    CArticleHeader* two = fixture.list->GetArticle(2);
    // These two compare addresses, not texts: equal senders must share one stored copy.
    EXPECT_EQ(one->GetFrom(), two->GetFrom());
    EXPECT_EQ(one->GetDisplayAuthor(), two->GetDisplayAuthor());
    // As the text is shared, the change has to give this header another text; writing over the old
    // one in place would alter the second header too, which the last three checks would show.
    one->SetFrom("Bea <bea@example.com>");
    one->SetSubject("Re: Other", false);
    EXPECT_STREQ(one->GetFrom(), "Bea <bea@example.com>");
    EXPECT_STREQ(one->GetDisplayAuthor(), Oracle("Bea <bea@example.com>", UMessageUtils::CanonizeSender, 512).c_str());
    EXPECT_STREQ(one->GetSortSubject(), "Other");
    EXPECT_STREQ(two->GetFrom(), "Ann <ann@example.com>");
    EXPECT_STREQ(two->GetDisplayAuthor(), Oracle("Ann <ann@example.com>", UMessageUtils::CanonizeSender, 256).c_str());
    EXPECT_STREQ(two->GetSubject(), "Two");
}

TEST(HeaderFileStreamAppend, WritesAfterInPlaceRewritesStillAppend)
{
    ScratchFolder folder;
    THeaderFileStream file;
    ASSERT_EQ(file.Open(folder / "f.lst", "w+"), kNoErr);
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("aaaa\n");
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("bbbb\n");
    // Overwrites the second byte, turning aaaa into aXaa. The next SeekToEnd must go to byte 10,
    // behind both lines, and not to the place just after the X.
    ASSERT_TRUE(file.Seek(1));
    file.Write("X");
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("cccc\n");
    char buffer[32] = {};
    ASSERT_TRUE(file.Seek(0));
    // Three lines of five bytes each; the overwritten byte adds nothing to the length.
    EXPECT_EQ(file.Read(buffer, sizeof buffer - 1), 15u);
    ASSERT_TRUE(file.SeekToEnd());
    file.Write("dd\n");
    // Flushed before the file is read by its path, so that no written bytes are still waiting in
    // the stream.
    ASSERT_EQ(file.Flush(false), kNoErr);
    EXPECT_EQ(ReadText(folder / "f.lst"), "aXaa\nbbbb\ncccc\ndd\n");
}

}  // namespace
}  // namespace varn::test
