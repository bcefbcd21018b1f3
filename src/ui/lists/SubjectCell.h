// The article list's cells.  SubjectCell draws the subject column: thread
// indentation, the thread marker standing in for a repeated subject, a
// thread's reply count, the series suffix of the files view, the
// missing-parts and expired marks, bold unread subjects, colour labels and
// highlight boxes.  DateCell draws the "Date" column and TextCell the other
// text columns; ThreadTextCell draws the outline column and ThreadImageCell
// the image columns over the same backgrounds; FilesTableHeaderCell is the
// "Files" column's header, an attachment icon in place of a title.
//
// The cells know nothing of the engine: the list's row source describes
// each row (SubjectRow) before the row is drawn.
#pragma once

#include "ui/kit/Cell.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QRectF>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>

namespace varn::ui {

// One row of the article list, as the cells draw it.
struct SubjectRow {
    // --- Article rows.
    bool hasHeader = false;
    std::string subject;             // the header's bytes (mail: encoded words decoded)
    std::int8_t headerType = 0;      // 0 news, 1 mail
    std::int8_t readState = 2;
    std::int8_t contentState = 0;
    int partTotal = 0;
    int partsSeen = 0;
    // Threads view: the thread entry, the depth over ancestors in the
    // list, whether the row is an orphan (depth 0, not expandable, not its
    // own root) and the subject of its nearest ancestor in the list (none
    // when it has none with a header).
    bool hasThreadEntry = false;
    int depth = 0;
    bool orphan = false;
    std::optional<std::string> parentSubject;
    bool originalPoster = false;
    // The root shown for the list, and how many more of its thread follow.
    bool isDisplayRoot = false;
    int threadCount = 0;
    // Files view: a series of one file also carries its header; a file
    // row shows its file name.
    bool seriesOfOneFile = false;
    std::optional<std::string> fileName;
    std::int8_t fileTreeStatus = 0;
    // --- Series rows (files view).
    bool isSeries = false;
    bool hasFirstHeader = false;
    int seriesChildCount = 0;
    std::string seriesDisplayString;
    std::string firstHeaderSubject;
    std::string firstHeaderFileName;
    bool seriesUnread = false;   // has an unread body for the count type
    // --- Colours by kind: 1 background, 2 and 8 text, 4 highlight.
    std::optional<QColor> backgroundColor;
    std::optional<QColor> textColor;
    std::optional<QColor> highlightColor;
    // The other columns' colours: the label text (kind 2), and the author's
    // highlight (16) and text (32).
    std::optional<QColor> labelTextColor;
    std::optional<QColor> authorHighlightColor;
    std::optional<QColor> authorTextColor;
};

// Whether a row counts as unread (drawn bold when wanted): a series row
// when it holds an unread body; an article row when it is unread news and,
// by unreadType ("CountInListType"), 0: its body is present, 1: always,
// 2: all its parts were seen, else never.
bool ArticleRowIsUnread(const SubjectRow& row, int unreadType);

// The user's choices the cells read.
struct SubjectCellSettings {
    QString threadMarker = QStringLiteral("\u21b3");
    bool useThreadMarker = true;
    bool boldForUnread = true;
    int unreadType = 1;          // "CountInListType"
    bool showCompleteSubject = false;
    // Reads "ThreadMarker", "UseThreadMarker", "UnreadInBold",
    // "CountInListType" and "ShowCompleteSubject".
    static SubjectCellSettings fromUserDefaults();
};

class SubjectCell final : public kit::Cell {
public:
    static constexpr int kIndentSpaces = 6;
    static constexpr int kMaxIndentedDepth = 49;

    SubjectCell();

    // Per-row state, set before each drawing.
    void setRow(int row, bool selected, int viewIndex);
    void setFocused(bool focused) { fFocused = focused; }
    void setShaded(bool shaded) { fShaded = shaded; }
    void setRowData(const SubjectRow& data) { fData = data; }
    const SubjectRow& rowData() const { return fData; }
    bool shaded() const { return fShaded; }

    void setSettings(const SubjectCellSettings& settings);
    const SubjectCellSettings& settings() const { return fSettings; }
    // A missing font becomes the message font of size 12.
    void updateFont(const std::optional<QFont>& font);
    QFont font() const { return fFont; }
    void invalidateThreadMarkerMetrics();
    int threadMarkerWidth() const { return fMarkerWidth; }

    // The row's texts; subjectString also sets depth().  None: nothing (or
    // only the thread marker) is drawn.
    std::optional<QString> subjectString();
    int depth() const { return fDepth; }
    std::optional<QString> suffixString() const;
    std::optional<QString> threadSuffixString() const;
    std::optional<QString> seriesSubjectString() const;
    std::optional<QString> seriesSuffixString() const;
    // Whether the row's subject is drawn bold.
    bool isUnread() const;
    // The subject's colour: white when selected in the focused list.
    QColor subjectColor() const;
    double suffixPointSize() const { return fSuffixPointSize; }

    // The suffix size for a list font of size (11 without a font).
    static double suffixPointSizeFor(std::optional<double> listFontSize);
    // The tool tip of the row (plain text; none when the text fits width).
    QString toolTip(int width);

    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

