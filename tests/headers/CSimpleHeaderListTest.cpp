#include "headers/CSimpleHeaderList.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include "headers/HeaderPartsDoubles.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

struct SimpleFixture {
    explicit SimpleFixture(const ScratchFolder& folder)
        : f(folder, kSetTypeInbox), open(f.list.get()), simple(CSimpleHeaderList::Make(f.list.get()))
    {
    }
    ~SimpleFixture() { CSimpleHeaderList::Dispose(simple); }

    CArticleHeader* File(const std::string& name)
    {
        ++next;
        CArticleHeader* header = f.NewHeader(name, "<s" + std::to_string(next) + "@x>", 1000, next);
        f.list->AddHeader(header, "");
        header->UpdateFileAttributesForFilename(name.c_str(), true);
        header->SetFileSet(Collection());
        simple->AddArticle(header);
        return header;
    }
    CFileSet* Collection() { return reinterpret_cast<CFileSet*>(&marker); }

    ListFixture f;
    SHeadersListOpen open;
    CSimpleHeaderList* simple;
    int next = 0;
    char marker = 0;
};

}  // namespace

TEST(SimpleHeaderList, QueueingSkipsPar2FilesByTheFlagsAndUnqueueingSparesBusyHeaders)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* data = s.File("show.part01.rar");
    CArticleHeader* index = s.File("show.par2");
    CArticleHeader* volume = s.File("show.vol00+01.par2");
    ASSERT_TRUE(index->IsParIndexFile());
    ASSERT_TRUE(volume->IsParBlockFile());

    struct Case {
        bool skipRecovery;
        bool skipIndex;
        std::int32_t changed;
        bool indexQueued;
        bool volumeQueued;
    };
    const Case cases[] = {{true, true, 1, false, false},
                          {true, false, 2, true, false},
                          {false, true, 2, false, true},
                          {false, false, 3, true, true}};
    for (const Case& c : cases) {
        for (CArticleHeader* h : {data, index, volume})
            h->SetState(kStateUnread);
        EXPECT_EQ(s.simple->SetQueued(true, c.skipRecovery, c.skipIndex, false), c.changed);
        EXPECT_EQ(data->GetState(), kStateMarked);
        EXPECT_EQ(index->GetState() == kStateMarked, c.indexQueued);
        EXPECT_EQ(volume->GetState() == kStateMarked, c.volumeQueued);
    }

    // Unqueueing: a downloaded header, a deleted one and one downloading
    // stay as they are.
    CArticleHeader* downloaded = s.File("done.rar");
    downloaded->SetState(kStateMarked);
    downloaded->SetContent(kContentDecodedFile);
    CArticleHeader* deleted = s.File("gone.rar");
    deleted->SetState(kStateDeleted);
    auto* tracker = new TestTracker;
    tracker->running = 1;
    s.f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    index->GetProgressTracker(true);
    volume->SetState(kStateExpiredMarked);
    EXPECT_EQ(s.simple->SetQueued(false, false, false, true), 2);
    EXPECT_EQ(data->GetState(), kStateUnread);
    EXPECT_EQ(volume->GetState(), kStateExpiredUnread);
    EXPECT_EQ(index->GetState(), kStateMarked);
    EXPECT_EQ(downloaded->GetState(), kStateMarked);
    EXPECT_EQ(deleted->GetState(), kStateDeleted);
}

TEST(SimpleHeaderList, SizesCountTheCollectionsHeaders)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* data = s.File("show.part01.rar");
    CArticleHeader* index = s.File("show.par2");
    CArticleHeader* volume = s.File("show.vol00+01.par2");
    CArticleHeader* foreign = s.File("other.rar");
    char otherMarker = 0;
    foreign->SetFileSet(reinterpret_cast<CFileSet*>(&otherMarker));
    const std::int64_t each = data->GetNZBFileSize();
    ASSERT_GT(each, 0);
    ASSERT_EQ(index->GetNZBFileSize(), each);

    s.f.services.switches[3212] = true;
    s.f.services.switches[3215] = true;
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), true), 3 * each);
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), each);
    volume->SetState(kStateMarked);
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), 2 * each);
    s.f.services.switches[3215] = false;
    EXPECT_EQ(s.simple->GetFileSetTotalSize(s.Collection(), false), 3 * each);

    data->SetScore(5);
    index->SetScore(-2);
    foreign->SetScore(100);
    EXPECT_EQ(s.simple->GetFileSetTotalScore(s.Collection()), 3);

    std::int64_t lines = -1, linesDone = -1, bytesDone = -1;
    data->SetContent(kContentDecodedFile);
    s.simple->GetLinesCounts(true, lines, linesDone, bytesDone);
    EXPECT_EQ(lines, 20);  // the downloaded file and the queued volume
    EXPECT_EQ(linesDone, 10);
    EXPECT_EQ(bytesDone, each);
}

TEST(SimpleHeaderList, RemovingAndNumberingKeepTheListOrder)
{
    ScratchFolder folder;
    SimpleFixture s(folder);
    CArticleHeader* a = s.File("a.rar");
    CArticleHeader* b = s.File("b.rar");
    CArticleHeader* c = s.File("c.rar");
    CArticleHeader* stranger = s.f.NewHeader("x", "<stranger@x>");
    s.f.list->AddHeader(stranger, "");

    s.simple->PeerDeletedArticle(stranger);
    s.simple->PeerDeletedArticle(nullptr);
    EXPECT_EQ(s.simple->GetCount(), 3);
    EXPECT_EQ(s.simple->ResetSortIDs(7), 10);
    EXPECT_EQ(a->GetSortID(), 7);
    EXPECT_EQ(c->GetSortID(), 9);
    s.simple->PeerDeletedArticle(b);
    EXPECT_EQ(s.simple->GetCount(), 2);
    EXPECT_EQ(s.simple->GetIndexOf(c), 2);
    EXPECT_EQ(s.simple->GetIndexOf(b), 0);
}
