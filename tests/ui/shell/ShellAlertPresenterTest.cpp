// Numbered alerts as the windows show them (recorded by ScriptedAlerts).
#include "foundation/AlertManager.h"
#include "foundation/LocalizedStrings.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/ShellController.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>

namespace varn::ui {
namespace {

using kit::AlertStyle;

// Shows numbered alerts through a ShellAlertPresenter and checks what ScriptedAlerts recorded of
// them, so no dialog waits for a person. An answer has to be set before the alert it is meant for
// is shown. The presenter gets the browser window through a lambda that reads the fixture's
// pointer, so it finds no window at first and the new one after ShowBrowserAsKey. The member order
// matters: alerts and browser are declared before the presenter and so outlive it. The last test
// routes alerts through the shared AlertManager instead of calling the presenter.
class ShellAlertPresenterTest : public ::testing::Test {
protected:
    ShellAlertPresenterTest() : presenter([this] { return browser.get(); }) {}

    void ShowBrowserAsKey()
    {
        // A new window replaces the old one, so a minimised or hidden state does not carry over to
        // the next case. A failed assertion here leaves only this function; the calling test goes
        // on.
        browser = std::make_unique<kit::WindowController>();
        browser->resize(640, 420);
        browser->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
        QApplication::setActiveWindow(browser.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(browser.get()));
    }

