#include "ui/shell/BGColorView.h"
#include "ui/base/HoverButtonCell.h"
#include "ui/base/IntegerOnlyNumberFormatter.h"
#include "ui/shell/ImagePopUpButton.h"
#include "ui/shell/ListSplitView.h"
#include "ui/shell/MenuWithSeparatorString.h"
#include "ui/shell/NoBackgroundScroller.h"
#include "ui/shell/TextFieldCells.h"
#include "ui/shell/ValueTransformers.h"

#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

// The limit applies to the value and not to the length: "0005000000" has ten digits but equals
// 5000000 and passes, while 5000001 is one too many. Non-numeric input takes precedence over size,
// so "99999999999x" is refused for its letter although its digits alone exceed the limit.
TEST(IntegerOnlyNumberFormatter, AcceptsDigitsUpToTheLimitAndBeepsOnARefusal)
{
    const QString nonNumeric = "Input contains one or more non-numeric characters.";
    const QString tooLarge = "Input is limited to 5000000";
    const struct {
        const char* text;
        bool accepted;
        QString error;
    } cases[] = {
        {"", true, {}},
        {"0", true, {}},
        {"5000000", true, {}},
        {"0005000000", true, {}},
        {"5000001", false, tooLarge},
        {"99999999999999999999999", false, tooLarge},  // no overflow
        {"-", false, nonNumeric},
        {"-5", false, nonNumeric},
        {".", false, nonNumeric},
        {"1.5", false, nonNumeric},
        {"1 000", false, nonNumeric},
        {"99999999999x", false, nonNumeric},  // a letter after a large value
        {"\xd9\xa3", false, nonNumeric},      // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new counter for each row, so the beep expected below belongs to this text alone.
        shelltest::CountingSound sound;
        // A marker value: accepted text replaces it, refused text must leave it as it was.
        QString editing = "unchanged";
        QString error;
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(IntegerOnlyNumberFormatter::isPartialStringValid(text, &editing, &error), c.accepted);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(editing, c.accepted ? text : QString("unchanged"));
        EXPECT_EQ(sound.beeps, c.accepted ? 0 : 1);
    }
}

TEST(IntegerOnlyNumberFormatter, AsALineEditValidatorKeepsRefusedKeysOut)
{
    shelltest::CountingSound sound;
    QLineEdit field;
    IntegerOnlyValidator validator;
    field.setValidator(&validator);
    // insert() passes through the validator like typed keys. The refused "a" leaves "12" standing,
    // so the following "3" gives "123".
    field.insert("12");
    field.insert("a");
    field.insert("3");
    EXPECT_EQ(field.text(), "123");
    // Only a lower bound, because how often a line edit consults its validator for one key is up
    // to Qt.
    EXPECT_GE(sound.beeps, 1);
}

// The title has to be exactly three bullets; one bullet fewer, or a space before or after, makes
// an ordinary item. Both ways of adding an item must follow the same rule.
TEST(MenuWithSeparatorString, ThreeBulletsMakeASeparator)
{
    const QString bullet = QString::fromUtf8("\u2022");
    const struct {
        QString title;
        bool separator;
    } cases[] = {
        {bullet + bullet + bullet, true},
        {bullet + bullet, false},
        {bullet + bullet + bullet + " ", false},
        {" " + bullet + bullet + bullet, false},
        {"...", false},
        {"Open", false},
    };
    for (const auto& c : cases) {
        MenuWithSeparatorString menu;
        // Stands between the two items under test, so the checks on front and back show that one
        // was inserted at index 0 and the other appended.
        menu.addItemWithTitle("First");
        QAction* added = menu.addItemWithTitle(c.title);
        QAction* inserted = menu.insertItemWithTitle(c.title, 0);
        EXPECT_EQ(added->isSeparator(), c.separator) << c.title.toStdString();
        EXPECT_EQ(inserted->isSeparator(), c.separator) << c.title.toStdString();
        EXPECT_EQ(menu.actions().front(), inserted);
        EXPECT_EQ(menu.actions().back(), added);
        // The title is only compared for ordinary items; for a separator the text is left open.
        if (!c.separator) {
            EXPECT_EQ(added->text(), c.title);
        }
    }
}

