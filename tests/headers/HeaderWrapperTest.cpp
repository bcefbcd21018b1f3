/*
 * Checks wrappers, the counted objects that stand for a header or a file-tree entry in an image
 * gallery or an outline. Their answers come from the header, from the stored article that the test
 * set finds by the header's article ID, and from switches in the test services, so a test changes
 * those and asks the same wrapper again. Expansion takes another path: the tree entries are bare
 * addresses, and EntryCalls answers for them while it is installed. The doubles therefore have to
 * outlive the calls that reach them.
 */
#include "headers/HeaderWrapper.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderCollectionSeams.h"

#include "headers/FlatTrees.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace varn;
using namespace varn::test;

namespace {

// Tree entries that only keep a collapse flag and a children answer.
class EntryCalls : public QuietCollectionCalls {
public:
    // Installation happens through fScope, so a test only needs to declare the object before it
    // uses tree entries.
    EntryCalls() = default;

    CThreadTreeEntry* ThreadRoot(CThreadTreeEntry* entry) override
    {
        // An entry that a test hasn't put in the map has no root, which InitializeExpansion takes
        // to mean that the entry is a root itself.
        auto found = threadRoots.find(entry);
        return found == threadRoots.end() ? nullptr : found->second;
    }
    // Reading through operator[] adds a missing entry as false, so an entry that was never touched
    // counts as expanded.
    bool ThreadEntryCollapsed(CThreadTreeEntry* entry) override { return collapsed[entry]; }
    void SetThreadEntryCollapsed(CThreadTreeEntry* entry, bool value) override { collapsed[entry] = value; }
    bool ThreadEntryHasShownChildren(CThreadTreeEntry*, CArticleHeaderList*) override { return children; }
    CFileTreeEntry* FileRoot(CFileTreeEntry* entry) override
    {
        auto found = fileRoots.find(entry);
        return found == fileRoots.end() ? nullptr : found->second;
    }
    bool FileEntryCollapsed(CFileTreeEntry* entry) override { return collapsed[entry]; }
    void SetFileEntryCollapsed(CFileTreeEntry* entry, bool value) override { collapsed[entry] = value; }
    bool FileEntryHasShownChildren(CFileTreeEntry*, CArticleHeaderList*) override { return children; }
    bool FileEntryHasMarkedHeaders(CFileTreeEntry*, CArticleHeaderList*) override { return marked; }
    bool FileEntryHasUnreadBody(CFileTreeEntry*, CArticleHeaderList*) override { return unreadBody; }

    // Thread and file entries share this map by address, so a test must give every entry an
    // address of its own.
    std::map<const void*, bool> collapsed;
    std::map<CThreadTreeEntry*, CThreadTreeEntry*> threadRoots;
    std::map<CFileTreeEntry*, CFileTreeEntry*> fileRoots;
    bool children = false;
    bool marked = false;
    bool unreadBody = false;

private:
    // Declared last, so the maps and flags exist before the calls can arrive, and the scope ends
    // before they are destroyed.
    ScopedHeaderContext fScope{{.collectionCalls = this}};
};

// Makes a distinct entry pointer out of the address of a byte. It serves only as a key and must
// never be followed, as no entry lies behind it.
template <typename T>
T* Marker(char& byte)
{
    return reinterpret_cast<T*>(&byte);
}

// A header with its body and a stored article of three images, the last of
// which is gone.
struct GalleryFixture {
    GalleryFixture() : f(folder, kSetTypeSubscription)
    {
        // The header is made here rather than in the initialiser list because it needs the
        // finished list of f.
        header = f.NewHeader("\"pics.zip\" yEnc", "<h@x>");
        header->SetFilename("pics.zip");
        header->SetContent(kContentDecodedImage);
        // The number must equal the one given to AddArticle, which is how the set finds the
        // article for this header.
        header->SetStoredArticleID(5);
        article = f.set.AddArticle(5);
        article->images = {"/pics/first.jpg", "/pics/second.jpg", ""};
    }
    // Runs before the members are destroyed, so the header is cleaned up while its list, set and
    // services still exist.
    ~GalleryFixture() { header->CleanUp(true); }

