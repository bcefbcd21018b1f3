#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/HeaderWrapper.h"
#include "headers/SeriesComparators.h"

#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

constexpr std::int16_t kRAR = 64;

struct SeriesFixture : TreeList {
    ScriptedAnalyzer analyzer;
    int next = 0;

    // A file of the series, filed by the tree.
    CArticleHeader* Add(const std::string& series, int number, ProgramDate date = 100000,
                        const std::string& fileSeries = "")
    {
        const std::string subject = series + " file" + std::to_string(number);
        const std::string name = (fileSeries.empty() ? series : fileSeries) + ".part" + std::to_string(number) + ".rar";
        analyzer.File(subject, series, fileSeries.empty() ? series : fileSeries, name, kRAR);
        ++next;
        CArticleHeader* header = Header("<" + std::to_string(next) + "@x>", date, subject);
        Files().AddHeader(header);
        return header;
    }
    static CFileTreeEntry* RootOf(CArticleHeader* header) { return header->GetFileTreeEntry()->GetRoot(); }

    // A child list of the headers, in order.
    std::unique_ptr<CArticleHeaderList> Child(const std::vector<CArticleHeader*>& headers)
    {
        auto child = std::make_unique<CArticleHeaderList>(&set, list.get());
        for (CArticleHeader* header : headers)
            child->AddArticle(header);
        return child;
    }
    static std::vector<CArticleHeader*> Order(CArticleHeaderList& l)
    {
        std::vector<CArticleHeader*> out;
        for (ArrayIndexT i = 1; i <= l.GetCount(); ++i)
            out.push_back(l.GetArticle(i));
        return out;
    }
};

}  // namespace

TEST(Series, RowsOfAListAndAOneFileSeriesStandingForItsFile)
{
    SeriesFixture f;
    CArticleHeader* a1 = f.Add("Alpha", 1);
    CArticleHeader* a2 = f.Add("Alpha", 2);
    CArticleHeader* b1 = f.Add("Beta", 1);
    CFileTreeEntry* alpha = SeriesFixture::RootOf(a1);
    CFileTreeEntry* beta = SeriesFixture::RootOf(b1);
    ASSERT_NE(alpha, beta);
    ASSERT_EQ(SeriesFixture::RootOf(a2), alpha);

    auto filtered = f.Child({a1, b1});
    filtered->SetFiltered(true);
    EXPECT_EQ(f.Files().GetEntryCountForList(filtered.get()), 2);
    EXPECT_EQ(f.Files().GetRootEntryForList(filtered.get(), 0), alpha);
    EXPECT_EQ(f.Files().GetRootEntryForList(filtered.get(), 1), beta);
    EXPECT_EQ(f.Files().GetRootEntryForList(filtered.get(), 2), nullptr);
    EXPECT_EQ(alpha->GetHeaderCount(filtered.get()), 1);
    HeaderWrapper* wrapper = alpha->GetWrapper();
    EXPECT_TRUE(alpha->HeaderCountIsOne(filtered.get()));
    EXPECT_EQ(wrapper->getHeader(), a1);
    EXPECT_FALSE(alpha->IsExpandableForList(filtered.get()));
    EXPECT_TRUE(alpha->IsExpandableForList(nullptr));
    EXPECT_FALSE(beta->IsExpandableForList(nullptr));
    EXPECT_EQ(alpha->GetTotalLines(filtered.get()), 100);
    EXPECT_EQ(alpha->GetTotalLines(nullptr), 200);

    auto everything = f.Child({a1, b1, a2});
    everything->SetFilesList(true);
    EXPECT_EQ(alpha->GetHeaderCount(everything.get()), 2);
    EXPECT_FALSE(alpha->HeaderCountIsOne(everything.get()));
    EXPECT_EQ(wrapper->getHeader(), nullptr);
    EXPECT_EQ(f.Files().GetEntryCountForList(everything.get()), 2);
    alpha->ReleaseWrapper();

    // Without the files flag a run of the series' headers counts.
    auto unordered = f.Child({a1, b1, a2});
    EXPECT_EQ(alpha->GetHeaderCount(unordered.get()), 1);
    auto together = f.Child({b1, a1, a2});
    EXPECT_EQ(alpha->GetHeaderCount(together.get()), 2);
}

