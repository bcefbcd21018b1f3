// Reading header records: the fixed fields at their full widths, the sort
// subject found on the subject itself and the Xref kept apart from the
// article number give the headers that the field-by-field reading gives.
// The oracle below reads each record field by field with RecordCursor and
// works out every derived text from scratch.
#include "FlatTrees.h"
#include "HeaderTestSupport.h"

#include "foundation/ProgramDate.h"
#include "foundation/TextUtilities.h"
#include "headers/HeaderRecordFields.h"
#include "subjects/UMessageUtils.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

std::string Canonized(const std::string& subject)
{
    char buffer[kMaxSubjectLength + 1] = {};
    UMessageUtils::CanonizeSubject(subject.c_str(), buffer, sizeof buffer);
    return buffer;
}

std::string CleanText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

// What the field-by-field reading makes of a record of the current version
// (nothing: the record is corrupt).
struct OracleRecord {
    std::uint32_t id = 0;
    std::int64_t number = 0;
    std::int32_t numbers[8] = {};
    std::int16_t score = 0, partCount = 0;
    unsigned flags[8] = {};
    bool fixedWidths = false;
    std::string from, subject, xref, messageID;
};

std::optional<OracleRecord> OracleRead(std::string line)
{
    line.push_back('\0');
    RecordCursor cursor(line.data());
    OracleRecord r;
    try {
        r.id = cursor.Hex32();
        r.number = std::int64_t(cursor.Hex(16));
        for (std::int32_t& n : r.numbers)
            n = std::int32_t(cursor.Hex32());
        r.score = std::int16_t(cursor.Hex(4));
        r.partCount = std::int16_t(cursor.Hex(4));
        cursor.Hex(4);
        for (unsigned& flag : r.flags)
            flag = cursor.Char();
        r.fixedWidths = cursor.Offset() == kRecordFixedLength;
        if (std::uint8_t(r.flags[3] - '0') >= 7 || std::uint8_t(r.flags[1] - '0') >= 10 ||
            std::uint8_t(r.flags[0] - '0') >= 16 || std::uint8_t(r.flags[2] - 'A') >= 20)
            return std::nullopt;
        r.from = CleanText(cursor.Field());
        r.subject = CleanText(cursor.Field());
        const std::string xref = cursor.Field();
        r.xref = xref.size() > 1 ? CleanText(xref) : "";
        std::string id = cursor.Field();
        id = id.substr(0, id.find_first_of("\r\n"));
        if (!id.empty()) {
            const std::size_t start = id.find_first_not_of(' ');
            if (start == std::string::npos)
                return std::nullopt;
            id = id.substr(start);
            id = id.substr(0, id.find_last_not_of(' ') + 1);
        }
        r.messageID = id;
    } catch (OSErr) {
        return std::nullopt;
    }
    return r;
}

// The loaded header against the oracle's reading of its record.
void ExpectReadAsOracle(const CArticleHeader* h, const OracleRecord& r, const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_EQ(std::uint32_t(h->GetID()), r.id);
    EXPECT_EQ(h->GetArticleNumber(), r.number);
    EXPECT_EQ(h->GetLines(), r.numbers[1]);
    EXPECT_EQ(h->GetBytes(), r.numbers[2]);
    EXPECT_EQ(std::int32_t(h->GetDate()), r.numbers[3]);
    EXPECT_EQ(h->GetStoredArticleID(), r.numbers[4]);
    EXPECT_EQ(h->GetSetID(), r.numbers[5]);
    EXPECT_EQ(h->GetGroupID(), r.numbers[6]);
    EXPECT_EQ(h->GetSortID(), r.numbers[7]);
    EXPECT_EQ(h->GetScore(), r.score);
    EXPECT_EQ(h->GetPartCount(), r.partCount);
    EXPECT_EQ(unsigned(h->GetContent()), std::uint8_t(r.flags[0] - '0'));
    EXPECT_EQ(unsigned(h->GetState()), std::uint8_t(r.flags[1] - '0'));
    EXPECT_EQ(unsigned(h->GetLabel()), std::uint8_t(r.flags[2] - 'A'));
    EXPECT_EQ(unsigned(h->GetType()), std::uint8_t(r.flags[3] - '0'));
    EXPECT_EQ(h->GetCacheStatus(), std::int8_t(r.flags[4] - '0'));
    EXPECT_EQ(h->GetWatchStatus(), std::int8_t(r.flags[5] - '0'));
    EXPECT_EQ(h->GetColorMask(), std::uint8_t(r.flags[6] - '0') & 0x3F);
    EXPECT_EQ(h->GetFileTreeStatus(), std::int8_t(r.flags[7] - '0'));
    EXPECT_STREQ(h->GetFrom(), r.from.c_str());
    EXPECT_STREQ(h->GetSubject(), r.subject.c_str());
    const std::string sort = Canonized(r.subject);
    EXPECT_EQ(LowerAscii(h->GetSortSubject()), LowerAscii(sort));
    EXPECT_EQ(h->XrefText(), r.xref);
    EXPECT_EQ(h->GetCrosspostCount(), std::uint8_t(std::count(r.xref.begin(), r.xref.end(), ':')));
    EXPECT_STREQ(h->GetMessageID() ? h->GetMessageID() : "", r.messageID.c_str());
}

