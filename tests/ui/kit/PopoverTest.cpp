// Popovers: placed beside their rectangle but always on the screen, and
// one at a time.
#include "ui/kit/Popover.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace varn::ui::kit {
namespace {

// Shows popovers from an exposed 300 by 500 anchor window and checks where they land and that only
// one stays open. Tests build them through Make, whose callback adds each closing to an int owned
// by the test, then read back the placed frame, the shown state and that count. The callback holds
// only the int's address, so the counter must outlive the popover.
class PopoverPlacement : public ::testing::Test {
protected:
    PopoverPlacement()
    {
        anchor.setGeometry(0, 0, 300, 500);
        anchor.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and a
        // constructor does not allow that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    }
    Popover* Make(int height, int* closed)
    {
        auto* content = new QLabel(QStringLiteral("Edit"));
        content->setFixedSize(280, height);
        return new Popover(content, [closed](int) { ++*closed; });
    }
    QWidget anchor;
};

TEST_F(PopoverPlacement, APopoverBesideARowNearTheTopOrRightStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    int closed = 0;
    struct Case {
        QRect row;
        Popover::Edge edge;
    } const kCases[] = {
        {{0, 0, 300, 20}, Popover::Edge::kMaxX},                             // tall popover beside the top row
        {{0, 480, 300, 20}, Popover::Edge::kMaxY},                           // below the bottom row
        {{0, 10, 300, 20}, Popover::Edge::kMinX},                            // left of a window at the screen's edge
    };
    for (const Case& c : kCases) {
        Popover* popover = Make(600, &closed);
        popover->showRelativeToRect(c.row, &anchor, c.edge);
        EXPECT_TRUE(screen.contains(popover->placedFrame())) << int(c.edge);
        popover->close();
    }
    // The cases share one counter, so three means that every close() reported exactly once.
    EXPECT_EQ(closed, 3);
}

TEST_F(PopoverPlacement, ShowingASecondPopoverClosesTheFirst)
{
    int firstClosed = 0;
    int secondClosed = 0;
    // Closing may delete the popover; QPointer then turns null, where a raw pointer would dangle
    // in the isShown() check below.
    QPointer<Popover> first = Make(100, &firstClosed);
    first->showRelativeToRect(QRect(0, 100, 300, 20), &anchor, Popover::Edge::kMaxX);
    Popover* second = Make(100, &secondClosed);
    second->showRelativeToRect(QRect(0, 100, 300, 20), &anchor, Popover::Edge::kMaxX);
    // The first popover's callback has already run by the time the second's show call returns.
    EXPECT_EQ(firstClosed, 1);
    EXPECT_TRUE(first.isNull() || !first->isShown());
    EXPECT_TRUE(second->isShown());
    EXPECT_EQ(secondClosed, 0);
    second->close();
    EXPECT_EQ(secondClosed, 1);
}

}  // namespace
}  // namespace varn::ui::kit
