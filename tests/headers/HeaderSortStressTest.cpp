// Sorts of header lists spread over several threads (the key loops and the
// runs of texts that share their first bytes) give the order of the same
// sort on one thread and of a stable sort with the column's comparator
// (kept here as the oracle), whatever the number of threads.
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

// Subjects that share long prefixes in any case mix, so that many runs of
// equal first bytes are left for the threads to sort.
std::string SharedPrefixSubject(std::mt19937& random)
{
    static const char* const kStems[] = {"[PRiVATE]-[Winter.Garden]-[", "[private]-[winter.garden]-[",
                                         "Holiday pictures 2026 (part", "abcdefgh", "ABCDEFGHabcdefgh", "", "a"};
    std::string subject = kStems[random() % 7];
    const int extra = int(random() % 12);
    for (int i = 0; i < extra; ++i)
        subject += "aAzZ_09 ["[random() % 9];
    return subject;
}

// Every way of splitting the work gives the order of the sort on one
// thread and of the oracle, for the columns with a key of their own.
void ExpectSameOrderOnAnyThreads(const std::vector<CArticleHeader*>& headers,
                                 std::initializer_list<std::int16_t> fields,
                                 std::vector<HeaderSortThreads> splits = {})
{
    const HeaderSortThreads oneThread{headers.size() + 1, 1};
    if (splits.empty())
        splits = {{1, 8}, {64, 4}, {headers.size() / 3, 3}, {headers.size() / 2, 2}};
    for (std::int16_t field : fields) {
        LComparator* comparator = GetHeaderComparator(field);
        ASSERT_NE(comparator, nullptr);
        for (bool ascending : {true, false}) {
            std::vector<CArticleHeader*> single = headers;
            SortHeaders(single.data(), single.size(), comparator, ascending, oneThread);
            ASSERT_EQ(single, StableComparatorOrder(comparator, headers, ascending))
                << "field " << field << (ascending ? " ascending" : " descending");
            for (const HeaderSortThreads& threads : splits) {
                std::vector<CArticleHeader*> spread = headers;
                SortHeaders(spread.data(), spread.size(), comparator, ascending, threads);
                EXPECT_EQ(spread, single) << "field " << field << (ascending ? " ascending" : " descending")
                                          << " on " << threads.maximumWorkers << " threads of at least "
                                          << threads.minimumPerWorker;
            }
        }
    }
}

}  // namespace

TEST(HeaderSortStress, SortsSpreadOverThreadsGiveTheOrderOfOneThread)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::mt19937 random(23);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 3000; ++i) {
        CArticleHeader* header = f.NewHeader(SharedPrefixSubject(random), "<t" + std::to_string(i) + "@x>",
                                             ProgramDate(random() % 4 ? random() % 50 : 7), i + 1);
        header->SetLines(std::int32_t(random() % 300) - 20);
        header->SetScore(std::int16_t(int(random() % 60) - 30));
        if (random() % 4 == 0)
            header->SetFilename(SharedPrefixSubject(random).c_str());
        headers.push_back(header);
        // Headers without any text among them: they go to one end.
        if (i % 97 == 0)
            headers.push_back(new (f.list.get()) CArticleHeader(f.list.get()));
    }
    ExpectSameOrderOnAnyThreads(headers, {0, 15, 3, 4, 16, 17});
}

// Keys that rise within each thread's stretch but fall where one stretch
// meets the next: the stretches are not in order together, and keys that
// rise over the whole list stay as they are.
TEST(HeaderSortStress, KeysInOrderWithinEachStretchButNotAcrossAreSorted)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 1024; ++i)
        headers.push_back(f.NewHeader("s", "<r" + std::to_string(i) + "@x>", ProgramDate(1000 + i % 256), i + 1));
    ExpectSameOrderOnAnyThreads(headers, {3});
    std::vector<CArticleHeader*> rising;
    for (int i = 0; i < 1024; ++i)
        rising.push_back(f.NewHeader("s", "<u" + std::to_string(i) + "@x>", ProgramDate(5000 + i / 3), i + 1));
    std::vector<CArticleHeader*> sorted = rising;
    SortHeaders(sorted.data(), sorted.size(), GetHeaderComparator(3), true, HeaderSortThreads{64, 4});
    EXPECT_EQ(sorted, rising);
}

// Enough headers with keys spread wide that the radix sort splits them by
// their highest bits, their keys taken out on several threads.
TEST(HeaderSortStress, SplitRadixSortsOfKeysTakenOnSeveralThreadsGiveTheOrderOfOneThread)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::mt19937 random(31);
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 70000; ++i) {
        std::string subject(1, char('a' + random() % 26));
        for (int k = 0; k < 7; ++k)
            subject += char('A' + random() % 58);
        subject += std::to_string(random() % 100);
        CArticleHeader* header = f.NewHeader(subject, "<w" + std::to_string(i) + "@x>",
                                             ProgramDate(random() % 16 ? random() : 7), i + 1);
        header->SetLines(std::int32_t(random() % 1000));
        headers.push_back(header);
    }
    ExpectSameOrderOnAnyThreads(headers, {0, 3, 4}, {{1, 8}, {20000, 3}});
}
