/*
 * Exercises the global set list, where members stand in one flat list, a parent ID puts a set
 * inside a folder and sort IDs give the wanted order. Each test calls Open before it uses
 * gMessageSets, adds members through the helpers, and compares sort IDs, pointers, values or
 * recorded calls. Changing a sort ID does not move a member in the list, so a test that needs the
 * new order sorts afterwards. Reopen loads the list again to show what was saved.
 */
#include "sets/CMessageSetList.h"

#include "headers/HeaderServices.h"
#include "platform/PropertyList.h"
#include "sets/SetListDoubles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varn;
using namespace varn::test;

namespace {

using SetListOperations = SetsTest;

// Archives with the sort IDs, in this list order.
void AddArchives(const std::vector<int>& sortIDs)
{
    // Names start at S0 again in every call, so two calls in one test add sets with equal names;
    // sort ID and position tell them apart.
    int n = 0;
    for (int sortID : sortIDs) {
        const std::string name = "S" + std::to_string(n++);
        AddArchiveAt(name.c_str(), std::int16_t(sortID));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Sort IDs

TEST_F(SetListOperations, TheLastSortIDFollowsTheLastMemberAndIsAtLeastTwenty)
{
    Open();
    // The value is one above the last member's sort ID, with a floor: a last member at 7 would
    // give 8, which is raised to 20, while one at 20 gives 21.
    EXPECT_EQ(gMessageSets->GetLastSortID(), 20);
    AddArchives({7});
    EXPECT_EQ(gMessageSets->GetLastSortID(), 20);
    AddArchives({20});
    EXPECT_EQ(gMessageSets->GetLastSortID(), 21);
}

TEST_F(SetListOperations, SortingBySortIDLeavesLaterSetsAppended)
{
    Open();
    AddArchives({30, 22, 25});
    gMessageSets->SortBy(0, 'shor', false);
    EXPECT_EQ(SortIDs(), (std::vector<int>{22, 25, 30}));
    // Sets added afterwards go to the end, whatever their sort ID; their
    // callers sort again once the IDs are settled.
    AddArchives({21});
    EXPECT_EQ(SortIDs(), (std::vector<int>{22, 25, 30, 21}));
}

TEST_F(SetListOperations, ClearingASortIDPushesUpOnlyTheRunThatStartsThere)
{
    struct Case {
        int sortID;
        std::vector<int> before;
        std::vector<int> after;
    };
    // The run starts at the cleared ID and ends at the first gap. Clearing 25 in 24, 25, 26, 30
    // turns 25 into 26 and 26 into 27; 27 was free, so 30 stays. Clearing 22 when no set has it
    // changes nothing.
    const Case cases[] = {
        {25, {24, 25, 26, 30}, {24, 26, 27, 30}},
        {22, {20, 21, 23}, {20, 21, 23}},
        {20, {20, 21, 22}, {21, 22, 23}},
        {21, {20, 21, 23, 24}, {20, 22, 23, 24}},
    };
    Open();
    for (const Case& c : cases) {
        gMessageSets->RemoveAll();
        AddArchives(c.before);
        gMessageSets->ClearSortIDAsNeeded(std::int16_t(c.sortID));
        EXPECT_EQ(SortIDs(), c.after) << "clearing " << c.sortID;
    }
}

TEST_F(SetListOperations, FixingSortIDsMakesThemStrictlyIncreasingInListOrder)
{
    struct Case {
        std::vector<int> before;
        std::vector<int> after;
    };
    // In 20, 22, 22, 21 the second 22 has to exceed the first and becomes 23, then 21 has to
    // exceed that and becomes 24. In 25, 21, 30 the 21 becomes 26, and 30 is pushed to 31 although
    // it was already in order.
    const Case cases[] = {
        {{20, 22, 22, 21}, {20, 22, 23, 24}},
        {{20, 20, 20}, {20, 21, 22}},
        // Each fix first pushes up every other set at or above its new value.
        {{25, 21, 30}, {25, 26, 31}},
        {{20, 21, 22}, {20, 21, 22}},
    };
    Open();
    for (const Case& c : cases) {
        gMessageSets->RemoveAll();
        AddArchives(c.before);
        gMessageSets->FixSortIDs();
        EXPECT_EQ(SortIDs(), c.after);
    }
    gMessageSets->ResetSortIDs();
    EXPECT_EQ(SortIDs(), (std::vector<int>{20, 21, 22}));
}

TEST_F(SetListOperations, MovingAFolderTakesItsContentsAndMakesRoomForThem)
{
    Open();
    AddArchives({20, 22, 25});
    CGroupSet* folder = AddFolderAt("Folder", 30);
    for (int i = 1; i <= 3; ++i)
        AddArchiveAt(("In" + std::to_string(i)).c_str(), std::int16_t(30 + i), folder->GetID());
    AddArchives({40});

    EXPECT_EQ(gMessageSets->GetLastChild(folder)->GetSortID(), 33);
    // The folder and its three sets hold 30 to 33, a block of four, so IDs from 22 up make room by
    // four: 22 becomes 26, 25 becomes 29 and 40 becomes 44. The block takes 22 to 25, and the call
    // returns the last ID it used.
    EXPECT_EQ(gMessageSets->MoveSet(folder, 22), 25);
    EXPECT_EQ(SortIDs(), (std::vector<int>{20, 26, 29, 22, 23, 24, 25, 44}));

    // A plain set takes the new sort ID and the sets from there move up one.
    CMessageSetBase* last = gMessageSets->GetSet(gMessageSets->GetCount());
    // This set leaves 44 for 21. The folder and its contents are pushed from 22 to 25 up to 23 to
    // 26, while the set at 20 lies below and stays.
    EXPECT_EQ(gMessageSets->MoveSet(last, 21), 21);
    EXPECT_EQ(SortIDs(), (std::vector<int>{20, 27, 30, 23, 24, 25, 26, 21}));
    // Without a set nothing moves and the requested ID comes back.
    EXPECT_EQ(gMessageSets->MoveSet(nullptr, 50), 50);
}

TEST_F(SetListOperations, RepairingTheHierarchyPutsAFoldersContentsBackAfterIt)
{
    Open();
    CGroupSet* folder = AddFolderAt("Folder", 20);
    // Its 21 lies between the folder at 20 and the folder's content at 30, so the block is broken
    // although the parent IDs are right.
    CMessageSet* outside = AddArchiveAt("Outside", 21);
    CMessageSet* inside = AddArchiveAt("Inside", 30, folder->GetID());
    EXPECT_EQ(gMessageSets->VerifyChildrenSortIDs(folder, false), -1);
    EXPECT_FALSE(gMessageSets->VerifyHierarchy(false));
    EXPECT_EQ(SortIDs(), (std::vector<int>{20, 21, 30}));

    // The answer tells what was found, so a pass that repairs still returns false and a second
    // pass has to confirm it. The sort then brings the list into the order of the repaired IDs.
    EXPECT_FALSE(gMessageSets->VerifyHierarchy(true));
    gMessageSets->SortBy(kPropSortID, 'shor', false);
    EXPECT_EQ(gMessageSets->GetSet(2), inside);
    EXPECT_EQ(gMessageSets->GetSet(3), outside);
    EXPECT_TRUE(gMessageSets->VerifyHierarchy(false));
    EXPECT_EQ(gMessageSets->VerifyChildrenSortIDs(outside, true), 0);
}

// ---------------------------------------------------------------------------
// Tree queries

TEST_F(SetListOperations, ChildrenRootsAndPositionsFollowTheLayout)
{
    Open();
    // Outer holds A and Inner, Inner holds B, and Top stands beside Outer. Outer therefore has two
    // direct children, and three with the nested one.
    CGroupSet* outer = AddFolderAt("Outer", 20);
    CMessageSet* a = AddArchiveAt("A", 21, outer->GetID());
    CGroupSet* inner = AddFolderAt("Inner", 22, outer->GetID());
    DownloadingSet* b = AddDownloadingSet(kSetTypeNZB, "B", 0, 0, 23, inner->GetID());
    CMessageSet* top = AddArchiveAt("Top", 24);

    EXPECT_EQ(gMessageSets->NumChildren(outer->GetID(), false, 0), 2);
    EXPECT_EQ(gMessageSets->NumChildren(outer->GetID(), true, 0), 3);
    EXPECT_EQ(gMessageSets->NumChildrenOfType(outer->GetID(), kSetTypeNZB, true, 0), 1);
    EXPECT_EQ(gMessageSets->NumChildrenOfType(outer->GetID(), kSetTypeFolder, true, 0), 1);
    EXPECT_EQ(gMessageSets->NumChildrenOfType(outer->GetID(), kSetTypeNZB, false, 0), 0);
    EXPECT_EQ(gMessageSets->LastChildSortID(outer->GetID()), 23);
    // The last child is looked for at any depth: B with 23, inside Inner, and not Inner itself
    // with 22.
    EXPECT_EQ(gMessageSets->GetLastChild(outer), b);
    EXPECT_EQ(gMessageSets->GetLastChild(top), nullptr);
    EXPECT_TRUE(gMessageSets->IsChild(outer->GetID(), b));
    EXPECT_FALSE(gMessageSets->IsChild(inner->GetID(), a));
    // 0 marks top level as a parent ID; it is not a folder that contains everything.
    EXPECT_FALSE(gMessageSets->IsChild(0, a));

    EXPECT_EQ(gMessageSets->RootCount(), 2);
    // GetRoot and GetChild count from 0, while GetRootIndex and GetChildIndex count from 1 and use
    // 0 for a set that is not at that level. Top is therefore root 1 here and has root index 2.
    EXPECT_EQ(gMessageSets->GetRoot(1), top);
    EXPECT_EQ(gMessageSets->GetRootIndex(top), 2);
    EXPECT_EQ(gMessageSets->GetRootIndex(a), 0);
    EXPECT_EQ(gMessageSets->GetChild(outer, 1), inner);
    EXPECT_EQ(gMessageSets->GetChild(outer, 2), nullptr);
    EXPECT_EQ(gMessageSets->GetChildIndex(inner), 2);
    EXPECT_EQ(gMessageSets->GetChildIndex(top), 0);

    // A child placed before its folder is found over the whole list.
    CGroupSet* late = AddFolderAt("Late", 25);
    const std::int32_t lateID = late->GetID();
    top->setValue(kPropParentID, 'long', &lateID);
    EXPECT_EQ(gMessageSets->GetChild(late, 0), top);
}

TEST_F(SetListOperations, AFolderInsideItsOwnChildGoesToTopLevelAndNoWalkLoops)
{
    Open();
    CGroupSet* a = AddFolderAt("A", 20);
    CGroupSet* b = AddFolderAt("B", 21, a->GetID());
    const std::int32_t bID = b->GetID();
    // Closes a cycle of two: A now names B as its parent while B still names A. It has to be
    // broken at A, which goes to parent 0, so that B stays inside A.
    a->setValue(kPropParentID, 'long', &bID);
    EXPECT_EQ(gMessageSets->NumChildren(a->GetID(), true, 0), 1);
    EXPECT_EQ(a->GetParentID(), 0);
    EXPECT_EQ(b->GetParentID(), a->GetID());

    // A longer cycle is not caught by the guard, but every walk ends.
    CGroupSet* c = AddFolderAt("C", 22, b->GetID());
    const std::int32_t cID = c->GetID();
    // A now lies in C, C in B and B in A, so following the parents never reaches 0.
    a->setValue(kPropParentID, 'long', &cID);
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    gMessageSets->GetStatusOfChildren(a->GetID(), 0, count, bytes, false);
    EXPECT_GE(gMessageSets->NumChildren(a->GetID(), true, 0), 2);
    EXPECT_FALSE(gMessageSets->IsChild(999, c));
    // Three members allow a depth of 4 at most; a climb without a bound would not return.
    EXPECT_LE(c->GetDepth(), gMessageSets->GetCount() + 1);
    CString path;
    c->GetFullPathName(path);
    EXPECT_FALSE(path.IsEmpty());
    gMessageSets->GetDotIndexFromChildren(a->GetID());
    gMessageSets->GetSetMenu(false, false);
    PaneRecorder pane;
    gMessageSets->SetSetPane(&pane);
    gMessageSets->RefreshObject(c);
    // A refresh also covers the folders above the set, so the climb has to end after as many calls
    // as the list has members.
    EXPECT_EQ(pane.calls.size(), 3u);
    gMessageSets->SetSetPane(nullptr);
}

TEST_F(SetListOperations, StatusOfAFoldersContentsByCountDisplayType)
{
    Open();
    CGroupSet* folder = AddFolderAt("Folder", 20);
    CMessageSet* archive = AddArchiveAt("Archive", 21, folder->GetID());
    DownloadingSet* newOnly = AddDownloadingSet(kSetTypeSubscription, "New", 0, 0, 22, folder->GetID());
    DownloadingSet* none = AddDownloadingSet(kSetTypeSubscription, "None", 0, 0, 23, folder->GetID());
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "NZB", 0, 2, 24, folder->GetID());
    const std::int32_t three = 3;
    // Four counts of 3 are set below, 12 together. The expected 6 takes in just two of them, and
    // the two marked files of the NZB set are not part of it.
    archive->setValue(kPropThirdCount, 'long', &three);
    newOnly->displayType = 3;
    newOnly->setValue(kPropSecondCount, 'long', &three);
    newOnly->setValue(kPropThirdCount, 'long', &three);
    none->displayType = 2;
    none->setValue(kPropSecondCount, 'long', &three);

    std::int32_t count = 0;
    std::int64_t bytes = 0;
    gMessageSets->GetStatusOfChildren(folder->GetID(), 0, count, bytes, false);
    EXPECT_EQ(count, 6);
    // Marked files without a known size count as 1 KB.
    EXPECT_EQ(bytes, 1024);
    // Once a queued size is known it replaces the 1 KB, so the total is 5000 and not 6024. That 1
    // KB stood for both marked files together.
    nzb->SetQueued(5000);
    count = 0;
    bytes = 0;
    gMessageSets->GetStatusOfChildren(folder->GetID(), 0, count, bytes, false);
    EXPECT_EQ(bytes, 5000);
    count = 0;
    bytes = 0;
    // The last argument narrows the answer: the count drops from 6 to 3 and the queued bytes are
    // left out.
    gMessageSets->GetStatusOfChildren(folder->GetID(), 0, count, bytes, true);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes, 0);
}

// ---------------------------------------------------------------------------
// Removing and look-ups

TEST_F(SetListOperations, LookUpsFindMembersAndStandardBoxes)
{
    Open();
    CMessageSet* archive = AddArchiveAt("Archive", 20);
    CGroupSet* folder = AddFolderAt("Folder", 21);
    AddArchiveAt("Second", 22);
    EXPECT_EQ(gMessageSets->GetSetByID(archive->GetID()), archive);
    // The standard boxes answer to the fixed IDs 2 and 5 without being counted as members: the
    // list still has three further down.
    EXPECT_EQ(gMessageSets->GetSetByID(2), COutgoingSet::sOutbox);
    EXPECT_EQ(gMessageSets->GetSetByID(5), CErrorSet::sErrorSet.load());
    EXPECT_EQ(gMessageSets->GetSetByID(0), nullptr);
    EXPECT_EQ(gMessageSets->GetSetByID(4242), nullptr);
    EXPECT_EQ(gMessageSets->GetTypeCount(kSetTypeArchive), 2);

    auto archives = gMessageSets->GetListByType(kSetTypeArchive);
    ASSERT_EQ(archives->GetCount(), 2);
    EXPECT_EQ(archives->GetObject(1), archive);
    // Destroying the list of archives leaves the sets in the main list, whose count stays at
    // three.
    archives.reset();
    EXPECT_EQ(gMessageSets->GetCount(), 3);

    const std::int32_t highest = folder->GetID() + 40;
    folder->SetID(highest);
    // Handing out an ID moves the last ID along, so the order of these two checks matters:
    // GetLastID reports the ID that GetNewID has just given.
    EXPECT_EQ(gMessageSets->GetNewID(), highest + 1);
    EXPECT_EQ(gMessageSets->GetLastID(), highest + 1);
}

TEST_F(SetListOperations, DiscardingAFolderDiscardsEverythingInsideIt)
{
    Open();
    CGroupSet* outer = AddFolderAt("Outer", 20);
    CGroupSet* inner = AddFolderAt("Inner", 21, outer->GetID());
    AddArchiveAt("Deep", 22, inner->GetID());
    AddArchiveAt("Shallow", 23, outer->GetID());
    CMessageSet* kept = AddArchiveAt("Kept", 24);
    auto* unwritten = new (gMessageSets) CGroupSet(gMessageSets);
    gMessageSets->AddObjectNoWrite(unwritten);
    const std::int64_t deletedBefore = gMessageSets->GetDeletedCount();

    gMessageSets->DiscardSetAndChildren(outer);
    ASSERT_EQ(gMessageSets->GetCount(), 2);
    EXPECT_EQ(gMessageSets->GetSet(1), kept);
    // Outer, Inner, Deep and Shallow make four; Deep goes although it is only a child of a child.
    EXPECT_EQ(gMessageSets->GetDeletedCount(), deletedBefore + 4);
    gMessageSets->DiscardSet(unwritten);
    EXPECT_EQ(gMessageSets->GetCount(), 1);
    EXPECT_EQ(gMessageSets->GetDeletedCount(), deletedBefore + 4);

    Reopen();
    ASSERT_EQ(gMessageSets->GetCount(), 1);
    EXPECT_STREQ(gMessageSets->GetSet(1)->GetSetName().c_str(), "Kept");
}

TEST_F(SetListOperations, StoppingAFoldersConnectionsStopsOnlyBusySetsInsideIt)
{
    Open();
    FakeNetwork network;
    CGroupSet* folder = AddFolderAt("Folder", 20);
    CGroupSet* inner = AddFolderAt("Inner", 21, folder->GetID());
    DownloadingSet* busy = AddDownloadingSet(kSetTypeNZB, "Busy", 0, 0, 22, inner->GetID());
    AddDownloadingSet(kSetTypeNZB, "Idle", 0, 0, 23, folder->GetID());
    DownloadingSet* outside = AddDownloadingSet(kSetTypeNZB, "Outside", 0, 0, 24);
    // Busy lies two folders down and Outside at top level, both with a connection, while Idle has
    // none. Only Busy is both inside the folder and active.
    network.activeSets = {busy, outside};

    gMessageSets->QuitChildConnections(folder->GetID(), 0);
    EXPECT_TRUE(network.calls.empty());
    network.running = true;
    gMessageSets->QuitChildConnections(folder->GetID(), 0);
    const std::string id = std::to_string(busy->GetID());
    // The order matters: the connections are told to stop, then waited for, and only then does the
    // engine hear that the set is going.
    EXPECT_EQ(network.calls, (std::vector<std::string>{"stop " + id, "wait " + id, "gone " + id}));
}

// ---------------------------------------------------------------------------
// Browser state

TEST_F(SetListOperations, AMissingBrowserStateIsWrittenWithItsDefaults)
{
    Open();
    const std::filesystem::path url = gMessageSets->BrowserStateURL();
    ASSERT_TRUE(std::filesystem::exists(url));
    auto read = platform::ParsePropertyList(ReadText(url));
    ASSERT_TRUE(read && read->Is(platform::PropertyValue::Kind::kDictionary));
    const auto& dict = read->DictionaryValue();
    EXPECT_EQ(dict.at("DownloadsDisplayed").IntegerValue(), 1);
    EXPECT_EQ(dict.at("SetDisplayed").IntegerValue(), 1);
    EXPECT_EQ(dict.at("SetID").IntegerValue(), 0);
    EXPECT_EQ(dict.at("SetWidth").IntegerValue(), 164);
    EXPECT_EQ(dict.at("ListHeight").IntegerValue(), 337);

    // The list height: 0 and below leave the file alone.
    const std::string before = ReadText(url);
    gMessageSets->SaveBrowserListHeightState(0);
    gMessageSets->SaveBrowserListHeightState(-5);
    EXPECT_EQ(ReadText(url), before);
    gMessageSets->SaveBrowserListHeightState(412);
    EXPECT_EQ(gMessageSets->GetBrowserListHeightState(), 412);
    Reopen();
    EXPECT_EQ(gMessageSets->GetBrowserListHeightState(), 412);
}

TEST_F(SetListOperations, AnEmptyBrowserStateReadsAsTheTableDefaults)
{
    // Written before Open, so the list finds an existing file without keys and not a missing one,
    // which it would fill with defaults.
    WriteText(UserDataFileURL("Browser.plist"), platform::FormatPropertyList(
                                                    platform::PropertyValue(platform::PropertyValue::Dictionary{})));
    Open();
    ASSERT_EQ(gMessageSets->BrowserStateURL(), UserDataFileURL("Browser.plist"));
    BrowserPersistentState state;
    // These two fields start with values other than the expected ones, so the read has to
    // overwrite them.
    state.downloadsDisplayed = true;
    state.setWidth = 1;
    gMessageSets->GetBrowserState(state);
    EXPECT_TRUE(state.setDisplayed);
    EXPECT_EQ(state.setID, 0);
    // This differs from a missing file: there the defaults written at opening hold 1 for this key,
    // while a key absent from an existing file reads as false.
    EXPECT_FALSE(state.downloadsDisplayed);
    EXPECT_EQ(state.setWidth, 164);
    EXPECT_EQ(state.listHeight, 337);
}

TEST_F(SetListOperations, TheSavedSetIsTheOneShownAtStartUp)
{
    Open();
    EXPECT_EQ(gMessageSets->GetDefaultSetToDisplay(), nullptr);
    CMessageSet* first = AddArchiveAt("First", 20);
    CMessageSet* second = AddArchiveAt("Second", 21);
    EXPECT_EQ(gMessageSets->GetDefaultSetToDisplay(), first);
    BrowserPersistentState state;
    state.setID = second->GetID();
    state.downloadsDisplayed = false;
    state.setWidth = 200;
    gMessageSets->SaveBrowserState(state);
    // Read before Reopen, so the check after it compares IDs and does not use the old pointer.
    const std::int32_t secondID = second->GetID();
    Reopen();
    ASSERT_NE(gMessageSets->GetDefaultSetToDisplay(), nullptr);
    EXPECT_EQ(gMessageSets->GetDefaultSetToDisplay()->GetID(), secondID);
    BrowserPersistentState read;
    gMessageSets->GetBrowserState(read);
    EXPECT_EQ(read.setWidth, 200);
    EXPECT_FALSE(read.downloadsDisplayed);
}

// ---------------------------------------------------------------------------
// Menus and view hooks

TEST_F(SetListOperations, TheSetMenuListsTopLevelSetsWithFoldersAsSubmenus)
{
    Open();
    // The first argument wraps the sets in one Go to item, the second keeps only those with a
    // badge. With nothing to list, a single disabled item says so.
    std::optional<SetMenu> empty = gMessageSets->GetSetMenu(false, false);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->items.size(), 1u);
    EXPECT_EQ(empty->items[0].title, "No Subscriptions");
    EXPECT_FALSE(empty->items[0].enabled);
    EXPECT_EQ(empty->items[0].tag, 0);

