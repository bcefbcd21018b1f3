#include "ui/shell/BGColorView.h"
#include "ui/shell/HoverButtonCell.h"
#include "ui/shell/IntegerOnlyNumberFormatter.h"
#include "ui/shell/ListSplitView.h"
#include "ui/shell/MenuWithSeparatorString.h"
#include "ui/shell/ValueTransformers.h"

#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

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
        test::CountingSound sound;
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
    test::CountingSound sound;
    QLineEdit field;
    IntegerOnlyValidator validator;
    field.setValidator(&validator);
    field.insert("12");
    field.insert("a");
    field.insert("3");
    EXPECT_EQ(field.text(), "123");
    EXPECT_GE(sound.beeps, 1);
}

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
        menu.addItemWithTitle("First");
        QAction* added = menu.addItemWithTitle(c.title);
        QAction* inserted = menu.insertItemWithTitle(c.title, 0);
        EXPECT_EQ(added->isSeparator(), c.separator) << c.title.toStdString();
        EXPECT_EQ(inserted->isSeparator(), c.separator) << c.title.toStdString();
        EXPECT_EQ(menu.actions().front(), inserted);
        EXPECT_EQ(menu.actions().back(), added);
        if (!c.separator) {
            EXPECT_EQ(added->text(), c.title);
        }
    }
}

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
    for (const auto& c : cases) {
        ListSplitView split(Qt::Horizontal, &window);
        split.setFrame(c.frame);
        EXPECT_EQ(split.frame(), c.applied) << c.frame.x();
    }
}

TEST(FolderPathTransformers, MissingFolderPathsShowAFolderIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage folder = FolderPathToIconTransformer::folderIcon().pixmap(16, 16).toImage();
    ASSERT_FALSE(folder.isNull());

    const auto missingFolder = FolderPathToIconTransformer::transformedValue(dir.path() + "/Not Yet/Downloads");
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->pixmap(16, 16).toImage(), folder);
    EXPECT_EQ(missingFolder->availableSizes().value(0), QSize(16, 16));

    const auto missingFile = FolderPathToIconTransformer::transformedValue(dir.path() + "/missing.txt");
    ASSERT_TRUE(missingFile);
    EXPECT_FALSE(missingFile->isNull());
    EXPECT_FALSE(FolderPathToIconTransformer::transformedValue(std::nullopt));

    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(dir.path() + "/Movies/"), QString("Movies"));
    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(QString("/")), QString("/"));
    EXPECT_EQ(FolderPathToPathTransformer::transformedValue(QString("~")), QDir(QDir::homePath()).dirName());
    EXPECT_FALSE(FolderPathToPathTransformer::transformedValue(std::nullopt));
}

QIcon colourIcon(QColor color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return QIcon(pixmap);
}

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
    cell.forgetOldImage();
    cell.mouseExited();
    EXPECT_EQ(button.icon().cacheKey(), changed.cacheKey());

    // Enter and leave events drive the same.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.icon().cacheKey(), hover.cacheKey());
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.icon().cacheKey(), changed.cacheKey());
}

TEST(BGColorView, FillsWithLightGreyByDefault)
{
    BGColorView view;
    view.resize(10, 10);
    const QRgb grey = view.grab().toImage().pixel(5, 5);
    EXPECT_NEAR(qRed(grey), 230, 1);
    EXPECT_EQ(qRed(grey), qBlue(grey));
    view.setBackgroundColor(Qt::blue);
    EXPECT_EQ(view.grab().toImage().pixel(5, 5), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace varn::ui