// Only an x of exactly 1 is corrected. The left edge moves to 0 and the width grows by one, so the
// right edge stays put: 1 + 200 equals 0 + 201. Frames at 0, 2 or -1 are kept as given.
TEST(ListSplitView, AFrameAtXOneMeetsTheLeftEdge)
{
    const struct {
        QRect frame;
        QRect applied;
    } cases[] = {
        {QRect(1, 5, 200, 100), QRect(0, 5, 201, 100)},
        {QRect(0, 5, 200, 100), QRect(0, 5, 200, 100)},
        {QRect(2, 5, 200, 100), QRect(2, 5, 200, 100)},
        {QRect(-1, 0, 50, 50), QRect(-1, 0, 50, 50)},
    };
    QWidget window;
    window.resize(400, 300);
    // The parent must be visible, or show() on the child below would not really show it.
    window.show();
    for (const auto& c : cases) {
        ListSplitView split(Qt::Horizontal, &window);
        split.setFrame(c.frame);
        EXPECT_EQ(split.frame(), c.applied) << c.frame.x();
        // The same correction has to take effect when the geometry is set through QWidget and
        // setFrame() is never called.
        ListSplitView placed(Qt::Horizontal, &window);
        placed.setGeometry(c.frame);  // as a layout places it
        placed.show();
        EXPECT_EQ(placed.frame(), c.applied) << c.frame.x();
    }
}

TEST(FolderPathTransformers, MissingFolderPathsShowAFolderIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QIcon has no comparison by content, so icons are compared through their 16 by 16 pictures.
    const QImage folder = FolderPathToIconTransformer::folderIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(folder.isNull());

    // Neither "Not Yet" nor the folder inside it exists. The path has no file extension, and the
    // result must look like a folder all the same.
    const auto missingFolder = FolderPathToIconTransformer::transformedValue(dir.path() + "/Not Yet/Downloads");
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->pixmap(16, 16).toImage(), folder);
    EXPECT_EQ(missingFolder->availableSizes().value(0), QSize(16, 16));

    // A missing path with an extension only has to give some drawable icon; it is not compared
    // with the folder.
    const auto missingFile = FolderPathToIconTransformer::transformedValue(dir.path() + "/missing.txt");
    ASSERT_TRUE(missingFile);
    EXPECT_FALSE(missingFile->isNull());
    EXPECT_FALSE(FolderPathToIconTransformer::transformedValue(std::nullopt));

    // The trailing slash must not produce an empty name: the last real component is shown. The
    // root has no such component and stays "/", and "~" becomes the name of the home directory
    // itself.
    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(dir.path() + "/Movies/"), QString("Movies"));
    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(QString("/")), QString("/"));
    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(QString("~")), QDir(QDir::homePath()).dirName());
    EXPECT_FALSE(FolderPathToPathTransformer::transformedValue(std::nullopt));
}

// Every call makes a separate icon with its own cache key, which copies of that icon share. The
// tests can therefore tell by the key which icon a button is showing.
QIcon colourIcon(QColor color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The cell remembers the button's icon on entering and puts it back on leaving. The steps build on
// one another: the icon left showing by one step is the one the next step remembers.
TEST(HoverButtonCell, ShowsTheHoverImageAndRestoresTheOldOneUnlessForgotten)
{
    QToolButton button;
    const QIcon normal = colourIcon(Qt::red);
    const QIcon hover = colourIcon(Qt::blue);
    const QIcon changed = colourIcon(Qt::green);
    button.setIcon(normal);
    HoverButtonCell cell(&button);

    // No hover image: entering and leaving change nothing.
    cell.mouseEntered();
    cell.mouseExited();
    EXPECT_EQ(button.icon().cacheKey(), normal.cacheKey());

    cell.setHoverImage(hover);
    cell.mouseEntered();
    EXPECT_EQ(button.icon().cacheKey(), hover.cacheKey());
    cell.mouseExited();
    EXPECT_EQ(button.icon().cacheKey(), normal.cacheKey());

    // The owner changes the image while hovered and forgets the old one:
    // leaving keeps what is shown.
    cell.mouseEntered();
    button.setIcon(changed);
    // Without this call, leaving would bring back the red icon remembered on entering and undo the
    // owner's change to green.
    cell.forgetOldImage();
    cell.mouseExited();
    EXPECT_EQ(button.icon().cacheKey(), changed.cacheKey());

    // Enter and leave events drive the same.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    // The event goes to the button, not to the cell, and still has to swap the icon. What is
    // remembered this time is the green icon, so leaving returns to that.
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.icon().cacheKey(), hover.cacheKey());
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.icon().cacheKey(), changed.cacheKey());
}