std::vector<std::string> RecordLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (int skip = 0; skip < 3; ++skip)
        start = text.find('\n', start) + 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Subjects of every shape the canonizer strips: reply, forward and repost
// prefixes in any case, punctuation and white space between them.
std::string RandomSubject(std::mt19937& random)
{
    static const char* const kPieces[] = {"Re:", "RE:", "re ", "Re ", "fwd:", "FWD:", "Repost:", "REPOST",
                                          "reposts", "Rep:", "rp", "RP", "r", "R", "[", "]", "- ", " ",
                                          "\t", "...", "?", "=", "(1/5)", "x", "Ré", "\xC3\xA9"};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_[]():";
    std::string subject;
    const int pieces = int(random() % 6);
    for (int i = 0; i < pieces; ++i)
        subject += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    const std::size_t length = random() % 9 == 0 ? 180 + random() % 80 : random() % 40;
    for (std::size_t i = 0; i < length; ++i)
        subject += kLetters[random() % (sizeof kLetters - 1)];
    if (subject.size() > kMaxSubjectLength)
        subject.resize(kMaxSubjectLength);
    return subject;
}

}  // namespace

// The sort subject's start found on the subject gives the canonized
// subject, for random subjects of up to the stored length and for those of
// the generated corpus.
TEST(HeaderFileRead, SortSubjectStartGivesTheCanonizedSubject)
{
    std::vector<std::string> subjects = {"", "Re:", "re: Re: RE:", "rp", "Rpx", "REPOSTS: x", "repost", "-",
                                         "Re: [rp] Repost: (1/2) file.rar", "fwd:fwd: x", "r", "Rx", "?\?=x",
                                         std::string(255, '-'), std::string(254, ' ') + "A"};
    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i)
        subjects.push_back(CleanText(RandomSubject(random)));
    bench::OverviewGenerator generator(3);
    const bench::OverviewCorpus corpus = generator.Generate(4000);
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        const std::vector<std::string> f = SplitTabs(corpus.Line(i));
        subjects.push_back(f[1].substr(0, kMaxSubjectLength));
    }
    for (const std::string& subject : subjects) {
        ASSERT_LE(subject.size(), kMaxSubjectLength);
        const std::size_t start = CArticleHeader::SortSubjectStart(subject);
        ASSERT_EQ(LowerAscii(std::string_view(subject).substr(start)), Canonized(subject)) << subject;
    }
}

// A file written from the generated corpus (and discussion with reply
// prefixes) reads back to the headers the oracle reads from its records,
// and a file that was only read stays byte for byte as it was.
TEST(HeaderFileRead, CorpusRecordsReadAsTheFieldByFieldReading)
{
    ScratchFolder folder;
    {
        ListFixture fixture(folder, kSetTypeSubscription);
        SHeadersListOpen open(fixture.list.get());
        bench::OverviewGenerator generator(23);
        const bench::OverviewCorpus corpus = generator.Generate(3000);
        std::mt19937 random(9);
        fixture.list->BeginAddingHeaders();
        for (std::size_t i = 0; i < corpus.Count(); ++i) {
            const std::vector<std::string> f = SplitTabs(corpus.Line(i));
            ASSERT_GE(f.size(), 8u);
            const std::string subject = i % 4 == 0 ? RandomSubject(random) : f[1];
            CArticleHeader* header = new (fixture.list.get()) CArticleHeader(
                fixture.list.get(), f[2].c_str(), subject.c_str(), f[4].c_str(), 3, fixture.set.id,
                std::stoll(f[0]), std::stoi(f[7]), std::stoi(f[6]), MsgDateToDate(f[3].c_str()),
                f.size() > 8 ? f[8].c_str() : "");
            if (i % 5 == 0)
                header->SetState(kStateRead);
            fixture.list->AddHeader(header, f[5].c_str());
        }
        fixture.list->EndAddingHeaders();
    }
    ListFixture fixture(folder, kSetTypeSubscription);
    const std::string before = fixture.Text();
    const std::vector<std::string> lines = RecordLines(before);
    {
        SHeadersListOpen open(fixture.list.get());
        ASSERT_EQ(std::size_t(fixture.list->GetCount()), lines.size());
        for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i) {
            const std::optional<OracleRecord> r = OracleRead(lines[std::size_t(i - 1)]);
            ASSERT_TRUE(r);
            ASSERT_TRUE(r->fixedWidths);
            ExpectReadAsOracle(fixture.list->GetArticle(i), *r, lines[std::size_t(i - 1)]);
            if (HasFailure())
                return;
        }
        EXPECT_FALSE(fixture.list->IsCompactionNeeded());
    }
    EXPECT_EQ(fixture.Text(), before);
}

