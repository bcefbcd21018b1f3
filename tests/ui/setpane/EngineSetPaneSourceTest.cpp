// The set pane over the program's set list: the outline follows the set
// list's folders, names and types, a folder's expanded state is written to
// the set list file and read back after a reopen, and a rename is filed;
// every set a deletion discards is told to the windows before it goes.
#include "ui/setpane/EngineSetCommandWorld.h"
#include "ui/setpane/EngineSetPaneSource.h"
#include "ui/setpane/SetListPaneLink.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include "network/CThreadProgressTracker.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/SetListDoubles.h"
#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace varn::ui::setpane {
namespace {

// Adds nothing to the base fixture and only gives these tests their own suite name. Open() sets up
// the global set list, the Add helpers put sets into it, and each test looks at the same list
// through an EngineSetPaneSource, alone or under a view controller. Sets are plain pointers owned
// by the list, so tests keep IDs for whatever must be found or compared after a reopen or a
// deletion.
class EngineSetPane : public varn::test::SetsTest {};

TEST_F(EngineSetPane, OutlineFollowsTheSetListAndFoldersKeepTheirStateInIt)
{
    Open();
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());
    CMessageSet* top = varn::test::AddArchiveAt("Top", 22);
    // The folder pointer is of no use after the reopen, so the ID is kept to find the folder
    // again.
    const std::int32_t folderID = folder->GetID();

    EngineSetPaneSource source;
    ASSERT_TRUE(source.hasSetList());
    // Declared outside the block because the second controller, after the reopen, uses the same
    // host.
    fakes::RecordingPaneHost host;
    {
        // The block ends the first controller and its table before the list they show is closed.
        SetViewController controller(source, host);
        controller.loadView();
        SetTableView& table = *controller.tableView();
        // A new folder starts open.
        ASSERT_EQ(table.numberOfRows(), 3);
        EXPECT_EQ(table.itemAtRow(0), folder);
        EXPECT_EQ(table.itemAtRow(1), inside);
        EXPECT_EQ(table.itemAtRow(2), top);
        EXPECT_EQ(source.typeOf(folder), kSetTypeFolder);
        EXPECT_EQ(source.parentOf(inside), folder);
        EXPECT_EQ(source.parentOf(top), nullptr);
        EXPECT_EQ(source.nameBytes(inside), "Inside");
        EXPECT_EQ(source.setByID(top->GetID()), top);

        table.collapseItem(folder);
        // A row hidden in a closed folder has no index, which is reported as -1.
        EXPECT_EQ(table.rowForItem(inside), -1);
        EXPECT_FALSE(source.storedExpanded(folder));

        source.rename(top, "Renamed");
        EXPECT_EQ(source.nameBytes(top), "Renamed");
    }

    // From here the list is read from its file, so whatever is found below has been saved. The set
    // pointers taken above must not be used any more.
    Reopen();
    // A new source can't carry over anything the first one remembered, so the closed state has to
    // come from the list.
    EngineSetPaneSource reopened;
    CMessageSetBase* folderAgain = gMessageSets->GetSetByID(folderID);
    ASSERT_NE(folderAgain, nullptr);
    EXPECT_FALSE(reopened.storedExpanded(folderAgain));
    SetViewController controller(reopened, host);
    controller.loadView();
    // Stored closed: the folder's member stays hidden.
    ASSERT_EQ(controller.tableView()->numberOfRows(), 2);
    // The two visible rows are the folder and the former "Top", which shows that the rename was
    // saved as well.
    EXPECT_EQ(reopened.nameBytes(controller.tableView()->itemAtRow(1)), "Renamed");
}

