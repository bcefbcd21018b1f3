// The preferences window: its thirteen panes, switching with the server
// save confirmation, closing (Escape too), quitting, the list editors'
// saves and the entry points.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/Toolbar.h"
#include "ui/prefs/AppearancePrefsController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/ServerPrefsController.h"

#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <string>

namespace varn::ui::prefs::prefstest {
namespace {

// Drives a real PrefsController and its window the way a user would and checks what reaches the
// alerts, the account list, the stored defaults and the list editors. The confirmation tests first
// save an account and then edit it, so that leaving the Servers pane, closing or quitting has
// something to ask about. Scripted answers are queued before the action that raises the alert,
// because the alert is answered during that action. The layout tests show the window, wait until
// it is exposed and then measure each pane, so their numbers come from a real layout pass.
std::string PrefsAlertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

class RecordingEditor final : public PrefsListEditor {
public:
    void selectNewObject() override { calls.push_back("new"); }
    void saveEditedObject() override { calls.push_back("save"); }
    void selectDisplayedObject() override { calls.push_back("displayed"); }
    // selectObjectID(3, true) is recorded as "select 3 new" and selectObjectID(7, false) as
    // "select 7".
    void selectObjectID(int id, bool isNew) override
    {
        calls.push_back("select " + std::to_string(id) + (isNew ? " new" : ""));
    }
    std::vector<std::string> calls;
};

// Alerts answered only when the test says so: the quit waits meanwhile.
class HeldAlerts final : public kit::Alerts {
public:
    // The current alerts are remembered before this object takes their place, and the destructor
    // puts them back, so it can be used inside the fixture's scripted alerts for part of a test.
    HeldAlerts() : fPrevious(&kit::Services::alerts()) { kit::Services::setAlerts(this); }
    ~HeldAlerts() override { kit::Services::setAlerts(fPrevious); }
    // Only sheets are held and recorded; a modal alert gets a default answer at once.
    kit::AlertAnswer runModal(const kit::AlertRequest&) override { return {}; }
    // There is room for one waiting completion. A second sheet begun before release() would
    // replace the first one's completion.
    void beginSheet(QWidget*, const kit::AlertRequest& request,
                    std::function<void(const kit::AlertAnswer&)> completion) override
    {
        shown.push_back(request);
        pending = std::move(completion);
    }
    // Needs a waiting sheet, since calling an empty std::function throws. The completion is moved
    // out and `pending` cleared before the call, so a sheet begun from within the completion keeps
    // its own entry.
    void release(int button)
    {
        auto completion = std::move(pending);
        pending = nullptr;
        kit::AlertAnswer answer;
        answer.button = button;
        completion(answer);
    }
    std::vector<kit::AlertRequest> shown;
    std::function<void(const kit::AlertAnswer&)> pending;

private:
    kit::Alerts* fPrevious;
};

class PrefsWindowTest : public PrefsFixture {
protected:
    PrefsWindowTest()
    {
        defaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), true);
        // The controller is given the address of each editor. `editors` is declared before
        // `prefs`, so the editors are destroyed after the controller that points to them.
        for (PrefsPane pane : {PrefsPane::kAliases, PrefsPane::kSignatures, PrefsPane::kSnippets, PrefsPane::kRules})
            prefs.setEditor(pane, &editors[std::size_t(pane)]);
    }
    ~PrefsWindowTest() override
    {
        // Hides the window without the confirmation that closing would bring. The check comes
        // first because window() is also what loads the window.
        if (prefs.isWindowLoaded())
            prefs.window()->hide();
    }
    // The window at Servers with its (only) account saved and then edited.
    void EditSavedServer(bool tls, const char* port)
    {
        // Called for its effect: the controls used below need a loaded window. Dropping changes
        // next clears any edit that an earlier pass of a loop left behind.
        prefs.window();
        prefs.servers().dropChanges();
        const auto& c = prefs.servers().controls();
        c.server->setText("news.example.org");
        // This save sets the baseline, with the account still named "New Server". The edits that
        // follow live only in the controls until a later save. A failed ASSERT returns from this
        // helper only, and the calling test runs on.
        ASSERT_TRUE(prefs.servers().saveServer());
        c.tls->setChecked(tls);
        c.port->setText(port);
        c.description->setText("Edited");
        ASSERT_EQ(prefs.servers().serverNeedsSaving(), ServerChange::kChanged);
    }
    // Sends the action of a toolbar click, with the pane's number in the sender, so the click
    // takes the path that confirms and stores the choice.
    void Click(PrefsPane pane) { prefs.perform("setPrefView:", kit::Sender::toolbarItem(int(pane))); }
    QString Stored() const { return defaults.objectForKey(QStringLiteral("SelectedPrefView")).toString(); }

