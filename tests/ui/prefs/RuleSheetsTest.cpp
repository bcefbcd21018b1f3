// The Rules pane and the download-location rules: the sheets' loading,
// enabling and saving, Cancel, reordering, removal and the criteria editor,
// over temporary "Rules", "Locations" and "Colors" files.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "store/CColorObject.h"
#include "store/RuleClock.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/FolderPrefsController.h"
#include "ui/prefs/LocationPrefsController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/RuleEditorRows.h"
#include "ui/prefs/RulePrefsController.h"
#include "ui/support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTest>

namespace varn::ui::prefs::prefstest {
namespace {

// Drives the rule and location panes and their sheets by selecting rows, setting controls,
// pressing buttons and sending keys, then checks both the widgets and the stored objects. The
// fixtures open the list files, fix the clock and script the answers to alerts and to the colour
// and folder choosers; an answer is queued before the call that asks for it. This type takes the
// place of the link to the set pane: it hands out lists that are empty unless filled, and notes
// which rules were to be applied.
class RecordingRuleWorld final : public RuleWorld {
public:
    std::vector<Item> archives() override { return archiveItems; }
    std::vector<Item> subscriptions() override { return subscriptionItems; }
    std::vector<Item> newsAccounts() override { return accountItems; }
    void applyRuleToSelections(std::int32_t rule) override { applied.push_back(rule); }
    void applyRulesToSelections() override { ++appliedAll; }
    std::vector<Item> archiveItems;
    std::vector<Item> subscriptionItems;
    std::vector<Item> accountItems;
    std::vector<std::int32_t> applied;
    int appliedAll = 0;
};

class RuleSheets : public PrefsFixture {
protected:
    // SetRuleClock hands back the clock it replaces, which is kept for the destructor.
    RuleSheets()
    {
        CFilterObject::Init(folder / "Rules");
        CLocationObject::Init(folder / "Locations");
        CColorObjectList::Init(folder / "Colors");
        previousClock = SetRuleClock([this] { return now; });
    }
    // The clock goes back first, since the installed one reads a member of this fixture. The lists
    // then close in the reverse order of opening.
    ~RuleSheets() override
    {
        SetRuleClock(previousClock);
        CColorObjectList::Close();
        CLocationObject::Close();
        CFilterObject::Close();
    }
    // Looks the rule up on each call, so it stays right after a reorder or a removal. The answer
    // is null for a row that holds no CFilterObject.
    CFilterObject* Rule(int row) { return dynamic_cast<CFilterObject*>(RuleListFacade::rules().ruleForRow(row)); }
    // T must have the size the type code stands for: bool goes with 'bool', std::int16_t with
    // 'shor', std::uint32_t with 'magn'. A value that is not filled in reads as zero.
    template <typename T>
    static T Get(const CRuleBaseObject& rule, PropertyKey key, TypeCode type)
    {
        T value{};
        rule.getValue(key, type, &value, sizeof value);
        return value;
    }
    // Passes the address of its own copy, which suits fixed-size types; a 'cstr' value goes to
    // setValue directly, as the characters.
    template <typename T>
    static void Set(CRuleBaseObject& rule, PropertyKey key, TypeCode type, T value)
    {
        rule.setValue(key, type, &value);
    }
    // A stored rule with one subject criterion and the given changes.
    CFilterObject* StoredRule(const std::function<void(CFilterObject&)>& change = nullptr)
    {
        auto* rule = static_cast<CFilterObject*>(RuleListFacade::rules().addNew());
        RuleEditorCompound rows;
        RuleEditorPredicate row;
        row.keyPath = "subject_KP";
        row.text = "linux";
        rows.rows = {row};
        saveMatches(*rule, &rows, CriteriaOwner::kRule);
        Set<bool>(*rule, kPropFilterMarkRead, 'bool', true);
        // The change runs after mark-read is set and before the save, so a test can take that
        // action away again and the file holds the final state.
        if (change)
            change(*rule);
        RuleListFacade::rules().saveNow();
        return rule;
    }
    // The box needs a QStandardItemModel, which a plain QComboBox has by default, and an item at
    // the index; otherwise a null pointer is followed.
    static bool Enabled(QComboBox* box, int index)
    {
        return qobject_cast<QStandardItemModel*>(box->model())->item(index)->isEnabled();
    }

