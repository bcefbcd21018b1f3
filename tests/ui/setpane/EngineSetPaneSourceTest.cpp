// The set pane over the program's set list: the outline follows the set
// list's folders, names and types, a folder's expanded state is written to
// the set list file and read back after a reopen, and a rename is filed.
#include "ui/setpane/EngineSetPaneSource.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include "sets/SetListDoubles.h"
#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

namespace varn::ui::setpane {
namespace {

class EngineSetPane : public varn::test::SetsTest {};

TEST_F(EngineSetPane, OutlineFollowsTheSetListAndFoldersKeepTheirStateInIt)
{
    Open();
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 20);
    CMessageSet* inside = varn::test::AddArchiveAt("Inside", 21, folder->GetID());
    CMessageSet* top = varn::test::AddArchiveAt("Top", 22);
    const std::int32_t folderID = folder->GetID();

    EngineSetPaneSource source;
    ASSERT_TRUE(source.hasSetList());
    fakes::RecordingPaneHost host;
    {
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
        EXPECT_EQ(table.rowForItem(inside), -1);
        EXPECT_FALSE(source.storedExpanded(folder));

        source.rename(top, "Renamed");
        EXPECT_EQ(source.nameBytes(top), "Renamed");
    }

    Reopen();
    EngineSetPaneSource reopened;
    CMessageSetBase* folderAgain = gMessageSets->GetSetByID(folderID);
    ASSERT_NE(folderAgain, nullptr);
    EXPECT_FALSE(reopened.storedExpanded(folderAgain));
    SetViewController controller(reopened, host);
    controller.loadView();
    // Stored closed: the folder's member stays hidden.
    ASSERT_EQ(controller.tableView()->numberOfRows(), 2);
    EXPECT_EQ(reopened.nameBytes(controller.tableView()->itemAtRow(1)), "Renamed");
}

}  // namespace
}  // namespace varn::ui::setpane