    std::array<RecordingEditor, kPrefsPaneCount> editors;
    PrefsController prefs{defaults, &engine, &tester};
};

TEST_F(PrefsWindowTest, LeavingAChangedServerAsksTheAlertItsPortAndTLSCallFor)
{
    // 119 is the standard port for plain NNTP, 563 the one for NNTP over TLS and 443 the one for
    // HTTPS. A port that disagrees with the TLS box brings a warning, and only the ordinary
    // question, where the two agree, offers the suppression box.
    struct Case {
        bool tls;
        const char* port;
        const char* message;
        bool suppression;
    } cases[] = {{false, "119", "ALERTS_SaveServer", true},
                 {true, "119", "ALERTS_SaveServerPortWarning", false},
                 {false, "563", "ALERTS_SaveServerSSLWarning", false},
                 {false, "443", "ALERTS_SaveServerSSLWarning", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        // Without this the list of shown alerts would grow with each case and the count of one
        // below would fail from the second case on.
        alerts.clear();
        EditSavedServer(k.tls, k.port);
        alerts.answer(kit::kAlertSecondButtonReturn);   // "Cancel"
        Click(PrefsPane::kRules);
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.last().request.message, PrefsAlertText(k.message));
        EXPECT_EQ(!alerts.last().request.suppressionKey.empty(), k.suppression);
        EXPECT_TRUE(alerts.last().sheet);
        EXPECT_EQ(prefs.currentPane(), PrefsPane::kServers);
        EXPECT_EQ(prefs.selectedToolbarIdentifier(), "TOOLBAR_SERVERS");
        // The click counts as the last choice even though it was cancelled.
        EXPECT_EQ(Stored(), "TOOLBAR_RULES");
        // "Edited" was typed into the description but never saved, so the account keeps its name.
        EXPECT_EQ(AccountAt(0)->GetName(), "New Server");
    }
}

TEST_F(PrefsWindowTest, WithConfirmationOffTheSwitchSavesSilently)
{
    EditSavedServer(false, "119");
    // Turned off only after the window is loaded and the account edited, so the test also shows
    // that the setting is read at the moment of the switch.
    defaults.setObjectForKey(QStringLiteral("ConfirmSaveServer"), false);
    Click(PrefsPane::kRules);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kRules);
    EXPECT_EQ(AccountAt(0)->GetName(), "Edited");
    EXPECT_EQ(prefs.window()->windowTitle(), QString::fromStdString(LocalizedString("Rules")));
}

TEST_F(PrefsWindowTest, SuppressedDontSaveDropsTheChangesSwitchesAndTurnsTheKeyOff)
{
    EditSavedServer(false, "119");
    // The third button is "Don't Save", and `true` answers with the suppression box ticked. Both
    // take effect: the edit is dropped and ConfirmSaveServer becomes false.
    alerts.answer(kit::kAlertThirdButtonReturn, true);
    Click(PrefsPane::kRules);
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kRules);
    EXPECT_EQ(prefs.selectedToolbarIdentifier(), "TOOLBAR_RULES");
    EXPECT_EQ(AccountAt(0)->GetName(), "New Server");
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("ConfirmSaveServer")).toBool(), false);
    // Back at Servers the controls must be filled from the account again; otherwise the dropped
    // text would still show and count as a change.
    prefs.showServers();
    EXPECT_EQ(prefs.servers().controls().description->text(), "New Server");
    EXPECT_EQ(prefs.servers().serverNeedsSaving(), ServerChange::kNone);
}

