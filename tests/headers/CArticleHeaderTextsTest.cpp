// A header's texts: the file name reads back as it was set whether it is a
// range of the subject or a copy of its own, across subject changes; the
// records a list writes keep their bytes, and a generated group's headers
// keep what their accessors answer and the bytes of their records (pinned
// from the header layout the records were first written with).
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"

#include "headers/HeaderTestSupport.h"

#include "foundation/TextUtilities.h"
#include "subjects/PartInfo.h"
#include "subjects/SubjectNames.h"
#include "subjects/UMessageUtils.h"

#include "foundation/ProgramDate.h"

#include "../../bench/LeanBaseline.h"
#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

std::optional<std::string> NameOf(const CArticleHeader* header)
{
    const char* name = header->GetFilename();
    if (!name)
        return std::nullopt;
    return std::string(name);
}

TEST(ArticleHeaderTexts, FileNamesReadBackAsTheyWereSet)
{
    const std::string longName = std::string(300, 'n') + ".rar";
    const std::string longSubject = "[1/9] \"" + std::string(200, 'x') + ".part01.rar\" yEnc";
    struct Case {
        const char* label;
        std::string subject;
        std::optional<std::string> set;       // nullopt: SetFilename(nullptr)
        std::optional<std::string> expected;  // nullopt: no name
    };
    const Case cases[] = {
        {"quoted in the subject", "[01/10] - \"holiday.part01.rar\" yEnc", "holiday.part01.rar",
         "holiday.part01.rar"},
        {"not in the subject", "Some pictures", "other.bin", "other.bin"},
        {"the whole subject", "file.zip", "file.zip", "file.zip"},
        {"at the subject's end", "Here: file.zip", "file.zip", "file.zip"},
        {"empty", "Some pictures", "", ""},
        {"empty with an empty subject", "", "", ""},
        {"none", "[01/10] - \"holiday.part01.rar\" yEnc", std::nullopt, std::nullopt},
        {"control bytes become blanks", "\"a b.rar\" yEnc", "a\tb.rar", "a b.rar"},
        {"control bytes, not in the subject", "Some pictures", "c\nd.rar", "c d.rar"},
        {"longer than any subject", "Some pictures", longName, longName},
        {"long, inside a long subject", longSubject, std::string(200, 'x') + ".part01.rar",
         std::string(200, 'x') + ".part01.rar"},
        {"non-ASCII in the subject", "\"Ärger – ü.rar\" yEnc", "Ärger – ü.rar", "Ärger – ü.rar"},
        {"non-ASCII, not in the subject", "Bilder", "Grüße.jpg", "Grüße.jpg"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        ListFixture f(folder, kSetTypeSubscription);
        CArticleHeader* header = f.NewHeader(c.subject, "<a@b>");
        const std::string subject = header->GetSubject();
        header->SetFilename(c.set ? c.set->c_str() : nullptr);
        EXPECT_EQ(NameOf(header), c.expected) << c.label;
        EXPECT_EQ(header->HasFilename(), c.expected.has_value()) << c.label;
        EXPECT_EQ(std::string(header->FileNameView()), c.expected.value_or("")) << c.label;
        EXPECT_EQ(header->GetSubject(), subject) << c.label;
        // The name as the property look-up answers it (the subject for none).
        const char* property = nullptr;
        ASSERT_TRUE(header->getValue(kKeyFileName, kTypeStringPtr, &property)) << c.label;
        EXPECT_STREQ(property, c.expected ? c.expected->c_str() : subject.c_str()) << c.label;
        // Setting the same name again changes nothing.
        header->ClearDirty();
        header->SetFilename(c.set ? c.set->c_str() : nullptr);
        EXPECT_FALSE(header->IsDirty()) << c.label;
    }
}

// A name whose place in the subject was worked out ahead
// (FilenamePlacement) is stored as SetFilename stores it: the same text,
// kept as a range of the subject or a copy of its own alike, the header
// marked changed alike, and nothing changed when it already has that
// name.  Every subject, earlier name and new name together, against a
// twin header taking SetFilename.
TEST(ArticleHeaderTexts, NamesPlacedAheadAreStoredAsSetFilenameStoresThem)
{
    const std::string longSubject = "[1/9] \"" + std::string(1500, 'x') + ".part01.rar\" yEnc";
    const std::string subjects[] = {
        "[01/10] - \"holiday.part01.rar\" yEnc",
        "holiday.part01.rar and again holiday.part01.rar",
        "Some pictures",
        "",
        longSubject,
        "\"Ärger – ü.rar\" yEnc",
    };
    const std::optional<std::string> earlier[] = {
        std::nullopt, "holiday.part01.rar", "holiday", "other.bin", "a\tb.rar", std::string(1500, 'x') + ".part01.rar",
    };
    const std::string names[] = {
        "holiday.part01.rar", "holiday", "other.bin", "a\tb.rar", "a b.rar", std::string(1500, 'x') + ".part01.rar",
        "Ärger – ü.rar", "pictures", "\"",
    };
    auto inSubject = [](const CArticleHeader* header) {
        const std::string_view view = header->FileNameView();
        const char* subject = header->GetSubject();
        return subject && view.data() >= subject && view.data() < subject + std::strlen(subject);
    };
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    int ranges = 0;
    for (const std::string& subject : subjects)
        for (const std::optional<std::string>& before : earlier)
            for (const std::string& name : names) {
                const std::string label = "[" + subject.substr(0, 40) + "] " + before.value_or("(none)").substr(0, 20) +
                                          " -> " + name.substr(0, 20);
                CArticleHeader* placed = f.NewHeader(subject, "<p@x>");
                CArticleHeader* twin = f.NewHeader(subject, "<t@x>");
                for (CArticleHeader* header : {placed, twin}) {
                    if (before)
                        header->SetFilename(before->c_str());
                    header->ClearDirty();
                }
                const std::uint32_t placement = CArticleHeader::FilenamePlacement(placed->GetSubject(), name);
                placed->SetFilenamePlaced(name.c_str(), placement);
                twin->SetFilename(name.c_str());
                ASSERT_EQ(NameOf(placed), NameOf(twin)) << label;
                EXPECT_EQ(placed->FileNameView(), twin->FileNameView()) << label;
                EXPECT_EQ(inSubject(placed), inSubject(twin)) << label;
                EXPECT_EQ(placed->IsDirty(), twin->IsDirty()) << label;
                ranges += placement != CArticleHeader::kNoFilenamePlacement;
            }
    EXPECT_GT(ranges, 0);
}

TEST(ArticleHeaderTexts, EveryControlByteAnywhereInAFileNameBecomesABlank)
{
    // Each byte at each place of names shorter and longer than a word:
    // control bytes (below 0x20 and 0x7F) turn into blanks, all others
    // stay, whatever their neighbours.
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("Some pictures", "<c@b>");
    const std::string base = "abcdefghijklmnopq.rar";
    std::vector<unsigned char> bytes;
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<unsigned char>(b));
    for (std::size_t length : {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(9), base.size()}) {
        for (std::size_t place = 0; place < length; ++place) {
            for (unsigned char b : bytes) {
                std::string name = base.substr(0, length);
                name[place] = char(b);
                std::string expected = name;
                if (b < 0x20 || b == 0x7F)
                    expected[place] = ' ';
                header->SetFilename(name.c_str());
                ASSERT_EQ(std::string(header->FileNameView()), expected)
                    << "byte " << int(b) << " at " << place << " of " << length;
            }
        }
    }
    // Several control bytes, one in each word.
    header->SetFilename("a\x01" "bcdefgh\x1F" "ijklmno\x7F" "pq.rar");
    EXPECT_EQ(std::string(header->FileNameView()), "a bcdefgh ijklmno pq.rar");
}