    // Held still, so that a computed expiry can be compared exactly.
    ProgramDate now = 800000000;
    std::function<ProgramDate()> previousClock;
    varn::test::ScriptedDialogs dialogs;
    RecordingRuleWorld world;
};

// Adds the Rules pane by itself. As the derived fixture it is torn down first: the view is
// deleted, then the controller goes, and after that RuleSheets closes the lists the controller
// works on.
class RulePane : public RuleSheets {
protected:
    RulePane() { rules.view(); }
    ~RulePane() override { delete rules.view(); }
    RulePrefsController rules{defaults, &world};
};

TEST_F(RulePane, EditAndDuplicateNeedASelection)
{
    EXPECT_FALSE(rules.editButton()->isEnabled());
    EXPECT_FALSE(rules.duplicateButton()->isEnabled());
    // Called directly, past the disabled button: without a selection it must open no sheet.
    rules.edit();
    EXPECT_EQ(rules.sheet(), nullptr);
    StoredRule();
    // The rule came in through the facade, so the table reads the list again before a row is
    // picked.
    rules.reload();
    rules.selectRow(0);
    EXPECT_TRUE(rules.editButton()->isEnabled());
}

TEST_F(RulePane, ScopesOutsideTheMenuOpenAsAllNewsAndSaveAsScope2)
{
    alerts.answerEvery(kit::kAlertSecondButtonReturn);   // do not apply
    // Both stored values show as the menu item with data 0 and without a target, and saving writes
    // kScopeAllNews over them.
    for (std::int16_t stored : {std::int16_t(5), std::int16_t(0)}) {
        CFilterObject* rule = StoredRule([&](CFilterObject& r) { r.SetScope(stored); });
        rules.reload();
        // On the second pass the list holds two rules, so the row is looked up, not assumed to be
        // 0.
        rules.selectRow(RuleListFacade::rules().rowForRule(rule));
        rules.edit();
        ASSERT_NE(rules.sheet(), nullptr);
        EXPECT_EQ(rules.scopePopup()->currentData().toInt(), 0);
        EXPECT_TRUE(rules.targetPopup()->isHidden());
        rules.saveRule();
        EXPECT_EQ(rule->GetScope(), kScopeAllNews);
        alerts.clear();
    }
}

TEST_F(RulePane, ExpiryIsLoadedAndSaved)
{
    alerts.answerEvery(kit::kAlertSecondButtonReturn);   // do not apply
    CFilterObject* rule = StoredRule([&](CFilterObject& r) {
        Set<std::uint32_t>(r, kPropFilterExpiry, 'magn', now - 10);   // passed
    });
    rules.reload();
    rules.selectRow(0);
    rules.edit();
    EXPECT_TRUE(rules.box("expire")->isChecked());
    // The expiry passed ten seconds ago, so the days left show as 0 and not as a negative count.
    EXPECT_EQ(rules.daysField()->text(), "0");
    rules.saveRule();   // 0 days, not unmatched: never
    EXPECT_EQ(Get<std::uint32_t>(*rule, kPropFilterExpiry, 'magn'), kFilterNeverExpires);

    // An expiry of 0 opens with 90 in the days field. The row is still selected after the save, so
    // edit() needs no new selection.
    Set<std::uint32_t>(*rule, kPropFilterExpiry, 'magn', 0);
    rules.edit();
    EXPECT_EQ(rules.daysField()->text(), "90");
    rules.daysField()->setText(QStringLiteral("0"));
    // With this box on, 0 days no longer means a rule that never expires: the expiry holds a
    // marker, and the count goes into a property of its own.
    rules.box("ifUnmatched")->setChecked(true);
    rules.saveRule();
    EXPECT_EQ(Get<std::uint32_t>(*rule, kPropFilterExpiry, 'magn'), kFilterExpiresAfterDays);
    EXPECT_EQ(Get<std::int16_t>(*rule, kPropFilterExpiryDays, 'shor'), 0);

    rules.edit();
    rules.box("ifUnmatched")->setChecked(false);
    rules.daysField()->setText(QStringLiteral("3"));
    rules.saveRule();
    // With the box off, the expiry is a point in time counted from the clock: 800000000 + 3 *
    // 86400 = 800259200.
    EXPECT_EQ(Get<std::uint32_t>(*rule, kPropFilterExpiry, 'magn'), now + 3 * 86400);
}

TEST_F(RulePane, SaveNeedsANameATargetAndAnAction)
{
    StoredRule();
    rules.reload();
    rules.selectRow(0);
    rules.edit();
    EXPECT_TRUE(rules.saveButton()->isEnabled());
    rules.nameField()->clear();
    EXPECT_FALSE(rules.saveButton()->isEnabled());
    rules.nameField()->setText(QStringLiteral("Named"));
    rules.scopePopup()->setCurrentIndex(1);   // a subscription, none exist
    // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the test calls
    // the handler itself.
    rules.scopeChanged();
    // The recording world's lists are empty, so the menu shows a text saying so, which does not
    // count as a target.
    EXPECT_EQ(rules.targetPopup()->currentText(), QString::fromStdString(LocalizedString("No Subscriptions")));
    EXPECT_FALSE(rules.saveButton()->isEnabled());
    rules.scopePopup()->setCurrentIndex(2);
    rules.scopeChanged();
    EXPECT_FALSE(rules.saveButton()->isEnabled());   // "No Servers"
    rules.scopePopup()->setCurrentIndex(0);
    rules.scopeChanged();
    EXPECT_TRUE(rules.saveButton()->isEnabled());
    // Mark-read is the action StoredRule gives the rule; without it there is nothing to do. Stop
    // alone is enough to make the rule savable again.
    rules.box("markRead")->setChecked(false);
    EXPECT_FALSE(rules.saveButton()->isEnabled());   // no action
    rules.box("stop")->setChecked(true);
    EXPECT_TRUE(rules.saveButton()->isEnabled());
    rules.cancelRule();
}

TEST_F(RulePane, DeleteExcludesTheOtherActions)
{
    // Notify and mark-read start off, since another action would keep the delete box disabled.
    CFilterObject* rule = StoredRule([](CFilterObject& r) {
        Set<bool>(r, kPropFilterNotify, 'bool', false);
        Set<bool>(r, kPropFilterMarkRead, 'bool', false);
    });
    rules.reload();
    rules.selectRow(0);
    rules.edit();
    rules.box("notify")->setChecked(true);
    EXPECT_FALSE(rules.box("delete")->isEnabled());   // another action disables delete
    rules.box("notify")->setChecked(false);
    rules.box("delete")->setChecked(true);
    for (const char* name : {"queue", "markRead", "label", "colorize", "score", "archive"})
        EXPECT_FALSE(rules.box(name)->isEnabled()) << name;
    EXPECT_TRUE(rules.box("notify")->isEnabled());
    // Ticked so that the save has something to drop: the sheet allows notify next to delete, yet
    // the stored flag has to read false afterwards.
    rules.box("notify")->setChecked(true);
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    rules.saveRule();
    EXPECT_EQ(Get<std::int16_t>(*rule, kPropFilterHeaderAction, 'shor'), kHeaderActionDelete);
    for (PropertyKey key : {kPropFilterMarkRead, kPropFilterChangeScore, kPropFilterNotify, kPropFilterColorize})
        EXPECT_FALSE(Get<bool>(*rule, key, 'bool')) << key;
}

TEST_F(RulePane, TextColoursReopenWithTheirMenuAndCustomColoursShowTheirSwatch)
{
    // The first text colour in the menu carries 8, so the stored 10 has to be found by its data
    // and not taken as an index.
    StoredRule([](CFilterObject& r) {
        Set<bool>(r, kPropFilterColorize, 'bool', true);
        Set<std::int16_t>(r, kPropFilterColorKind, 'shor', 1);
        Set<std::int32_t>(r, kPropFilterColor, 'long', 10);
    });
    rules.reload();
    rules.selectRow(0);
    rules.edit();
    EXPECT_EQ(rules.colorsPopup()->currentData().toInt(), 10);
    EXPECT_EQ(rules.colorsPopup()->itemData(0).toInt(), 8);
    // The swatches are 20 x 12 of the built-in colours.
    const QImage first = rules.colorsPopup()->itemIcon(0).pixmap(20, 12).toImage();
    EXPECT_EQ(first.size(), QSize(20, 12));
    const RGBColor* builtIn = CColorObjectList::GetDefaultColor(1, false);
    ASSERT_NE(builtIn, nullptr);
    // Both sides go through QColor, so the fractions are rounded to 0..255 alike.
    EXPECT_EQ(first.pixelColor(5, 5).red(), QColor::fromRgbF(float(builtIn->red), float(builtIn->green),
                                                             float(builtIn->blue)).red());
    // Back to background keeps the colour's place.
    rules.colorKindPopup()->setCurrentIndex(0);
    rules.colorizeChanged();
    // Text tag 10 is two above the first one, 8; the item at the same place in the background menu
    // carries 3.
    EXPECT_EQ(rules.colorsPopup()->currentData().toInt(), 3);

    dialogs.answerColor(QColor(10, 200, 30));
    rules.showColorPicker();
    // The entry is found by its tag, so the check does not depend on its place in the menu.
    const int other = rules.colorsPopup()->findData(kOtherColorTag);
    const QImage swatch = rules.colorsPopup()->itemIcon(other).pixmap(20, 12).toImage();
    EXPECT_EQ(swatch.pixelColor(3, 3), QColor(10, 200, 30));
    rules.cancelRule();
}

TEST_F(RulePane, CancelAfterAddRemovesAndCancelAfterEditRestores)
{
    StoredRule();
    rules.reload();
    // The new rule joins the list before the sheet is answered, so Cancel has to take it out
    // again.
    rules.add();
    EXPECT_EQ(RuleListFacade::rules().count(), 2);
    rules.cancelRule();
    EXPECT_EQ(RuleListFacade::rules().count(), 1);

    rules.selectRow(0);
    rules.edit();
    rules.box("markRead")->setChecked(false);
    rules.nameField()->setText(QStringLiteral("Changed"));
    rules.cancelRule();
    EXPECT_TRUE(Get<bool>(*Rule(0), kPropFilterMarkRead, 'bool'));
    EXPECT_STRNE(Rule(0)->GetName().c_str(), "Changed");
}

TEST_F(RulePane, DraggingToTheTopPutsTheRuleFirstAndApplyHandsItToTheSetPane)
{
    for (int i = 0; i < 3; ++i)
        StoredRule();
    rules.reload();
    CFilterObject* last = Rule(2);
    // The list is closed and read again below, after which the old pointer is of no use; the ID
    // still finds the rule.
    const int lastID = last->GetID();
    rules.selectRow(2);
    // Row 2 is dropped at row 0. Sort IDs carry the order, so the moved rule needs one below that
    // of the rule now second, and the selection has to follow it.
    rules.acceptDrop(2, 0);
    EXPECT_EQ(Rule(0), last);
    EXPECT_LT(Rule(0)->GetSortID(), Rule(1)->GetSortID());
    EXPECT_EQ(rules.selectedRow(), 0);
    // The order is in the file.
    CFilterObject::Close();
    CFilterObject::Init(folder / "Rules");
    rules.reload();
    EXPECT_EQ(RuleListFacade::rules().rowForID(lastID), 0);

    rules.selectRow(1);
    alerts.answer(kit::kAlertFirstButtonReturn);
    rules.applySelectedRule();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].request.message, LocalizedString("ALERTS_ApplyFilterNow", kAlertsStringTable));
    ASSERT_EQ(world.applied.size(), 1u);
    // The world is handed the rule's ID, not its row.
    EXPECT_EQ(world.applied[0], Rule(1)->GetID());
}