TEST_F(PrefsWindowTest, TheStoredPaneOpensTheWindowAndAnUnknownOneOpensServers)
{
    struct Case {
        const char* stored;
        PrefsPane expected;
    } cases[] = {{"TOOLBAR_NZB", PrefsPane::kNZB}, {"TOOLBAR_BOGUS", PrefsPane::kServers}, {"", PrefsPane::kServers}};
    for (const Case& k : cases) {
        defaults.setObjectForKey(QStringLiteral("SelectedPrefView"), QString::fromLatin1(k.stored));
        // Each case needs a new controller because the stored pane is looked up when the window
        // loads. The fixture's own controller never loads its window in this test.
        PrefsController fresh(defaults, &engine, &tester);
        fresh.window();
        EXPECT_EQ(fresh.currentPane(), k.expected) << k.stored;
        EXPECT_EQ(fresh.selectedToolbarIdentifier(),
                  QString::fromLatin1(prefsPanes()[std::size_t(k.expected)].identifier));
    }
}

TEST_F(PrefsWindowTest, EscapeClosesLikeTheCloseButtonIncludingTheConfirmation)
{
    EditSavedServer(false, "119");
    prefs.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
    // The alerts are not cleared between the steps, so the counts run 1, 2, 3, and each key press
    // uses up one queued answer.
    alerts.answer(kit::kAlertSecondButtonReturn);   // "Cancel": stays open
    QTest::keyClick(prefs.window(), Qt::Key_Escape);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(prefs.window()->isVisible());
    alerts.answer(kit::kAlertSecondButtonReturn);   // the same through Ctrl+W
    QTest::keyClick(prefs.window(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_TRUE(prefs.window()->isVisible());
    alerts.answer(kit::kAlertFirstButtonReturn);    // "Save": closes
    QTest::keyClick(prefs.window(), Qt::Key_Escape);
    EXPECT_EQ(alerts.shown().size(), 3u);
    EXPECT_FALSE(prefs.window()->isVisible());
    EXPECT_EQ(AccountAt(0)->GetName(), "Edited");
    // Closing re-selected every list editor's shown object.
    EXPECT_EQ(editors[std::size_t(PrefsPane::kAliases)].calls.back(), "displayed");
}

TEST_F(PrefsWindowTest, QuittingWaitsForTheAnswerAndContinuesOrStops)
{
    struct Case {
        int button;
        bool quits;
        const char* name;
    } cases[] = {{kit::kAlertSecondButtonReturn, false, "Edited"},
                 {kit::kAlertFirstButtonReturn, true, "Edited"},
                 {kit::kAlertThirdButtonReturn, true, "New Server"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        // Puts the account back for this pass, since the "Save" case leaves it named "Edited"
        // while the case after it expects "New Server".
        setAccountText(*AccountAt(0), kPropName, "New Server");
        Accounts().CommitChanges(true);
        EditSavedServer(false, "119");
        prefs.showWindow();
        ASSERT_TRUE(prefs.needsSaving());
        // Replaces the scripted alerts for this pass only; they return when the object goes out of
        // scope at the end of the loop body.
        HeldAlerts held;
        // Being optional, it tells "no answer yet" apart from the answer false.
        std::optional<bool> reply;
        prefs.askCloseAndQuitClose([&](bool quit) { reply = quit; });
        ASSERT_EQ(held.shown.size(), 1u);
        EXPECT_FALSE(reply.has_value());   // held until answered
        EXPECT_TRUE(prefs.window()->isVisible());
        held.release(k.button);
        EXPECT_EQ(reply, std::optional<bool>(k.quits));
        EXPECT_EQ(prefs.window()->isVisible(), !k.quits);
        // Cancel saves nothing, so the account still reads "New Server" while the edit stays in
        // the controls.
        EXPECT_EQ(AccountAt(0)->GetName(), k.button == kit::kAlertSecondButtonReturn ? "New Server" : k.name);
        // After Cancel the edit is still pending; dropping it keeps it from lasting into the next
        // pass or the teardown.
        prefs.servers().dropChanges();
    }
}

TEST_F(PrefsWindowTest, LeavingAListEditorsPaneSavesItAndEnteringOffersANewObject)
{
    prefs.window();
    // Each pane is entered and left once, so the whole call list can be compared: "new" on
    // entering, then "save" once the General pane is chosen. Rules is left out on purpose, and its
    // editor must stay untouched.
    for (PrefsPane pane : {PrefsPane::kAliases, PrefsPane::kSignatures, PrefsPane::kSnippets}) {
        RecordingEditor& editor = editors[std::size_t(pane)];
        Click(pane);
        EXPECT_EQ(editor.calls, std::vector<std::string>{"new"});
        Click(PrefsPane::kGeneral);
        EXPECT_EQ(editor.calls, (std::vector<std::string>{"new", "save"}));
    }
    EXPECT_TRUE(editors[std::size_t(PrefsPane::kRules)].calls.empty());
}

TEST_F(PrefsWindowTest, EntryPointsOpenTheirPanes)
{
    prefs.showAliases(true);
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kAliases);
    EXPECT_EQ(editors[std::size_t(PrefsPane::kAliases)].calls, std::vector<std::string>{"new"});
    // With false no new object is asked for, so the list keeps its single entry.
    prefs.showAliases(false);
    EXPECT_EQ(editors[std::size_t(PrefsPane::kAliases)].calls.size(), 1u);
    prefs.selectAndEditSnippetID(7);
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kSnippets);
    // An ID of 0 selects nothing: the list still holds just "select 7". It has no "new" either, so
    // opening the pane for a given object skips the offer of a new one.
    prefs.selectAndEditSnippetID(0);
    EXPECT_EQ(editors[std::size_t(PrefsPane::kSnippets)].calls, std::vector<std::string>{"select 7"});
    prefs.selectAndEditRuleID(3, true);
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kRules);
    EXPECT_EQ(editors[std::size_t(PrefsPane::kRules)].calls, std::vector<std::string>{"select 3 new"});
    prefs.showServers();
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kServers);
    // None of these stores the pane.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("SelectedPrefView")).isValid());
    int chosen = 0;
    // Stands in for the real folder chooser, so the entry point can be checked without a dialog.
    prefs.setDownloadFolderChooser([&] { ++chosen; });
    prefs.chooseDownloadFolder();
    EXPECT_EQ(chosen, 1);
    // needsSaving counts only while the Servers pane shows.
    prefs.servers().controls().description->setText("Edited");
    EXPECT_TRUE(prefs.needsSaving());
    prefs.showSnippets();
    EXPECT_FALSE(prefs.needsSaving());
}