TEST(ArticleHeaderTexts, AFileNameOutlivesChangesOfTheSubject)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("[01/10] - \"holiday.part01.rar\" yEnc", "<a@b>");
    header->SetFilename("holiday.part01.rar");
    const char* steps[] = {
        "Something else entirely",      // the name is no longer in it
        "Re: \"holiday.part01.rar\"",   // back in it, elsewhere
        "",                             // empty
        "holiday.part01.rar",           // the whole subject
        "[02/10] - \"holiday.part02.rar\" yEnc",
    };
    for (const char* subject : steps) {
        for (bool analyse : {false, true}) {
            header->SetSubject(subject, analyse);
            EXPECT_EQ(NameOf(header), "holiday.part01.rar") << subject << " " << analyse;
            EXPECT_EQ(header->FileNameView(), "holiday.part01.rar") << subject << " " << analyse;
        }
    }
    // A name set after the subject change follows the new subject.
    header->SetFilename("holiday.part02.rar");
    EXPECT_EQ(NameOf(header), "holiday.part02.rar");
    header->SetSubject("Nothing", false);
    EXPECT_EQ(NameOf(header), "holiday.part02.rar");
    header->SetFilename(nullptr);
    EXPECT_FALSE(header->HasFilename());
    EXPECT_EQ(header->GetFilename(), nullptr);
}