    ScratchFolder folder;
    ListFixture f;
    CArticleHeader* header;
    TestStoredArticle* article;
};

}  // namespace

// The gallery has one slot for each path of the article, even an empty one, and index 3 is past
// the end. Slot 0 is the header's own wrapper. Titles are the last part of the path and appear
// only with the default switched on; the slot with the empty path shows the placeholder and has no
// title.
TEST(HeaderWrapper, GalleryImagesAndTheirTitles)
{
    GalleryFixture g;
    g.f.services.defaults["ImageGalleryFilenames"] = true;
    ASSERT_EQ(g.header->GetImageGalleryCount(), 3);
    HeaderWrapper* first = g.header->GetImageGalleryItem(0);
    HeaderWrapper* second = g.header->GetImageGalleryItem(1);
    HeaderWrapper* gone = g.header->GetImageGalleryItem(2);
    EXPECT_EQ(g.header->GetImageGalleryItem(3), nullptr);
    ASSERT_TRUE(first && second && gone);
    EXPECT_EQ(first, g.header->GetWrapper());
    EXPECT_EQ(second, g.header->GetImageGalleryItem(1)) << "a slot keeps its wrapper";
    EXPECT_EQ(gone->imageIndex(), 2u);

    EXPECT_EQ(first->imageRepresentation(), "/pics/first.jpg");
    EXPECT_EQ(second->imageTitle(), std::optional<std::string>("second.jpg"));
    EXPECT_EQ(gone->imageRepresentation(), "/resources/ImagePlaceholderAlt2.png");
    EXPECT_EQ(gone->imageTitle(), std::nullopt);

    g.f.services.defaults["ImageGalleryFilenames"] = false;
    for (HeaderWrapper* wrapper : {first, second, gone})
        EXPECT_EQ(wrapper->imageTitle(), std::nullopt);

    // A header without its body shows the placeholder and its file name.
    g.f.services.defaults["ImageGalleryFilenames"] = true;
    // The article still lists three images, but without decoded content the gallery shrinks to one
    // slot, and its title comes from the header's file name instead of an image path.
    g.header->SetContent(kContentComplete);
    EXPECT_EQ(g.header->GetImageGalleryCount(), 1);
    first->bumpVersion();
    EXPECT_EQ(first->imageVersion(), 1u);
    EXPECT_EQ(first->imageRepresentation(), "/resources/ImagePlaceholderAlt2.png");
    EXPECT_EQ(first->imageTitle(), std::optional<std::string>("pics.zip"));
}

// Selecting goes through three cases in turn: a download already running, one that has to start,
// and a body that is already there. Only the second may change the state or schedule anything,
// which the counters of the article, the set and the services show.
TEST(HeaderWrapper, SelectingAnImageQueuesAndSchedulesItsDownload)
{
    GalleryFixture g;
    g.header->SetContent(kContentComplete);
    g.article->downloading = true;
    HeaderWrapper* wrapper = g.header->GetWrapper();
    wrapper->imageSelected();
    EXPECT_EQ(g.header->GetState(), kStateUnread) << "an article already downloading";
    EXPECT_EQ(g.article->schedules, 0);
    EXPECT_EQ(g.f.set.recalculations, 0);

    // The same wrapper is asked again; it looks at the article anew on each selection. Every
    // counter was zero up to here, so each 1 below comes from this one selection.
    g.article->downloading = false;
    wrapper->imageSelected();
    EXPECT_EQ(g.header->GetState(), kStateMarked);
    EXPECT_EQ(g.article->schedules, 1);
    EXPECT_EQ(g.f.set.recalculations, 1);
    EXPECT_EQ(g.f.set.redraws, 1);
    EXPECT_EQ(g.f.set.refreshes, 1);
    EXPECT_EQ(g.f.set.commits.size(), 1u);
    EXPECT_EQ(g.f.services.totalsUpdates, 1);

    // A header without a stored article gets one.
    CArticleHeader* other = g.f.NewHeader("\"x.jpg\" yEnc", "<o@x>");
    other->GetWrapper()->imageSelected();
    // Must stop the test on failure: operator[] below would add an empty slot for an unknown ID,
    // and following it would crash. The set gives this header article 100, its first free number.
    ASSERT_NE(other->GetStoredArticleID(), 0);
    EXPECT_EQ(g.f.set.articles[other->GetStoredArticleID()]->schedules, 1);
    other->CleanUp(true);

    // A header with its body is not downloaded again.
    g.header->SetContent(kContentDecodedImage);
    // The state is set to read so that a wrong marking would show. The schedule count stays at the
    // 1 from the earlier selection.
    g.header->SetState(kStateRead);
    wrapper->imageSelected();
    EXPECT_EQ(g.article->schedules, 1);
    EXPECT_EQ(g.header->GetState(), kStateRead);
}

