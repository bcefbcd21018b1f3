// The editor over the program's set list: a new subscription made from the
// newsgroup list enters the set list only when saved, at the place and in
// the folder it was proposed for (or where its creator put it), and is
// found there after the set list is read again; a cancelled one is gone.
// Its newsgroup table lists the subscription's newsgroups; the add segment
// opens the add-groups sheet and the remove segment deletes the selection.
#include "ui/groups/AddGroupsSheet.h"
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/EngineEditedSubscription.h"
#include "ui/groups/EngineSubscriptionNewsgroups.h"
#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupViewFixture.h"
#include "ui/groups/NewsgroupTableView.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/support/UiTestEnvironment.h"

#include "sets/SetListDoubles.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QLineEdit>

namespace varn::ui::groups {
namespace {

using EngineSubscriptionEditor = testing::GroupViewTest;

TEST_F(EngineSubscriptionEditor, ANewSubscriptionIsFiledOnlyWhenSaved)
{
    CGroupSet* folder = varn::test::AddFolderAt("Folder", 5);
    const std::int32_t folderID = folder->GetID();
    for (int i = 0; i < 3; ++i)
        MakeSubscription("Sub" + std::to_string(i), {{"alt.sub" + std::to_string(i), 1}});
    const ArrayIndexT before = gMessageSets->GetCount();

    // Proposed place and folder.
    CNewsSet* placed = Full(1)->Subscribe("alt.placed", false, false);
    const std::int32_t placedID = placed->GetID();
    ASSERT_EQ(gMessageSets->GetObjectIndex(placed), 0);
    {
        std::unique_ptr<EditSubscriptionController> editor(
            MakeEngineSubscriptionEditor(defaults, placed, 2, folderID));
        editor->doSave();
        EXPECT_NE(gMessageSets->GetObjectIndex(placed), 0);
        EXPECT_EQ(placed->GetSortID(), editor->proposedSortID());
        EXPECT_EQ(editor->proposedSortID(), 2);
    }
    EXPECT_EQ(varn::test::LongValue(*placed, kPropParentID), folderID);

    // Its creator's place: the end, no folder.
    CNewsSet* kept = Full(1)->Subscribe("alt.kept", false, false);
    const std::int32_t keptID = kept->GetID();
    const std::int16_t keptSort = kept->GetSortID();
    {
        std::unique_ptr<EditSubscriptionController> editor(MakeEngineSubscriptionEditor(defaults, kept, -1, -1));
        editor->descriptionField()->setText("Kept by its creator");
        editor->doSave();
    }
    EXPECT_EQ(kept->GetSortID(), keptSort);
    EXPECT_EQ(varn::test::LongValue(*kept, kPropParentID), 0);

    // Cancelled: never in the set list.
    CNewsSet* dropped = Full(1)->Subscribe("alt.dropped", false, false);
    const std::int32_t droppedID = dropped->GetID();
    {
        std::unique_ptr<EditSubscriptionController> editor(MakeEngineSubscriptionEditor(defaults, dropped, 1, -1));
        editor->cancel();
    }
    EXPECT_EQ(gMessageSets->GetCount(), before + 2);

    Reopen();
    CMessageSetBase* placedAgain = gMessageSets->GetSetByID(placedID);
    ASSERT_NE(placedAgain, nullptr);
    EXPECT_EQ(std::string(placedAgain->GetSetName().c_str()), "alt.placed");
    EXPECT_EQ(varn::test::LongValue(*placedAgain, kPropParentID), folderID);
    CMessageSetBase* keptAgain = gMessageSets->GetSetByID(keptID);
    ASSERT_NE(keptAgain, nullptr);
    EXPECT_EQ(std::string(keptAgain->GetSetName().c_str()), "Kept by its creator");
    EXPECT_EQ(gMessageSets->GetSetByID(droppedID), nullptr);
}

TEST_F(EngineSubscriptionEditor, AStoredSubscriptionIsCommittedAndItsCountDisplayRemembered)
{
    CNewsSet* set = MakeSubscription("Pictures", {{"alt.binaries.pictures", 1}});
    const std::int32_t id = set->GetID();
    {
        std::unique_ptr<EditSubscriptionController> editor(MakeEngineSubscriptionEditor(defaults, set, -1, -1));
        editor->retrieveField()->setText("250");
        editor->purgeButton()->setChecked(true);
        editor->olderThanField()->setText("0");
        editor->doSave();
    }
    EXPECT_EQ(defaults.objectForKey("BinarySetBadgeType").toInt(), varn::test::ShortValue(*set, kPropCountDisplayType));
    Reopen();
    CMessageSetBase* again = gMessageSets->GetSetByID(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(varn::test::LongValue(*again, kPropHeaderMaximum), 250);
    EXPECT_EQ(varn::test::ShortValue(*again, kPropPurgeAge), 7);
}

std::vector<std::string> EditorTableNames(EditSubscriptionController& editor)
{
    std::vector<std::string> names;
    const kit::RowModel& model = editor.newsgroupTable()->rowModel();
    for (int row = 0; row < editor.newsgroupTable()->numberOfRows(); ++row)
        names.push_back(model.data(model.index(row, 0), Qt::DisplayRole).toString().toStdString());
    return names;
}

TEST_F(EngineSubscriptionEditor, TheSegmentsAddThroughTheSheetAndRemoveTheSelection)
{
    Fill(Full(1), Lines({"alt.a", "alt.b", "alt.c"}), true, 1000);
    CNewsSet* set = MakeSubscription("Sub", {{"alt.z", 1}, {"alt.gone", 99}});
    QWidget browser;
    EditorNewsgroupParts parts;
    parts.world = [this]() -> GroupsWorld* { return &world; };
    parts.browserWindow = [&browser] { return &browser; };
    std::unique_ptr<EditSubscriptionController> editor(MakeEngineSubscriptionEditor(defaults, set, -1, -1, parts));
    editor->resize(480, 640);
    editor->show();
    EXPECT_EQ(EditorTableNames(*editor), (std::vector<std::string>{"alt.z", "alt.gone"}));
    const kit::RowModel& model = editor->newsgroupTable()->rowModel();
    EXPECT_EQ(model.data(model.index(1, NewsgroupTableView::kServerColumn), Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(editor->addRemoveControl()->isEnabledForSegment(1));

    // In a popover the sheet goes on the browser window; one at a time.
    editor->setInPanel(true);
    editor->addRemoveGroup(EditSubscriptionController::kAddSegmentTag);
    AddGroupWindowController* sheet = editor->addGroupsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &browser);
    EXPECT_TRUE(sheet->isVisible());
    editor->addRemoveGroup(EditSubscriptionController::kAddSegmentTag);
    EXPECT_EQ(editor->addGroupsSheet(), sheet);
    kit::IndexSet rows;
    rows.add(0);
    rows.add(2);
    sheet->groupView()->tableView()->selectRowIndexes(rows, false);
    sheet->groupView()->handleDoubleClick(2);
    EXPECT_EQ(editor->addGroupsSheet(), nullptr);
    EXPECT_EQ(EditorTableNames(*editor), (std::vector<std::string>{"alt.z", "alt.gone", "alt.a", "alt.c"}));
    EXPECT_EQ(editor->newsgroupTable()->selectedRowIndexes().count(), 0U);

    // Outside a popover the sheet goes on the editor's own window.
    editor->setInPanel(false);
    editor->addRemoveGroup(EditSubscriptionController::kAddSegmentTag);
    ASSERT_NE(editor->addGroupsSheet(), nullptr);
    EXPECT_EQ(editor->addGroupsSheet()->parentWidget(), editor->window());
    editor->addGroupsSheet()->cancelButton()->click();
    EXPECT_EQ(EditorTableNames(*editor).size(), 4U);
    test::saveSmokeScreenshot(editor.get(), "subscription-editor-newsgroups");

    // Remove: the selected rows go, the segment follows the selection.
    kit::IndexSet doomed;
    doomed.add(1);
    doomed.add(3);
    editor->newsgroupTable()->selectRowIndexes(doomed, false);
    EXPECT_TRUE(editor->addRemoveControl()->isEnabledForSegment(1));
    editor->addRemoveGroup(EditSubscriptionController::kRemoveSegmentTag);
    EXPECT_EQ(EditorTableNames(*editor), (std::vector<std::string>{"alt.z", "alt.a"}));
    EXPECT_FALSE(editor->addRemoveControl()->isEnabledForSegment(1));
    EngineSubscriptionNewsgroups stored(*set, nullptr);
    ASSERT_EQ(stored.count(), 2);
    EXPECT_EQ(stored.name(1), "alt.a");
}

}  // namespace
}  // namespace varn::ui::groups
