// The files pane over a real NZB set on a temporary data folder: the
// files list in queue order, the collections in the order of their first
// files, row states and kinds from the headers, the open holds, and the
// pane showing the set.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "network/DownloadTrackerServices.h"
#include "sets/SetViews.h"
#include "ui/lists/files/EngineFilesPaneSource.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/lists/gallery/EngineGallerySource.h"

#include "headers/HeaderServices.h"
#include "sets/NZBTestSupport.h"
#include "ui/lists/files/FilesPaneFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace varn::ui {
namespace {

// Runs the engine's own sources, pane, commands and file tasks against a set opened from a small
// NZB, so reads and writes are checked on real headers. Tests that use a source directly follow
// one order: hold the set open, bind it, read or change it, drop the list, then release the hold
// with null. Tests that go through HeaderViewController leave this to the pane, which takes the
// set in setMessageSet and lets it go when given null. The four-file release most tests open has
// fixed positions that their row numbers rely on.
class EngineFilesPane : public varn::test::NZBSetsTest {
protected:
    // The cover stands between the second and third RAR volume, so the files of the series are not
    // neighbours: rows 0, 1 and 3 are volumes and row 2 is the image. Changing the order or number
    // of files breaks the row numbers and counts in the tests below.
    CNZBSet* OpenRelease()
    {
        using varn::test::OneSegmentFile;
        return OpenNZB(WriteNZB("release.nzb", varn::test::MakeNZB({
                                                   OneSegmentFile("\"show.part1.rar\" yEnc (1/1)"),
                                                   OneSegmentFile("\"show.part2.rar\" yEnc (1/1)"),
                                                   OneSegmentFile("\"cover.jpg\" yEnc (1/1)"),
                                                   OneSegmentFile("\"show.part3.rar\" yEnc (1/1)"),
                                               })));
    }
};

TEST_F(EngineFilesPane, BindsTheFilesInQueueOrderAndTheirCollections)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    EngineFilesPaneSource source;
    // The hold is taken before the bind and given up last, after the files list is dropped; the
    // full header list must be open in between.
    source.holdOpen(set);
    ASSERT_TRUE(source.bind(set));
    CArticleHeaderList* full = set->GetFullHeadersPtr();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->IsOpen());
    source.setGroupState(0);
    source.sortByQueuePosition();

    ASSERT_EQ(source.fileCount(), 4);
    // Starting at -1 lets a first sort ID of 0 pass, and the strict comparison below also rejects
    // two files with the same ID.
    std::int32_t previous = -1;
    for (int row = 0; row < 4; ++row) {
        CArticleHeader* header = source.fileAt(row);
        ASSERT_NE(header, nullptr);
        EXPECT_GT(header->GetSortID(), previous);
        previous = header->GetSortID();
        // The row and ID lookups must undo fileAt and idOfFile, so that a header can be found
        // again from either.
        EXPECT_EQ(source.rowOfFile(header), row);
        EXPECT_EQ(source.fileByID(source.idOfFile(header)), header);
    }
    // One past the last row gives null instead of reading beyond the list.
    EXPECT_EQ(source.fileAt(4), nullptr);
    // The text is the quoted part of the subject, without the quotes, the yEnc mark and the (1/1)
    // counter.
    EXPECT_EQ(source.fileText(source.fileAt(0)), "show.part1.rar");
    EXPECT_EQ(source.fileKindSuffix(source.fileAt(0)), "rar");
    EXPECT_EQ(source.fileKindSuffix(source.fileAt(2)), "jpg");

    // Two collections, in the order of their first files; the series'
    // files in their own order.
    ASSERT_GE(source.collectionCount(), 2);
    CFileSet* first = source.collectionAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, source.fileAt(0)->GetFileSet());
    EXPECT_EQ(source.rowOfCollection(first), 0);
    EXPECT_EQ(source.collectionByID(source.idOfCollection(first)), first);
    // The three volumes are rows 0, 1 and 3 of the files list: the collection gathers them
    // although the cover lies between.
    const std::vector<CArticleHeader*> files = source.filesOfCollection(first);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], source.fileAt(0));
    EXPECT_GT(source.collectionRowHeight(first), 0);
    std::int32_t lastCollection = -1;
    for (int row = 0; row < source.collectionCount(); ++row) {
        // Collections carry sort IDs of their own, which must rise strictly from row to row as
        // those of the files do.
        EXPECT_GT(source.collectionAt(row)->GetSortID(), lastCollection);
        lastCollection = source.collectionAt(row)->GetSortID();
    }
    // A queued file: status and state as the header has them.
    const FileRowState state = source.fileState(source.fileAt(0));
    EXPECT_EQ(state.content, source.fileAt(0)->GetContent());
    EXPECT_FALSE(source.downloading(set));

    source.setFileSelected(source.fileAt(1), true);
    EXPECT_TRUE(source.fileSelected(source.fileAt(1)));
    source.setFileSelected(source.fileAt(1), false);

    source.dropFilesList();
    EXPECT_FALSE(source.hasFilesList());
    source.holdOpen(nullptr);
}