    AddArchiveAt("Archive", 20);
    CGroupSet* folder = AddFolderAt("Folder", 21);
    DownloadingSet* sub = AddDownloadingSet(kSetTypeSubscription, "Sub", 0, 0, 22, folder->GetID());
    DownloadingSet* nzb = AddDownloadingSet(kSetTypeNZB, "NZB", 0, 0, 23);

    std::optional<SetMenu> badged = gMessageSets->GetSetMenu(false, true);
    ASSERT_TRUE(badged);
    ASSERT_EQ(badged->items.size(), 1u);
    EXPECT_EQ(badged->items[0].title, "No subscriptions with unread messages");
    EXPECT_FALSE(badged->items[0].enabled);

    std::optional<SetMenu> menu = gMessageSets->GetSetMenu(true, false);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].title, "Go to");
    const std::vector<SetMenuItem>& items = menu->items[0].submenu;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].imageName, "ArchiveSetTemplate");
    EXPECT_EQ(items[1].imageName, "GroupSet");
    ASSERT_EQ(items[1].submenu.size(), 1u);
    EXPECT_EQ(items[1].submenu[0].imageName, "SubSetTemplate");
    EXPECT_EQ(items[1].submenu[0].tag, sub->GetID());
    EXPECT_EQ(items[2].imageName, "NZBSetAltTemplate");
    EXPECT_EQ(items[2].action, "menuItemClick:");
    EXPECT_TRUE(items[2].enabled);

    // The next menu picks up the new badges. The folder appears because of its content and shows 2
    // from Sub, while the archive without a badge is left out.
    nzb->badgedNumber = 3;
    sub->badgedNumber = 2;
    std::optional<SetMenu> onlyBadged = gMessageSets->GetSetMenu(false, true);
    ASSERT_TRUE(onlyBadged);
    ASSERT_EQ(onlyBadged->items.size(), 2u);
    EXPECT_EQ(onlyBadged->items[0].title, "Folder (2)");
    ASSERT_EQ(onlyBadged->items[0].submenu.size(), 1u);
    EXPECT_EQ(onlyBadged->items[0].submenu[0].title, "Sub (2)");
    EXPECT_EQ(onlyBadged->items[1].title, "NZB (3)");
}