TEST_F(RulePane, TheDeleteKeyAsksLikeTheRemoveButton)
{
    StoredRule();
    StoredRule();
    rules.reload();
    rules.selectRow(1);
    // Counts across both attempts: the cancelled one must post nothing, the confirmed one a single
    // notification.
    PrefsNotificationCount goingAway(kRuleGoingAwayNotification);
    // Here the first button cancels and the second goes ahead, the other way round from the
    // question about applying a rule.
    alerts.answer(kit::kAlertFirstButtonReturn);   // Cancel
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(rules.table(), &key);
    EXPECT_EQ(RuleListFacade::rules().count(), 2);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].request.message, LocalizedString("ALERTS_DeleteRules", kAlertsStringTable));
    alerts.answer(kit::kAlertSecondButtonReturn, true);   // Delete, and do not ask again
    QApplication::sendEvent(rules.table(), &key);
    EXPECT_EQ(RuleListFacade::rules().count(), 1);
    EXPECT_EQ(goingAway.count, 1);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarningDeleteRule")).toBool());
    // The removed rule was the last row, so the selection moves up to the one that is left.
    EXPECT_EQ(rules.selectedRow(), 0);
}

TEST_F(RulePane, SeveralSelectedRulesGoAfterOneQuestionAndSlideOut)
{
    for (int i = 0; i < 5; ++i)
        StoredRule();
    // The IDs are noted first, since rows shift as rules go and pointers to removed rules must not
    // be used.
    std::vector<int> ids;
    for (int row = 0; row < 5; ++row)
        ids.push_back(Rule(row)->GetID());
    QWidget* pane = rules.view();
    pane->resize(400, 300);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    // Rows 1, 3 and 4 leave a gap. Removing by number from the top would go wrong: once row 1 is
    // out, the old row 3 is row 2, and its neighbour would be taken instead.
    kit::IndexSet picked(1);
    picked.add(3);
    picked.add(4);
    rules.table()->selectRowIndexes(picked, false);
    EXPECT_TRUE(rules.removeButton()->isEnabled());

    // One question for all of them; Cancel keeps every rule.
    alerts.answer(kit::kAlertFirstButtonReturn);
    rules.removeButton()->click();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(RuleListFacade::rules().count(), 5);
    EXPECT_EQ(rules.table()->numberOfSelectedRows(), 3u);

    PrefsNotificationCount goingAway(kRuleGoingAwayNotification);
    alerts.answer(kit::kAlertSecondButtonReturn);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(rules.table(), &key);
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(goingAway.count, 3);
    ASSERT_EQ(RuleListFacade::rules().count(), 2);
    // Rows 0 and 2 were not picked, so they close up to rows 0 and 1.
    EXPECT_EQ(Rule(0)->GetID(), ids[0]);
    EXPECT_EQ(Rule(1)->GetID(), ids[2]);
    EXPECT_EQ(rules.selectedRow(), 1);   // where the first removed row was
    EXPECT_EQ(rules.table()->numberOfSelectedRows(), 1u);
    // The removal is in the file at once, while the rows still slide.
    EXPECT_EQ(rules.view()->findChildren<QLabel*>(QStringLiteral("SlidingRow")).size(), 3);
    CFilterObject::Close();
    CFilterObject::Init(folder / "Rules");
    EXPECT_EQ(RuleListFacade::rules().count(), 2);
    // The rules the pane showed belonged to the list just closed, so it takes up the new list
    // before the wait below lets events run.
    rules.reload();
    // QTRY_VERIFY keeps events running until the condition holds or its time is up, which gives
    // the sliding labels the chance to finish.
    QTRY_VERIFY(rules.view()->findChildren<QLabel*>(QStringLiteral("SlidingRow")).isEmpty());
    pane->hide();
}