// Records that are not laid out at the full widths: each reads as the
// oracle reads it (or is dropped as corrupt where the oracle finds it so),
// and one whose fixed fields differ from their widths makes a compaction
// due.  The good record behind each still reads.
TEST(HeaderFileRead, HostileRecordsReadAsTheFieldByFieldReading)
{
    const std::string good = MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<good@x>", "Re: Good one");
    std::vector<std::pair<std::string, std::string>> cases;
    for (std::size_t at : {0u, 7u, 9u, 24u, 30u, 100u, 112u, 116u, 120u, 127u}) {
        std::string bad = good;
        bad[at] = 'G';
        cases.emplace_back("bad digit at " + std::to_string(at), bad);
        std::string lower = good;
        lower[at] = lower[at] == '\t' ? '\t' : 'a';
        cases.emplace_back("lower-case digit at " + std::to_string(at), lower);
        std::string shorter = good;
        shorter.erase(at, 1);
        cases.emplace_back("byte dropped at " + std::to_string(at), shorter);
        std::string longer = good;
        longer.insert(at, "0");
        cases.emplace_back("byte added at " + std::to_string(at), longer);
        std::string tab = good;
        tab.insert(at, "\t");
        cases.emplace_back("tab added at " + std::to_string(at), tab);
    }
    for (std::size_t length : {1u, 8u, 9u, 60u, 128u, 129u, 130u, 140u})
        cases.emplace_back("cut to " + std::to_string(length), good.substr(0, length) + "\n");
    std::string crlf = good;
    crlf.insert(crlf.size() - 1, "\r");
    cases.emplace_back("CR LF", crlf);
    cases.emplace_back("short fields", "1\t10\t0\tA\t3E8\t1388\t0\t7\t3\t0\t0\t0\t0\t2\t0\tA\t0\t0\t0\t0\t0\tF\tS\t \t<s@x>\t\n");
    cases.emplace_back("flag field of two bytes",
                       MakeRecord(1, "22\t0\tA\t0\t0\t0\t0\t0\t", "<f@x>", "Two-byte flag"));
    cases.emplace_back("bad state", MakeRecord(1, "2\tZ\tA\t0\t0\t0\t0\t0\t", "<z@x>", "State"));
    cases.emplace_back("missing texts", good.substr(0, 129) + "From\tSubject\n");
    cases.emplace_back("overlong subject", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<o@x>",
                                                      "Re: " + std::string(300, 'x') + " end"));
    cases.emplace_back("very long subject", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<v@x>",
                                                       "Re: Re: " + std::string(700, 'Y')));
    cases.emplace_back("control bytes", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<c@x>", "Re:\x01\x02" "Bell\x07"));
    cases.emplace_back("blank Message-ID", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "   ", "Blank"));
    cases.emplace_back("padded Message-ID", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", " <p@x>  ", "Padded"));
    {
        // Xref fields that end in the article number (0x11) and that do not.
        std::string numbered = good;
        numbered.replace(numbered.find("\t \t"), 3, "\tnews.example.com alt.test:17 alt.other:17\t");
        cases.emplace_back("Xref with the number", numbered);
        std::string other = good;
        other.replace(other.find("\t \t"), 3, "\tnews.example.com alt.test:170\t");
        cases.emplace_back("Xref with another number", other);
        std::string single = good;
        single.replace(single.find("\t \t"), 3, "\tx\t");
        cases.emplace_back("Xref of one byte", single);
    }

    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        ListFixture fixture(folder, kSetTypeSubscription);
        const std::string second = MakeRecord(2, "2\t0\tA\t0\t0\t0\t0\t0\t", "<second@x>", "Second");
        WriteText(fixture.Path(), FileHeaderLines(9, 2, 2, 0) + line + second);
        std::string record = line.substr(0, line.find('\n'));
        if (!record.empty() && record.back() == '\r')
            record.pop_back();
        const std::optional<OracleRecord> r = OracleRead(record);
        SHeadersListOpen open(fixture.list.get());
        if (!r) {
            ASSERT_EQ(fixture.list->GetCount(), 1);
            EXPECT_EQ(fixture.list->GetArticle(1)->GetID(), 2);
            continue;
        }
        ASSERT_EQ(fixture.list->GetCount(), 2);
        ExpectReadAsOracle(fixture.list->GetArticle(1), *r, record);
        if (!r->fixedWidths) {
            EXPECT_TRUE(fixture.list->IsCompactionNeeded());
        }
        EXPECT_EQ(fixture.list->GetArticle(2)->GetID(), 2);
    }
}