TEST_F(SetListOperations, ViewHooksReachTheSetPane)
{
    Open();
    CGroupSet* outer = AddFolderAt("Outer", 20);
    CGroupSet* inner = AddFolderAt("Inner", 21, outer->GetID());
    CMessageSet* set = AddArchiveAt("Set", 22, inner->GetID());
    gMessageSets->RefreshObject(set);   // no pane yet: nothing
    PaneRecorder pane;
    BadgeRecorder application;
    gMessageSets->SetSetPane(&pane);
    gMessageSets->SetApplication(&application);
    EXPECT_EQ(gMessageSets->GetViewController(), &pane);

    // Recorded from the outermost folder down to the set, whereas the column refresh after it
    // reaches the set alone.
    gMessageSets->RefreshObject(set);
    gMessageSets->RefreshObjectColumn(set, 3);
    gMessageSets->SelectObject(set, true);
    gMessageSets->SelectObject(inner);
    gMessageSets->ExposeObject(outer);
    gMessageSets->RevealSet(set, true);
    gMessageSets->MakeBrowserVisible();
    EXPECT_EQ(pane.calls,
              (std::vector<std::string>{"refresh Outer", "refresh Inner", "refresh Set", "column3 Set", "select Set",
                                        "selectionDidChange", "select Inner", "expose Outer", "expose Set",
                                        "select Set", "edit"}));
    EXPECT_EQ(application.calls, (std::vector<std::string>{"loadBrowser"}));
    // The pane and the application are locals of this test, so the list must let go of them before
    // they are destroyed.
    gMessageSets->SetSetPane(nullptr);
    gMessageSets->SetApplication(nullptr);
}

TEST_F(SetListOperations, HeadersFindTheStandardBoxesByID)
{
    Open();
    CMessageSet* archive = AddArchiveAt("Archive", 20);
    // The cast lets both sides compare as header message sets. The box is found by its ID although
    // the test never added it, and an ID that no set has gives null.
    EXPECT_EQ(GetHeaderSettings().FindMessageSet(2), static_cast<HeaderMessageSet*>(COutgoingSet::sOutbox));
    EXPECT_EQ(GetHeaderSettings().FindMessageSet(archive->GetID()), static_cast<HeaderMessageSet*>(archive));
    EXPECT_EQ(GetHeaderSettings().FindMessageSet(777), nullptr);
}