TEST_F(RulePane, ApplyEnabledRulesHandsEveryRuleToTheSetPane)
{
    EXPECT_FALSE(rules.applyAllButton()->isEnabled());
    StoredRule();
    StoredRule([](CFilterObject& rule) { Set<bool>(rule, kPropFilterEnabled, 'bool', false); });
    rules.reload();
    // Without a selection the button for one rule is off, while the one for all depends on the
    // list having rules.
    rules.table()->deselectAll();
    EXPECT_FALSE(rules.applyButton()->isEnabled());
    EXPECT_TRUE(rules.applyAllButton()->isEnabled());
    rules.applyAllButton()->click();
    // No question comes first, and the world gets one call for the whole list, with no single IDs.
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(world.appliedAll, 1);
    EXPECT_TRUE(world.applied.empty());

    // The program's world hands the set pane's hook the ID -1: every
    // enabled rule, as the set commands apply them.
    RuleWorld program;
    std::vector<std::int32_t> handed;
    program.setApplyRule([&](std::int32_t id) { handed.push_back(id); });
    program.applyRulesToSelections();
    program.applyRuleToSelections(Rule(0)->GetID());
    EXPECT_EQ(handed, (std::vector<std::int32_t>{-1, Rule(0)->GetID()}));
}

TEST_F(RulePane, AHostileSubjectRuleOpensCutAndSavesAsContains)
{
    std::string subject(10 * 1024 * 1024, 'a');
    // The inserted text is 12 bytes, as long as what it replaces, so no offsets move and the é
    // below lands on offsets 254 and 255. A cut at 255 bytes would split it.
    subject.replace(100, 12, "\x01\n(.*)[x]+?\t");
    subject.replace(254, 2, "\xc3\xa9");   // é across byte 255
    CFilterObject* rule = CFilterObject::NewFilterForAttributeString(8817, subject.c_str(), nullptr);
    ASSERT_NE(rule, nullptr);
    // Selecting by ID also opens the sheet here, with no reload or edit() from the test.
    rules.selectObjectID(rule->GetID(), true);
    ASSERT_NE(rules.sheet(), nullptr);
    const QString shown = rules.editor()->valueField(0)->text();
    EXPECT_LE(shown.toUtf8().size(), 255);
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    // The brackets and stars in the subject are to be matched as plain text, so the row must not
    // open as a pattern.
    EXPECT_EQ(rules.editor()->operatorPopup(0)->currentData().toInt(), int(RuleEditorOperator::kContains));
    rules.box("markRead")->setChecked(true);
    EXPECT_TRUE(rules.saveButton()->isEnabled());
    alerts.answerEvery(kit::kAlertSecondButtonReturn);
    rules.saveRule();
    const CFilterMatchObject* match = rule->GetMatchObject(1);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->GetRelation(), kRelationContains);
    // strlen counts bytes, the unit of the limit; a text with accented letters has fewer
    // characters than bytes.
    EXPECT_LE(std::strlen(match->GetValueText().c_str()), 255u);
}