TEST_F(EngineFilesPane, PaneShowsTheSetAndLetsItGo)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    EngineFilesPaneSource source;
    filesfakes::RecordingHost host;
    filesfakes::MemoryDefaults defaults;
    {
        HeaderViewController pane(source, host, defaults);
        pane.resize(400, 300);
        // The test itself neither holds nor binds the set here: handing it over makes the pane do
        // so, as the check for an open header list further down shows.
        pane.setMessageSet(set, true);
        EXPECT_EQ(pane.tableView().numberOfRows(), 4);
        EXPECT_EQ(pane.objectValue(2, 2, Qt::DisplayRole).toString(), "cover.jpg");
        pane.setViewIndex(1, true);
        EXPECT_EQ(pane.tableView().numberOfRows(), source.collectionCount());
        // In the collections view the height of the row comes from the source, which works it out
        // for the collection shown there.
        EXPECT_EQ(pane.tableView().rectOfRow(0).height(), source.collectionRowHeight(source.collectionAt(0)));
        EXPECT_TRUE(set->GetFullHeadersPtr()->IsOpen());
        pane.setMessageSet(nullptr, false);
        EXPECT_EQ(pane.tableView().numberOfRows(), 0);
    }
}

// The rows' texts in the order the pane shows them.
std::vector<QString> FilesPaneShownNames(HeaderViewController& pane)
{
    std::vector<QString> names;
    for (int row = 0; row < pane.tableView().numberOfRows(); ++row)
        names.push_back(pane.objectValue(row, 2, Qt::DisplayRole).toString());
    return names;
}

TEST_F(EngineFilesPane, NewQueueOrderIsWrittenToTheHeaderFile)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    filesfakes::RecordingHost host;
    filesfakes::MemoryDefaults defaults;
    std::vector<QString> reversed;
    {
        EngineFilesPaneSource source;
        HeaderViewController pane(source, host, defaults);
        FilesPaneCommands commands(pane, source, source);
        pane.setMessageSet(set, true);
        const std::vector<QString> before = FilesPaneShownNames(pane);
        // The sort must turn the shown order round exactly: files shown as part1, part2, cover,
        // part3 become part3, cover, part2, part1.
        commands.sortBy(12, true);
        reversed = FilesPaneShownNames(pane);
        EXPECT_EQ(reversed, std::vector<QString>(before.rbegin(), before.rend()));
        // Move the last row to the top: it is first, the rest keep order.
        pane.tableView().selectRowIndexes(kit::IndexSet(3), false);
        commands.moveRow(true);
        // Rotating by one through reverse iterators takes the last name to the front: part3,
        // cover, part2, part1 becomes part1, part3, cover, part2.
        std::rotate(reversed.rbegin(), reversed.rbegin() + 1, reversed.rend());
        EXPECT_EQ(FilesPaneShownNames(pane), reversed);
        // The set has to be let go and its list closed before the second pane opens it; with the
        // list still open, the order could come from memory and the last check would say nothing
        // about the file.
        pane.setMessageSet(nullptr, false);
    }
    // Read again from the file.
    ASSERT_FALSE(set->GetFullHeadersPtr()->IsOpen());
    EngineFilesPaneSource source;
    HeaderViewController pane(source, host, defaults);
    pane.setMessageSet(set, true);
    EXPECT_EQ(FilesPaneShownNames(pane), reversed);
}

