// The subscription editor over a recorded subscription: how each stored
// value shows and is saved, the count display's remembered kind, when the
// update schedule restarts, Save's one check, the remembered height, new
// subscriptions that are saved or dropped, and its popover.
#include "ui/groups/EditSubscriptionController.h"
#include "ui/groups/SubscriptionFields.h"
#include "ui/kit/Popover.h"
#include "ui/support/UiTestEnvironment.h"

#include "foundation/VarnTypes.h"
#include "ui/groups/GroupsTestSupport.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace varn::ui::groups {
namespace {

using testing::FakeSubscription;
using testing::MemoryDefaults;
using testing::SubscriptionLog;

// Loads a fake subscription into the editor, sets controls through the editor's accessors as a
// user would, calls doSave or cancel, then compares the fake's values and its call log with what
// is expected. The fixture gives the subscription away to the editor and hands back a raw pointer,
// which is how a test sees what a save wrote. The log is shared, so it can be read after the
// subscription is gone. The popover and sheet tests, and the one that cancels, build the editor by
// hand instead, because there its end is part of what is checked.
struct SubscriptionEditorWorld {
    SubscriptionEditorWorld() : log(std::make_shared<SubscriptionLog>()), editor(defaults) {}
    // Runs prepare before the editor receives the subscription, so whatever it sets is what the
    // controls are filled from. The returned pointer does not own anything and is good only while
    // the editor keeps the subscription.
    FakeSubscription* load(const std::function<void(FakeSubscription&)>& prepare = {})
    {
        auto set = std::make_unique<FakeSubscription>(log);
        if (prepare)
            prepare(*set);
        // Taken before the move, because set is null afterwards.
        FakeSubscription* raw = set.get();
        editor.setSubscription(std::move(set));
        return raw;
    }
    // Must stay declared above the editor, which is constructed from it: members are built in
    // declaration order and destroyed in reverse, whatever the initializer list says.
    MemoryDefaults defaults;
    std::shared_ptr<SubscriptionLog> log;
    EditSubscriptionController editor;
};

// Each case gets its stored values, has its controls checked, makes one change, saves and compares
// a single key. A case without a change shows what a plain save does to the value that was loaded.
TEST(SubscriptionEditor, StoredValuesShowInTheirControlsAndSaveBack)
{
    using Editor = EditSubscriptionController;
    struct Case {
        const char* what;
        // Set on top of what FakeSubscription starts with; keys not listed here keep their
        // starting value.
        std::map<std::uint32_t, std::int32_t> stored;
        std::function<void(Editor&)> shown;   // checks the controls
        std::function<void(Editor&)> change;  // the user's change
        std::uint32_t key;
        std::int32_t saved;
    };
    // The case that uses this has kEvery stored as 1 already, so the setting stays on and the save
    // writes the interval the popup shows, 10, in place of the stored 15.
    const auto every = [](Editor& e) { e.getLatestEveryButton()->setChecked(true); };
    // The popups save a mapped value, not their index. Interval item 0 is 5 minutes, item 1 is 10
    // and item 6 is 1440. Cache item 0 saves 1 and item 1 saves 2, while 0 means the box is off.
    // For the count display, row 0 uses the popup, whose items 0, 1 and 2 save 3, 0 and 4; rows 1
    // and 2 save 1 and 2 themselves.
    const std::vector<Case> cases = {
        {"an interval the popup lacks shows 10 minutes and saves 10",
         {{key::kInterval, 15}, {key::kEvery, 1}},
         [](Editor& e) { EXPECT_EQ(e.getLatestIntervalPopup()->currentIndex(), 1); },
         every, key::kInterval, 10},
        {"an interval index outside 0 to 6 leaves the value",
         {{key::kInterval, 15}, {key::kEvery, 1}}, nullptr,
         [](Editor& e) { e.getLatestIntervalPopup()->setCurrentIndex(-1); }, key::kInterval, 15},
        {"the interval is not written while every is off",
         {{key::kInterval, 15}, {key::kEvery, 0}},
         [](Editor& e) { EXPECT_FALSE(e.getLatestIntervalPopup()->isEnabled()); },
         [](Editor& e) { e.getLatestIntervalPopup()->setCurrentIndex(6); }, key::kInterval, 15},
        {"a day interval saves 1440",
         {{key::kInterval, 5}, {key::kEvery, 1}},
         [](Editor& e) { EXPECT_EQ(e.getLatestIntervalPopup()->currentIndex(), 0); },
         [](Editor& e) { e.getLatestIntervalPopup()->setCurrentIndex(6); }, key::kInterval, 1440},
        {"purge off shows 7 days with the box off",
         {{key::kPurge, -1}},
         [](Editor& e) {
             // A stored -1 means no purging. The field still offers 7, but with the box off that 7
             // is not written, so the save at the end keeps -1.
             EXPECT_FALSE(e.purgeButton()->isChecked());
             EXPECT_EQ(e.olderThanField()->text(), "7");
             EXPECT_FALSE(e.olderThanField()->isEnabled());
         },
         nullptr, key::kPurge, -1},
        {"a purge of 0 days saves 7",
         {{key::kPurge, -1}}, nullptr,
         [](Editor& e) {
             // The box has to be on for the days to be saved; with it off, the case above shows
             // that -1 stays. The 0 is then out of range and becomes the default 7, not a purge of
             // everything.
             e.purgeButton()->setChecked(true);
             e.olderThanField()->setText("0");
         },
         key::kPurge, 7},
        {"a negative purge saves 7", {{key::kPurge, 30}},
         [](Editor& e) { EXPECT_EQ(e.olderThanField()->text(), "30"); },
         [](Editor& e) { e.olderThanField()->setText("-4"); }, key::kPurge, 7},
        {"a purge above 32,767 days saves 32,767", {{key::kPurge, 30}}, nullptr,
         [](Editor& e) { e.olderThanField()->setText("100000"); }, key::kPurge, 32767},
        {"no retrieve limit shows 10000", {{key::kRetrieve, -1}},
         [](Editor& e) { EXPECT_EQ(e.retrieveField()->text(), "10000"); }, nullptr, key::kRetrieve, 10000},
        {"a retrieve count of 0 saves 10000", {{key::kRetrieve, 500}}, nullptr,
         [](Editor& e) { e.retrieveField()->setText("0"); }, key::kRetrieve, 10000},
        {"a negative retrieve count saves 10000", {{key::kRetrieve, 500}}, nullptr,
         [](Editor& e) { e.retrieveField()->setText("-20"); }, key::kRetrieve, 10000},
        {"a retrieve count that is no number saves 10000", {{key::kRetrieve, 500}}, nullptr,
         [](Editor& e) { e.retrieveField()->setText("many"); }, key::kRetrieve, 10000},
        {"a retrieve count above 2^31 - 1 saves the largest", {{key::kRetrieve, 500}}, nullptr,
         [](Editor& e) { e.retrieveField()->setText("9999999999"); }, key::kRetrieve, 2147483647},
        {"cache box off saves 0", {{key::kCacheMode, 2}},
         [](Editor& e) {
             // A stored 2 is shown in two controls, the box for on and item 1 for the policy.
             // Switching the box off wins over the popup, so 0 is saved although item 1 was
             // chosen.
             EXPECT_TRUE(e.cacheButton()->isChecked());
             EXPECT_EQ(e.cachePolicyPopup()->currentIndex(), 1);
         },
         [](Editor& e) { e.cacheButton()->setChecked(false); }, key::kCacheMode, 0},
        {"cache popup index 1 saves 2", {{key::kCacheMode, 0}},
         [](Editor& e) { EXPECT_FALSE(e.cachePolicyPopup()->isEnabled()); },
         [](Editor& e) {
             // The stored 0 leaves the popup disabled, so the box goes on first, as a user would
             // have to do it. Item 1 then saves 1 + 1 = 2.
             e.cacheButton()->setChecked(true);
             e.cachePolicyPopup()->setCurrentIndex(1);
         },
         key::kCacheMode, 2},
        {"cache popup without an item saves 2", {{key::kCacheMode, 1}}, nullptr,
         [](Editor& e) { e.cachePolicyPopup()->setCurrentIndex(-1); }, key::kCacheMode, 2},
        {"cache popup index 0 saves 1", {{key::kCacheMode, 2}}, nullptr,
         [](Editor& e) { e.cachePolicyPopup()->setCurrentIndex(0); }, key::kCacheMode, 1},
        {"a count display of 7 shows the unread count and saves 0", {{key::kCountDisplay, 7}},
         [](Editor& e) {
             // 7 is not one of the kinds 0 to 4, so it falls back to the unread count: row 0 with
             // popup item 1. Saving without a change therefore replaces the 7 with 0.
             EXPECT_EQ(e.displayStatusMatrix()->checkedId(), 0);
             EXPECT_EQ(e.messageCountTypePopup()->currentIndex(), 1);
         },
         nullptr, key::kCountDisplay, 0},
        {"the new count shows as item 0 and saves 3", {{key::kCountDisplay, 3}},
         [](Editor& e) { EXPECT_EQ(e.messageCountTypePopup()->currentIndex(), 0); }, nullptr, key::kCountDisplay, 3},
        {"the total count saves 4", {{key::kCountDisplay, 0}}, nullptr,
         [](Editor& e) { e.messageCountTypePopup()->setCurrentIndex(2); }, key::kCountDisplay, 4},
        {"the queued size is row 1", {{key::kCountDisplay, 1}},
         [](Editor& e) { EXPECT_EQ(e.displayStatusMatrix()->checkedId(), 1); }, nullptr, key::kCountDisplay, 1},
        {"nothing is row 2", {{key::kCountDisplay, 0}}, nullptr,
         [](Editor& e) { e.displayStatusMatrix()->button(2)->setChecked(true); }, key::kCountDisplay, 2},
        {"the override box saves 1", {{key::kOverride, 0}}, nullptr,
         [](Editor& e) { e.overrideButton()->setChecked(true); }, key::kOverride, 1},
    };
    // A new world for each case keeps one case's values and edits out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubscriptionEditorWorld world;
        FakeSubscription* set = world.load([&](FakeSubscription& s) {
            for (const auto& [k, v] : c.stored)
                s.values[k] = v;
        });
        // An empty std::function throws when called, so cases that give nullptr for shown or
        // change are skipped here and below.
        if (c.shown)
            c.shown(world.editor);
        if (c.change)
            c.change(world.editor);
        world.editor.doSave();
        // The key is among the stored ones in each case, so this tells a value that was rewritten
        // from one that was left alone.
        EXPECT_EQ(set->values[c.key], c.saved);
    }
}

