/*
 * Checks how the foot of the set pane makes room for progress rows. A progress area at the bottom
 * grows by 30 for each row added through its controller, the four display buttons ride on top of
 * it, and the outline gives up height from below while its top edge stays put. The fixture builds
 * plain widgets in a pane, hands them to the area and reads every position back in pane
 * coordinates, where y counts up from the bottom edge. That is the reverse of Qt's own geometry.
 */
#include "ui/setpane/SetProgressAreaView.h"

#include "ui/browser/FakeProgressWorld.h"
#include "ui/browser/SetProgressView.h"
#include "ui/support/UiTestEnvironment.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace varn::ui::setpane {
namespace {

using browser::SetProgressView;
using browser::progresstest::FakeProgressWorld;

// A stand-in pane: the strip at the bottom (origin 0, 0), the four display
// buttons above it and the outline filling the rest.
class SetPaneFoot : public ::testing::Test {
protected:
    static constexpr int kPaneHeight = 500;
    static constexpr int kButtonHeight = 22;

    // The order matters: the area needs the pane's widgets before hideProgressArea, which lays
    // them out for the first time. The counters are shared between tests, so they are reset first.
    void SetUp() override
    {
        browser::progresstest::ResetTransferCounters();
        world.downloads = world.uploads = 1;
        pane.resize(220, kPaneHeight);
        for (QWidget*& button : widgets.buttons) {
            button = new QWidget(&pane);
            // All four start at the same place; their final y has to come from the area.
            button->setGeometry(10, 0, 90, kButtonHeight);
        }
        widgets.outline = new QWidget(&pane);
        widgets.outline->setGeometry(0, 0, 220, kPaneHeight - 110);  // top edge at the pane's top
        area = new SetProgressArea(&pane, QPoint(0, 0), world);
        area->setPaneWidgets(widgets);
        area->hideProgressArea(false);
    }
    void TearDown() override { browser::progresstest::ResetTransferCounters(); }

    // Read through the area, because geometry() would count y from the top of the pane.
    int buttonY(int b) const { return area->paneFrameOf(widgets.buttons[b]).y(); }
    QRect outline() const { return area->paneFrameOf(widgets.outline); }
    int rowY(const SetProgressView* row) const { return area->rowFrame(row).y(); }

    FakeProgressWorld world;
    QWidget pane;
    SetProgressArea::PaneWidgets widgets;
    SetProgressArea* area = nullptr;
};

TEST_F(SetPaneFoot, HiddenAreaPutsTheButtonsAtTheirFixedPlaces)
{
    EXPECT_EQ(area->areaFrame().height(), 0);
    // The pane is not shown here, so isVisible() would be false in any case. isVisibleTo tells
    // whether the area itself is hidden.
    EXPECT_FALSE(area->isVisibleTo(&pane));
    const int expected[4] = {28, 57, 89, 107};
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(buttonY(b), expected[b]) << b;
    // 107 + 22 + 3 = 132, so the outline is left with 368 of the pane's 500.
    EXPECT_EQ(outline().y(), 107 + kButtonHeight + 3);
    EXPECT_EQ(outline().y() + outline().height(), kPaneHeight);
}

TEST_F(SetPaneFoot, RowsStackNewestAtTheBottomAndMoveTheButtons)
{
    const int top = outline().y() + outline().height();
    auto& controller = area->controller();
    SetProgressView* download = controller.addProgressView(SetProgressView::kDownload);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(area->areaFrame(), QRect(0, 0, 220, 30));
    EXPECT_EQ(area->rowFrame(download), QRect(0, 0, 220, 30));
    // The first row moves the lowest button from 28 to 54, by 26 and not 30, because the gap above
    // a shown area is 24 instead of 28.
    EXPECT_EQ(buttonY(ProgressFootLayout::kSearch), 54);

    SetProgressView* upload = controller.addProgressView(SetProgressView::kUpload);
    SetProgressView* other = controller.addProgressView(SetProgressView::kOther);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(area->areaFrame().height(), 90);
    EXPECT_EQ(rowY(other), 0);
    EXPECT_EQ(rowY(upload), 30);
    EXPECT_EQ(rowY(download), 60);
    // The gives 114, 143, 175 and 193: each offset is 4 less than its place with the area hidden.
    const int expected[4] = {90 + 24, 90 + 53, 90 + 85, 90 + 103};
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(buttonY(b), expected[b]) << b;
    EXPECT_EQ(outline().y(), 90 + 103 + kButtonHeight + 3);
    EXPECT_EQ(outline().y() + outline().height(), top);  // the top edge never moves

    // The newer of the two older rows goes: the oldest drops to y 0.
    controller.removeProgressView(2);
    // Indexes run from oldest to newest. Index 2 was the other row, 1 is now the upload, and the
    // download drops from 60 to 0.
    controller.removeProgressView(1);
    EXPECT_EQ(area->areaFrame().height(), 30);
    EXPECT_EQ(rowY(download), 0);
    EXPECT_FALSE(upload->isVisibleTo(area));

    // The last goes: the area collapses and everything returns.
    controller.removeProgressView(0);
    EXPECT_EQ(area->areaFrame().height(), 0);
    EXPECT_FALSE(area->isVisibleTo(&pane));
    EXPECT_EQ(buttonY(ProgressFootLayout::kSearch), 28);
    EXPECT_EQ(buttonY(ProgressFootLayout::kDrafts), 107);
    EXPECT_EQ(outline().y() + outline().height(), top);
}

TEST_F(SetPaneFoot, RemovingTheNewerOfTwoRowsDropsTheOlderToTheBottom)
{
    auto& controller = area->controller();
    SetProgressView* older = controller.addProgressView(SetProgressView::kDownload);
    controller.addProgressView(SetProgressView::kOther);
    // The newer row takes y 0 and pushes the older one up by one row height.
    EXPECT_EQ(rowY(older), 30);
    controller.removeProgressView(1);
    EXPECT_EQ(rowY(older), 0);
    EXPECT_EQ(area->areaFrame().height(), 30);
}

TEST_F(SetPaneFoot, PaneResizeKeepsTheFootInPlace)
{
    SetProgressView* row = area->controller().addProgressView(SetProgressView::kDownload);
    ASSERT_NE(row, nullptr);
    pane.show();   // a hidden widget hears of its new size only when shown
    pane.resize(300, 700);
    EXPECT_EQ(area->areaFrame(), QRect(0, 0, 300, 30));
    // Qt counts this edge from the top, and bottom() is y + height - 1, so 699 is the last line of
    // a pane 700 high.
    EXPECT_EQ(area->geometry().bottom(), 699);
    EXPECT_EQ(buttonY(ProgressFootLayout::kSearch), 54);
    EXPECT_EQ(area->rowFrame(row).width(), 300);
    pane.hide();
}

TEST(ProgressFootLayout, OutlineWithoutDraftsButton)
{
    EXPECT_EQ(ProgressFootLayout::outlineBottom(0, false, 0), 110);
    // The origins are listed oldest first, each row 30 high, so the newest is at 0.
    EXPECT_EQ(ProgressFootLayout::rowOrigins(3), (std::vector<int>{60, 30, 0}));
}

}  // namespace
}  // namespace varn::ui::setpane