    static QColor shadedBackgroundColor();
    // The localized text of one of the cells' keys ("EmojiMissing",
    // "EmojiExpired", "GenericCollectionString", "[1 file]").
    static QString localizedText(const char* key);

private:
    void measureThreadMarker();
    void drawBackground(QPainter& painter, const QRect& frame);
    void drawSubjectHighlight(QPainter& painter, const QString& text, const QRect& r, const QColor& color);
    void drawMarkerHighlight(QPainter& painter, const QString& text, const QRect& r,
                             const std::optional<QColor>& color);
    // The colour of the boxes behind the thread marker: the given colour,
    // else the selection's or the plain highlight by shading.
    QColor markerBoxColor(const std::optional<QColor>& color) const;
    void drawThreadMarker(QPainter& painter, const std::optional<QColor>& color, const QRect& frame);
    QFont subjectFont() const;
    QFont suffixFont() const;
    int textWidth(const QString& text, const QFont& font) const;

    SubjectRow fData;
    SubjectCellSettings fSettings;
    QFont fFont;
    double fSuffixPointSize = 11;
    int fRow = -1;
    int fViewIndex = 2;
    int fDepth = 0;
    bool fSelected = false;
    bool fShaded = false;
    bool fFocused = false;
    int fMarkerWidth = 0;
    int fMarkerHeight = 0;
    int fMarkerPadding = 0;
};

// What the article list's text cells share: the row's label background or
// the thread shading (none in a selected row), the list font, bold for
// unread news when wanted, and the label's text colour, white in a selected
// row of the focused list.
class ListTextCell : public kit::Cell {
public:
    // Per-row state, set before each drawing.
    void setRow(const SubjectRow& data, bool selected, bool focused, bool shaded);
    void setSettings(const SubjectCellSettings& settings) { fSettings = settings; }
    // A missing font becomes the message font of size 12.
    void updateFont(const std::optional<QFont>& font);

    bool isUnread() const { return ArticleRowIsUnread(fData, fSettings.unreadType); }
    QFont textFont() const;
    virtual QColor textColor() const;
    bool drawsBackground() const;

protected:
    ListTextCell();

    // The row's background, when it has one.
    void drawBackground(QPainter& painter, const QRect& frame) const;
    // One line of text in rect, cut at its tail, in the text font and colour.
    void drawText(QPainter& painter, const QString& text, const QRect& rect, Qt::Alignment align) const;
    // A text's width in the text font: whole, then even.
    int measure(const QString& text) const;

    SubjectRow fData;
    SubjectCellSettings fSettings;
    QFont fFont;
    bool fSelected = false;
    bool fFocused = false;
    bool fShaded = false;
};

// The "Date" column: the date at the left and the time at the right,
// shortened step by step in a narrow column.
class DateCell final : public ListTextCell {
public:
    void setDate(const std::optional<QDateTime>& date) { fDate = date; }
    // "UseRelativeDates": today's and yesterday's dates read as words.
    void setUseRelativeDates(bool relative) { fRelativeDates = relative; }

    // Where the texts go in frame: the date (or the merged date and time,
    // or the short date alone) and the time (empty when it is part of the
    // first text).
    struct DateLayout {
        QString first;
        QRect firstRect;
        QString second;
        QRect secondRect;
    };
    DateLayout dateLayout(const QDateTime& date, const QRect& frame);
    // The widest width a date needed so far, plus 5; 0 before any.
    int maxWidth() const { return fMaxWidth; }
    // A date's text in a locale format, or "Today"/"Yesterday" when wanted.
    QString dateText(const QDateTime& date, QLocale::FormatType format) const;

    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

private:
    std::optional<QDateTime> fDate;
    int fMaxWidth = 0;
    bool fRelativeDates = false;
};

// The other text columns ("Author", "Newsgroup", "Server", "To", "Lines",
// "Score", "Size", "Files", "Alias"): the text is the object value.
// "Author" is drawn in the author's own text colour when it has one, over
// the author highlight box.
class TextCell final : public ListTextCell {
public:
    void setColumn(const std::string& identifier) { fColumn = identifier; }

    QColor textColor() const override;
    // The box behind the author's name (radius 5).
    QRectF authorHighlightRect(const QString& text, const QRect& frame) const;

    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

private:
    std::string fColumn;
};

// The outline column ("Thread"): the row's label background or the thread
// shading (none in a selected row), then its value as plain text.
class ThreadTextCell final : public kit::TextCell {
public:
    void setShaded(bool shaded) { fShaded = shaded; }
    void setSelected(bool selected) { fSelected = selected; }
    void setRowBackground(const std::optional<QColor>& color) { fRowBackground = color; }
    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

private:
    std::optional<QColor> fRowBackground;
    bool fShaded = false;
    bool fSelected = false;
};

// An image column's cell: the image over the row's background.
class ThreadImageCell final : public kit::Cell {
public:
    void setShaded(bool shaded) { fShaded = shaded; }
    void setSelected(bool selected) { fSelected = selected; }
    void setBackgroundColor(const QColor& color) { fShadedColor = color; }
    void setRowBackground(const std::optional<QColor>& color) { fRowBackground = color; }
    void setImage(const QPixmap& image) { fImage = image; }
    void drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view) override;

private:
    QPixmap fImage;
    QColor fShadedColor = QColor::fromRgbF(0.91f, 0.94f, 0.98f);
    std::optional<QColor> fRowBackground;
    bool fShaded = false;
    bool fSelected = false;
};

// The "Files" column's header: the attachment icon at (x + 3, y + 6),
// 12 x 12, when the title is empty.
struct FilesTableHeaderCell {
    static QPixmap attachmentIcon();
    static QRect iconRect(const QRect& headerRect) { return QRect(headerRect.x() + 3, headerRect.y() + 6, 12, 12); }
    static void draw(QPainter& painter, const QRect& headerRect);
};

}  // namespace varn::ui
