// Pictures of the progress displays: smoke screenshots of the progress area
// in both themes, and pixel goldens where the layout is fixed.
#include "ui/browser/ProgressBar.h"
#include "ui/browser/SetDownloadView.h"
#include "ui/browser/SetProgressView.h"
#include "ui/setpane/SetProgressAreaView.h"

#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "ui/browser/FakeProgressWorld.h"
#include "ui/support/UiTestEnvironment.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace varn::ui::setpane {
namespace {

using browser::SetProgressView;
using browser::progresstest::FakeProgressWorld;

class ProgressPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        browser::progresstest::ResetTransferCounters();
        platform::UserDefaultsStore::Standard().RemoveObjectForKey("GlobalProgressShowSize");
        platform::UserDefaultsStore::Standard().RemoveObjectForKey("RemainingShowSize");
        world.downloads = world.uploads = 1;
    }
    void TearDown() override
    {
        platform::UserDefaultsStore::Standard().RemoveObjectForKey("FullSidebarTheme");
        browser::progresstest::ResetTransferCounters();
    }
    FakeProgressWorld world;
};

TEST_F(ProgressPictures, AreaWithThreeRowsInBothThemes)
{
    for (const int theme : {1, 0}) {
        SCOPED_TRACE(theme);
        platform::UserDefaultsStore::Standard().SetObjectForKey("FullSidebarTheme", platform::PropertyValue(theme));
        QWidget pane;
        pane.resize(260, 200);
        SetProgressArea area(&pane, QPoint(0, 0), world);
        auto& controller = area.controller();
        SGlobalDownloadData::sIdle = 0;
        SGlobalDownloadData::sQueuedNum = 42;
        SGlobalDownloadData::sPieValue = 0.4f;
        SGlobalUploadData::sIdle = 0;
        SGlobalUploadData::sQueuedDrafts = 3;
        SGlobalUploadData::sCompleteDrafts = 1;
        SGlobalUploadData::sQueuedParts = 6;
        SGlobalUploadData::sPieValue = 0.7f;
        ASSERT_NE(controller.addProgressView(SetProgressView::kDownload), nullptr);
        ASSERT_NE(controller.addProgressView(SetProgressView::kUpload), nullptr);
        SetProgressView* other = controller.addProgressView(SetProgressView::kOther);
        ASSERT_NE(other, nullptr);
        other->showNoNewNews(true);
        controller.updateTheme();
        EXPECT_EQ(controller.progressViews().front()->allowsVibrancy(), theme != 0);
        const QImage image = test::saveSmokeScreenshot(&area, theme == 0 ? "progress-area-dark" : "progress-area-light");
        EXPECT_EQ(image.height(), 90);
    }
}

// A download row at a fraction: the icon at x 7, the track and the
// progress over it in the two lines at the top.
QImage RowAt(FakeProgressWorld& world, float fraction)
{
    QWidget host;
    host.resize(200, 30);
    SetProgressView row(world, &host);
    row.setGeometry(0, 0, 200, 30);
    row.setProgressType(SetProgressView::kDownload);
    row.setTheme(1);
    SGlobalDownloadData::sPieValue = fraction;
    return row.grab().toImage();
}

TEST_F(ProgressPictures, RowGoldens)
{
    const QImage empty = RowAt(world, 0.0f);
    const QImage half = RowAt(world, 0.5f);
    const QImage full = RowAt(world, 1.0f);
    // The progress line covers the fraction of the 188-point track from x 6.
    EXPECT_EQ(empty.pixelColor(100, 0), half.pixelColor(150, 0));
    EXPECT_NE(half.pixelColor(90, 0), half.pixelColor(110, 0));
    EXPECT_EQ(full.pixelColor(190, 0), half.pixelColor(90, 0));
    EXPECT_EQ(full.pixelColor(3, 0), empty.pixelColor(3, 0));  // outside the track
    // The icon sits in the 14 x 14 square at x 7, 5 points above the bottom.
    auto inked = [&](int x0, int x1, int y0, int y1) {
        const QColor background = empty.pixelColor(3, 20);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (empty.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(7, 21, 11, 25));
    EXPECT_FALSE(inked(0, 7, 2, 30));
    EXPECT_FALSE(inked(21, 26, 2, 30));
    test::expectMatchesGolden(empty, "progress-row-0");
    test::expectMatchesGolden(half, "progress-row-50");
    test::expectMatchesGolden(full, "progress-row-100");
}

// A download row in the 68-point sidebar with count: the columns the oval
// fills on its middle line.
struct SidebarOvalInk {
    int left = -1;
    int right = -1;
};

SidebarOvalInk SidebarOvalAt(FakeProgressWorld& world, std::int32_t queuedFiles)
{
    constexpr int kWidth = 68;
    QWidget host;
    host.resize(kWidth, 30);
    SetProgressView row(world, &host);
    row.setGeometry(0, 0, kWidth, 30);
    row.setSidebarMode(true);
    row.setProgressType(SetProgressView::kDownload);
    row.setTheme(1);
    SGlobalDownloadData::sIdle = 0;
    SGlobalDownloadData::sQueuedNum = queuedFiles;
    SGlobalDownloadData::sPieValue = 0.5f;
    const QImage image = row.grab().toImage();
    // Right of the icon (x 8, 14 wide) nothing else is drawn but the oval.
    const QColor background = image.pixelColor(26, 20);
    SidebarOvalInk ink;
    const int y = 20;
    for (int x = 24; x < kWidth; ++x)
        if (image.pixelColor(x, y) != background) {
            if (ink.left < 0)
                ink.left = x;
            ink.right = x;
        }
    return ink;
}

TEST_F(ProgressPictures, SidebarOvalIsCentredTwentyOnePointsFromTheRightEdgeOrLeftOut)
{
    // A short count: the oval moves left so that its centre is at 68 - 21.
    const SidebarOvalInk small = SidebarOvalAt(world, 5);
    ASSERT_GE(small.left, 0);
    EXPECT_NEAR((small.left + small.right + 1) / 2.0, 68 - 21, 1.0);
    EXPECT_GE(small.right - small.left + 1, 11);
    // A count too wide to start 2 points right of the icon: no oval.
    const SidebarOvalInk wide = SidebarOvalAt(world, 123456789);
    EXPECT_EQ(wide.left, -1);
}

TEST_F(ProgressPictures, BarGolden)
{
    browser::ProgressBar bar;
    bar.resize(120, 12);
    bar.setTotal(100);
    bar.setValue(50);
    test::expectMatchesGolden(bar.grab().toImage(), "progress-bar-half");
}

TEST_F(ProgressPictures, SummaryGoldens)
{
    world.queuedFiles = 12;
    browser::SetDownloadView view(world);
    view.resize(260, 52);
    test::expectMatchesGolden(view.grab().toImage(), "download-summary-idle");
    world.active = 2;
    SGlobalDownloadData::sQueuedSize = 3 * 1048576;
    SGlobalDownloadData::sCompleteSize = 1048576;
    SGlobalDownloadData::sSpeed = 250000;
    view.establishProgress(2, 0, 0);
    view.updateState();
    test::expectMatchesGolden(view.grab().toImage(), "download-summary-running");
    view.establishProgress(0, 0, 0);
}

}  // namespace
}  // namespace varn::ui::setpane
