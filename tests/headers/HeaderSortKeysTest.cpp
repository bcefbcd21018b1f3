// Sorting a header list through extracted keys gives the order a stable
// sort with the column's comparator gives (kept here as the oracle), in
// both directions, for every column, on headers with many equal keys.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderComparators.h"

#include "headers/HeaderTestSupport.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Subjects sharing long prefixes, differing in case only, empty, and with
// bytes outside ASCII.
std::string RandomSubject(std::mt19937& random)
{
    static const char* const kStems[] = {"Holiday", "holiday", "HOLIDAY pictures", "Holiday pictures 2026",
                                         "", "a", "Re: question", "\xC3\xA9t\xC3\xA9", "Holiday pictures 2026 (part"};
    std::string subject = kStems[random() % 9];
    if (random() % 2)
        subject += " " + std::to_string(random() % 5);
    return subject;
}

// Every text column the sort reads through extracted keys, and the number
// columns, in both directions, against the oracle.
void ExpectOracleOrders(const std::vector<CArticleHeader*>& headers, std::initializer_list<std::int16_t> fields)
{
    for (std::int16_t field : fields) {
        LComparator* comparator = GetHeaderComparator(field);
        ASSERT_NE(comparator, nullptr);
        for (bool ascending : {true, false}) {
            std::vector<CArticleHeader*> sorted = headers;
            SortHeaders(sorted.data(), sorted.size(), comparator, ascending);
            EXPECT_EQ(sorted, StableComparatorOrder(comparator, headers, ascending))
                << "field " << field << (ascending ? " ascending" : " descending");
        }
    }
}

// Texts of many lengths around multiples of eight bytes that share long
// prefixes in any case mix: ties that only the ninth, seventeenth, ... byte
// breaks, texts that end exactly where another goes on, equal texts.
std::string LongPrefixSubject(std::mt19937& random)
{
    static const char* const kStems[] = {"abcdefgh", "ABCDEFGH", "abcdefghabcdefgh", "AbCdEfGhAbCdEfGhAbCdEfGh",
                                         "abcdefg", "abcdefghi", "[PRiVATE]-[", "[private]-[x]", "\x7f~~~~~~~~",
                                         "\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9",
                                         // The bytes next to the capitals and the small letters, and bytes from
                                         // 0x80 on whose low seven bits are capitals or small letters.
                                         "@AZ[`az{\xC1\xDA\xE1\xFA", "@az[`AZ{\xE1\xFA\xC1\xDA"};
    std::string subject = kStems[random() % 12];
    const int extra = int(random() % 20);
    for (int i = 0; i < extra; ++i)
        subject += "aAzZ_09 ["[random() % 9];
    return subject;
}

}  // namespace

TEST(HeaderSortKeys, RadixSortsOfLargeListsGiveTheComparatorOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::mt19937 random(17);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 6000; ++i) {
        // Dates and sizes spread over every byte of the key, with repeats
        // and negative numbers.
        const std::int64_t wide = std::int64_t(random()) << (random() % 32);
        CArticleHeader* header = f.NewHeader(LongPrefixSubject(random), "<l" + std::to_string(i) + "@x>",
                                             ProgramDate(random() % 3 ? wide : 7), i + 1);
        header->SetLines(random() % 4 ? std::int32_t(random()) : -std::int32_t(random() % 100));
        header->SetScore(std::int16_t(int(random() % 600) - 300));
        if (random() % 5 == 0)
            header->SetFilename(LongPrefixSubject(random).c_str());
        if (random() % 3 == 0) {
            header->CreateParts(std::int16_t(1 + random() % 3));
            header->SetPart(1, 0, 0, std::int32_t(random() % 2000000000), &f.set, "<p@x>");
        }
        headers.push_back(header);
        // Headers without any text (no subject, no file name) among them.
        if (i % 50 == 0)
            headers.push_back(new (f.list.get()) CArticleHeader(f.list.get()));
    }
    ASSERT_EQ(headers[1]->GetSortSubject(), nullptr);
    ExpectOracleOrders(headers, {0, 15, 3, 4, 16, 17});
}