// Follows the reference counts. The test takes a reference of its own before the header lets go,
// so the wrapper survives with a count of 1 and no header to point to. PeekWrapper shows that the
// header really dropped it, since it answers null instead of making a new wrapper.
TEST(HeaderWrapper, WrappersOutliveTheHeaderThatLetsThemGo)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("post", "<h@x>");
    HeaderWrapper* wrapper = header->GetWrapper();
    EXPECT_EQ(header->GetWrapper(), wrapper);
    EXPECT_EQ(wrapper->getHeader(), header);
    wrapper->Retain();
    header->ReleaseWrapper();
    EXPECT_EQ(header->PeekWrapper(), nullptr);
    EXPECT_EQ(wrapper->getHeader(), nullptr);
    EXPECT_EQ(wrapper->RetainCount(), 1);
    wrapper->Release();

    // The new wrapper belongs to the test with a count of 1, and SetWrapper adds the header's
    // reference. RelinquishWrapper forgets the pointer without giving that reference back, so the
    // test has to release twice: once for itself and once for the header.
    HeaderWrapper* shared = HeaderWrapper::initWithHeader(header);
    header->SetWrapper(shared);
    EXPECT_EQ(shared->RetainCount(), 2);
    header->RelinquishWrapper();
    EXPECT_EQ(shared->RetainCount(), 2) << "forgotten, not released";
    shared->Release();
    shared->Release();
}

TEST(HeaderWrapper, RowQuestionsOfHeaderRows)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // One row of the table: the content state and cache status given to a header, and the three
    // answers expected from its wrapper.
    struct Case {
        HeaderContentState content;
        std::int8_t cacheStatus;
        bool cached;
        bool saved;
        bool downloadable;
    };
    // The content state is looked at first: status 2 means cached with a body but not for a header
    // that is merely complete. With a decoded file the status decides, 3 giving cached and 1
    // giving saved. Only the two states without a body can be downloaded.
    const Case cases[] = {
        {kContentComplete, 2, false, false, true},
        {kContentBody, 2, true, false, false},
        {kContentDecodedFile, 3, true, false, false},
        {kContentDecodedFile, 1, false, true, false},
        {kContentPartsMissing, 0, false, false, true},
    };
    for (const Case& c : cases) {
        // The byte E9 is an e with an acute accent in Latin-1. The wrapper must hand the subject
        // out as UTF-8, where the same letter is the two bytes C3 A9.
        CArticleHeader* header = f.NewHeader("caf\xE9 post", "<h@x>");
        header->SetContent(c.content);
        header->SetCacheStatus(c.cacheStatus);
        HeaderWrapper* wrapper = header->GetWrapper();
        // The casts make failures readable, as an 8-bit integer would be printed as a character.
        EXPECT_EQ(wrapper->isCached(), c.cached) << int(c.content) << " " << int(c.cacheStatus);
        EXPECT_EQ(wrapper->isSaved(), c.saved) << int(c.content) << " " << int(c.cacheStatus);
        EXPECT_EQ(wrapper->isDownloadable(), c.downloadable) << int(c.content);
        EXPECT_FALSE(wrapper->isExpired());
        EXPECT_EQ(wrapper->subject(), std::optional<std::string>("caf\xC3\xA9 post"));
        // No file name was set on the header, which gives no value rather than an empty string.
        EXPECT_EQ(wrapper->filename(), std::nullopt);
        header->CleanUp(true);
    }
}

