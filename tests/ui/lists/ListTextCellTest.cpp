// The article list's text columns: the date shortening step by step in a
// narrow column, relative dates, bold unread news only, the label and
// shading backgrounds of every text cell, the text colours by selection and
// focus, and the author highlight box.
#include "ui/lists/SubjectCell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace varn::ui {
namespace {

// Builds the row that most tests start from: state 2 is the value the bold test lists as read,
// content 3 the one it lists as body present. Colours stay unset, so a test sees a label, author
// or highlight colour only when it sets one itself.
SubjectRow ListCellArticle(std::int8_t readState = 2)
{
    SubjectRow row;
    row.hasHeader = true;
    row.subject = "Subject";
    row.readState = readState;
    row.contentState = 3;
    return row;
}

// Draws the cell over magenta; answers the picture.
QImage ListCellPicture(kit::Cell& cell, const QSize& size = QSize(200, 20))
{
    QImage image(size, QImage::Format_ARGB32);
    // Magenta stays visible wherever the cell paints nothing, so the tests can read a magenta
    // pixel as "no background here".
    image.fill(Qt::magenta);
    QPainter painter(&image);
    cell.drawWithFrame(painter, image.rect(), nullptr);
    // Ending the painter first means that all drawing has reached the image, and nothing still
    // paints on it, when it is handed back.
    painter.end();
    return image;
}

// Whether every pixel of picture is background (no text was drawn).
bool OnlyBackground(const QImage& picture, const QColor& background)
{
    // Stops at the first pixel that differs. The comparison uses rgb(), the 8-bit channels without
    // alpha, so a colour built from fractions compares after rounding.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).rgb() != background.rgb())
                return false;
    return true;
}

// Each narrower frame is computed from the boxes of the layouts before it, not from fixed pixel
// numbers, so the steps are met with whatever font the machine has.
TEST(ListTextCellTest, DatesShortenStepByStepAsTheColumnNarrows)
{
    DateCell cell;
    cell.setRow(ListCellArticle(), false, false, false);
    const QDateTime date(QDate(2024, 3, 9), QTime(14, 5), Qt::LocalTime);
    const QString time = QLocale().toString(date.time(), QLocale::ShortFormat);
    const QString medium = cell.dateText(date, QLocale::LongFormat);
    const QString shortDate = cell.dateText(date, QLocale::ShortFormat);
    // The later steps tell the two formats apart by their text, so the test means nothing in a
    // locale where both come out equal.
    ASSERT_NE(medium, shortDate);

    // Wide: the medium date at the left, the time at the right.
    const QRect wide(10, 4, 600, 18);
    // The frame starts at (10, 4) rather than at the origin, so a layout that forgot the frame's
    // offset would fail the position checks.
    DateCell::DateLayout layout = cell.dateLayout(date, wide);
    EXPECT_EQ(layout.first, medium);
    EXPECT_EQ(layout.second, time);
    EXPECT_EQ(layout.firstRect.topLeft(), QPoint(wide.x() + 3, wide.y()));
    EXPECT_EQ(layout.firstRect.height(), wide.height());
    // The time's box ends 3 points inside the right edge.
    EXPECT_EQ(layout.secondRect.x(), wide.x() + wide.width() - layout.secondRect.width() - 3);
    // A box is its text's width plus 2, so taking 2 off gives back the even text widths that the
    // limits below are built from.
    const int d = layout.firstRect.width() - 2;
    const int t = layout.secondRect.width() - 2;
    EXPECT_EQ(d % 2, 0);
    EXPECT_EQ(t % 2, 0);
    // The full layout needs both texts plus 14. With d = 100 and t = 40 that is 154, while the
    // next frame is 149 wide and so must fall back to the short date.
    EXPECT_EQ(cell.maxWidth(), d + t + 9 + 5);

    // Just too narrow for the medium date: the short one.
    layout = cell.dateLayout(date, QRect(0, 0, d + t + 9, 18));
    EXPECT_EQ(layout.first, shortDate);
    EXPECT_EQ(layout.second, time);
    const int ds = layout.firstRect.width() - 2;
    // Too narrow for two texts: one merged string, then the date alone.
    const QString merged = shortDate + QLatin1Char(' ') + time;
    int m = static_cast<int>(std::ceil(QFontMetricsF(cell.textFont()).boundingRect(merged).width()));
    // Rounds up to an even number, as the cell does: a measured 41.2 becomes 42, and 42.3 becomes
    // 43 and then 44.
    m += m & 1;
    // The merged text has a step of its own only if its need does not exceed the limit for two
    // texts. With ds = 60 and t = 40 the limit is 109: m = 102 needs 109 and is checked, m = 104
    // needs 111 and is skipped.
    if (m + 7 <= ds + t + 9) {
        layout = cell.dateLayout(date, QRect(0, 0, m + 7, 18));
        EXPECT_EQ(layout.first, merged);
        EXPECT_TRUE(layout.second.isEmpty());
        EXPECT_EQ(layout.firstRect, QRect(3, 0, m + 7 - 3, 18));
    }
    // One point less than the merged text needs, yet never above the limit for two texts, so that
    // only the date alone can fit on either side of the condition above.
    layout = cell.dateLayout(date, QRect(0, 0, std::min(m + 6, ds + t + 9), 18));
    EXPECT_EQ(layout.first, shortDate);
    EXPECT_TRUE(layout.second.isEmpty());
    // The widest need is kept.
    EXPECT_EQ(cell.maxWidth(), d + t + 9 + 5);
}

TEST(ListTextCellTest, RelativeDatesNameTodayAndYesterday)
{
    DateCell plain;
    DateCell relative;
    relative.setUseRelativeDates(true);
    // "Today" depends on the real clock, so the dates are built from the current moment instead of
    // being fixed.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_NE(plain.dateText(now, QLocale::ShortFormat), QCoreApplication::translate("ArticleList", "Today"));
    EXPECT_EQ(relative.dateText(now, QLocale::ShortFormat), QCoreApplication::translate("ArticleList", "Today"));
    EXPECT_EQ(relative.dateText(now.addDays(-1), QLocale::LongFormat),
              QCoreApplication::translate("ArticleList", "Yesterday"));
    // Ten days back is beyond both named days, so the relative cell must give the same text as the
    // plain one.
    const QDateTime older = now.addDays(-10);
    EXPECT_EQ(relative.dateText(older, QLocale::ShortFormat), plain.dateText(older, QLocale::ShortFormat));
}

TEST(ListTextCellTest, OnlyUnreadNewsIsBoldByTheCountType)
{
    // One row of the table: type 0 is news and 1 mail, state 0 is unread, and countType decides
    // which content value lets an unread article count as unread.
    struct Case {
        const char* what;
        std::int8_t type;
        std::int8_t state;
        std::int8_t content;
        int countType;
        bool bold;
    };
    const Case cases[] = {
        {"unread news, body present", 0, 0, 3, 0, true},
        {"unread news without its body, type 0", 0, 0, 1, 0, false},
        {"unread news without its body, type 1", 0, 0, 1, 1, true},
        {"all parts seen, type 2", 0, 0, 2, 2, true},
        {"body present, type 2", 0, 0, 3, 2, false},
        {"unread mail", 1, 0, 3, 1, false},
        {"read news", 0, 2, 3, 1, false},
        {"unknown count type", 0, 0, 3, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubjectRow row = ListCellArticle(c.state);
        row.headerType = c.type;
        row.contentState = c.content;
        TextCell cell;
        SubjectCellSettings settings;
        settings.unreadType = c.countType;
        cell.setSettings(settings);
        cell.setRow(row, false, false, false);
        // Both answers must agree here because boldForUnread is still at its default; the next
        // block switches it off.
        EXPECT_EQ(cell.isUnread(), c.bold);
        EXPECT_EQ(cell.textFont().bold(), c.bold);
        settings.boldForUnread = false;
        // The row is not set again, so the font has to follow the settings alone, also for a row
        // that is still unread.
        cell.setSettings(settings);
        EXPECT_FALSE(cell.textFont().bold());
    }
}

TEST(ListTextCellTest, LabelWinsOverShadingAndSelectionShowsNeither)
{
    const QColor label(255, 200, 0);
    const QColor shading = QColor::fromRgbF(0.91f, 0.94f, 0.98f);
    // The field corner holds the colour expected where no text lies; magenta stands for a cell
    // that painted no background.
    struct Case {
        const char* what;
        bool labelled;
        bool shaded;
        bool selected;
        QColor corner;
    };
    const Case cases[] = {
        {"label over shading", true, true, false, label},
        {"shading alone", false, true, false, shading},
        {"neither", false, false, false, QColor(Qt::magenta)},
        {"selected, labelled and shaded", true, true, true, QColor(Qt::magenta)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubjectRow row = ListCellArticle();
        if (c.labelled)
            row.backgroundColor = label;
        DateCell date;
        date.setDate(QDateTime(QDate(2024, 3, 9), QTime(14, 5), Qt::LocalTime));
        date.setRow(row, c.selected, false, c.shaded);
        // The date sits at the left and the time at the right of the 600 wide cell, so its middle
        // shows the background between the two.
        EXPECT_EQ(ListCellPicture(date, QSize(600, 20)).pixelColor(300, 10).rgb(), c.corner.rgb());
        TextCell text;
        text.setColumn("Lines");
        text.setObjectValue(QStringLiteral("42"));
        text.setRow(row, c.selected, false, c.shaded);
        // A point near the top right edge, which the short text 42 does not reach.
        EXPECT_EQ(ListCellPicture(text).pixelColor(190, 2).rgb(), c.corner.rgb());
        // The outline column's cell paints the same background under its
        // value.
        ThreadTextCell thread;
        thread.setObjectValue(QStringLiteral("42"));
        // This cell takes background, shading and selection through separate setters instead of
        // setRow, yet must end with the same colour.
        thread.setRowBackground(row.backgroundColor);
        thread.setShaded(c.shaded);
        thread.setSelected(c.selected);
        const QImage picture = ListCellPicture(thread);
        EXPECT_EQ(picture.pixelColor(190, 2).rgb(), c.corner.rgb());
        // At least one pixel must differ from the background, which proves that the value was
        // drawn even where the background was not.
        EXPECT_FALSE(OnlyBackground(picture, c.corner));
    }
}

TEST(ListTextCellTest, TextIsWhiteOnlyInTheFocusedSelectionAndBlackWithoutAColour)
{
    const QColor labelText(0, 0, 200);
    const QColor authorText(0, 150, 0);
    SubjectRow row = ListCellArticle();
    row.labelTextColor = labelText;
    row.authorTextColor = authorText;
    TextCell cell;
    // The same cell serves both columns and all rows, so a colour kept from an earlier step would
    // show up as a failure.
    for (const char* column : {"Lines", "Author"}) {
        SCOPED_TRACE(column);
        cell.setColumn(column);
        // The Author column takes the author's colour and the other column the label's; the two
        // differ, so a mix-up cannot pass.
        const QColor own = std::string_view(column) == "Author" ? authorText : labelText;
        cell.setRow(row, false, false, false);
        EXPECT_EQ(cell.textColor(), own);
        cell.setRow(row, true, false, false);
        EXPECT_EQ(cell.textColor(), own);
        cell.setRow(row, true, true, false);
        EXPECT_EQ(cell.textColor(), QColor(Qt::white));
        // Focus without selection does not count.
        cell.setRow(row, false, true, false);
        EXPECT_EQ(cell.textColor(), own);
    }
    // A colour that is gone (a deleted custom colour) leaves none: black
    // text and no background.
    SubjectRow plain = ListCellArticle();
    cell.setColumn("Lines");
    cell.setObjectValue(QStringLiteral("42"));
    cell.setRow(plain, false, false, false);
    EXPECT_EQ(cell.textColor(), QColor(Qt::black));
    EXPECT_FALSE(cell.drawsBackground());
}

TEST(ListTextCellTest, AuthorHighlightBoxFitsTheNameAndIsDrawnBehindIt)
{
    SubjectRow row = ListCellArticle();
    row.authorHighlightColor = QColor(200, 0, 200);
    TextCell cell;
    cell.setColumn("Author");
    const QString name = QStringLiteral("Poster");
    cell.setObjectValue(name);
    cell.setRow(row, false, false, false);
    const QRect frame(0, 0, 200, 20);
    const QRectF box = cell.authorHighlightRect(name, frame);
    const double measured = QFontMetricsF(cell.textFont()).boundingRect(name).width();
    // The box is the name's width rounded up to even, plus 5: a measured 36.4 gives 37, then 38,
    // and a box 43 wide.
    int even = static_cast<int>(std::ceil(measured));
    even += even & 1;
    EXPECT_EQ(box.x(), frame.x());
    EXPECT_EQ(box.width(), even + 5);
    // The box is centred in the frame and its top rounded up: in a frame 20 high, a box 15 high
    // would start at 2.5 and so at 3.
    EXPECT_EQ(box.y(), std::ceil(frame.y() + frame.height() / 2.0 - box.height() / 2.0));
    const QImage picture = ListCellPicture(cell);
    // Inside the box away from the letters and its rounded corners: the
    // highlight; right of it: nothing.
    const QPoint inside(static_cast<int>(box.x() + 1), static_cast<int>(box.center().y()));
    EXPECT_EQ(picture.pixelColor(inside).rgb(), QColor(200, 0, 200).rgb());
    EXPECT_EQ(picture.pixelColor(static_cast<int>(box.right()) + 4, static_cast<int>(box.center().y())).rgb(),
              QColor(Qt::magenta).rgb());
    // A selected row draws no box.
    cell.setRow(row, true, true, false);
    // The same point as before, now untouched, so a selected row paints neither the box nor a
    // background there.
    EXPECT_EQ(ListCellPicture(cell).pixelColor(inside).rgb(), QColor(Qt::magenta).rgb());
}

}  // namespace
}  // namespace varn::ui