TEST_F(RulePane, NumberRowsTakeDigitsAndTheirUnitsAndRowsGrowTheSheet)
{
    StoredRule();
    rules.reload();
    rules.selectRow(0);
    rules.edit();
    kit::PredicateEditor* editor = rules.editor();
    // Taken before the row is added: the sheet has to grow downward by one row height while its
    // top edge stays put.
    const int height = rules.sheet()->height();
    const int top = rules.sheet()->y();
    editor->addRow();
    EXPECT_EQ(rules.sheet()->height(), height + editor->rowHeight());
    EXPECT_EQ(rules.sheet()->y(), top);
    // Editor rows count from 0, so 1 is the added row. Row 0 keeps its valid subject, which leaves
    // the save button to depend on row 1.
    QComboBox* key = editor->keyPathPopup(1);
    const struct {
        const char* keyPath;
        int width;
        const char* unit;
    } rows[] = {{"date_KP", 40, "days old"}, {"bytes_KP", 100, "bytes"}, {"lines_KP", 60, nullptr}};
    for (const auto& r : rows) {
        key->setCurrentIndex(key->findData(QString::fromLatin1(r.keyPath)));
        // The signal is sent by hand, as setCurrentIndex does not send it.
        key->activated(key->currentIndex());
        EXPECT_EQ(editor->valueField(1)->width(), r.width) << r.keyPath;
        // Fetched anew after each change of key, since the label goes with the key: lines has no
        // unit and must give null.
        QLabel* unit = editor->unitLabel(1);
        if (r.unit == nullptr) {
            EXPECT_EQ(unit, nullptr);
        } else {
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(unit->text(), QString::fromStdString(LocalizedString(r.unit)));
            EXPECT_EQ(unit->font().pixelSize(), 11);
        }
    }
    QLineEdit* number = editor->valueField(1);
    number->clear();
    EXPECT_FALSE(rules.saveButton()->isEnabled());   // an empty number
    // Typed keys pass through the validator, so the x is refused and 12 stays.
    QTest::keyClicks(number, QStringLiteral("12x"));
    EXPECT_EQ(number->text(), "12");
    // setText does not ask the validator, so the number over the limit gets in and the validator
    // is asked directly. Intermediate and Invalid both count as refused.
    number->setText(QStringLiteral("5000001"));
    int pos = 0;
    QString text = QStringLiteral("5000001");
    EXPECT_NE(number->validator()->validate(text, pos), QValidator::Acceptable);
    number->setText(QStringLiteral("30"));
    EXPECT_TRUE(rules.saveButton()->isEnabled());
    rules.cancelRule();
}

