// Sorting a header list through extracted keys gives the order a stable
// sort with the column's comparator gives (kept here as the oracle), in
// both directions, for every column, on headers with many equal keys.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderComparators.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

std::vector<CArticleHeader*> OracleOrder(LComparator* comparator, std::vector<CArticleHeader*> headers,
                                         bool ascending)
{
    std::stable_sort(headers.begin(), headers.end(), [&](CArticleHeader* a, CArticleHeader* b) {
        return (ascending ? comparator->Compare(&a, &b, sizeof a, sizeof b)
                          : comparator->Compare(&b, &a, sizeof b, sizeof a)) < 0;
    });
    return headers;
}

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

}  // namespace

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
    for (std::int16_t field : {0, 3, 4, 5, 6, 7, 12, 15, 16, 17, 18, 1, 13}) {
        LComparator* comparator = GetHeaderComparator(field);
        ASSERT_NE(comparator, nullptr);
        for (bool ascending : {true, false}) {
            std::vector<CArticleHeader*> sorted = headers;
            SortHeaders(sorted.data(), sorted.size(), comparator, ascending);
            EXPECT_EQ(sorted, OracleOrder(comparator, headers, ascending))
                << "field " << field << (ascending ? " ascending" : " descending");
        }
    }
}