TEST(ArticleHeaderTexts, AnsweredNamesStayWhileOtherNamesAreReadAndSubjectsChange)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "file" + std::to_string(i) + ".rar";
        headers.push_back(f.NewHeader("[1/2] \"" + name + "\" yEnc", "<m" + std::to_string(i) + "@x>"));
        headers.back()->SetFilename(name.c_str());
    }
    std::vector<const char*> names;
    for (CArticleHeader* header : headers)
        names.push_back(header->GetFilename());
    for (CArticleHeader* header : headers)
        header->SetSubject("Another subject", false);
    for (int i = 0; i < 40; ++i) {
        EXPECT_STREQ(names[std::size_t(i)], ("file" + std::to_string(i) + ".rar").c_str());
        EXPECT_STREQ(headers[std::size_t(i)]->GetFilename(), ("file" + std::to_string(i) + ".rar").c_str());
    }
}

TEST(ArticleHeaderTexts, TheSuffixEndsWithTheFileName)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("[01/10] - \"holiday.part01.rar\" yEnc (1/50)", "<a@b>");
    header->SetFilename("holiday.part01.rar");
    EXPECT_STREQ(header->GetFileSuffix(), ".rar");
    header->SetSubject("Other: notes.nfo", false);
    header->SetFilename("notes.nfo");
    EXPECT_STREQ(header->GetFileSuffix(), ".nfo");
    header->SetFilename("archive.7z");
    EXPECT_STREQ(header->GetFileSuffix(), ".7z");
}

TEST(ArticleHeaderTexts, SortIDsAreKeptAndOnlyANonZeroOneTakesRoom)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("Subject", "<a@b>");
    EXPECT_EQ(header->GetSortID(), 0);
    header->SetSortID(0x7FFFFFFF);
    EXPECT_EQ(header->GetSortID(), 0x7FFFFFFF);
    header->SetSortID(-5);
    EXPECT_EQ(header->GetSortID(), -5);
    std::int32_t value = 0;
    ASSERT_TRUE(header->getValue(kKeySortID, kTypeLong, &value));
    EXPECT_EQ(value, -5);
    const std::int32_t seven = 7;
    ASSERT_TRUE(header->setValue(kKeySortID, kTypeLong, &seven));
    EXPECT_EQ(header->GetSortID(), 7);
    header->SetSortID(0);
    EXPECT_EQ(header->GetSortID(), 0);
}

TEST(ArticleHeaderTexts, SegmentsOfOnePostShareTheirSubjectButChangeItAlone)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* one = f.NewHeader("[1/3] - \"show.rar\" yEnc (1/20)", "<s1@x>");
    CArticleHeader* two = f.NewHeader("[1/3] - \"show.rar\" yEnc (2/20)", "<s2@x>");
    CArticleHeader* other = f.NewHeader("[1/3] - \"film.rar\" yEnc (2/20)", "<s3@x>");
    ASSERT_GE(one->GetStrippedSubjectLength(), 0);
    EXPECT_STREQ(one->GetSubject(), two->GetSubject());
    EXPECT_EQ(one->GetSubject(), two->GetSubject());  // one copy
    EXPECT_STRNE(one->GetSubject(), other->GetSubject());
    const std::string shared = one->GetSubject();
    one->SetFilename("show.rar");
    two->SetFilename("show.rar");
    // A change of one header's subject leaves the other's alone.
    one->SetSubject("Something else", false);
    EXPECT_STREQ(one->GetSubject(), "Something else");
    EXPECT_EQ(two->GetSubject(), shared);
    EXPECT_STREQ(one->GetFilename(), "show.rar");
    EXPECT_STREQ(two->GetFilename(), "show.rar");
    // A header that goes back to the pool leaves the shared text in place.
    f.list->DeallocateHeader(one);
    EXPECT_EQ(two->GetSubject(), shared);
    EXPECT_EQ(two->GetSortSubject() != nullptr, true);
    // Control bytes become blanks in the shared copy too.
    CArticleHeader* tabbed = f.NewHeader("[1/2] - \"a\tb.rar\" yEnc (1/5)", "<t@x>");
    EXPECT_EQ(std::string(tabbed->GetSubject()).find('\t'), std::string::npos);
}