TEST_F(EngineSetPane, SetListRevealsSelectsAndRefreshesThroughThePane)
{
    Open();
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());
    EngineSetPaneSource source;
    fakes::RecordingPaneHost host;
    SetViewController controller(source, host);
    controller.loadView();
    // Closed on purpose, so revealing the inner set has to open the folder before it can be
    // selected.
    controller.tableView()->collapseItem(folder);
    int edits = 0;
    {
        // While it lives, the link passes the set list's reveal, select and refresh requests to
        // the controller. The callback counts how often editing is asked for.
        SetListPaneLink link(*gMessageSets, controller, [&edits] { ++edits; });
        gMessageSets->RevealSet(inside, true);
        EXPECT_EQ(controller.selectedSet(), inside);
        EXPECT_EQ(edits, 1);
        // Earlier steps have already notified the host, so the count is taken as a baseline and
        // only the difference is checked.
        const int notices = host.count("selectionDidChange");
        gMessageSets->SelectObject(folder, true);
        EXPECT_EQ(controller.selectedSet(), folder);
        EXPECT_EQ(host.count("selectionDidChange"), notices + 2);  // the change and the notice

        std::vector<int> redrawn;
        // Only the first row of each changed range is noted, in the order the changes arrive.
        QObject::connect(&controller.tableView()->rowModel(), &QAbstractItemModel::dataChanged,
                         [&redrawn](const QModelIndex& top, const QModelIndex&) { redrawn.push_back(top.row()); });
        gMessageSets->RefreshObject(inside);
        // The folder above first, then the set's own row.
        EXPECT_EQ(redrawn, (std::vector<int>{0, 1}));
    }
    // Gone with the link.
    EXPECT_EQ(gMessageSets->GetSetPane(), nullptr);
    gMessageSets->SelectObject(inside, true);
    // With no pane attached, selecting in the list no longer reaches the controller, which keeps
    // the folder selected.
    EXPECT_EQ(controller.selectedSet(), folder);
}

TEST_F(EngineSetPane, TheSpinnerShowsTheUpdateTrackersTotalsAndPhase)
{
    Open();
    auto* subscription = new (gMessageSets) CNewsSet(gMessageSets);
    subscription->SetType(kSetTypeSubscription);
    gMessageSets->AddObject(subscription);
    EngineSetPaneSource source;
    // No tracker is remembered yet, so there is no snapshot at all, which differs from a snapshot
    // without a total.
    EXPECT_FALSE(source.trackerSnapshot(subscription).has_value());
    {
        // The tracker lives on the stack of this block, so the set must forget it before the block
        // ends.
        CThreadProgressTracker tracker(nullptr, "Updating", 0, true);
        subscription->RememberProgressTracker(&tracker, true);
        tracker.UpdateState();
        ASSERT_TRUE(source.trackerSnapshot(subscription).has_value());
        EXPECT_TRUE(spinnerValuesFor(*source.trackerSnapshot(subscription)).indeterminate) << "no total yet";

        // The total is handed over as a 64-bit value and the progress as a 32-bit one, both by
        // address, so the variable types must match what each message reads.
        std::int64_t total = 50;
        tracker.MessageFromThread(CThreadProgressTracker::kSetTotalMessage, &total);
        std::int32_t fetched = 20;
        tracker.MessageFromThread(ThreadProgressTracker::kProgressMessage, &fetched);
        tracker.MessageFromThread(ThreadProgressTracker::kArrowsOffMessage, nullptr);
        tracker.UpdateState();
        const TrackerSnapshot fetching = *source.trackerSnapshot(subscription);
        EXPECT_EQ(fetching.total, 50);
        EXPECT_EQ(fetching.progress, 20);
        // 20 of 50 is 40 percent, and fetching fills only the first half of a scale of 100, which
        // gives 20. That it equals the number fetched is chance.
        EXPECT_EQ(spinnerValuesFor(fetching), (SpinnerValues{false, 100, 20}));

        // Processing the fetched headers fills the second half.
        tracker.SetSecondPhase(true);
        // The second phase starts at 50 and adds the same half-scaled 20, giving 70.
        EXPECT_EQ(spinnerValuesFor(*source.trackerSnapshot(subscription)), (SpinnerValues{false, 100, 70}));
        tracker.SetTemporary();
        // A temporary tracker shows no measured progress, even though its total and count are
        // still known.
        EXPECT_TRUE(spinnerValuesFor(*source.trackerSnapshot(subscription)).indeterminate);

        // Unregistered before the tracker is told of its end, so the source never reads one that
        // is gone.
        subscription->RememberProgressTracker(&tracker, false);
        tracker.AboutToBeDeleted();
    }
    EXPECT_FALSE(source.trackerSnapshot(subscription).has_value());
}