// Covers the collapse flag of thread rows, rows that stand for a file entry, and the state a new
// header takes over. Outline number 2 is neither tree, so it is never expandable or expanded, even
// while the children flag is on.
TEST(HeaderWrapper, OutlineExpansion)
{
    EntryCalls calls;
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // Four separate bytes give four different keys. With a shared one, collapsing one entry would
    // seem to collapse another.
    char threadByte = 0;
    char rootByte = 0;
    char fileByte = 0;
    char fileRootByte = 0;
    CThreadTreeEntry* threadEntry = Marker<CThreadTreeEntry>(threadByte);
    CThreadTreeEntry* threadRoot = Marker<CThreadTreeEntry>(rootByte);
    CFileTreeEntry* fileEntry = Marker<CFileTreeEntry>(fileByte);
    CFileTreeEntry* fileRoot = Marker<CFileTreeEntry>(fileRootByte);

    CArticleHeader* header = f.NewHeader("post", "<h@x>");
    header->SetThreadTreeEntry(threadEntry);
    HeaderWrapper* row = header->GetWrapper();
    EXPECT_TRUE(row->expanded(kOutlineThreadTree));
    row->didCollapse(kOutlineThreadTree);
    EXPECT_FALSE(row->expanded(kOutlineThreadTree));
    row->didExpand(kOutlineThreadTree);
    EXPECT_TRUE(row->expanded(kOutlineThreadTree));
    calls.children = true;
    EXPECT_TRUE(row->isExpandable(kOutlineThreadTree, nullptr));
    EXPECT_FALSE(row->isExpandable(kOutlineFileTree, nullptr)) << "file-tree rows only";
    EXPECT_FALSE(row->isExpandable(2, nullptr));
    EXPECT_FALSE(row->expanded(2));

    // This wrapper has a file entry and no header, so its answers come from EntryCalls alone. Its
    // state follows an order: marked headers first, then an unread body, and read when there is
    // neither.
    HeaderWrapper* series = HeaderWrapper::initWithEntry(fileRoot);
    EXPECT_TRUE(series->isExpandable(kOutlineFileTree, nullptr));
    series->didCollapse(kOutlineFileTree);
    EXPECT_TRUE(calls.collapsed[fileRoot]);
    EXPECT_FALSE(series->expanded(kOutlineFileTree));
    calls.marked = true;
    EXPECT_EQ(series->state(), kStateMarked);
    calls.marked = false;
    EXPECT_EQ(series->state(), kStateRead) << "no unread body";
    calls.unreadBody = true;
    EXPECT_EQ(series->state(), kStateUnread);
    // The test holds the only reference from initWithEntry, so this ends the wrapper.
    series->Release();

    // A new header takes the collapse state of its roots, or the default.
    header->SetFileTreeEntry(fileEntry);
    calls.threadRoots[threadEntry] = threadRoot;
    calls.fileRoots[fileEntry] = fileRoot;
    // The two roots get opposite values, so the checks below show that each entry follows the root
    // of its own tree.
    calls.collapsed[threadRoot] = true;
    calls.collapsed[fileRoot] = false;
    header->InitializeExpansion();
    EXPECT_TRUE(calls.collapsed[threadEntry]);
    EXPECT_FALSE(calls.collapsed[fileEntry]);
    // Without roots the default decides. It is collapsed here, while the file entry was left
    // expanded above, so its change to true proves that the second call wrote it.
    calls.threadRoots.clear();
    calls.fileRoots.clear();
    f.services.collapse = true;
    header->InitializeExpansion();
    EXPECT_TRUE(calls.collapsed[threadEntry]) << "a root takes the default";
    EXPECT_TRUE(calls.collapsed[fileEntry]) << "and passes it to its file entry";
    // The entries are only addresses of local bytes, so they are taken off the header first and
    // its clean-up has no tree entry to follow.
    header->SetThreadTreeEntry(nullptr);
    header->SetFileTreeEntry(nullptr);
    header->CleanUp(true);
}