TEST(HoverButtonCell, ALeftPressPopsItsMenuUpAtTheButtonsCentre)
{
    QToolButton button;
    button.resize(30, 20);
    HoverButtonCell cell(&button);
    QMenu menu;
    menu.addAction("Go to");
    cell.setMenu(&menu);
    // A right press must leave the menu closed; only the left button opens it.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &right);
    EXPECT_FALSE(menu.isVisible());
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &left);
    // The menu is visible as soon as sendEvent() returns, so the press opens it without waiting
    // for a choice.
    EXPECT_TRUE(menu.isVisible());
    // The position depends on the button and not on the press at (2, 2): for 30 by 20 the integer
    // centre is (14, 9).
    EXPECT_EQ(menu.pos(), button.mapToGlobal(button.rect().center()));
    EXPECT_FALSE(button.isDown());  // the menu took the press
    // An open popup keeps grabbing the mouse, so it is hidden before the test ends.
    menu.hide();
}

TEST(BGColorView, FillsWithLightGreyByDefault)
{
    BGColorView view;
    view.resize(10, 10);
    const QRgb grey = view.grab().toImage().pixel(5, 5);
    // One step of tolerance allows for rounding when the colour is turned into 8-bit channels.
    EXPECT_NEAR(qRed(grey), 230, 1);
    EXPECT_EQ(qRed(grey), qBlue(grey));
    view.setBackgroundColor(Qt::blue);
    EXPECT_EQ(view.grab().toImage().pixel(5, 5), qRgb(0, 0, 255));
}

// The font goes through the defaults as archived bytes and comes back as a readable name. A
// fractional size keeps its fraction (12.5), a whole one is written without it (11), and the style
// is named only when it is bold. Bytes that hold no font give no value.
TEST(FontToDisplayNameTransformer, NamesAnArchivedFontWithItsSize)
{
    shelltest::MapDefaults defaults;
    QFont font("DejaVu Sans");
    font.setPointSizeF(12.5);
    font.setBold(true);
    setFontForKey(defaults, font, "ListFont");
    EXPECT_EQ(FontToDisplayNameTransformer::transformedValue(defaults.objectForKey("ListFont").toByteArray()),
              QString("DejaVu Sans Bold 12.5"));
    font.setBold(false);
    font.setPointSize(11);
    setFontForKey(defaults, font, "ListFont");
    EXPECT_EQ(FontToDisplayNameTransformer::transformedValue(defaults.objectForKey("ListFont").toByteArray()),
              QString("DejaVu Sans 11"));
    EXPECT_FALSE(FontToDisplayNameTransformer::transformedValue(QByteArray("not a font")));
    EXPECT_FALSE(FontToDisplayNameTransformer::transformedValue(QByteArray()));
}