TEST_F(EngineSetPane, ARenamedSetsFilesAndSourceNZBFollowItsName)
{
    Open();
    CMessageSet* archive = varn::test::AddArchiveAt("Old name", 22);
    archive->InitDataFiles();
    bool created = false, exists = false;
    // This path is kept as the old location; it is compared with the one asked for after the
    // rename.
    const std::optional<URL> before = archive->GetFileURL(kSetFileKindHeaders, true, &created, &exists);
    ASSERT_TRUE(before.has_value());
    // The file needs to exist on disk for the rename to have something to move. The temporary
    // stream closes it at the end of the statement.
    std::ofstream(before->FilePath()) << "headers";
    EngineSetPaneSource source;
    source.rename(archive, "New name");
    const std::optional<URL> after = archive->GetFileURL(kSetFileKindHeaders, false, &created, &exists);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->FilePath(), before->FilePath());
    EXPECT_NE(after->FilePath().filename().string().find("New name"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(after->FilePath()));
    // Together with the check above, this shows that the file was moved and not copied.
    EXPECT_FALSE(std::filesystem::exists(before->FilePath()));

    // An NZB set's source file takes the new name, made file-safe, in its
    // own folder; a name already taken leaves the file as it was.
    const std::filesystem::path folder = ListFile().parent_path() / "nzbs";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "release.nzb") << "<nzb/>";
    std::ofstream(folder / "taken.nzb") << "<nzb/>";
    auto* nzb = new (gMessageSets) CNZBSet(gMessageSets);
    nzb->SetType(kSetTypeNZB);
    nzb->setValue(kPropSetName, 'cstr', "release");
    gMessageSets->AddObject(nzb);
    nzb->SetOrigNZBFile(folder / "release.nzb");
    source.rename(nzb, "../up/out");
    // The leading dot becomes "_" and each slash becomes "-", so "../up/out" turns into
    // "_.-up-out". The extension is kept, and the result is one file name that can't lead out of
    // the folder.
    EXPECT_EQ(std::filesystem::path(nzb->GetNZBPath()), folder / "_.-up-out.nzb");
    EXPECT_TRUE(std::filesystem::exists(folder / "_.-up-out.nzb"));
    // Only the file name is altered; the set keeps the name exactly as typed.
    EXPECT_EQ(source.nameBytes(nzb), "../up/out");
    source.rename(nzb, "taken");
    // The set takes the name "taken" while its source file stays where it was, because moving it
    // would overwrite the other file.
    EXPECT_EQ(std::filesystem::path(nzb->GetNZBPath()), folder / "_.-up-out.nzb");
    EXPECT_EQ(source.nameBytes(nzb), "taken");
    EXPECT_TRUE(std::filesystem::exists(folder / "taken.nzb"));
}

TEST_F(EngineSetPane, EverySetADeletionDiscardsIsToldWhileItStillStands)
{
    Open();
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());
    CMessageSet* top = varn::test::AddArchiveAt("Top", 22);
    CMessageSet* kept = varn::test::AddArchiveAt("Kept", 23);
    // The IDs are copied now, since the sets are gone by the time they are compared.
    const std::int32_t insideID = inside->GetID();
    const std::int32_t topID = top->GetID();

    // The windows let go of the set while it is still in the list.
    std::vector<std::int32_t> told;
    EngineSetCommandWorld world(gMessageSets, [&told](CMessageSet* set) {
        // An index of 0 means the set is not in the list, so this checks within the callback that
        // the set has not been removed yet.
        EXPECT_NE(gMessageSets->GetIndexOf(set), 0);
        told.push_back(set->GetID());
    });
    world.discardSet(top);
    EXPECT_EQ(told, std::vector<std::int32_t>{topID});
    EXPECT_EQ(gMessageSets->GetSetByID(topID), nullptr);
    world.discardFolder(folder);
    // Discarding the folder tells of the set inside it and not of the folder itself. The new ID
    // follows the first one because the vector is never cleared.
    EXPECT_EQ(told, (std::vector<std::int32_t>{topID, insideID}));
    EXPECT_EQ(gMessageSets->GetSetByID(insideID), nullptr);
    // A set outside the folder is neither told nor removed.
    EXPECT_NE(gMessageSets->GetIndexOf(kept), 0);
}

}  // namespace
}  // namespace varn::ui::setpane
