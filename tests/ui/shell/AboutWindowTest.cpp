// The about box (name, version line, credits, centred on its screen) and
// the separate search window.
#include "ui/shell/AboutWindowController.h"
#include "ui/shell/SearchWindowController.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

namespace varn::ui {
namespace {

TEST(AboutWindowTest, ShowsNameVersionAndCreditsCentred)
{
    AboutWindowController about(QStringLiteral("1.0"), QStringLiteral("100"));
    about.showCentred();
    // The frame's final position is known only once the window system has shown the window, so the
    // geometry check below has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.versionField()->text(), QStringLiteral("Version 1.0 (100)"));
    EXPECT_FALSE(about.nameField()->text().isEmpty());
    EXPECT_TRUE(about.creditsField()->toPlainText().contains(QStringLiteral("Varnholt")));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Whole-pixel centres of odd and even sizes can differ by rounding. A Manhattan length of 2
    // allows one pixel on each axis, for example.
    EXPECT_LE((about.frameGeometry().center() - centre).manhattanLength(), 2);
    shelltest::saveSmoke(about.grab().toImage(), "AboutWindow");
}

TEST(SearchWindowTest, TheSearchViewFillsTheContentFromTheOrigin)
{
    SearchWindowController window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Position and size together prove the fill: the view starts at the content's corner and
    // leaves no strip uncovered at the right or bottom.
    EXPECT_EQ(window.searchView()->pos(), QPoint(0, 0));
    EXPECT_EQ(window.searchView()->size(), window.size());
    shelltest::saveSmoke(window.grab().toImage(), "SearchWindow");
}

}  // namespace
}  // namespace varn::ui