TEST(HeaderSortKeys, GeneratedGroupSortsGiveTheComparatorOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    bench::OverviewGenerator generator(23);
    const bench::OverviewCorpus corpus = generator.Generate(5000);
    std::vector<CArticleHeader*> headers;
    for (std::size_t i = 0; i < corpus.Count(); ++i) {
        const std::string line(corpus.Line(i));
        const std::size_t subjectStart = line.find('\t') + 1;
        const std::string subject = line.substr(subjectStart, line.find('\t', subjectStart) - subjectStart);
        CArticleHeader* header = f.NewHeader(subject, "<g" + std::to_string(i) + "@x>",
                                             ProgramDate(1796000000 + i / 4), std::int64_t(i) + 1);
        header->SetLines(std::int32_t(i % 7) * 3000);
        headers.push_back(header);
    }
    ExpectOracleOrders(headers, {0, 15, 3, 17});
}

TEST(HeaderSortKeys, ExtractedKeySortsGiveTheComparatorOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::mt19937 random(3);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 600; ++i) {
        CArticleHeader* header = f.NewHeader(RandomSubject(random), "<s" + std::to_string(i) + "@x>",
                                             ProgramDate(0xFFFFFF00u + random() % 200), i + 1);
        header->SetLines(std::int32_t(random() % 5) - 2);
        header->SetSortID(std::int32_t(random() % 7));
        header->SetState(std::int8_t(random() % 3));
        header->SetLabel(std::int8_t(random() % 4));
        header->SetScore(std::int16_t(int(random() % 5) - 2));
        if (random() % 3 == 0)
            header->SetFilename(random() % 2 ? "File.RAR" : "file.nfo");
        if (random() % 4 == 0) {
            header->CreateParts(std::int16_t(1 + random() % 3));
            header->SetPart(1, 0, 0, std::int32_t(random() % 3) * 1000000000, &f.set, "<p@x>");
        }
        headers.push_back(header);
    }
    ExpectOracleOrders(headers, {0, 3, 4, 5, 6, 7, 12, 15, 16, 17, 18, 1, 13});
}

// Lists large enough to be split before their radix passes and for working
// arrays of several MiB, sorted one after the other (the later sorts reuse
// the arrays of the earlier ones), with dates, lines and subjects spread
// over many radix digits and ties.
TEST(HeaderSortKeys, SortsOfListsWithLargeWorkingArraysGiveTheComparatorOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::mt19937 random(41);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 140000; ++i) {
        CArticleHeader* header =
            f.NewHeader(LongPrefixSubject(random), "<w" + std::to_string(i) + "@x>",
                        ProgramDate(random() % 4 ? random() : random() % 16), i + 1);
        header->SetLines(std::int32_t(random() >> (random() % 32)) - 1000);
        headers.push_back(header);
    }
    struct Sort {
        std::int16_t field;
        bool ascending;
    };
    for (const Sort& sort : {Sort{3, true}, Sort{3, false}, Sort{4, true}, Sort{0, true}}) {
        LComparator* comparator = GetHeaderComparator(sort.field);
        std::vector<CArticleHeader*> sorted = headers;
        SortHeaders(sorted.data(), sorted.size(), comparator, sort.ascending);
        ASSERT_EQ(sorted, StableComparatorOrder(comparator, headers, sort.ascending))
            << "field " << sort.field << (sort.ascending ? " ascending" : " descending");
        std::shuffle(headers.begin(), headers.end(), random);
    }
    // The last sort's large arrays are kept; a sort that does not reuse
    // them (of a small list) gives them back, and still sorts.
    EXPECT_GT(KeptSortBlockBytes(), 0u);
    std::vector<CArticleHeader*> few(headers.begin(), headers.begin() + 300);
    std::vector<CArticleHeader*> sorted = few;
    SortHeaders(sorted.data(), sorted.size(), GetHeaderComparator(0), true);
    EXPECT_EQ(sorted, StableComparatorOrder(GetHeaderComparator(0), few, true));
    EXPECT_EQ(KeptSortBlockBytes(), 0u);
    // Kept again by a large sort, and given back on request.
    sorted = headers;
    SortHeaders(sorted.data(), sorted.size(), GetHeaderComparator(0), false);
    EXPECT_GT(KeptSortBlockBytes(), 0u);
    ReleaseKeptSortBlocks();
    EXPECT_EQ(KeptSortBlockBytes(), 0u);
}