// A fixed small list: headers with the fields a record carries set to
// values near their limits.  Its file, written anew and after a
// compaction, must keep the bytes this test pins.
void AddFixedHeaders(ListFixture& f)
{
    f.list->BeginAddingHeaders();
    struct Row {
        const char* from;
        const char* subject;
        const char* messageID;
        std::int64_t number;
        std::int32_t lines;
        std::int32_t bytes;
        ProgramDate date;
        const char* xref;
        const char* references;
    };
    const Row rows[] = {
        {"Poster <p@example.com>", "[01/10] - \"holiday.part01.rar\" yEnc", "<one@x>", 1, 2000, 512000,
         0x5F000000u, "news.example.com alt.test:1", ""},
        {"Zoë <z@example.com>", "Re: Grüße – question", "<two@x>", 0x7FFFFFFFFFFFll, 12, 900, 0xFFFFFFF0u,
         "news.example.com alt.test:140737488355327 alt.other:5", "<one@x>"},
        {"\"Long Name\" <l@example.com>", "Answer\twith a tab", "<three@x>", 3, 0x7FFFFFFF, -1, 1u, "",
         "<one@x> <two@x>"},
    };
    for (const Row& row : rows) {
        CArticleHeader* header = new (f.list.get())
            CArticleHeader(f.list.get(), row.from, row.subject, row.messageID, 3, f.set.id, row.number, row.lines,
                           row.bytes, row.date, row.xref);
        f.list->AddHeader(header, row.references);
    }
    f.list->EndAddingHeaders();
    CArticleHeader* first = f.list->GetArticle(1);
    first->SetFilename("holiday.part01.rar");
    first->SetSortID(-2);
    first->SetScore(-300);
    first->SetLabel(4);
    first->Colorize(kColorSubjectText, 9, false);
    CArticleHeader* second = f.list->GetArticle(2);
    second->SetFilename("elsewhere.bin");
    second->SetSortID(0x12345678);
    second->SetStoredArticleID(77);
    second->SetFileTreeEntryID(0x7FFFFFFF);
    second->SetCacheStatus(63);
    second->SetWatchStatus(2);
    second->SetFileTreeStatus(5);
    CArticleHeader* third = f.list->GetArticle(3);
    third->SetState(kStateRead);
    third->SetContent(kContentBody);
}

constexpr const char* kFixedRecords =
    "9\n"
    "00000003\t00000003\n"
    "00\t00\t0000\n"
    "00000001\t0000000000000001\t00000001\t000007D0\t0007D000\t5F000000\t00000000\t00000007\t00000003\tFFFFFFFE\tFED4\t0000\t0000\t2\t0\tE\t0\t0\t0\t8\t1\tPoster <p@example.com>\t - \"holiday.part01.rar\" yEnc\tnews.example.com alt.test:1\t<one@x>\t00000009\t\n"
    "00000002\t00007FFFFFFFFFFF\t7FFFFFFF\t0000000C\t00000384\tFFFFFFF0\t0000004D\t00000007\t00000003\t12345678\t0000\t0000\t0007\t2\t0\tA\t0\to\t2\t0\t5\tZo\xC3""\xAB"" <z@example.com>\tRe: Gr\xC3""\xBC""\xC3""\x9F""e \xE2""\x80""\x93"" question\tnews.example.com alt.test:140737488355327 alt.other:5\t<two@x>\t<one@x>\n"
    "00000003\t0000000000000003\t00000002\t7FFFFFFF\tFFFFFFFF\t00000001\t00000000\t00000007\t00000003\t00000000\t0000\t0000\t000F\t3\t2\tA\t0\t0\t0\t0\t1\t\"Long Name\" <l@example.com>\tAnswer with a tab\t \t<three@x>\t<one@x> <two@x>\n";