TEST_F(PrefsWindowTest, HelpOpensTheProgramsHelpPageAtThePane)
{
    // Takes the place of the desktop while it lives and collects the URLs, so no browser opens.
    // Only the start and the end of the URL are compared, which leaves the location of the help
    // folder open.
    varn::test::FakeWorkspace workspace;
    prefs.loadViewForIdentifier(QStringLiteral("TOOLBAR_NZB"));
    prefs.perform("helpNZB:", kit::Sender::button(0));
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs[0].startsWith(QStringLiteral("file://")));
    EXPECT_TRUE(workspace.openedURLs[0].endsWith(QStringLiteral("help/preferences.html#nzb")));
}

TEST_F(PrefsWindowTest, SmokeThirteenToolbarItemsAndSwitchingKeepsTopAndRightEdges)
{
    prefs.showWindow();
    PrefsWindow* window = prefs.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    kit::Toolbar* toolbar = prefs.toolbar();
    ASSERT_EQ(toolbar->items().size(), std::size_t(kPrefsPaneCount));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Toolbar items and prefsPanes() must be in the same order. The lookup by PrefsPane value
    // after the loop relies on that order too, so a new pane has to go in the same place in all of
    // them.
    for (std::size_t i = 0; i < toolbar->items().size(); ++i) {
        const kit::ToolbarItem& item = *toolbar->items()[i];
        EXPECT_EQ(item.identifier(), QString::fromLatin1(prefsPanes()[i].identifier));
        EXPECT_FALSE(item.label().isEmpty());
        EXPECT_FALSE(item.image().isNull()) << i;
        EXPECT_TRUE(item.toolbarAction()->isCheckable());
        // The button shows the label as written, an ampersand included.
        EXPECT_EQ(item.toolbarAction()->iconText(), item.label()) << i;
    }
    EXPECT_EQ(toolbar->items()[std::size_t(PrefsPane::kFontsColors)]->label(),
              QString::fromStdString(LocalizedString("Fonts & Colors")));
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(LocalizedString("Servers")));
    varn::test::saveSmokeScreenshot(window, "prefs-servers");

    const QRect before = window->frameGeometry();
    Click(PrefsPane::kGeneral);
    const QRect after = window->frameGeometry();
    // The sizes have to differ, or the edge checks below would hold without the window having been
    // placed at all.
    EXPECT_NE(after.size(), before.size());
    EXPECT_EQ(after.top(), before.top());
    // QRect::right() is left + width - 1. A window at left 100 and 700 wide has its right edge at
    // 799, so at 600 wide it must move to left 200 to keep it.
    EXPECT_EQ(after.right(), before.right());
    // The first pane is sized as it is when chosen again.
    Click(PrefsPane::kServers);
    EXPECT_EQ(window->frameGeometry().size(), before.size());
}