// A file whose records repeat a few posters, subjects and Xref prefixes in
// shuffled order, some with control bytes and some that are the cleaned
// form of another (over more than one read chunk): every record reads as
// the oracle reads it, equal subjects share one copy, and a header whose
// subject changes leaves the others' copy as it was.
TEST(HeaderFileRead, RepeatedTextsReadAsTheFieldByFieldReading)
{
    const std::vector<std::string> senders = {"Poster <p@x>", "Poster\x01<p@x>", "Poster <p@x>x", "Other <o@y>",
                                              "Other\x7F<o@y>", "Other <o@y>", ""};
    const std::vector<std::string> subjects = {
        "Release [01/28] - \"a.part01.rar\" yEnc", "Release [01/28] - \"a.part02.rar\" yEnc",
        "Release\x02[01/28] - \"a.part01.rar\" yEnc", "Re: Release [01/28] - \"a.part01.rar\" yEnc",
        "Re: a question", "Re:\x03a question", "Re: a question ", "", "x", std::string(300, 'L')};
    std::mt19937 random(41);
    std::string text;
    constexpr std::uint32_t kRecords = 6000;
    std::vector<std::string> lines;
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
        const std::uint64_t number = 0x10ull + id;
        std::string xref;
        switch (random() % 5) {
        case 0: xref = "news.example.com alt.test:" + std::to_string(number); break;
        case 1: xref = "news.example.com alt.test:1 alt.other:" + std::to_string(number); break;
        case 2: xref = "news.example.com\x01alt.test:" + std::to_string(number); break;
        case 3: xref = "news.example.com alt.test:" + std::to_string(number + 1); break;
        default: xref = " "; break;
        }
        std::string record = MakeRecord(id, "2\t0\tA\t0\t0\t0\t0\t0\t", "<m" + std::to_string(id) + "@x>",
                                        subjects[random() % subjects.size()]);
        const std::size_t from = record.find("From <f@x>\t");
        record.replace(from, 11, senders[random() % senders.size()] + "\t");
        const std::size_t xrefAt = record.find("\t \t<m");
        record.replace(xrefAt, 3, "\t" + xref + "\t");
        lines.push_back(record.substr(0, record.size() - 1));
        text += record;
    }
    ASSERT_GT(text.size(), std::size_t(1) << 20);
    // Flat trees: the records are read as they stand (the file tree would
    // give each its grouping status).
    InstalledFlatTrees flat;
    ScratchFolder folder;
    ListFixture fixture(folder, kSetTypeSubscription);
    WriteText(fixture.Path(), FileHeaderLines(9, kRecords, kRecords + 1, 0) + text);
    SHeadersListOpen open(fixture.list.get());
    ASSERT_EQ(fixture.list->GetCount(), ArrayIndexT(kRecords));
    std::map<std::string, const char*> copies;
    for (ArrayIndexT i = 1; i <= fixture.list->GetCount(); ++i) {
        const CArticleHeader* h = fixture.list->GetArticle(i);
        const std::optional<OracleRecord> r = OracleRead(lines[std::size_t(i - 1)]);
        ASSERT_TRUE(r);
        ExpectReadAsOracle(h, *r, lines[std::size_t(i - 1)]);
        if (HasFailure())
            return;
        const auto [at, fresh] = copies.emplace(h->GetSubject(), h->GetSubject());
        EXPECT_EQ(at->second, h->GetSubject()) << h->GetSubject();
    }
    EXPECT_FALSE(fixture.list->IsCompactionNeeded());

    // One header's new subject leaves the copy the others share, also when
    // texts of the old subject's length are made afterwards.
    CArticleHeader* first = fixture.list->GetArticle(1);
    const std::string old = first->GetSubject();
    first->SetSubject("Changed", false);
    for (ArrayIndexT i = 2; i <= 40; ++i)
        fixture.list->GetArticle(i)->SetSubject(std::string(old.size(), 'Q').c_str(), false);
    for (ArrayIndexT i = 41; i <= fixture.list->GetCount(); ++i) {
        const std::optional<OracleRecord> r = OracleRead(lines[std::size_t(i - 1)]);
        ASSERT_EQ(std::string(fixture.list->GetArticle(i)->GetSubject()), r->subject);
    }
    EXPECT_STREQ(first->GetSubject(), "Changed");
}

}  // namespace varn::test