TEST(ArticleHeaderTexts, RecordsKeepTheirBytes)
{
    ScratchFolder folder;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        AddFixedHeaders(f);
        f.list->CommitChanges(true, true, false);
    }
    EXPECT_EQ(ReadText(folder / "Headers.lst"), kFixedRecords);
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        ASSERT_EQ(f.list->GetCount(), 3);
        EXPECT_EQ(f.list->GetArticle(1)->GetSortID(), -2);
        EXPECT_EQ(f.list->GetArticle(2)->GetSortID(), 0x12345678);
        EXPECT_EQ(f.list->GetArticle(3)->GetSortID(), 0);
        f.list->CompactFile(true);
    }
    EXPECT_EQ(ReadText(folder / "Headers.lst"), kFixedRecords);
}

// A digest of texts: FNV-1a over the bytes, with a separator after each.
struct TextDigest {
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t bytes = 0;
    void Add(std::string_view text)
    {
        for (char c : text)
            Byte(static_cast<unsigned char>(c));
        Byte(0xFF);
        bytes += text.size() + 1;
    }
    void Add(const char* text) { Add(text ? std::string_view(text) : std::string_view("(none)")); }
    void Add(std::int64_t value) { Add(std::to_string(value)); }
    void Byte(unsigned char c)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
};

// A generated binaries group (segments of interleaved releases, a few
// discussion threads) in one batch, then the fields that only some
// headers set.
void AddGeneratedHeaders(ListFixture& f, std::size_t count)
{
    bench::OverviewGenerator generator(20261216);
    const bench::OverviewCorpus corpus = generator.Generate(count);
    f.list->BeginAddingHeaders();
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        std::string_view view[9];
        const std::size_t n = bench::SplitOverview(corpus.Line(i), view, 9);
        if (n < 8)
            continue;
        std::string field[9];
        for (std::size_t k = 0; k < n; ++k)
            field[k] = std::string(view[k]);
        auto* header = new (f.list.get())
            CArticleHeader(f.list.get(), field[2].c_str(), field[1].c_str(), field[4].c_str(), 3, f.set.id,
                           std::stoll(field[0]), std::stoi(field[7]), std::stoi(field[6]),
                           MsgDateToDate(field[3].c_str()), n > 8 ? field[8].c_str() : "");
        f.list->AddHeader(header, field[5].c_str());
    }
    f.list->EndAddingHeaders();
    for (ArrayIndexT i = 1; i <= f.list->GetCount(); i += 97) {
        CArticleHeader* header = (*f.list)[i];
        header->SetStoredArticleID(std::int32_t(i));
        header->SetSortID(-std::int32_t(i));
        header->SetScore(std::int16_t(i % 300));
        header->SetLabel(std::int8_t(i % 7));
        header->SetState(kStateRead);
        header->SetSelected(true);
        if (i % 3 == 0)
            header->SetGroupID(std::int32_t(i));
        if (i % 5 == 0)
            header->SetFrom("Changed <changed@example.com>");
        if (i % 7 == 0)
            header->SetXref("news.example.com alt.other:5 alt.binaries.example:77");
    }
}

// What the accessors answer for every header of the list (the record
// offsets left out: only a written list has them).
TextDigest AnswersOf(CArticleHeaderList& list)
{
    TextDigest digest;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* header = list[i];
        digest.Add(header->GetFrom());
        digest.Add(header->GetDisplayAuthor());
        digest.Add(header->GetSubject());
        digest.Add(header->GetSortSubject());
        digest.Add(header->GetMessageID());
        std::string xref;
        digest.Add(header->GetXref(xref) ? xref.c_str() : nullptr);
        digest.Add(header->GetFilename());
        for (std::int64_t value :
             {std::int64_t(header->GetID()), std::int64_t(header->GetFileTreeEntryID()), header->GetArticleNumber(),
              std::int64_t(header->GetLines()), std::int64_t(header->GetBytes()), std::int64_t(header->GetGroupID()),
              std::int64_t(header->GetSetID()), std::int64_t(header->GetSortID()), std::int64_t(header->GetDate()),
              std::int64_t(header->GetStoredArticleID()), std::int64_t(header->GetScore()),
              std::int64_t(header->GetCrosspostCount()), std::int64_t(header->GetPartCount()),
              std::int64_t(header->GetStrippedSubjectLength()), std::int64_t(header->GetType()),
              std::int64_t(header->GetContent()), std::int64_t(header->GetState()), std::int64_t(header->GetLabel()),
              std::int64_t(header->GetRefsLength())})
            digest.Add(value);
    }
    return digest;
}