TEST_F(RuleSheets, TheRulesPaneAndASheetWithThreeRowsAreGrabbed)
{
    // PrefsController brings its own panes, so this test uses RuleSheets, where no second Rules
    // pane works on the same list.
    PrefsController prefs(defaults, &engine, &tester);
    for (int i = 0; i < 3; ++i)
        StoredRule();
    // One call has to change to the Rules pane, select the row and open the sheet.
    prefs.selectAndEditRuleID(RuleListFacade::rules().ruleForRow(1)->GetID(), false);
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kRules);
    RulePrefsController& rules = prefs.rules();
    ASSERT_NE(rules.sheet(), nullptr);
    EXPECT_EQ(rules.selectedRow(), 1);
    rules.editor()->addRow();
    rules.editor()->addRow();
    EXPECT_EQ(rules.editor()->comparisonCount(), 3);
    prefs.showWindow();
    EXPECT_FALSE(varn::test::saveSmokeScreenshot(prefs.window(), "prefs-rules").isNull());
    EXPECT_FALSE(varn::test::saveSmokeScreenshot(rules.sheet(), "prefs-rule-sheet").isNull());
    rules.cancelRule();
    prefs.window()->close();
}

TEST_F(RuleSheets, TheRuleSheetHangsFromTheTopOfThePreferencesWindow)
{
    PrefsController prefs(defaults, &engine, &tester);
    StoredRule();
    prefs.showWindow();
    // The window is on screen before the sheet opens, so its geometry is settled when the sheet is
    // placed against it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
    prefs.selectAndEditRuleID(RuleListFacade::rules().ruleForRow(0)->GetID(), false);
    QDialog* sheet = prefs.rules().sheet();
    ASSERT_NE(sheet, nullptr);
    const QRect window = prefs.window()->geometry();
    const QRect placed = sheet->geometry();
    // Over the window, centred across it, near its top (the window system
    // may shift it by a border's width).
    EXPECT_NEAR(placed.center().x(), window.center().x(), 2);
    EXPECT_NEAR(placed.top(), window.top() + kit::kSheetTopInset, 4);
    EXPECT_TRUE(window.intersects(placed));
    prefs.rules().cancelRule();
    prefs.window()->close();
}