TEST(Series, MarkingUnmarksWhenAFileIsAlreadyDoneUnlessForced)
{
    SeriesFixture f;
    CArticleHeader* done = f.Add("Gamma", 1);
    CArticleHeader* queued = f.Add("Gamma", 2);
    CArticleHeader* fresh = f.Add("Gamma", 3);
    CFileTreeEntry* gamma = SeriesFixture::RootOf(done);
    done->SetContent(kContentDecodedFile);
    queued->SetState(kStateMarked);

    EXPECT_FALSE(gamma->ShouldMark());
    EXPECT_FALSE(gamma->MarkForDownload(false));
    EXPECT_EQ(queued->GetState(), kStateUnread);
    EXPECT_EQ(fresh->GetState(), kStateUnread);
    EXPECT_TRUE(gamma->ShouldMark());
    EXPECT_TRUE(gamma->MarkForDownload(true));
    EXPECT_EQ(queued->GetState(), kStateMarked);
    EXPECT_EQ(fresh->GetState(), kStateMarked);
    EXPECT_EQ(done->GetState(), kStateUnread);
    EXPECT_EQ(gamma->GetNumMarked(), 2);
    // A file entry ignores series commands.
    EXPECT_FALSE(done->GetFileTreeEntry()->MarkForDownload(true));

    // Saving cached files: a file whose article saved them is marked saved.
    fresh->SetCacheStatus(2);
    fresh->SetStoredArticleID(40);
    f.set.AddArticle(40)->saveResult = 1;
    queued->SetCacheStatus(3);
    EXPECT_TRUE(gamma->SaveCachedFiles());
    EXPECT_EQ(fresh->GetCacheStatus(), 1);
    EXPECT_EQ(queued->GetCacheStatus(), 3);

    gamma->MarkAsRead();
    EXPECT_EQ(done->GetState(), kStateRead);
    EXPECT_EQ(queued->GetState(), kStateMarked);
    gamma->MarkAsUnRead();
    EXPECT_EQ(done->GetState(), kStateUnread);
    EXPECT_EQ(gamma->GetContent(nullptr), kContentDecodedFile);
}

TEST(Series, SavingCachedFilesMarksSavedOnlyWhatMovedAndReportsAFailure)
{
    SeriesFixture f;
    CArticleHeader* moved = f.Add("Delta", 1);
    CArticleHeader* stuck = f.Add("Delta", 2);
    CArticleHeader* partial = f.Add("Delta", 3);
    CFileTreeEntry* delta = SeriesFixture::RootOf(moved);
    const struct {
        CArticleHeader* header;
        std::int32_t articleID;
        std::int32_t saveResult;
        std::int32_t missing;
    } files[] = {
        {moved, 51, 1, 0},    // every cached file moved
        {stuck, 52, 2, 0},    // the save folder could not take them
        {partial, 53, 1, 1},  // moved what was there, one file is gone
    };
    for (const auto& file : files) {
        file.header->SetCacheStatus(2);
        file.header->SetStoredArticleID(file.articleID);
        TestStoredArticle* article = f.set.AddArticle(file.articleID);
        article->saveResult = file.saveResult;
        article->missingFiles = file.missing;
    }
    EXPECT_EQ(delta->SaveCachedFiles(), 2) << "one file failed: not reported as saved";
    EXPECT_EQ(moved->GetCacheStatus(), 1);
    EXPECT_EQ(stuck->GetCacheStatus(), 2) << "a failed save leaves the file cached";
    EXPECT_EQ(partial->GetCacheStatus(), 2) << "its missing file can still be fetched again";

    // Nothing cached any more but the two: the failing one still fails.
    f.set.articles[53]->missingFiles = 0;
    EXPECT_EQ(delta->SaveCachedFiles(), 2);
    EXPECT_EQ(partial->GetCacheStatus(), 1);
    f.set.articles[52]->saveResult = 1;
    EXPECT_EQ(delta->SaveCachedFiles(), 1);
    EXPECT_EQ(stuck->GetCacheStatus(), 1);
    EXPECT_EQ(delta->SaveCachedFiles(), 0) << "nothing left to save";
}