TEST_F(EngineFilesPane, GroupingMovesFilesAndMergesCollections)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    filesfakes::RecordingHost host;
    filesfakes::MemoryDefaults defaults;
    EngineFilesPaneSource source;
    HeaderViewController pane(source, host, defaults);
    FilesPaneCommands commands(pane, source, source);
    pane.setMessageSet(set, true);
    // The later counts are relative to this one, so the test does not depend on how many
    // collections the grouping of the NZB starts with, as long as there are two.
    const int collections = source.collectionCount();
    ASSERT_GE(collections, 2);

    // The second RAR volume becomes a collection of its own; its old
    // collection keeps the other volumes.
    CArticleHeader* volume = source.fileAt(1);
    // The old collection is remembered before the command, because the header points to another
    // one afterwards. It keeps two volumes, so the pointer can still be asked for its files.
    CFileSet* old = volume->GetFileSet();
    ASSERT_NE(old, nullptr);
    pane.tableView().selectRowIndexes(kit::IndexSet(1), false);
    commands.groupSelections();
    ASSERT_NE(volume->GetFileSet(), nullptr);
    EXPECT_NE(volume->GetFileSet(), old);
    EXPECT_EQ(source.filesOfCollection(volume->GetFileSet()).size(), 1u);
    EXPECT_EQ(source.filesOfCollection(old).size(), 2u);
    EXPECT_EQ(source.collectionCount(), collections + 1);

    // In the collections view every collection merges into the first.
    pane.setViewIndex(1, true);
    ASSERT_EQ(pane.tableView().numberOfRows(), collections + 1);
    // One row more than at the start: with 2 collections at first there are now 3, and the range
    // covers rows 0 to 2.
    pane.tableView().selectRowIndexes(kit::IndexSet::inRange(0, collections + 1), false);
    // Taken before the merge, since the rows change with it; the same object, not an equal new
    // one, must be what remains.
    CFileSet* target = pane.collectionForRow(0);
    commands.groupSelections();
    EXPECT_EQ(source.collectionCount(), 1);
    EXPECT_EQ(source.collectionAt(0), target);
    EXPECT_EQ(source.filesOfCollection(target).size(), 4u);
    // The membership is checked from the headers' side too, as the collection's own file list
    // could be right while a header still points to its old collection.
    for (int row = 0; row < source.fileCount(); ++row)
        EXPECT_EQ(source.fileAt(row)->GetFileSet(), target);
    // The merged rows are gone, so the selection must shrink to the one row that is left.
    EXPECT_EQ(pane.tableView().selectedRowIndexes(), kit::IndexSet(0));
    pane.setMessageSet(nullptr, false);
}

TEST_F(EngineFilesPane, TableStateIsKeptInTheSet)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    EngineFilesPaneSource source;
    source.holdOpen(set);
    ASSERT_TRUE(source.bind(set));
    HeaderTableState state;
    // The state is filled from the set first and then changed, so fields the test does not touch
    // go back as they were read.
    source.tableState(set, state);
    state.selectedRow = 2;
    state.selectedID = source.idOfFile(source.fileAt(2));
    state.viewIndex = 1;
    state.viewMode = 1;
    state.scrollPositions[1] = 77;
    source.saveTableState(set, state);
    // The stand-in window is gone again.
    EXPECT_EQ(set->GetBrowserController(), nullptr);
    HeaderTableState read;
    // Read from the set itself and not through the source, which shows that the values really
    // arrived there.
    set->GetTableState(read);
    EXPECT_EQ(read.selectedRow, 2);
    EXPECT_EQ(read.selectedID, state.selectedID);
    EXPECT_EQ(read.viewIndex, 1);
    EXPECT_EQ(read.viewMode, 1);
    EXPECT_EQ(read.scrollPositions[1], 77);
    source.dropFilesList();
    source.holdOpen(nullptr);
}

TEST_F(EngineFilesPane, GalleryShowsTheSetsImagesAsPlaceholdersUntilDownloaded)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    gallery::EngineGallerySource source;
    source.holdOpen(set);
    ASSERT_TRUE(source.bind(set, false));
    // The cover is the set's one image; it is not downloaded yet.
    ASSERT_EQ(source.itemCount(), 1);
    const gallery::GalleryItem item = source.itemAt(0, false);
    ASSERT_NE(item.header, nullptr);
    EXPECT_TRUE(item.placeholder);
    EXPECT_TRUE(item.state.downloadable);
    EXPECT_EQ(source.firstItemOfHeader(item.header), 0);
    EXPECT_EQ(source.headerByID(source.idOfHeader(item.header)), item.header);
    // An index past the end gives an item without a header, so callers can test the header instead
    // of the range.
    EXPECT_EQ(source.itemAt(1, false).header, nullptr);
    // Downloaded images only: none yet.
    ASSERT_TRUE(source.bind(set, true) || source.imageList() == nullptr);
    // The bind may succeed with an empty list or fail and leave no list; the count must be 0
    // either way, so it has to cope with a missing list.
    EXPECT_EQ(source.itemCount(), 0);
    source.drop();
    source.holdOpen(nullptr);
}