// The counterpart of RulePane for locations: view and controller go before RuleSheets closes the
// lists. This controller is given no world.
class LocationPane : public RuleSheets {
protected:
    LocationPane() { locations.view(); }
    ~LocationPane() override { delete locations.view(); }
    CRuleBaseObject* Location(int row) { return RuleListFacade::locations().ruleForRow(row); }
    LocationPrefsController locations{defaults};
};

TEST_F(LocationPane, SaveNeedsADestinationOrStop)
{
    locations.add();
    ASSERT_NE(locations.sheet(), nullptr);
    // An empty value would keep the save button off by itself; with it filled in, the checks below
    // depend on the destination.
    locations.editor()->valueField(0)->setText(QStringLiteral("iso"));
    EXPECT_FALSE(locations.saveButton()->isEnabled());
    locations.saveBox()->setChecked(true);
    EXPECT_FALSE(locations.saveButton()->isEnabled());   // no folder yet
    EXPECT_FALSE(locations.trashBox()->isEnabled());
    // Stop makes up for the missing folder, so it is cleared again before the folder is tried.
    locations.stopBox()->setChecked(true);
    EXPECT_TRUE(locations.saveButton()->isEnabled());
    locations.stopBox()->setChecked(false);
    dialogs.answerFolder(folder.string());
    locations.chooseSaveLocation();
    EXPECT_FALSE(locations.folderField()->text().isEmpty());
    EXPECT_TRUE(locations.saveButton()->isEnabled());
    locations.saveBox()->setChecked(false);
    // Trash and a save folder exclude each other in both directions: the trash box was disabled
    // above, and now the folder controls are.
    locations.trashBox()->setChecked(true);
    EXPECT_FALSE(locations.saveBox()->isEnabled());
    EXPECT_FALSE(locations.selectButton()->isEnabled());
    EXPECT_TRUE(locations.saveButton()->isEnabled());
    locations.saveLocation();
    // The trash setting is stored as a short, 1 for on, and has to be read with that type code.
    EXPECT_EQ(Get<std::int16_t>(*Location(0), kPropLocationTrash, 'shor'), 1);
}

TEST_F(LocationPane, ExtractedFilesOfferNoCollectionsAndOddScopesOpenAs10)
{
    locations.add();
    locations.saveBox()->setChecked(true);
    locations.scopePopup()->setCurrentIndex(locations.scopePopup()->findData(int(kLocationScopeFiles)));
    locations.scopeChanged();
    // The item is disabled, not removed, so its index stays 1 and it can be enabled again for
    // another scope.
    EXPECT_FALSE(Enabled(locations.savePopup(), 1));
    locations.scopePopup()->setCurrentIndex(0);
    locations.scopeChanged();
    EXPECT_TRUE(Enabled(locations.savePopup(), 1));
    locations.cancelLocation();
    EXPECT_EQ(RuleListFacade::locations().count(), 0);   // Cancel after add

    CRuleBaseObject* stored = RuleListFacade::locations().addNew();
    // 7 is not in the scope menu, so the sheet has to fall back to kLocationScopeAll.
    Set<std::int16_t>(*stored, kPropFilterScope, 'shor', 7);
    locations.reload();
    locations.selectAndEditLocationID(stored->GetID());
    ASSERT_NE(locations.sheet(), nullptr);
    EXPECT_EQ(locations.scopePopup()->currentData().toInt(), int(kLocationScopeAll));
    locations.cancelLocation();
}