    test::ScriptedAlerts alerts;
    std::unique_ptr<kit::WindowController> browser;
    ShellAlertPresenter presenter;
};

TEST_F(ShellAlertPresenterTest, ASheetOnlyWhenTheBrowserWindowIsVisibleAndKey)
{
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    // No browser window yet.
    presenter.DisplayAlert(12, 1, 1, true);
    EXPECT_FALSE(alerts.last().sheet);

    ShowBrowserAsKey();
    // useSheet is what the caller allows, sheet what has to come out.
    struct Case {
        const char* name;
        std::function<void(kit::WindowController&)> state;
        bool useSheet;
        bool sheet;
    };
    const Case cases[] = {
        {"visible and key", [](kit::WindowController&) {}, true, true},
        {"sheet not allowed", [](kit::WindowController&) {}, false, false},
        {"minimised", [](kit::WindowController& w) { w.showMinimized(); }, true, false},
        {"hidden", [](kit::WindowController& w) { w.hide(); }, true, false},
        {"not key",
         [](kit::WindowController&) {
             // Nothing here owns this window; the flag deletes it when the closing loop at the end
             // reaches it.
             auto* other = new QWidget;
             other->setAttribute(Qt::WA_DeleteOnClose);
             other->show();
             QApplication::setActiveWindow(other);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBrowserAsKey();
        c.state(*browser);
        presenter.DisplayAlert(72, 1, 1, c.useSheet);
        EXPECT_EQ(alerts.last().sheet, c.sheet);
        if (c.sheet) {
            EXPECT_EQ(alerts.last().window, browser.get());
        }
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != browser.get())
            w->close();
}

TEST_F(ShellAlertPresenterTest, TextsStylesAndButtonsComeFromTheAlertsTable)
{
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    struct Case {
        std::int16_t alert;
        std::int16_t button;
        std::int16_t style;
        std::string message;
        std::string informative;
        AlertStyle kitStyle;
        std::string title;
    };
    // Taken from the table by number, this text is compared with its key at the end. Without that
    // check, a missing table that hands keys back could let the comparisons below pass key against
    // key.
    const std::string save8 = GetAlertCFString(kAlertMessageList, 8);
    // Each row gives alert number, button number and engine style, then what must be shown: style
    // 7 becomes a warning, and button 21 still yields one button, with an empty title.
    const Case cases[] = {
        // Explanations left empty.
        {8, 1, 0, LocalizedString("ALERTS_SaveSignature", kAlertsStringTable), "", AlertStyle::kWarning, "OK"},
        {9, 1, 0, LocalizedString("ALERTS_SaveSignatureChanges", kAlertsStringTable), "", AlertStyle::kWarning, "OK"},
        {68, 2, 0, LocalizedString("ALERTS_DeleteSignatures", kAlertsStringTable), "", AlertStyle::kWarning, "Delete"},
        // One key for both texts.
        {10, 13, 2, LocalizedString("CantCreateDataFolder", kAlertsStringTable),
         LocalizedString("CantCreateDataFolder", kAlertsStringTable), AlertStyle::kCritical, "Quit"},
        // Styles as the engine gives them (0 warning, 1 informational,
        // 2 critical); anything unknown is a warning.  "File gone" warns.
        {72, 1, 0, LocalizedString("ALERTS_AliasNotResolved", kAlertsStringTable),
         LocalizedString("ALERTE_AliasNotResolved", kAlertsStringTable), AlertStyle::kWarning, "OK"},
        {69, 1, 1, LocalizedString("ALERTS_VersionIsCurrent", kAlertsStringTable),
         LocalizedString("ALERTE_VersionIsCurrent", kAlertsStringTable), AlertStyle::kInformational, "OK"},
        {96, 1, 7, LocalizedString("ALERTS_UnableToJoinSplitFiles", kAlertsStringTable),
         LocalizedString("ALERTE_UnableToJoinSplitFiles", kAlertsStringTable), AlertStyle::kWarning, "OK"},
        // Numbers outside the tables: empty texts, still shown.
        {3, 1, 0, "", "", AlertStyle::kWarning, "OK"},
        {150, 21, 0, "", "", AlertStyle::kWarning, ""},
        {-1, 0, 0, "", "", AlertStyle::kWarning, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        // Empties the record so that the count of 1 covers this case alone.
        alerts.clear();
        presenter.DisplayAlert(c.alert, c.button, c.style, false);
        ASSERT_EQ(alerts.shown().size(), 1u);
        const kit::AlertRequest& shown = alerts.last().request;
        EXPECT_EQ(shown.message, c.message);
        EXPECT_EQ(shown.informative, c.informative);
        EXPECT_EQ(shown.style, c.kitStyle);
        EXPECT_EQ(shown.buttons, std::vector<std::string>{c.title});
        EXPECT_TRUE(shown.suppressionKey.empty());
    }
    EXPECT_FALSE(save8.empty());
    EXPECT_NE(save8, "ALERTS_SaveSignature") << "the table has a text for it";
}

TEST_F(ShellAlertPresenterTest, DisplayAlertWithCancelIsModalWithTheButtonThenCancel)
{
    ShowBrowserAsKey();
    // The second button is Cancel and gives false, the first gives true.
    alerts.answer(kit::kAlertSecondButtonReturn);
    EXPECT_FALSE(presenter.DisplayAlertWithCancel(kMissingServerSettingsAlert, kSetupButtonText));
    alerts.answer(kit::kAlertFirstButtonReturn);
    EXPECT_TRUE(presenter.DisplayAlertWithCancel(kMissingServerSettingsAlert, kSetupButtonText));
    ASSERT_EQ(alerts.shown().size(), 2u);
    for (const auto& shown : alerts.shown()) {
        // Visible and key, the browser could carry a sheet, but the call returns the choice and so
        // has to wait for it.
        EXPECT_FALSE(shown.sheet);
        EXPECT_EQ(shown.request.buttons, (std::vector<std::string>{"Setup", "Cancel"}));
        EXPECT_EQ(shown.request.style, AlertStyle::kWarning);
    }
}

TEST_F(ShellAlertPresenterTest, TheAlertManagerShowsThroughTheInstalledPresenter)
{
    // The manager is shared by the whole process and holds on to this pointer, so the previous
    // presenter goes back before the fixture's own is destroyed.
    AlertPresenter* before = AlertManager::sharedAlertManager().SetPresenter(&presenter);
    alerts.answer(kit::kAlertFirstButtonReturn);
    AlertManager::sharedAlertManager().displayAlert(kFileNotFoundAlert, kOKButtonText, 1, true);
    alerts.answer(kit::kAlertSecondButtonReturn);
    EXPECT_FALSE(AlertManager::sharedAlertManager().displayAlertWithCancel(kMissingServerSettingsAlert, kSetupButtonText));
    AlertManager::sharedAlertManager().SetPresenter(before);
    EXPECT_EQ(alerts.shown().size(), 2u);
}

}  // namespace
}  // namespace varn::ui
