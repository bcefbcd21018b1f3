// The set rows' cells: geometry of the name, badge, delete button,
// checkmark and status mark; badge rules; the update spinner's values;
// and hostile set names shown as plain one-line text.
#include "ui/base/SetNames.h"
#include "ui/setpane/SetCell.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/setpane/SetPaneFakes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace varn::ui::setpane {
namespace {

using fakes::FakeSet;
using fakes::FakeSetSource;

// Works on plain rectangles with no cell or painter, so a failure here points at the arithmetic in
// SetCellGeometry and not at a cell's state.
TEST(SetCellGeometryTest, RectanglesFollowTheFrameScrollerAndKindOfRow)
{
    const QRect frame(40, 20, 160, 20);  // maxX 200, midY 30
    struct Case {
        bool scroller;
        int s;
    };
    // Without a scroller the right-hand items keep 2 more points from the edge, with one they keep
    // none. The delete button thus starts at x 184 or 186, and its y of 24 centres 12 points on
    // midY 30.
    for (const Case c : {Case{false, 2}, Case{true, 0}}) {
        SCOPED_TRACE(c.scroller);
        EXPECT_EQ(SetCellGeometry::deleteButtonRect(frame, c.scroller), QRect(200 - 14 - c.s, 24, 12, 12));
        EXPECT_EQ(SetCellGeometry::checkmarkImageRect(frame, c.scroller), QRect(200 - 30 - c.s, 23, 14, 14));
        EXPECT_EQ(SetCellGeometry::statusImageRect(frame, c.scroller), QRect(200 - 13 - c.s, 22, 16, 16));
        // Badge: W 20, A 13: 29 by 18; x = maxX - 29 - M - S.
        EXPECT_EQ(SetCellGeometry::queuedOvalRect(frame, 20, 13, false, c.scroller), QRect(200 - 29 - 2 - c.s, 21, 29, 18));
        // The fourth argument raises M from 2 to 18. With S 2 the badge then covers x 151 up to
        // 180 and stays clear of the delete button at 184.
        EXPECT_EQ(SetCellGeometry::queuedOvalRect(frame, 20, 13, true, c.scroller), QRect(200 - 29 - 18 - c.s, 21, 29, 18));
    }
    // A tiny text still gets a 12 by 14 badge.
    EXPECT_EQ(SetCellGeometry::queuedOvalRect(frame, 2, 6, false, true).size(), QSize(12, 14));
    // W is the text width rounded up to even.
    EXPECT_EQ(SetCellGeometry::evenTextWidth(19.2), 20);
    EXPECT_EQ(SetCellGeometry::evenTextWidth(18.0), 18);
    // 16.5 rounds up to 17, which is odd, so it goes on to 18; 18.0 above is already even and
    // stays.
    EXPECT_EQ(SetCellGeometry::evenTextWidth(16.5), 18);

    struct NameCase {
        int queuedLeftEdge;
        bool folderMark, nzb, checkmark;
        int width;
    };
    // The name starts 2 points in and by default gives up 6 of the 160 points: 154. A folder mark
    // or an nzb row takes 14 more, and a checkmark another 16: 124. With a badge edge the name
    // runs from 42 to that edge instead, 150 - 42 = 108, whatever the flags are.
    for (const NameCase c : {NameCase{0, false, false, false, 154}, NameCase{0, true, false, false, 140},
                             NameCase{0, false, true, false, 140}, NameCase{0, false, true, true, 124},
                             NameCase{150, false, true, true, 108}}) {
        const QRect title = SetCellGeometry::titleRect(frame, c.queuedLeftEdge, c.folderMark, c.nzb, c.checkmark);
        EXPECT_EQ(title, QRect(42, 22, c.width, 16));
        // The edit field starts 2 points left of the name and is 2 wider, so both end at the same
        // x.
        EXPECT_EQ(SetCellGeometry::editRect(frame, c.queuedLeftEdge, c.folderMark, c.nzb, c.checkmark),
                  QRect(40, 22, c.width + 2, 16));
    }
    EXPECT_EQ(SetCellGeometry::spinnerRect(frame), QRect(44, 23, 14, 14));
}

TEST(SetCellTest, BadgeHidesCheckmarkAndExpandedFolderShowsStatusMark)
{
    FakeSetSource source;
    FakeSet& nzb = source.add(kSetTypeNZB, "release");
    nzb.complete = true;
    // The nzb reference is used again after this second add, so the source must keep earlier sets
    // in place as it grows.
    FakeSet& folder = source.add(kSetTypeFolder, "folder");
    folder.childrenStatus = true;
    folder.badge = "12";
    SetCell cell(source);
    const QRect frame(0, 0, 200, 20);
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    // Declared after the image so that it is destroyed first: a QPainter must end before its paint
    // device goes away.
    QPainter painter(&image);

    cell.setRepresentedObject(&nzb);
    // Drawing settles the marks and the badge rectangle that the checks below read, so the cell is
    // drawn again after each change to a set.
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_TRUE(cell.hasCompleteCheckmark());
    EXPECT_TRUE(cell.hasDeleteButton());
    EXPECT_TRUE(cell.queuedRect().isNull());
    // 36 is the 6 points of margin, 14 for the nzb row and 16 for the checkmark.
    EXPECT_EQ(cell.titleRectForFrame(frame).width(), 200 - 36);

    nzb.badge = "1 KB";
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_FALSE(cell.hasCompleteCheckmark());
    EXPECT_FALSE(cell.queuedRect().isNull());
    // The name's limit lies 4 points before the badge, which keeps a gap between them.
    EXPECT_EQ(cell.queuedLeftEdge(), cell.queuedRect().x() - 4);
    // QRect::right() is x + width - 1, hence the + 1. The badge ends at 180: 18 points for the
    // delete button's side and 2 for the missing scroller.
    EXPECT_EQ(cell.queuedRect().right() + 1, 200 - 18 - 2);

    // A collapsed folder shows its badge in place of the status mark; an
    // expanded one shows the mark and no badge.
    cell.setRepresentedObject(&folder);
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_FALSE(cell.hasStatusIndicator());
    EXPECT_FALSE(cell.queuedRect().isNull());
    folder.expanded = true;
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_TRUE(cell.hasStatusIndicator());
    // The same cell drew a badge just before, so this draw has to clear the old rectangle, not
    // merely skip the badge.
    EXPECT_TRUE(cell.queuedRect().isNull());
    EXPECT_EQ(cell.titleRectForFrame(frame).width(), 200 - 20);
}

TEST(SetCellTest, AFailedSetSaysSoInItsBadgeAndShowsNoCheckmark)
{
    FakeSetSource source;
    FakeSet& nzb = source.add(kSetTypeNZB, "release");
    nzb.failed = true;
    SetCell cell(source);
    const QRect frame(0, 0, 200, 20);
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    cell.setRepresentedObject(&nzb);
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_FALSE(cell.hasCompleteCheckmark());
    EXPECT_TRUE(cell.hasFailedBadge());
    EXPECT_FALSE(cell.queuedRect().isNull()) << "the failed badge takes the queued badge's place";

    // Files still queued: the queued size is the badge.
    nzb.badge = "3.0 MB";
    // The set is still marked failed here; the queued size wins over the failed badge.
    cell.drawWithFrame(painter, frame, nullptr);
    EXPECT_FALSE(cell.hasFailedBadge());
}

TEST(SetCellTest, SpinnerValuesFollowTheTracker)
{
    struct Case {
        TrackerSnapshot tracker;
        SpinnerValues expected;
    };
    // The scale is twice the total, since downloading fills the first half and processing the
    // second: with total 50 and progress 20 the value is 20, then 50 + 20 = 70. The arrows and
    // temporary flags override known numbers.
    const Case cases[] = {
        {{false, false, false, 0, 0}, {true, 1, 0}},         // no total yet
        {{false, false, false, 50, 20}, {false, 100, 20}},  // downloading
        {{false, false, true, 50, 20}, {false, 100, 70}},   // processing
        {{false, false, false, 50, 80}, {false, 100, 50}},  // progress capped at the total
        {{true, false, false, 50, 20}, {true, 1, 0}},       // arrows mode
        {{false, true, false, 50, 20}, {true, 1, 0}},       // temporary
    };
    for (const Case& c : cases)
        EXPECT_EQ(spinnerValuesFor(c.tracker), c.expected);

    FakeSetSource source;
    FakeSet& sub = source.add(kSetTypeSubscription, "sub");
    SetProgressCell cell(source);
    cell.setRepresentedObject(&sub);
    EXPECT_FALSE(cell.spinnerValues().has_value());
    sub.updating = true;
    // An optional equals a plain value only when it holds one, so this also proves that an
    // updating set has a spinner.
    EXPECT_EQ(cell.spinnerValues(), SpinnerValues{});
    sub.tracker = TrackerSnapshot{false, false, false, 50, 20};
    // The cell reads the tracker anew without a draw or a second setRepresentedObject. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(cell.spinnerValues(), (SpinnerValues{false, 100, 20}));
}

TEST(SetNamesTest, HostileNamesBecomePlainOneLineText)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    // Each unwanted character becomes one U+FFFD, so the three bytes of U+202E leave a single
    // mark. A lone \xe9 is not valid UTF-8 and is read as Latin 1. Markup passes unchanged,
    // because escaping is left to PlainToolTip.
    const Case cases[] = {
        {"plain", "plain"},
        {"bell\aesc\x1b", QString("bell") + QChar(0xfffd) + "esc" + QChar(0xfffd)},
        {"a\xe2\x80\xae" "b", QString("a") + QChar(0xfffd) + "b"},          // U+202E
        {"two\nlines", QString("two") + QChar(0xfffd) + "lines"},
        {"caf\xe9", QString("caf") + QChar(0xe9)},                       // ISO Latin 1
        {"<img src=\"file:///etc/passwd\">", "<img src=\"file:///etc/passwd\">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayName(c.bytes), c.shown) << c.bytes;
    EXPECT_EQ(displayName(std::string(255, 'x')).size(), 255);
    // A tool tip never reads as markup.
    EXPECT_EQ(PlainToolTip("<img src=\"file:///etc/passwd\">"),
              "<qt>&lt;img src=&quot;file:///etc/passwd&quot;&gt;</qt>");
}

}  // namespace
}  // namespace varn::ui::setpane
