// The subject column: indentation, thread marker, counts and suffixes,
// bold unread rows, suffix sizes, selection colours, and hostile subjects
// drawn as plain text cut on a character boundary.
#include "ui/lists/ListText.h"
#include "ui/lists/SubjectCell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

namespace varn::ui {
namespace {

// Feeds hand-built rows of data to a SubjectCell and compares the strings, sizes, colours and
// pixels it gives back. Rows start from a plain article with a header and a thread entry, and each
// test changes just the fields it is about, so a failure points at those fields. A cell is told
// its row, selection and view, then handed the row data, and only then asked for text or drawn.
// Drawing goes into an in-memory image, where single pixels tell what was painted.
SubjectRow ArticleRow(std::string subject)
{
    SubjectRow row;
    row.hasHeader = true;
    row.subject = std::move(subject);
    row.hasThreadEntry = true;
    return row;
}

// Each call uses a fresh cell, so no state carries over from one case to the next. No value means
// the cell offers no text for the row, which the cases expect both for a marked reply and for a
// row without a header. The default row is 3 because row 0 skips the comparison with the parent.
std::optional<QString> SubjectText(const SubjectRow& data, int viewIndex, int row = 3, bool useMarker = true)
{
    SubjectCell cell;
    SubjectCellSettings settings;
    settings.useThreadMarker = useMarker;
    cell.setSettings(settings);
    cell.setRow(row, false, viewIndex);
    cell.setRowData(data);
    return cell.subjectString();
}

TEST(SubjectCellTest, SubjectTextsIndentAndMarkReplies)
{
    auto reply = [](int depth, const char* subject, std::optional<std::string> parent) {
        SubjectRow row = ArticleRow(subject);
        row.depth = depth;
        row.parentSubject = std::move(parent);
        return row;
    };
    // One level of indentation. Depth 2 gives 12 spaces and depth 49 gives 294, while depth 50
    // drops the indentation altogether.
    const QString six(6, ' ');
    struct Case {
        const char* what;
        SubjectRow row;
        int viewIndex;
        int rowIndex;
        bool marker;
        std::optional<QString> text;
    };
    // The three file rows differ by one field each. The plain one shows its file name after five
    // spaces, a one-file series shows the bare subject, and status 2 keeps the five spaces but
    // shows the subject.
    SubjectRow fileRow = ArticleRow("Holiday [1/3] - \"a.jpg\"");
    fileRow.fileName = "a.jpg";
    SubjectRow oneFileSeries = fileRow;
    oneFileSeries.seriesOfOneFile = true;
    SubjectRow unfinishedFile = fileRow;
    unfinishedFile.fileTreeStatus = 2;
    SubjectRow noEntry = ArticleRow("Plain");
    noEntry.hasThreadEntry = false;
    // Depth 0 would normally mean a root with its own text. As an orphan it is still compared with
    // its parent's subject, and "Re: Lost" matches "lost" once prefix and case are ignored.
    SubjectRow orphan = reply(0, "Re: Lost", "lost");
    orphan.orphan = true;
    // "Re: HELLO" under "Hello" yields no text only in view 0, below the first row, with the
    // marker on and a parent subject known. The neighbouring cases take away one of these
    // conditions at a time and get text back.
    const Case cases[] = {
        {"root", reply(0, "Hello", std::nullopt), 0, 3, true, "Hello"},
        {"depth 1 other subject", reply(1, "Other", "Hello"), 0, 3, true, six + "Other"},
        {"depth 2", reply(2, "Other", "Hello"), 0, 3, true, six + six + "Other"},
        {"depth 49", reply(49, "x", "y"), 0, 3, true, QString(49 * 6, ' ') + "x"},
        {"depth 50 not indented", reply(50, "x", "y"), 0, 3, true, "x"},
        {"reply prefix and case only: the marker", reply(1, "Re: HELLO", "Hello"), 0, 3, true, std::nullopt},
        {"marker off", reply(1, "Re: HELLO", "Hello"), 0, 3, false, six + "Re: HELLO"},
        {"first row skips the parent test", reply(1, "Re: Hello", "Hello"), 0, 0, true, six + "Re: Hello"},
        {"orphan like its root", orphan, 0, 3, true, std::nullopt},
        {"parent without header", reply(1, "Re: Hello", std::nullopt), 0, 3, true, six + "Re: Hello"},
        {"no thread entry", noEntry, 0, 3, true, "Plain"},
        {"flat", reply(3, "Re: Hello", "Hello"), 2, 3, true, "Re: Hello"},
        {"file row", fileRow, 1, 3, true, "     a.jpg"},
        {"file of a one-file series", oneFileSeries, 1, 3, true, "Holiday [1/3] - \"a.jpg\""},
        {"file row in status 2", unfinishedFile, 1, 3, true, "     Holiday [1/3] - \"a.jpg\""},
        {"no header", SubjectRow{}, 0, 3, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubjectText(c.row, c.viewIndex, c.rowIndex, c.marker), c.text) << c.what;
}

TEST(SubjectCellTest, SuffixesCountRepliesPartsAndSeries)
{
    SubjectCell cell;
    cell.setRow(1, false, 0);
    SubjectRow root = ArticleRow("Root");
    root.isDisplayRoot = true;
    root.threadCount = 3;
    cell.setRowData(root);
    cell.subjectString();
    EXPECT_EQ(cell.threadSuffixString(), QString("[3]"));
    // A count of zero gives no suffix at all, not "[0]".
    root.threadCount = 0;
    cell.setRowData(root);
    EXPECT_EQ(cell.threadSuffixString(), std::nullopt);
    // The row is still flagged as a display root with a count of 3, so only the depth and parent
    // differ from the first check.
    root.threadCount = 3;
    root.depth = 1;
    root.parentSubject = "Other";
    cell.setRowData(root);
    cell.subjectString();
    EXPECT_EQ(cell.threadSuffixString(), std::nullopt);   // replies carry no count

    struct Case {
        int total, seen;
        std::int8_t state;
        std::optional<QString> suffix;
    };
    // The missing count is total minus seen: 10 - 7 = 3. State 7 gives the expired text even with
    // all 10 parts seen. A single part never seen and 12 seen of 10 both give nothing, so no
    // negative count can appear.
    const Case cases[] = {
        {10, 7, 2, QString::fromUtf8("\u26a0 3 of 10 missing")},
        {10, 10, 7, SubjectCell::localizedText("EmojiExpired")},
        {1, 0, 2, std::nullopt},
        {10, 12, 2, std::nullopt},
        {10, 10, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SubjectRow row = ArticleRow("Parts");
        row.partTotal = c.total;
        row.partsSeen = c.seen;
        row.readState = c.state;
        cell.setRowData(row);
        EXPECT_EQ(cell.suffixString(), c.suffix) << c.total << "/" << c.seen;
    }
    EXPECT_TRUE(cell.suffixString() == std::nullopt);

    // File name, subject and display string all differ, so the result shows which one was used.
    // With one child it is the file name; with five, the display string wins although the file
    // name is still set.
    SubjectRow series;
    series.isSeries = true;
    series.hasFirstHeader = true;
    series.seriesChildCount = 1;
    series.firstHeaderFileName = "one.bin";
    series.firstHeaderSubject = "One file";
    series.seriesDisplayString = "Display";
    cell.setRowData(series);
    EXPECT_EQ(cell.suffixString(), SubjectCell::localizedText("[1 file]"));
    EXPECT_EQ(cell.seriesSubjectString(), QString("one.bin"));
    series.seriesChildCount = 5;
    cell.setRowData(series);
    EXPECT_EQ(cell.seriesSuffixString(), QString("[5]"));
    EXPECT_EQ(cell.seriesSubjectString(), QString("Display"));
    // Without a display string a series of several falls back to the generic localized text, not
    // to its first header.
    series.seriesDisplayString.clear();
    cell.setRowData(series);
    EXPECT_EQ(cell.seriesSubjectString(), SubjectCell::localizedText("GenericCollectionString"));
}

TEST(SubjectCellTest, UnreadIsBoldByTheCountType)
{
    struct Case {
        int unreadType;
        std::int8_t content;
        bool bold;
    };
    // The same content state can give either weight: 3 is bold under type 0 but not under types 2
    // and 3.
    const Case cases[] = {
        {0, 0, false}, {0, 3, true}, {1, 0, true}, {2, 2, true}, {2, 3, false}, {3, 3, false},
    };
    for (const Case& c : cases) {
        SubjectCell cell;
        SubjectCellSettings settings;
        settings.unreadType = c.unreadType;
        cell.setSettings(settings);
        SubjectRow row = ArticleRow("x");
        row.readState = 0;
        row.contentState = c.content;
        cell.setRowData(row);
        // The cast prints the state as a number; a std::int8_t would be streamed as a character.
        EXPECT_EQ(cell.isUnread(), c.bold) << c.unreadType << " " << int(c.content);
        row.readState = 2;   // read: never
        cell.setRowData(row);
        EXPECT_FALSE(cell.isUnread());
        // Back to unread, so that for the bold cases the header type alone is what removes the
        // weight.
        row.readState = 0;
        row.headerType = 1;   // mail: never
        cell.setRowData(row);
        EXPECT_FALSE(cell.isUnread());
    }
}

TEST(SubjectCellTest, SuffixSizeFollowsTheListFont)
{
    // The sizes follow no single ratio: 16 gives 16, yet 18 gives only 14. A size of 1 and a
    // missing size both give 11.
    const std::pair<std::optional<double>, double> cases[] = {
        {18, 14}, {16, 16}, {12, 11}, {14, 13}, {24, 18}, {36, 24}, {48, 36}, {1, 11}, {std::nullopt, 11},
    };
    for (auto [size, expected] : cases)
        EXPECT_EQ(SubjectCell::suffixPointSizeFor(size), expected);
    SubjectCell cell;
    QFont font;
    font.setPointSizeF(18);
    cell.updateFont(font);
    EXPECT_EQ(cell.suffixPointSize(), 14);
}

TEST(SubjectCellTest, SelectedRowHasNoBackgroundAndIsWhiteOnlyWhenFocused)
{
    SubjectCell cell;
    SubjectRow row = ArticleRow("Selected");
    row.backgroundColor = QColor(255, 200, 0);
    row.textColor = QColor(0, 0, 200);
    QImage image(200, 20, QImage::Format_ARGB32);
    for (bool selected : {false, true}) {
        for (bool focused : {false, true}) {
            // Magenta stands for "nothing painted here". It is filled in again each round, or the
            // row colour of an earlier round would still be there.
            image.fill(Qt::magenta);
            cell.setRow(0, selected, 2);
            cell.setFocused(focused);
            cell.setShaded(true);
            cell.setRowData(row);
            QPainter painter(&image);
            cell.drawWithFrame(painter, image.rect(), nullptr);
            painter.end();
            // The pixel lies near the right end, clear of the short text, so it shows background
            // only. Shading is on in every round, yet the row's own colour wins when unselected.
            EXPECT_EQ(image.pixelColor(190, 2), selected ? QColor(Qt::magenta) : QColor(255, 200, 0));
            EXPECT_EQ(cell.subjectColor(), selected && focused ? QColor(Qt::white) : QColor(0, 0, 200));
        }
    }
    // Shaded without a row colour: the shading.
    row.backgroundColor.reset();
    // The last round left the cell selected, which would suppress the background checked below.
    cell.setRow(0, false, 2);
    cell.setShaded(true);
    cell.setRowData(row);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    cell.drawWithFrame(painter, image.rect(), nullptr);
    painter.end();
    // Compared as 8-bit values: QColor keeps 16 bits per channel, so a colour made from fractions
    // would not equal one read back from a pixel.
    EXPECT_EQ(image.pixelColor(190, 2).rgb(), QColor::fromRgbF(0.91f, 0.94f, 0.98f).rgb());
}

TEST(SubjectCellTest, HostileSubjectsArePlainTextCutOnACharacterBoundary)
{
    // 253 ASCII bytes then a two-byte character: the cut drops it whole.
    const std::string cutInside = std::string(253, 'a') + "\xc3\xa9" + "tail";
    EXPECT_EQ(CutAtCharacterBoundary(cutInside, 254).size(), 253u);
    // 252 bytes plus the two of the character come to exactly 254, so nothing is cut: the limit
    // itself is allowed.
    const std::string fits = std::string(252, 'a') + "\xc3\xa9";
    EXPECT_EQ(CutAtCharacterBoundary(fits, 254).size(), 254u);

    struct Case {
        const char* what;
        std::string subject;
        QString shown;
    };
    // Control characters each become a space, while direction controls vanish without one. A lone
    // \xe9 is not valid UTF-8 and is read as Latin-1. Literals are split after \x01 and \xae
    // because the "d" and "f" that follow would be taken as further hex digits.
    const Case cases[] = {
        {"control characters", "a\nb\tc\x01" "d", "a b c d"},
        {"direction override", "abc\xe2\x80\xae" "fdp.exe", "abcfdp.exe"},
        {"isolate", "x\xe2\x81\xa6y\xe2\x81\xa9", "xy"},
        {"markup stays text", "<img src=\"file:///etc/passwd\">", "<img src=\"file:///etc/passwd\">"},
        {"latin-1 bytes", "caf\xe9", QString::fromUtf8("caf\xc3\xa9")},
    };
    for (const Case& c : cases) {
        SubjectRow row = ArticleRow(c.subject);
        EXPECT_EQ(SubjectText(row, 2), c.shown) << c.what;
    }
    // Qt tooltips can render rich text, so the subject is escaped inside a <qt> wrapper; the tag
    // is then shown as characters and no image is fetched.
    EXPECT_EQ(PlainToolTip("<img src=\"http://x/y.png\">"), "<qt>&lt;img src=&quot;http://x/y.png&quot;&gt;</qt>");

    // Ten megabytes of subject are read and drawn as 254 bytes.
    SubjectRow huge = ArticleRow(std::string(10 * 1024 * 1024, 'W'));
    // Each W is one byte and one QString character, so the length equals the byte limit.
    EXPECT_EQ(SubjectText(huge, 2)->size(), 254);
    SubjectCell cell;
    cell.setRow(0, false, 2);
    cell.setRowData(huge);
    QImage image(400, 20, QImage::Format_ARGB32);
    QPainter painter(&image);
    cell.drawWithFrame(painter, image.rect(), nullptr);
    painter.end();
    EXPECT_TRUE(cell.toolTip(400).startsWith("<qt>"));
}

}  // namespace
}  // namespace varn::ui