TEST(ArticleHeaderTexts, AGeneratedGroupKeepsItsRecordsAndAnswers)
{
    // Pinned from the header layout these records were first written with.
    constexpr std::uint64_t kAddedAnswers = 7780952984667389655ull;
    constexpr std::uint64_t kWrittenHash = 731079893996011882ull;
    constexpr std::uint64_t kWrittenBytes = 747808;
    constexpr std::uint64_t kLoadedAnswers = 8476792448634518182ull;
    constexpr std::uint64_t kCompactedHash = 731079893996011882ull;
    constexpr std::uint64_t kCompactedBytes = 747808;
    ScratchFolder folder;
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        AddGeneratedHeaders(f, 2000);
        EXPECT_EQ(AnswersOf(*f.list).hash, kAddedAnswers);
        f.list->CommitChanges(true, true, false);
    }
    TextDigest written;
    written.Add(ReadText(folder / "Headers.lst"));
    EXPECT_EQ(written.hash, kWrittenHash);
    EXPECT_EQ(written.bytes, kWrittenBytes);
    {
        ListFixture f(folder, kSetTypeSubscription);
        SHeadersListOpen open(f.list.get());
        EXPECT_EQ(AnswersOf(*f.list).hash, kLoadedAnswers);
        f.list->CompactFile(true);
    }
    TextDigest compacted;
    compacted.Add(ReadText(folder / "Headers.lst"));
    EXPECT_EQ(compacted.hash, kCompactedHash);
    EXPECT_EQ(compacted.bytes, kCompactedBytes);
}

TEST(ArticleHeaderTexts, RecordPlacesAndMarksAreKeptApart)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("Subject", "<a@b>");
    for (std::int64_t offset : {std::int64_t(0), std::int64_t(1), std::int64_t(0xFFFFFFFF) + 5,
                                (std::int64_t(1) << 47) - 1, std::int64_t(-1)}) {
        header->SetRecordOffset(offset);
        EXPECT_EQ(header->GetRecordOffset(), offset);
    }
    // Each mark changes alone.
    header->ClearDirty();
    header->SetSelected(true);
    EXPECT_TRUE(header->IsSelected());
    EXPECT_FALSE(header->IsDirty());
    header->SetScore(3);
    EXPECT_TRUE(header->IsDirty());
    EXPECT_TRUE(header->IsSelected());
    header->SetSelected(false);
    EXPECT_TRUE(header->IsDirty());
    EXPECT_FALSE(header->IsSelected());
    EXPECT_EQ(header->GetOwningList(), f.list.get());
}

TEST(ArticleHeaderTexts, HeadersOfListsMadeAfterOthersWentAwayNameTheirOwnList)
{
    ScratchFolder folder;
    // Each fixture installs its test services over the previous fixture's,
    // so the fixtures go away newest first at the end; the lists themselves
    // go away oldest first, which is what frees their numbers out of order.
    std::vector<std::unique_ptr<ListFixture>> fixtures;
    std::vector<ListFixture*> live;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i) {
            fixtures.push_back(std::make_unique<ListFixture>(folder, kSetTypeSubscription, 7 + i,
                                                             "L" + std::to_string(round) + "_" + std::to_string(i)));
            live.push_back(fixtures.back().get());
        }
        std::vector<CArticleHeader*> headers;
        for (ListFixture* fixture : live)
            headers.push_back(fixture->NewHeader("Subject", "<a@b>"));
        for (std::size_t i = 0; i < live.size(); ++i)
            EXPECT_EQ(headers[i]->GetOwningList(), live[i]->list.get());
        for (std::size_t i = 0; i < 3; ++i)
            live[i]->list.reset();
        live.erase(live.begin(), live.begin() + 3);
    }
    while (!fixtures.empty())
        fixtures.pop_back();
}


// What a header keeps of a subject, worked out the long way: the subject cut
// to its last kMaxSubjectLength bytes (at a character's start), control
// bytes turned to blanks, the canonized subject (a lower-case copy behind
// the reply and repost prefixes) found as the end of the subject when it is
// one, else kept as a text of its own.
struct KeptSubject {
    std::string subject;
    std::string sortSubject;
    std::ptrdiff_t sortOffset = -1;  // -1: a text of its own
    std::int16_t strippedLength = -1;
};

