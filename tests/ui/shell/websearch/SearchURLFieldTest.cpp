// The address field's geometry, icon and clicks, and its two looks.
#include "ui/shell/websearch/SearchURLField.h"

#include "ui/base/CircularProgressIndicator.h"
#include "ui/shell/websearch/SearchController.h"
#include "ui/shell/websearch/SearchImages.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

namespace varn::ui {
namespace {

TEST(SearchURLFieldGeometry, FieldAndCellRectangles)
{
    // Places are worked out from the right edge: the buttons start at 400 - 24 = 376, the label at
    // 376 - 50 - 3 = 323 and the spinner at 323 - 24 - 3 = 296. The reserved room runs from the
    // spinner to the edge, 104 wide.
    const URLFieldGeometry field = urlFieldGeometry(400, 24, 50);
    EXPECT_EQ(field.reload, QRect(376, 0, 24, 24));
    EXPECT_EQ(field.stop, QRect(376, -1, 24, 24));
    EXPECT_EQ(field.label, QRect(376 - 50 - 3, 3, 50, 24));
    EXPECT_EQ(field.spinner, QRect(323 - 24 - 3, 0, 24, 24));
    EXPECT_EQ(field.reserved, QRect(296, 0, 400 - 296, 24));

    // Text, fade and reserved room must meet. In the first row the text ends at 21 + 355 = 376,
    // the fade at 348 + 28 = 376, and the room starts at 376. In the second row all three meet at
    // 206. The text's rectangle also overlaps the icon's by 4.
    const struct {
        QRect frame;
        int space;
        URLCellGeometry expected;
    } cases[] = {
        {QRect(0, 0, 400, 24), 24, {QRect(1, 0, 24, 24), QRect(21, 0, 400 - 24 + 3 - 24, 23), QRect(400 - 24 - 28, 0, 28, 18), QRect(376, 2, 23, 21)}},
        {QRect(10, 5, 300, 20), 104, {QRect(11, 5, 20, 20), QRect(27, 5, 300 - 20 + 3 - 104, 19), QRect(10 + 300 - 104 - 28, 5, 28, 18), QRect(206, 7, 103, 17)}},
    };
    for (const auto& c : cases) {
        const URLCellGeometry g = urlCellGeometry(c.frame, c.space);
        EXPECT_EQ(g.icon, c.expected.icon);
        EXPECT_EQ(g.text, c.expected.text);
        EXPECT_EQ(g.fade, c.expected.fade);
        EXPECT_EQ(g.reserved, c.expected.reserved);
    }
}

TEST(SearchURLFieldGeometry, IdleKeepsRoomForReloadAndLoadingSpansToTheEdge)
{
    QWidget host;
    host.resize(500, 40);
    SearchURLField field(&host);
    field.setGeometry(10, 5, 400, 24);
    field.setText(QStringLiteral("http://127.0.0.1/a-long-address/that-runs-under-the-buttons/index.html"));

    field.animate(false);
    field.reloadHidden(false);
    field.stopHidden(true);
    field.loadingHidden(true);
    EXPECT_EQ(field.spaceOnRight(), 24) << "idle: H by H";
    // QRect::right() is x + width - 1, the last column inside the rectangle.
    EXPECT_LE(field.cellGeometry().text.right(), 400 - 24);
    // A child widget counts as visible only once its parent is shown, so this has to come before
    // the isVisible() checks below.
    host.show();
    const QImage idle = test::saveSmokeScreenshot(&field, "web-url-field-idle");

    field.animate(true);
    field.reloadHidden(true);
    field.stopHidden(false);
    field.loadingHidden(false);
    // The expected room is computed from the field's own label width, so the test doesn't depend
    // on how wide the label turns out.
    const URLFieldGeometry g = urlFieldGeometry(400, 24, field.loadingWidth());
    EXPECT_EQ(field.spaceOnRight(), g.reserved.width());
    EXPECT_LT(field.cellGeometry().text.right(), g.spinner.x() + 1) << "the text never runs under the indicators";
    EXPECT_TRUE(field.spinner()->isVisible());
    EXPECT_TRUE(field.loadingLabel()->isVisible());
    const QImage loading = test::saveSmokeScreenshot(&field, "web-url-field-loading");
    // The shaded room: light greys behind the label's left edge.
    const QRect reserved = field.cellGeometry().reserved;
    // A shade of 0.95 is 0.95 * 255, about 242; the tolerance of 3 allows for rounding in drawing.
    const QColor upper = QColor(loading.pixel(reserved.x() + 1, reserved.y() + 2));
    EXPECT_NEAR(upper.red(), 242, 3) << "upper half shaded 0.95";
    // The same pixel must differ from the idle picture, which shows that the shading comes with
    // loading and isn't part of the plain background.
    EXPECT_NE(idle.pixel(reserved.x() + 1, reserved.y() + 2), loading.pixel(reserved.x() + 1, reserved.y() + 2));
}

TEST(SearchURLFieldIcon, SameIconRedrawsNothingAndNoneShowsTheDefault)
{
    SearchURLField field;
    EXPECT_TRUE(field.showsDefaultIcon());
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    const QIcon icon(pixmap);
    field.setImage(icon);
    EXPECT_EQ(field.iconChanges(), 1);
    // Setting the icon that is already shown must leave the counter at 1, while a null icon below
    // counts as a change because it brings the default back.
    field.setImage(icon);
    EXPECT_EQ(field.iconChanges(), 1) << "the icon already shown";
    field.setImage(QIcon());
    EXPECT_TRUE(field.showsDefaultIcon());
    EXPECT_EQ(field.iconChanges(), 2);
}

TEST(SearchURLFieldClicks, OnlyTheTextAreaEdits)
{
    SearchURLField field;
    field.resize(300, 24);
    field.setText(QStringLiteral("abcdefghij"));
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // The cursor starts away from both ends, so a click that wrongly reached the text would be
    // likely to move it.
    field.setCursorPosition(3);
    const URLCellGeometry cell = field.cellGeometry();
    // Moving 8 left of the icon's centre keeps the click clear of the strip where icon and text
    // rectangles overlap.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(cell.icon.center().x() - 8, 12));
    EXPECT_EQ(field.cursorPosition(), 3) << "a click on the icon";
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(295, 12));
    EXPECT_EQ(field.cursorPosition(), 3) << "a click in the room at the right";
    // This click must move the cursor; without it, a field that ignored all clicks would pass the
    // two checks above.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(cell.text.x() + 1, 12));
    EXPECT_EQ(field.cursorPosition(), 0) << "a click at the text's start";
}

TEST(SearchURLFieldLook, TheTextFadesIntoTheBackgroundBeforeTheRoomAtTheRight)
{
    QWidget host;
    host.resize(420, 40);
    SearchURLField field(&host);
    field.setGeometry(0, 0, 400, 24);
    // The text is far wider than the field, so there are letters under the whole fade.
    field.setText(QString(200, QLatin1Char('W')));
    field.setCursorPosition(0);
    host.show();
    const QImage image = field.grab().toImage();
    const QRect fade = field.cellGeometry().fade.translated(0, 3);
    const QColor base = field.palette().color(QPalette::Base);
    // The fade's right end is the background, over the text as well; its
    // left end lets the text show.
    int textInk = 0;
    // The rows near the field's top and bottom are left out, so the samples come from the middle,
    // where the letters are.
    for (int y = fade.top(); y < std::min(fade.bottom(), field.height() - 2); ++y) {
        const QColor end = image.pixelColor(fade.right(), y);
        EXPECT_LE(std::abs(end.red() - base.red()) + std::abs(end.green() - base.green()), 16) << y;
        // Two pixels left of the fade the text is undimmed. Counting pixels there that differ from
        // the background proves that text was drawn at all; on an empty field the fade check would
        // pass by itself.
        textInk += image.pixelColor(fade.left() - 2, y) != base ? 1 : 0;
    }
    EXPECT_GT(textInk, 0);
}

TEST(SearchImages, NamedPicturesAreDrawnWithoutResourceFiles)
{
    for (const char* name : {"DeleteNormal", "DeletePressed", "Checkmark", "DefaultURLIcon", "searchBookmark2Template"}) {
        const QImage image = searchImage(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(16, 16));
    }
    EXPECT_NE(searchImage("DeleteNormal"), searchImage("DeletePressed"));
    // An unknown name gives a null image, so callers can tell it from a picture.
    EXPECT_TRUE(searchImage("NoSuchPicture").isNull());
}

TEST(SearchDownloadStripLook, WithoutRunningDownloadsTheButtonAndTextMove18PointsLeft)
{
    SearchController browser;
    browser.resize(600, 400);
    // The shift is made through the layout's margins: a right margin 18 larger than the left one
    // moves the contents left. It is the same 18 that the download strip reports as shiftLeft when
    // nothing runs.
    const QMargins idle = browser.downloadButton()->parentWidget()->layout()->contentsMargins();
    EXPECT_EQ(idle.right() - idle.left(), 18);
    // Building the controller and reading its layout must not create the web view.
    EXPECT_FALSE(browser.hasWebView());
}

}  // namespace
}  // namespace varn::ui