TEST(SubscriptionEditor, TheCountDisplayIsRememberedForBinaryOrTextSubscriptions)
{
    for (const bool binaries : {true, false}) {
        SubscriptionEditorWorld world;
        world.load([&](FakeSubscription& s) {
            // Both runs start with the same group, so the second one decides the kind: a single
            // binaries group in a mixed list is enough to count as binary.
            s.groups = {"alt.test", binaries ? "alt.binaries.test" : "comp.lang.c"};
            s.values[key::kCountDisplay] = 4;
        });
        // Nothing was changed in the editor; saving alone is enough to remember the stored 4.
        world.editor.doSave();
        const QString kept = binaries ? "BinarySetBadgeType" : "TextSetBadgeType";
        const QString other = binaries ? "TextSetBadgeType" : "BinarySetBadgeType";
        EXPECT_EQ(world.defaults.objectForKey(kept).toInt(), 4);
        // Checks for a missing entry rather than for 0, since 0 is itself a valid count display
        // (the unread count).
        EXPECT_FALSE(world.defaults.objectForKey(other).isValid());
    }
}

TEST(SubscriptionEditor, TheScheduleRestartsOnlyWhenItsSettingsChangeOrTheSubscriptionIsNew)
{
    struct Case {
        const char* what;
        bool stored;
        std::function<void(EditSubscriptionController&)> change;
        bool restarts;
    };
    // The stored subscription has every on and an interval of 10, which is popup item 1, so item 3
    // is a real change. Switching every off also counts as a schedule change, while a new
    // subscription restarts the schedule with no edit at all.
    const std::vector<Case> cases = {
        {"interval only", true, [](auto& e) { e.getLatestIntervalPopup()->setCurrentIndex(3); }, true},
        {"name only", true, [](auto& e) { e.descriptionField()->setText("Renamed"); }, false},
        {"nothing", true, nullptr, false},
        {"only while open", true, [](auto& e) { e.getLatestIfOpenButton()->setChecked(true); }, true},
        {"every switched off", true, [](auto& e) { e.getLatestEveryButton()->setChecked(false); }, true},
        {"a new subscription", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubscriptionEditorWorld world;
        world.load([&](FakeSubscription& s) {
            s.values[key::kEvery] = 1;
            s.values[key::kInterval] = 10;
            // False marks the subscription as new, the one case here that has no change but still
            // expects a restart.
            s.isStored = c.stored;
        });
        if (c.change)
            c.change(world.editor);
        world.editor.doSave();
        EXPECT_EQ(world.log->count("schedule 5"), c.restarts ? 1 : 0);
        // Only the rename may touch the files. The name is wrapped in std::string because
        // comparing two char pointers would compare addresses, not text.
        EXPECT_EQ(world.log->count("renameFiles"), std::string(c.what) == "name only" ? 1 : 0);
    }
}

TEST(SubscriptionEditor, OnlyAnEmptyNameDisablesSaveAndLongNamesAreCutAtACharacter)
{
    SubscriptionEditorWorld world;
    FakeSubscription* set = world.load();
    EXPECT_TRUE(world.editor.saveButton()->isEnabled());
    world.editor.descriptionField()->setText("");
    EXPECT_FALSE(world.editor.saveButton()->isEnabled());
    // Spaces count as a name: the check is for an empty field and does not trim.
    world.editor.descriptionField()->setText("   ");
    EXPECT_TRUE(world.editor.saveButton()->isEnabled());

    // 254 ASCII bytes and a two-byte character: the character would end
    // at byte 256, so it goes.
    world.editor.descriptionField()->setText(QString(254, 'n') + QString::fromUtf8("\xC3\xA9"));
    world.editor.doSave();
    // Cutting at 255 bytes without regard to characters would keep the 254 letters and the lone
    // first byte C3, which is not valid UTF-8.
    EXPECT_EQ(set->name(), std::string(254, 'n'));
}

TEST(SubscriptionEditor, ARememberedHeightAppliesOnlyWithinItsRange)
{
    // Both ends are included: 542 and 1000 are applied, 541 and 1001 are not. A remembered 0 falls
    // below the range and so gives no height either.
    const std::vector<std::pair<std::int16_t, std::optional<int>>> cases = {
        {0, std::nullopt}, {541, std::nullopt}, {542, 542}, {800, 800}, {1000, 1000}, {1001, std::nullopt}};
    for (const auto& [remembered, applied] : cases)
        EXPECT_EQ(EditSubscriptionController::heightToApply(remembered), applied) << remembered;
}

TEST(SubscriptionEditor, SavingWithoutASetListThrowsAndWritesNothing)
{
    SubscriptionEditorWorld world;
    FakeSubscription* set = world.load([](FakeSubscription& s) { s.inSetList = false; });
    // A copy, so that it can be compared with the values after the failed save. Two edits are
    // pending by then, one to a stored value and one to the name, so a save that wrote either
    // before its check would be noticed.
    const auto before = set->values;
    world.editor.retrieveField()->setText("77");
    world.editor.descriptionField()->setText("Other");
    // Written out by hand because the value of the thrown OSErr matters as well as its type.
    // ADD_FAILURE is reached only if doSave returns normally.
    try {
        world.editor.doSave();
        ADD_FAILURE() << "no error";
    } catch (const OSErr& error) {
        EXPECT_EQ(error, kNilPointerErr);
    }
    EXPECT_EQ(set->values, before);
    EXPECT_EQ(set->name(), "alt.test");
    // The log is empty too, so the refused save neither renamed files, restarted the schedule nor
    // committed.
    EXPECT_TRUE(world.log->calls.empty());
}

TEST(SubscriptionEditor, ANewSubscriptionIsFiledWhenSavedAndDroppedOtherwise)
{
    {
        SubscriptionEditorWorld world;
        world.load([](FakeSubscription& s) {
            s.isStored = false;
            // Differs from the proposed 20 on purpose, so that the test can tell the number asked
            // for from the one received.
            s.grantedSortID = 18;
        });
        world.editor.setProposedSortID(20);
        world.editor.setProposedParentID(5);
        world.editor.doSave();
        // Filing is asked for with the proposed sort ID and parent, 20 and 5. Afterwards the
        // editor's proposed sort ID is the granted 18, and a new subscription is filed in place of
        // a commit, not in addition to one.
        EXPECT_EQ(world.log->count("fileNew 20 5"), 1);
        EXPECT_EQ(world.editor.proposedSortID(), 18);
        EXPECT_EQ(world.log->count("commit"), 0);
    }
    // Lives outside the block so that it can be read once the editor and its subscription have
    // been destroyed.
    auto log = std::make_shared<SubscriptionLog>();
    {
        MemoryDefaults defaults;
        EditSubscriptionController editor(defaults);
        auto set = std::make_unique<FakeSubscription>(log);
        set->isStored = false;
        editor.setSubscription(std::move(set));
        editor.cancel();
    }
    // Cancelled: never filed, and gone with the editor.
    EXPECT_EQ(log->calls, std::vector<std::string>{"discard"});
}

TEST(SubscriptionEditor, TheIdentityPopupListsTheIdentitiesAndSavesTheChosenOne)
{
    SubscriptionEditorWorld world;
    FakeSubscription* set = world.load([](FakeSubscription& s) {
        s.identityItems = {{3, "Home"}, {7, "Work"}};
        // The popup picks its item by identity ID, so 7 selects "Work", the second item.
        s.values[key::kIdentity] = 7;
    });
    ASSERT_EQ(world.editor.aliasButton()->count(), 2);
    EXPECT_EQ(world.editor.aliasButton()->currentText(), "Work");
    // Changed through the raw pointer, which the popup does not notice by itself. The rebuild
    // below reads the list again, and is given the selected ID so that the choice can be carried
    // over.
    set->identityItems.push_back({9, "Club"});
    world.editor.aliasButton()->rebuild(world.editor.aliasButton()->selectedID());
    EXPECT_EQ(world.editor.aliasButton()->count(), 3);
    world.editor.aliasButton()->setCurrentIndex(0);
    world.editor.doSave();
    // Item 0 is "Home" with ID 3; the ID is saved, not the index.
    EXPECT_EQ(set->values[key::kIdentity], 3);
}

TEST(SubscriptionEditor, InAPopoverAnOutsidePressOrSaveEachEndItOnce)
{
    // Both ways of ending report the same code, 0, so the commit count is what tells a save from a
    // dismissal.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "outside press");
        QMainWindow window;
        window.resize(400, 300);
        window.setCentralWidget(new QLabel("set pane"));
        window.show();
        // The clicks below go to real widgets, so the window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        MemoryDefaults defaults;
        auto log = std::make_shared<SubscriptionLog>();
        auto* editor = new EditSubscriptionController(defaults);
        editor->setSubscription(std::make_unique<FakeSubscription>(log));
        std::vector<int> completions;
        // A QPointer turns null when its object is destroyed, which lets the test see that the
        // popover deleted itself.
        QPointer<kit::Popover> popover = showEditorPopover(
            editor, [&completions](int code) { completions.push_back(code); }, QRect(10, 10, 80, 18),
            window.centralWidget());
        ASSERT_TRUE(popover->isShown());
        EXPECT_TRUE(editor->inPanel());
        if (save)
            QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        else
            QTest::mousePress(window.centralWidget(), Qt::LeftButton);
        EXPECT_EQ(completions, std::vector<int>{0});
        EXPECT_EQ(log->count("commit"), save ? 1 : 0);
        // deleteLater only posts an event, and no event loop is running at this point, so the
        // deferred deletes are delivered by hand. The completions are compared again afterwards
        // because destroying the popover must not report a second end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popover.isNull());
        EXPECT_EQ(completions, std::vector<int>{0});
    }
}