TEST_F(PrefsWindowTest, EveryPaneFitsTheScreenWholeAndScrollsWhereItIsTaller)
{
    // No web view here: a label stands in for the quote-level preview.
    prefs.appearance().setPreviewMaker([](QWidget* parent) { return new QLabel(QStringLiteral("preview"), parent); });
    prefs.showWindow();
    PrefsWindow* window = prefs.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->availableArea();
    // Guards the test's own setting: on a screen of another size the checks below would say
    // nothing about the intended one.
    ASSERT_EQ(screen.size(), QSize(varn::test::kTestScreenWidth, varn::test::kTestScreenHeight));
    for (const PrefsPaneInfo& info : prefsPanes()) {
        Click(info.pane);
        // Layout work posted by the switch runs here; without it the sizes could still be those of
        // the pane before.
        QApplication::processEvents();
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << info.identifier;
        // The toolbar is on the screen in full, and the pane is never
        // squeezed below the size its layout needs: what does not fit
        // scrolls.
        EXPECT_GE(prefs.toolbar()->mapToGlobal(QPoint(0, 0)).y(), screen.top()) << info.identifier;
        QWidget* pane = prefs.paneView(info.pane);
        // A scroll area's widget is a child of its viewport, and the viewport a child of the
        // scroll area, hence two steps up. The cast gives null if the pane is hosted in some other
        // way.
        auto* host = qobject_cast<QScrollArea*>(pane->parentWidget()->parentWidget());
        ASSERT_NE(host, nullptr) << info.identifier;
        const QSize needed = pane->minimumSizeHint();
        EXPECT_GE(pane->height(), needed.height()) << info.identifier;
        EXPECT_GE(pane->width(), needed.width()) << info.identifier;
        // The scroll range is exactly the part that does not fit: a pane 900 high in a viewport of
        // 600 scrolls by 300, and one of 500 does not scroll at all.
        EXPECT_EQ(host->verticalScrollBar()->maximum(), std::max(0, pane->height() - host->viewport()->height()))
            << info.identifier;
        // Every pane's toolbar button is shown, none is in an overflow.
        EXPECT_GE(window->width(), prefs.toolbar()->sizeHint().width()) << info.identifier;
        varn::test::saveSmokeScreenshot(window, (std::string("prefs-pane-") + info.identifier).c_str());
    }
}