// Drawing a row makes its tracker: an idle collection that had none shows
// its PAR2, archive and other-files lines, and an idle file gets one too.
TEST_F(EngineFilesPane, IdleRowsWithoutATrackerGetOneAndShowTheirContents)
{
    using varn::test::OneSegmentFile;
    // The program's trackers, as the network engine makes them.
    struct Trackers {
        NetworkHeaderDownloads downloads;
        NetworkFileSetServices services;
        // The scope keeps pointers to the two members above. Declared last, it is built after them
        // and destroyed before them; moving it up would leave it pointing at members not yet
        // built.
        ScopedHeaderContext scope{{.downloads = &downloads, .fileSets = &services}};
    } trackers;
    CNZBSet* set = OpenNZB(WriteNZB("mixed.nzb", varn::test::MakeNZB({
                                                     OneSegmentFile("\"film.part1.rar\" yEnc (1/1)"),
                                                     OneSegmentFile("\"film.part2.rar\" yEnc (1/1)"),
                                                     OneSegmentFile("\"film.par2\" yEnc (1/1)"),
                                                     OneSegmentFile("\"film.nfo\" yEnc (1/1)"),
                                                 })));
    ASSERT_NE(set, nullptr);
    EngineFilesPaneSource source;
    source.holdOpen(set);
    ASSERT_TRUE(source.bind(set));
    source.setGroupState(0);
    ASSERT_GE(source.collectionCount(), 1);
    CFileSet* collection = source.collectionAt(0);
    ASSERT_NE(collection, nullptr);
    // Asking with false only looks: were a tracker made here, the checks before and after the
    // facts are read could not differ.
    ASSERT_EQ(collection->GetProgressTracker(false), nullptr);
    const FileRowFacts facts = source.collectionRowFacts(collection);
    EXPECT_NE(collection->GetProgressTracker(false), nullptr);
    EXPECT_TRUE(facts.hasTracker);
    // The four files cover the three kinds: two RAR volumes, one PAR2 file and the NFO as the
    // other file. They must share the first collection for these flags to hold together.
    EXPECT_TRUE(facts.hasPar2Files);
    EXPECT_TRUE(facts.hasArchiveFiles);
    EXPECT_TRUE(facts.hasOtherFiles);
    EXPECT_FALSE(facts.par2Contents.empty());
    EXPECT_FALSE(facts.archiveContents.empty());
    EXPECT_FALSE(facts.otherContents.empty());

    CArticleHeader* file = source.fileAt(0);
    ASSERT_NE(file, nullptr);
    // Reading the collection's facts must not have made trackers for its files; a file gets its
    // own when its own facts are read.
    ASSERT_EQ(file->GetProgressTracker(false), nullptr);
    EXPECT_TRUE(source.fileRowFacts(file).hasTracker);
    EXPECT_NE(file->GetProgressTracker(false), nullptr);
    source.dropFilesList();
    source.holdOpen(nullptr);
}

TEST_F(EngineFilesPane, FilesFetchedAgainAreHandedToTheWindowsDownloadAsANewList)
{
    CNZBSet* set = OpenRelease();
    ASSERT_NE(set, nullptr);
    EngineFilesPaneSource source;
    source.holdOpen(set);
    ASSERT_TRUE(source.bind(set));
    source.setGroupState(0);
    CArticleHeaderList* full = set->GetFullHeadersPtr();
    // The full list counts the lists made from it as children, so this number shows later whether
    // a temporary list was left behind.
    const std::int32_t childrenBefore = full->GetChildCount();

    int handed = 0;
    std::vector<CArticleHeader*> listed;
    EngineFileTasks tasks([&](browser::OwnedHeaderList list) {
        ++handed;
        // Inside the callback a failed assert returns from the callback alone; the test goes on
        // with the checks after downloadHeaders.
        ASSERT_TRUE(list);
        EXPECT_FALSE(list->IsPrimaryList());
        EXPECT_EQ(list->GetParent(), full);
        EXPECT_EQ(list->GetGroupState(), 0);
        // Articles in a header list are counted from 1 up to and including GetCount, unlike the
        // source's rows, which start at 0.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            listed.push_back(list->GetArticle(i));
        EXPECT_EQ(full->GetChildCount(), childrenBefore + 1);
        // The download owns the list: it goes when the download is done.
    });
    tasks.downloadHeaders(set, {source.fileAt(0), source.fileAt(2)});
    // The count is read straight after the call, so the list must be handed over before
    // downloadHeaders returns. The list passed by value has ended with the callback by then, which
    // brings the child count back down.
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(listed, (std::vector<CArticleHeader*>{source.fileAt(0), source.fileAt(2)}));
    EXPECT_EQ(full->GetChildCount(), childrenBefore);

    // Nothing to fetch: no list is handed on, and none is left behind.
    tasks.downloadHeaders(set, {});
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(full->GetChildCount(), childrenBefore);
    source.dropFilesList();
    source.holdOpen(nullptr);
}

}  // namespace
}  // namespace varn::ui