TEST_F(LocationPane, CancelRevertsAChosenFolder)
{
    locations.add();
    locations.editor()->valueField(0)->setText(QStringLiteral("iso"));
    locations.saveBox()->setChecked(true);
    dialogs.answerFolder((folder).string());
    locations.chooseSaveLocation();
    locations.saveLocation();
    ASSERT_EQ(RuleListFacade::locations().count(), 1);
    const std::string first = Location(0)->GetSaveFolderPath();
    EXPECT_FALSE(first.empty());

    // Made first, so that the second choice names an existing folder with a different path.
    std::filesystem::create_directories(folder / "Other");
    locations.selectRow(0);
    locations.edit();
    dialogs.answerFolder((folder / "Other").string());
    locations.chooseSaveLocation();
    // The choice is written to the location at once, before the sheet is saved. Cancel therefore
    // has to put the old path back, not just close the sheet.
    EXPECT_NE(Location(0)->GetSaveFolderPath(), first);
    locations.cancelLocation();
    EXPECT_EQ(Location(0)->GetSaveFolderPath(), first);
    EXPECT_EQ(RuleListFacade::locations().count(), 1);
}

TEST_F(LocationPane, ADuplicateIsListedSelectedAndGoesAgainOnCancel)
{
    CRuleBaseObject* stored = RuleListFacade::locations().addNew();
    stored->setValue(kPropName, 'cstr', "Images");
    locations.reload();
    locations.selectRow(0);
    // The copy joins the list after the original before the sheet is answered. Cancel has to
    // remove the copy and leave the original, which is checked by its address.
    locations.duplicate();
    ASSERT_NE(locations.sheet(), nullptr);
    ASSERT_EQ(RuleListFacade::locations().count(), 2);
    EXPECT_EQ(locations.selectedRow(), 1);
    EXPECT_EQ(locations.nameField()->text().toStdString(), LocalizedString("Copy of ") + "Images");
    locations.cancelLocation();
    EXPECT_EQ(RuleListFacade::locations().count(), 1);
    EXPECT_EQ(Location(0), stored);
}

TEST_F(LocationPane, SelectedLocationsGoTogetherAfterTheirOwnQuestion)
{
    for (int i = 0; i < 3; ++i)
        RuleListFacade::locations().addNew();
    // The middle location has to survive as the same object and move from row 1 to row 0.
    const CRuleBaseObject* kept = Location(1);
    locations.reload();
    kit::IndexSet picked(0);
    picked.add(2);
    locations.table()->selectRowIndexes(picked, false);
    PrefsNotificationCount goingAway(kRuleGoingAwayNotification);
    alerts.answer(kit::kAlertSecondButtonReturn, true);   // Delete, and do not ask again
    locations.removeButton()->click();
    ASSERT_EQ(alerts.shown().size(), 1u);
    // Locations have a key of their own, apart from "WarningDeleteRule", so the two questions are
    // turned off separately.
    EXPECT_EQ(alerts.shown()[0].request.suppressionKey, "WarningDeleteLocation");
    EXPECT_EQ(goingAway.count, 2);
    ASSERT_EQ(RuleListFacade::locations().count(), 1);
    EXPECT_EQ(Location(0), kept);
    EXPECT_EQ(locations.selectedRow(), 0);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarningDeleteLocation")).toBool());
    // Asked no more: the Delete key removes at once.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // No answer is queued for this key press; the number of alerts staying at 1 shows that none
    // was asked.
    QApplication::sendEvent(locations.table(), &key);
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(RuleListFacade::locations().count(), 0);
    EXPECT_FALSE(locations.removeButton()->isEnabled());
}

TEST_F(LocationPane, TheWindowShowsTheLocationsInTheFoldersPane)
{
    PrefsController prefs(defaults, &engine, &tester);
    CRuleBaseObject* stored = RuleListFacade::locations().addNew();
    prefs.selectAndEditLocationID(stored->GetID());
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kFolders);
    EXPECT_NE(prefs.locations().sheet(), nullptr);
    // The location list sits inside the Folders pane's view, which is why selecting a location
    // brings up that pane.
    EXPECT_TRUE(prefs.folders().view()->isAncestorOf(prefs.locations().view()));
    prefs.locations().cancelLocation();
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