TEST_F(PrefsWindowTest, EveryPanesButtonsShowWholeApartAndClearOfTheWindowsEdges)
{
    prefs.appearance().setPreviewMaker([](QWidget* parent) { return new QLabel(QStringLiteral("preview"), parent); });
    prefs.showWindow();
    PrefsWindow* window = prefs.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The room a pane's content keeps from the window's sides.
    constexpr int kEdge = 6;
    for (const PrefsPaneInfo& info : prefsPanes()) {
        Click(info.pane);
        QApplication::processEvents();
        std::vector<QRect> placed;
        for (QPushButton* button : prefs.paneView(info.pane)->findChildren<QPushButton*>()) {
            // Hidden buttons may share a place with visible ones, so they are not measured.
            if (!button->isVisible())
                continue;
            // Mapped to the window, since buttons in different containers have positions that
            // cannot be compared directly.
            const QRect frame(button->mapTo(window, QPoint(0, 0)), button->size());
            const std::string name = std::string(info.identifier) + " " + button->text().toStdString();
            EXPECT_GE(frame.left(), kEdge) << name;
            // QRect::right() is the last column inside the rectangle. In a window 600 wide the
            // columns run from 0 to 599, and a button may reach 593, which leaves 6 free columns,
            // as many as on the left.
            EXPECT_LE(frame.right(), window->width() - 1 - kEdge) << name;
            // The title is not cut.
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << name;
            // Comparing with the buttons placed so far covers each pair in the pane once.
            for (const QRect& other : placed)
                EXPECT_FALSE(frame.intersects(other)) << name;
            placed.push_back(frame);
        }
    }
}

// The e-mail commands sheet, opened from the General pane with its longest
// texts (senders and keyword set), is as big as its text: every line of
// every label shows whole, and the sheet is on the screen.
TEST_F(PrefsWindowTest, TheEmailCommandsSheetShowsItsWholeText)
{
    defaults.setObjectForKey(QStringLiteral("MailCommandSenders"),
                             QStringList{QStringLiteral("friend@example.org"), QStringLiteral("other@example.org")});
    defaults.setObjectForKey(QStringLiteral("MailCommandKeyword"), QStringLiteral("open sesame"));
    prefs.showWindow();
    PrefsWindow* window = prefs.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Click(PrefsPane::kGeneral);
    QApplication::processEvents();
    QPushButton* button = nullptr;
    // Found by its localized title, as the pane's buttons are not reachable by name here.
    for (QPushButton* candidate : prefs.paneView(PrefsPane::kGeneral)->findChildren<QPushButton*>())
        if (candidate->text() == QString::fromStdString(LocalizedString("E-mail Commands...")))
            button = candidate;
    ASSERT_NE(button, nullptr);
    button->click();
    // The click returns while the sheet is open, so the sheet can be fetched from its window and
    // measured.
    QDialog* sheet = kit::Sheets::attachedSheet(window);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->objectName(), QStringLiteral("EmailCommands"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QApplication::processEvents();
    EXPECT_TRUE(window->availableArea().contains(sheet->frameGeometry()));
    const QList<QLabel*> labels = sheet->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (QLabel* label : labels) {
        const std::string text = label->text().toStdString();
        const QRect room = label->contentsRect();
        // Lays the text out again, wrapped at the label's present width with practically unlimited
        // height, to learn how much room it needs. The width check below catches a word too long
        // to wrap.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                               int(label->alignment()) | Qt::TextWordWrap,
                                                               label->text());
        EXPECT_LE(needed.height(), room.height()) << text;
        EXPECT_LE(needed.width(), room.width()) << text;
        // A label can be large enough for its text and still reach past the sheet's edge, where it
        // would be cut.
        const QRect placed(label->mapTo(sheet, QPoint(0, 0)), label->size());
        EXPECT_TRUE(sheet->rect().contains(placed)) << text;
    }
    // Ends the sheet so that it is not still attached when the fixture hides and destroys the
    // window.
    sheet->done(1);
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