TEST(Series, SortingBySizeDateAndAuthorOrdersTheSeries)
{
    SeriesFixture f;
    std::vector<CArticleHeader*> big;
    for (int i = 1; i <= 5; ++i) {
        big.push_back(f.Add("Big", i, ProgramDate(100 + 50 * i)));
        big.back()->SetBytes(500000000);  // the sum passes 2 GiB
    }
    CArticleHeader* small = f.Add("Small", 1, 200);
    small->SetBytes(1000000);
    CArticleHeader* lone = f.Add("Empty", 1, 50);
    CFileTreeEntry* bigRoot = SeriesFixture::RootOf(big[0]);
    CFileTreeEntry* smallRoot = SeriesFixture::RootOf(small);
    CFileTreeEntry* emptyRoot = SeriesFixture::RootOf(lone);
    ASSERT_GT(bigRoot->GetTotalSize(nullptr), std::int64_t(1) << 31);
    emptyRoot->ChildDeleted(lone->GetFileTreeEntry());
    ASSERT_EQ(emptyRoot->GetChildCount(), 0);
    ASSERT_EQ(f.Files().GetRootCount(), 3);

    auto all = f.Child({small, big[2], big[0], big[1], big[3], big[4]});
    all->SetFilesList(true);
    all->SetGroupState(2);

    // By size: the empty series stays with key 0.
    all->SortBy(17, false);
    EXPECT_EQ(f.Files().GetEntry(0), emptyRoot);
    EXPECT_EQ(f.Files().GetEntry(1), smallRoot);
    EXPECT_EQ(f.Files().GetEntry(2), bigRoot);
    EXPECT_EQ(all->GetArticle(1), small);
    all->SortBy(17, true);
    EXPECT_EQ(f.Files().GetEntry(0), bigRoot);
    EXPECT_EQ(all->GetArticle(6), small);
    EXPECT_EQ(all->GetCount(), 6);

    // By date: the last file's date (big's last file is the newest); the
    // empty series has no date and leaves.
    all->SortBy(3, false);
    EXPECT_EQ(f.Files().GetRootCount(), 2);
    EXPECT_EQ(f.Files().GetEntry(0), smallRoot);
    EXPECT_EQ(f.Files().GetEntry(1), bigRoot);

    // By author with an empty series: it is removed.
    CArticleHeader* lone2 = f.Add("Void", 1, 60);
    CFileTreeEntry* voidRoot = SeriesFixture::RootOf(lone2);
    voidRoot->ChildDeleted(lone2->GetFileTreeEntry());
    ASSERT_EQ(f.Files().GetRootCount(), 3);
    all->SortBy(1, false);
    EXPECT_EQ(f.Files().GetRootCount(), 2);
}

TEST(Series, TheSeriesTextAddsTheFileSeriesWhenAsked)
{
    SeriesFixture f;
    struct Case {
        const char* series;
        const char* fileSeries;
        bool append;
        const char* expected;
    };
    const Case cases[] = {{"Holiday", "beach photos", true, "Holiday beach photos"},
                          {"Holiday", "beach photos", false, "beach photos"},
                          {"Holiday", "holiday beach", true, "holiday beach"},
                          {"Holiday at sea", "sea", true, "Holiday at sea"}};
    for (const Case& c : cases) {
        CArticleHeader* one = f.Add(c.series, 1, 100000, c.fileSeries);
        f.Add(c.series, 2, 100000, c.fileSeries);
        CFileTreeEntry* root = SeriesFixture::RootOf(one);
        root->SetSeriesNameDerivation(kSeriesByFileName);
        ASSERT_EQ(root->GetChildCount(), 2) << c.series;
        EXPECT_EQ(root->GetSeriesDisplayString(c.append), c.expected) << c.series << " / " << c.fileSeries;
        f.services.defaults["ShowCompleteSubject"] = c.append;
        EXPECT_EQ(root->GetSeriesDisplayString(), c.expected);
        f.Files().RemoveRoot(root);
    }
}