KeptSubject KeptTheLongWay(std::string_view text, std::int16_t strippedLength)
{
    if (text.size() > kMaxSubjectLength)
        text.remove_prefix(Utf8NextBoundary(text.data(), text.size(), text.size() - kMaxSubjectLength));
    const std::string subject(text);
    std::vector<char> sort(kMaxSubjectLength + 1);
    UMessageUtils::CanonizeSubject(subject.c_str(), sort.data(), sort.size());
    const std::string canonized(sort.data());
    KeptSubject kept;
    for (char c : subject)
        kept.subject += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    bool same = canonized.size() <= kept.subject.size();
    for (std::size_t i = 0; same && i < canonized.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(kept.subject[kept.subject.size() - canonized.size() + i]);
        const unsigned char b = static_cast<unsigned char>(canonized[i]);
        same = a == b || ((b < 0x20 || b == 0x7F) && a == ' ') || (a >= 'A' && a <= 'Z' && a + 32 == b);
    }
    if (same) {
        kept.sortOffset = std::ptrdiff_t(kept.subject.size() - canonized.size());
        kept.sortSubject = kept.subject.substr(std::size_t(kept.sortOffset));
    } else {
        for (char c : canonized)
            kept.sortSubject += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    if (strippedLength >= 0)
        kept.strippedLength = std::int16_t(std::min<std::size_t>(std::size_t(strippedLength), kept.subject.size()));
    return kept;
}

// The same for a subject whose part indicator is looked for: a subject with
// an accepted indicator is kept without it (unless it is the only part) and
// has a stripped length.
KeptSubject KeptAnalysedTheLongWay(const std::string& subject, std::int32_t lines)
{
    PartInfo info;
    InitPartInfo(&info);
    if (!MightContainPart(subject.c_str()) || !GetPartInfo(subject.c_str(), &info))
        return KeptTheLongWay(subject, -1);
    std::uint16_t offset = 0;
    if (info.loose && !(GetSuffixFromSubject(subject.c_str(), &offset) && (info.zeroBased || lines >= 20)))
        return KeptTheLongWay(subject, -1);
    const std::string base = info.baseSubject;
    const std::int16_t stripped = std::int16_t(std::min<std::size_t>(base.size(), kMaxStrippedSubjectLength));
    return KeptTheLongWay(info.part == 1 && info.totalAsWritten == 1 ? subject : base, stripped);
}

std::string RandomStoredSubject(std::mt19937& random)
{
    static const char* const kFragments[] = {
        "Re: ", "RE:", "re ", "Fwd:", "fwd:", "Repost: ", "REP:", "rp", "Reposts", "r", "R", " ", "  ", "-",
        "\t", "\r\n", "\x01", "\x1f", "\x7f", "(", ")", "[", "]", "{", "<", "\"", ".", "/", "?=", "0", "7",
        "42", "[3/12]", "(1/5)", "(0/9)", "[1/1]", " 2/14 ", "part 3 of 8", "yEnc", "file.rar", "pic.JPG",
        "Holiday", "ABC", "xyz", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xff", "\xc3"};
    std::string subject;
    const std::size_t fragments = random() % 8 == 0 ? 60 + random() % 200 : random() % 12;
    for (std::size_t i = 0; i < fragments; ++i)
        subject += kFragments[random() % (sizeof kFragments / sizeof kFragments[0])];
    // Long runs of bytes that are no UTF-8, for subjects cut among them.
    if (random() % 16 == 0)
        subject.insert(random() % (subject.size() + 1), std::string(200 + random() % 300, '\x80'));
    return subject;
}

void ExpectKept(const CArticleHeader* header, const KeptSubject& kept, const std::string& subject)
{
    ASSERT_NE(header->GetSubject(), nullptr);
    EXPECT_EQ(std::string(header->GetSubject()), kept.subject) << subject;
    ASSERT_NE(header->GetSortSubject(), nullptr) << subject;
    EXPECT_EQ(std::string(header->GetSortSubject()), kept.sortSubject) << subject;
    const std::ptrdiff_t offset = header->GetSortSubject() - header->GetSubject();
    const bool inSubject = offset >= 0 && std::size_t(offset) <= kept.subject.size();
    EXPECT_EQ(inSubject ? offset : -1, kept.sortOffset) << subject;
    EXPECT_EQ(header->GetStrippedSubjectLength(), kept.strippedLength) << subject;
}

// A header keeps of random subjects (reply prefixes, control bytes, part
// indicators, characters of several bytes and bytes that are no UTF-8,
// subjects cut) what the long way keeps: the same
// subject, sort subject and its place, stripped length; set anew, set to
// its own subject, and on a header in the list's tables.
TEST(ArticleHeaderTexts, SubjectsAreKeptAsTheLongWayKeepsThem)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    std::mt19937 random(31);
    std::vector<CArticleHeader*> listed;
    f.list->BeginAddingHeaders();
    for (int i = 0; i < 8; ++i) {
        listed.push_back(f.NewHeader("listed " + std::to_string(i), "<l" + std::to_string(i) + "@x>"));
        f.list->AddHeader(listed.back(), "");
    }
    f.list->EndAddingHeaders();
    for (int i = 0; i < 6000; ++i) {
        const std::string subject = RandomStoredSubject(random);
        CArticleHeader* made = f.NewHeader(subject, "<r" + std::to_string(i) + "@x>");
        ASSERT_NO_FATAL_FAILURE(ExpectKept(made, KeptAnalysedTheLongWay(subject, 10), subject));
        CArticleHeader* header = i % 3 == 0 ? listed[std::size_t(i) % listed.size()] : made;
        const bool analyse = random() % 2 == 0;
        header->SetSubject(subject.c_str(), analyse);
        ASSERT_NO_FATAL_FAILURE(
            ExpectKept(header, analyse ? KeptAnalysedTheLongWay(subject, 10) : KeptTheLongWay(subject, -1), subject));
        const std::string own = header->GetSubject();
        header->SetSubject(header->GetSubject(), false);
        ASSERT_NO_FATAL_FAILURE(ExpectKept(header, KeptTheLongWay(own, -1), own));
        if (header == made)
            f.list->DeallocateHeader(made);
    }
}

}  // namespace