TEST(TextFieldCells, TextMovesUpOrToTheMiddleButNotWhileEdited)
{
    // The title moves up by one, from y 10 to y 9, and keeps its size.
    EXPECT_EQ(VCenteredTextFieldCell::titleRectForBounds(QRect(2, 10, 50, 17)), QRect(2, 9, 50, 17));
    // Text is centred by half the spare height: (40 - 20) / 2 gives y 10, and (21 - 20) / 2 gives
    // 0.5 without rounding. While editing, or when the text is taller than the bounds, the bounds
    // are returned untouched.
    const struct {
        QRectF bounds;
        double textHeight;
        bool editing;
        QRectF drawn;
    } cases[] = {
        {QRectF(0, 0, 100, 40), 20, false, QRectF(0, 10, 100, 20)},
        {QRectF(0, 0, 100, 40), 20, true, QRectF(0, 0, 100, 40)},
        {QRectF(5, 5, 100, 15), 20, false, QRectF(5, 5, 100, 15)},
        {QRectF(0, 0, 100, 21), 20, false, QRectF(0, 0.5, 100, 20)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VerticallyCenteredTextFieldCell::drawingRectForBounds(c.bounds, c.textHeight, c.editing), c.drawn);
    // QColor stores its alpha as an integer, so 0.3 does not come back exactly.
    EXPECT_NEAR(ShadowTextFieldCell::shadowColor().alphaF(), 0.3, 0.001);
}

TEST(NoBackgroundNSScroller, DrawsOnlyASlimKnobDarkerUntilHovered)
{
    shelltest::MapDefaults defaults;
    NoBackgroundNSScroller scroller(Qt::Vertical, defaults);
    scroller.resize(16, 200);
    scroller.setRange(0, 10);
    // The knob takes about pageStep / (range + pageStep) of the bar, here 1000 / 1010, so the row
    // at y 100 is certain to cross it.
    scroller.setPageStep(1000);  // the knob fills nearly the whole bar
    auto draw = [&] {
        QImage image(16, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background. Whatever the scroller does not
        // paint itself therefore stays transparent, which the alpha checks depend on.
        scroller.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QImage image = draw();
    EXPECT_EQ(image.pixel(8, 100), QColor(Qt::darkGray).rgb());
    EXPECT_EQ(qAlpha(image.pixel(1, 100)), 0);   // no track
    EXPECT_EQ(qAlpha(image.pixel(14, 100)), 0);  // 8 points wide from x 4
    QEnterEvent enter(QPointF(8, 100), QPointF(8, 100), QPointF(8, 100));
    QCoreApplication::sendEvent(&scroller, &enter);
    EXPECT_TRUE(scroller.isHovered());
    image = draw();
    EXPECT_EQ(image.pixel(8, 100), QColor(Qt::gray).rgb());

    // In the full sidebar theme hovering is the standard one.
    defaults.setObjectForKey("FullSidebarTheme", 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&scroller, &leave);
    // The key changes after the scroller was built, so it has to be read when the leave event
    // arrives. With it set, the scroller's own handling does not clear the hovered state.
    EXPECT_TRUE(scroller.isHovered());
}

TEST(ImagePopUpButtonCell, ShowsThePushedImageWhilePressedCentredAtItsOwnSize)
{
    ImagePopUpButtonCell button;
    button.resize(60, 60);
    button.setNormalImage("Warning");
    button.setPushedImage("AppIcon");
    ASSERT_FALSE(button.normalImage().isNull());
    // Addresses are compared, not pictures: currentImage() returns a reference to one of the
    // button's two stored images.
    EXPECT_EQ(&button.currentImage(), &button.normalImage());
    button.setDown(true);
    EXPECT_EQ(&button.currentImage(), &button.pushedImage());
    // Clearing the pushed image while the button is still down shows the fallback: with nothing to
    // show for the pressed state, the normal image is used.
    button.setPushedImage(QString());
    EXPECT_EQ(&button.currentImage(), &button.normalImage());
    button.setDown(false);

    // Brought to the same format as the target, so that single pixel values can be compared
    // directly.
    const QImage warning = button.normalImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage shown(60, 60, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    button.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    // Half the spare room, rounded up: an image 32 wide starts at (60 - 32 + 1) / 2 = 14, and one
    // 33 wide also at 14 instead of 13.5.
    const QPoint offset((60 - warning.width() + 1) / 2, (60 - warning.height() + 1) / 2);
    EXPECT_EQ(shown.pixel(offset + QPoint(20, 30)), warning.pixel(20, 30));
    // The pixel diagonally outside the image's corner is still empty, so the image was not
    // stretched to fill the button.
    EXPECT_EQ(qAlpha(shown.pixel(offset - QPoint(1, 1))), 0);
}

}  // namespace
}  // namespace varn::ui