TEST(Series, CollectionComparatorsOrderBySeriesStatusContentAndSortID)
{
    SeriesFixture f;
    CFileSet* lower = CFileSet::Make(0, "apple", f.list.get());
    CFileSet* upper = CFileSet::Make(0, "BANANA", f.list.get());
    CFileSet* same = CFileSet::Make(0, "Apple", f.list.get());
    lower->SetSortID(0x7FFFFFF0);
    upper->SetSortID(-0x7FFFFFF0);
    auto compare = [](LComparator* comparator, CFileSet* a, CFileSet* b) {
        return comparator->Compare(&a, &b, sizeof a, sizeof b);
    };
    EXPECT_LT(compare(CSeriesFilenameComparator::GetComparator(), lower, upper), 0);
    EXPECT_EQ(compare(CSeriesFilenameComparator::GetComparator(), lower, same), 0);
    EXPECT_TRUE(CSeriesFilenameComparator::GetComparator()->IsEqualTo(&lower, &same, 8, 8));
    EXPECT_GT(compare(CSeriesSortIDComparator::GetComparator(), lower, upper), 0);
    EXPECT_LT(compare(CSeriesSortIDComparator::GetComparator(), upper, lower), 0);

    // Collections of the tree: one downloaded, one not.
    CArticleHeader* done = f.Add("Done", 1);
    CArticleHeader* open = f.Add("Open", 1);
    done->SetContent(kContentDecodedFile);
    CFileSet* doneSet = done->GetFileSet();
    CFileSet* openSet = open->GetFileSet();
    ASSERT_TRUE(doneSet && openSet);
    EXPECT_GT(compare(CSeriesContentComparator::GetComparator(), doneSet, openSet), 0);
    EXPECT_EQ(compare(CSeriesStatusComparator::GetComparator(), doneSet, openSet),
              std::int32_t(doneSet->GetStatus()) - std::int32_t(openSet->GetStatus()));
    EXPECT_NE(doneSet->GetStatus(), openSet->GetStatus());
    std::unique_ptr<LComparator> clone(CSeriesSortIDComparator::GetComparator()->Clone());
    EXPECT_GT(compare(clone.get(), lower, upper), 0);
    for (CFileSet* set : {lower, upper, same})
        CFileSet::DeallocateFileSet(set);
}

TEST(Series, TheFilesListHoldsTheFiledHeadersOnly)
{
    SeriesFixture f;
    CArticleHeader* file = f.Add("Delta", 1);
    CArticleHeader* chatter = f.Header("<talk@x>", 1000, "just talking");
    f.Files().AddHeader(chatter);
    auto child = f.Child({chatter, file});
    auto files = child->FindAllByFileStatus();
    ASSERT_TRUE(files);
    EXPECT_EQ(SeriesFixture::Order(*files), (std::vector<CArticleHeader*>{file}));
    EXPECT_TRUE(files->GetAllPresent());
    EXPECT_TRUE(files->HeaderShouldBeInList(chatter, false));  // all present
    EXPECT_TRUE(child->HasFile());
}

TEST(Series, SeriesCommandsOfAChildListLeaveTheGivenHeaderToTheCaller)
{
    SeriesFixture f;
    CArticleHeader* a1 = f.Add("Alpha", 1);
    CArticleHeader* a2 = f.Add("Alpha", 2);
    CArticleHeader* b1 = f.Add("Beta", 1);
    auto child = f.Child({a1, b1, a2});
    // The next header outside the series follows the given one: one less
    // for the header the caller removes.
    EXPECT_EQ(child->DoSeriesCommand(a1, 13115), 1);
    EXPECT_EQ(a1->GetState(), kStateUnread);
    EXPECT_EQ(a2->GetState(), kStateMarked);
    // A one-file series is its own group.
    EXPECT_EQ(child->DoSeriesCommand(b1, 13115), 2);
    EXPECT_EQ(b1->GetState(), kStateUnread);
    EXPECT_EQ(child->DoSeriesCommand(a2, 13116), 1);  // b1, before it
    EXPECT_EQ(child->GetCount(), 2);
    EXPECT_EQ(child->GetArticle(1), b1);
}