TEST(ArticleHeaderTexts, SendersAndXrefPrefixesAreSharedCleanedAndFoundAgain)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeaderList* list = f.list.get();
    auto make = [&](const std::string& from, const std::string& xref, std::int64_t number) {
        return new (list) CArticleHeader(list, from.c_str(), "Subject", "<m@x>", 3, f.set.id, number, 10, 1234, 1000,
                                         xref.c_str());
    };
    // Enough senders that their table grows several times; each is met
    // again in the other order and shares the first copy.
    constexpr int kSenders = 3000;
    std::vector<CArticleHeader*> first;
    for (int i = 0; i < kSenders; ++i)
        first.push_back(make("Poster " + std::to_string(i) + " <p@x>", "news.example.com alt.test:7", 7));
    for (int i = kSenders - 1; i >= 0; --i) {
        CArticleHeader* again = make("Poster " + std::to_string(i) + " <p@x>", "news.example.com alt.test:8", 8);
        EXPECT_EQ(again->GetFrom(), first[std::size_t(i)]->GetFrom()) << i;
        EXPECT_STREQ(again->GetFrom(), ("Poster " + std::to_string(i) + " <p@x>").c_str());
    }
    // Texts with control bytes are shared cleaned, whether the clean text
    // came first or last, and never taken for the clean text as they stand.
    struct Case {
        std::string dirty, clean;
    };
    const Case cases[] = {
        {"Bad\tPoster\x01 <b@x>", "Bad Poster  <b@x>"},
        {"news.example.com\talt.test:", "news.example.com alt.test:"},
    };
    for (bool cleanFirst : {true, false}) {
        for (const Case& c : cases) {
            const bool sender = c.dirty.find('<') != std::string::npos;
            auto header = [&](const std::string& text) {
                return sender ? make(text, "news.example.com alt.test:9", 9) : make("P <p@x>", text + "9", 9);
            };
            CArticleHeader* one = header(cleanFirst ? c.clean : c.dirty);
            CArticleHeader* two = header(cleanFirst ? c.dirty : c.clean);
            CArticleHeader* three = header(c.dirty);
            for (CArticleHeader* h : {one, two, three}) {
                if (sender) {
                    EXPECT_STREQ(h->GetFrom(), c.clean.c_str());
                    EXPECT_EQ(h->GetFrom(), one->GetFrom());
                } else {
                    EXPECT_EQ(h->XrefText(), c.clean + "9");
                }
            }
        }
    }
}
