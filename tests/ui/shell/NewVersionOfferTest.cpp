// The new-version offer: its texts and buttons, sheet or modal, the
// suppression box and "Get It".
#include "foundation/LocalizedStrings.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/NewVersionOffer.h"
#include "ui/base/Workspace.h"
#include "ui/support/ScriptedAlerts.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace varn::ui {
namespace {

// Two offers run in sequence against the same alerts, defaults and workspace, so what the first
// leaves behind counts in the checks on the second. Only the flags, the browser's window state and
// the scripted answer change between them.
TEST(NewVersionOfferTest, MajorOrMinorTextsAndASheetOnlyWhenTheBrowserIsKey)
{
    varn::test::ScriptedAlerts alerts;
    shelltest::MapDefaults defaults;
    shelltest::RecordingWorkspace workspace;
    kit::WindowController browser;
    defaults.setObjectForKey(QStringLiteral("ProductPageURL"), QStringLiteral("https://example.org/varnholt"));

    // The answer is scripted before the offer is made. With 1001 no page is opened, while 1000
    // further down opens one.
    alerts.answer(1001);
    NewVersionAvailable(false, true, &browser, defaults, workspace);
    // Stops the test here if no alert was recorded, since the checks below read the last one.
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_FALSE(alerts.last().sheet) << "the browser is not key";
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_PellmoorMajorRelease", kAlertsStringTable));
    EXPECT_EQ(alerts.last().request.buttons, (std::vector<std::string>{"Get It", "Cancel"}));
    EXPECT_TRUE(alerts.last().request.suppressionKey.empty());
    EXPECT_TRUE(workspace.opened.empty());

    // Window activation is asynchronous, so the test waits for it; without an active browser the
    // sheet expectation below would not hold.
    browser.show();
    QApplication::setActiveWindow(&browser);
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    // The extra true goes with the suppression box: CheckForUpdates must end up false, yet the
    // page still opens.
    alerts.answer(1000, true);
    NewVersionAvailable(true, false, &browser, defaults, workspace);
    EXPECT_TRUE(alerts.last().sheet);
    EXPECT_EQ(alerts.last().window, &browser);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_PellmoorUpdated", kAlertsStringTable));
    EXPECT_EQ(alerts.last().request.informative, LocalizedString("ALERTE_PellmoorUpdated", kAlertsStringTable));
    EXPECT_FALSE(alerts.last().request.suppressionKey.empty());
    EXPECT_EQ(alerts.last().request.suppressionTitle, "Stop checking for updates");
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CheckForUpdates")), QVariant(false));
    // Comparing the whole list also proves the page opened exactly once across both offers.
    EXPECT_EQ(workspace.opened, std::vector<QString>{QStringLiteral("https://example.org/varnholt")});
}

}  // namespace
}  // namespace varn::ui