TEST(SubscriptionEditor, AsASheetItIsFilledFromTheSubscription)
{
    QMainWindow window;
    window.resize(700, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MemoryDefaults defaults;
    auto log = std::make_shared<SubscriptionLog>();
    auto* editor = new EditSubscriptionController(defaults);
    // The lambda is called on the spot and its result moves straight into the editor. This test
    // needs no pointer to the subscription, because it looks only at the sheet and the log.
    editor->setSubscription([&] {
        auto set = std::make_unique<FakeSubscription>(log);
        set->fName = "alt.binaries.pictures.nature";
        set->groups = {"alt.binaries.pictures.nature"};
        set->identityItems = {{1, "Jo Example <jo@example.com>"}};
        set->values[key::kEvery] = 1;
        set->values[key::kInterval] = 60;
        set->values[key::kPurge] = 14;
        set->values[key::kCacheMode] = 1;
        set->values[key::kCountDisplay] = 1;
        // Lies within the 542 to 1000 that are applied, so the sheet opens at exactly this height,
        // even though the window is only 700 high.
        set->height = 800;
        return set;
    }());
    int ended = 0;
    QDialog* sheet = beginEditorSheet(editor, &window, [&ended] { ++ended; });
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->height(), 800);
    varn::test::saveSmokeScreenshot(sheet, "groups-editor-dialog");
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    // Lets work queued by the click run before the count is read, so that a second end arriving
    // late would show up as 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(log->count("commit"), 0);
}

}  // namespace
}  // namespace varn::ui::groups
