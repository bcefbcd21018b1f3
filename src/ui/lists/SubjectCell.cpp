/*
 * Draws the cells of the article lists: subjects with their suffixes and thread markers, thread
 * images, dates and other texts. A subject cell is given its row data and state, then
 * drawWithFrame paints background, highlights and text in that order. Its subjectString also works
 * out the indentation depth, which the thread suffix, the marker and the marker highlight read
 * afterwards, so it has to run before them. The date and text cells share fonts, colours,
 * measuring and background through ListTextCell. Widths are mostly rounded up to even numbers, and
 * the layout sums rely on the same measuring functions as the drawing.
 */
#include "ui/lists/SubjectCell.h"

#include "platform/UserDefaultsStore.h"
#include "subjects/UMessageUtils.h"
#include "ui/common/FontExtensions.h"
#include "ui/lists/ListText.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

namespace varn::ui {

namespace {

QString TrCell(const char* key)
{
    return SubjectCell::localizedText(key);
}

const QColor OPHighlightColor_normal = QColor::fromRgbF(0.92f, 0.92f, 0.94f);
const QColor OPHighlightColor_shaded = QColor::fromRgbF(0.82f, 0.85f, 0.89f);
const QColor OPHighlightColor_selected = QColor::fromRgbF(0.79f, 0.79f, 0.81f);
const QColor OPHighlightColor_focused = QColor::fromRgbF(1, 1, 1, 0.3f);
const QColor kPartsTextColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f);

std::string Canonical(const std::string& subject)
{
    // The result is limited by this buffer. subjectString hands in subjects already cut to
    // kSubjectByteLimit bytes, and both sides of its comparison pass through here.
    char buffer[512];
    UMessageUtils::CanonizeSubject(subject.c_str(), buffer, sizeof buffer);
    return buffer;
}

QFont MessageFont12()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    return font;
}

// Rounded up to a whole point, then up to an even number.
int EvenWidth(double width)
{
    int w = static_cast<int>(std::ceil(width));
    // For example 10.2 becomes 11 and then 12, while 11.5 becomes 12 and stays.
    return w + (w & 1);
}

void FillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

SubjectCellSettings SubjectCellSettings::fromUserDefaults()
{
    platform::UserDefaultsStore& store = platform::UserDefaultsStore::Standard();
    SubjectCellSettings settings;
    // Without a stored marker the member's default stays. A stored one is made plain first, as it
    // is drawn on a single line.
    if (std::optional<std::string> marker = store.StringForKey("ThreadMarker"))
        settings.threadMarker = MakePlainLine(QString::fromStdString(*marker));
    settings.useThreadMarker = store.BoolForKey("UseThreadMarker");
    settings.boldForUnread = store.BoolForKey("UnreadInBold");
    settings.unreadType = static_cast<int>(store.IntegerForKey("CountInListType"));
    settings.showCompleteSubject = store.BoolForKey("ShowCompleteSubject");
    return settings;
}

SubjectCell::SubjectCell() : fFont(MessageFont12()) {}

QString SubjectCell::localizedText(const char* key)
{
    // The English texts behind the keys, used when no translation is loaded.
    static const std::pair<const char*, const char*> kDefaults[] = {
        {"EmojiMissing", "\u26a0 %1 of %2 missing"},
        {"EmojiExpired", "\u231b Expired"},
        {"GenericCollectionString", "Collection"},
        {"[1 file]", "[1 file]"},
    };
    // Qt returns the key itself when it finds no translation, so equality with the key is the sign
    // to look in the table. A key missing from the table as well is shown as it stands.
    const QString translated = QCoreApplication::translate("ArticleList", key);
    if (translated != QLatin1String(key))
        return translated;
    for (const auto& [k, text] : kDefaults)
        if (std::string_view(k) == key)
            return QString::fromUtf8(text);
    return translated;
}

void SubjectCell::setRow(int row, bool selected, int viewIndex)
{
    fRow = row;
    fSelected = selected;
    fViewIndex = viewIndex;
    // A focus flag set before this call is lost, so it has to be set again after the row.
    fFocused = false;
}

void SubjectCell::setSettings(const SubjectCellSettings& settings)
{
    fSettings = settings;
    // The cached box size depends on the marker text, which may just have changed.
    invalidateThreadMarkerMetrics();
}

// Picks a suffix size one step below the list's font: 12 gives 11, 18 gives 14, 24 gives 18. Sizes
// above 14 that are not listed stay as they are, so 16 gives 16. No size, or one of 1 or less,
// gives 11; that includes the -1 Qt reports for a font sized in pixels.
double SubjectCell::suffixPointSizeFor(std::optional<double> size)
{
    if (!size || *size <= 1)
        return 11;
    const double s = *size;
    if (s <= 14)
        return s - 1;
    if (s == 18)
        return 14;
    if (s == 24)
        return 18;
    if (s == 36)
        return 24;
    if (s == 48)
        return 36;
    return s;
}

void SubjectCell::updateFont(const std::optional<QFont>& font)
{
    fFont = font.value_or(MessageFont12());
    fSuffixPointSize = suffixPointSizeFor(font ? std::optional<double>(font->pointSizeF()) : std::nullopt);
    invalidateThreadMarkerMetrics();
}

void SubjectCell::invalidateThreadMarkerMetrics()
{
    // A width of 0 marks the metrics as not measured; measureThreadMarker fills them in at the
    // next use.
    fMarkerWidth = fMarkerHeight = fMarkerPadding = 0;
}

int SubjectCell::textWidth(const QString& text, const QFont& font) const
{
    return EvenWidth(QFontMetricsF(font).horizontalAdvance(text));
}

void SubjectCell::measureThreadMarker()
{
    if (fMarkerWidth > 0)
        return;
    const int w = textWidth(fSettings.threadMarker, fFont);
    // The padding is about a third of the text width, rounded down to an even number so that
    // drawThreadMarker can halve it exactly. A marker 14 wide gives (14 + 2) / 3 = 5, then 4, and
    // a box 18 wide.
    int p = (w + 2) / 3;
    if (p & 1)
        p -= 1;
    fMarkerPadding = p;
    fMarkerWidth = w + p;
    fMarkerHeight = static_cast<int>(fontAscentMinusDescent(fSettings.threadMarker, fFont)) + 5;
}

QFont SubjectCell::subjectFont() const
{
    QFont font = fFont;
    if (fSettings.boldForUnread && isUnread())
        font.setBold(true);
    return font;
}

QFont SubjectCell::suffixFont() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(fSuffixPointSize);
    return font;
}

// Returns the text for the subject column and sets fDepth as a side effect. With a header present
// and view 0, an empty optional means that the subject repeats its parent's and the thread marker
// is to be drawn in its place.
std::optional<QString> SubjectCell::subjectString()
{
    // Reset first, so that an early return does not leave the depth of the row drawn before.
    fDepth = 0;
    if (!fData.hasHeader)
        return std::nullopt;
    const QString subject = PlainListText(fData.subject);
    if (fViewIndex == 2)
        return subject;
    if (fViewIndex == 1) {
        if (fData.seriesOfOneFile)
            return subject;
        // An absent or empty file name, or a status of 2, falls back to the subject; the five
        // leading spaces are kept either way.
        const bool useName = fData.fileName && !fData.fileName->empty() && fData.fileTreeStatus != 2;
        return QStringLiteral("     ") + (useName ? PlainListText(*fData.fileName) : subject);
    }
    if (fViewIndex != 0)
        return std::nullopt;
    if (!fData.hasThreadEntry)
        return subject;
    fDepth = fData.depth;
    // Row 0 keeps its subject even if it repeats the parent's, so the list does not open with a
    // bare marker. The subjects are compared in canonical form, cut to the same byte limit as the
    // displayed text.
    if (fRow > 0 && (fData.orphan || fDepth > 0) && fData.parentSubject && fSettings.useThreadMarker &&
        Canonical(std::string(CutAtCharacterBoundary(fData.subject, kSubjectByteLimit))) ==
            Canonical(std::string(CutAtCharacterBoundary(*fData.parentSubject, kSubjectByteLimit))))
        return std::nullopt;
    // Beyond kMaxIndentedDepth the subject is shown without indentation, but fDepth keeps the real
    // depth. drawMarkerHighlight tests the same range, because it subtracts this indentation from
    // the text's width.
    if (fDepth >= 1 && fDepth <= kMaxIndentedDepth)
        return QString(fDepth * kIndentSpaces, QLatin1Char(' ')) + subject;
    return subject;
}

std::optional<QString> SubjectCell::suffixString() const
{
    if (fData.isSeries)
        return seriesSuffixString();
    const int total = fData.partTotal, seen = fData.partsSeen;
    // With 5 parts of which 3 were seen this reads "2 of 5 missing". Single-part articles and
    // those with more parts seen than expected fall through to the expiry test.
    if (total > 1 && total != seen && total - seen > 0)
        return TrCell("EmojiMissing").arg(total - seen).arg(total);
    if (fData.readState >= 6 && fData.readState <= 8)
        return TrCell("EmojiExpired");
    return std::nullopt;
}

std::optional<QString> SubjectCell::threadSuffixString() const
{
    // Reads the depth left by subjectString for the same row, so a stale value here would show or
    // hide the count wrongly.
    if (fDepth >= 1 || !fData.hasHeader || !fData.hasThreadEntry || !fData.isDisplayRoot)
        return std::nullopt;
    if (fData.threadCount > 0)
        return QStringLiteral("[%1]").arg(fData.threadCount);
    return std::nullopt;
}

// Names a collection: two or more children use the series' display string, otherwise the first
// header's file name is preferred unless complete subjects are asked for. Only the chosen text is
// tested for emptiness, and an empty one yields the generic collection name.
std::optional<QString> SubjectCell::seriesSubjectString() const
{
    if (!fData.isSeries || !fData.hasFirstHeader)
        return std::nullopt;
    std::string text;
    if (fData.seriesChildCount >= 2)
        text = fData.seriesDisplayString;
    else if (!fData.firstHeaderFileName.empty() && !fSettings.showCompleteSubject)
        text = fData.firstHeaderFileName;
    else
        text = fData.firstHeaderSubject;
    if (text.empty())
        return TrCell("GenericCollectionString");
    // Collections get 511 bytes here instead of the default limit.
    return PlainListText(text, 511);
}

std::optional<QString> SubjectCell::seriesSuffixString() const
{
    if (!fData.isSeries || !fData.hasFirstHeader)
        return std::nullopt;
    // Three children give "[3]"; a count of 1 or less gives the "[1 file]" text.
    if (fData.seriesChildCount > 1)
        return QStringLiteral("[%1]").arg(fData.seriesChildCount);
    return TrCell("[1 file]");
}

// Decides whether a row counts as unread. A series relies on its own flag and ignores unreadType;
// an article needs a header, headerType 0 and readState 0 before unreadType narrows the choice by
// contentState. An unknown unreadType makes no article unread.
bool ArticleRowIsUnread(const SubjectRow& row, int unreadType)
{
    if (row.isSeries)
        return row.seriesUnread;
    if (!row.hasHeader || row.headerType != 0 || row.readState != 0)
        return false;
    switch (unreadType) {
    case 0: return row.contentState > 2;
    case 1: return true;
    case 2: return row.contentState == 2;
    default: return false;
    }
}

bool SubjectCell::isUnread() const { return ArticleRowIsUnread(fData, fSettings.unreadType); }

QColor SubjectCell::subjectColor() const
{
    if (fSelected && fFocused)
        return Qt::white;
    return fData.textColor.value_or(QColor(Qt::black));
}

QColor SubjectCell::shadedBackgroundColor()
{
    return QColor::fromRgbF(0.91f, 0.94f, 0.98f);
}

QString SubjectCell::toolTip(int width)
{
    // May change fDepth through subjectString, which is harmless to a later draw because that
    // computes it anew.
    std::optional<QString> text = fData.isSeries ? seriesSubjectString() : subjectString();
    // A reply whose subject was replaced by the marker has no text at this point, so the tip shows
    // the full subject after all.
    if (!text || text->isEmpty())
        text = PlainListText(fData.isSeries ? fData.firstHeaderSubject : fData.subject);
    // Returns no tip when the text fits. The indentation is trimmed off and does not count towards
    // the width, and a width of 0 or less skips the test.
    if (width > 0 && QFontMetrics(subjectFont()).horizontalAdvance(text->trimmed()) <= width)
        return {};
    return PlainToolTip(text->trimmed());
}

void SubjectCell::drawBackground(QPainter& painter, const QRect& frame)
{
    if (fSelected)
        return;
    if (fData.backgroundColor && fData.backgroundColor->isValid()) {
        painter.fillRect(frame, *fData.backgroundColor);
        // The flag stays cleared beyond this method: markerBoxColor then picks the normal box
        // colour, not the shaded one, on a row with its own background.
        fShaded = false;
    }
    if (fShaded)
        painter.fillRect(frame, shadedBackgroundColor());
}

void SubjectCell::drawSubjectHighlight(QPainter& painter, const QString& text, const QRect& r, const QColor& color)
{
    const QFont font = subjectFont();
    const int width = QFontMetrics(font).horizontalAdvance(text.trimmed()) + 5;
    const int height = static_cast<int>(fontAscentMinusDescent(text, font)) + 5;
    // Centres the box and rounds down the screen to a whole point: a box 15 high in a row 20 high
    // at y 0 starts at 2.5, hence 3.
    const double y = std::ceil(r.y() + r.height() / 2.0 - height / 2.0);
    // Selection overrides the colour passed in.
    const QColor fill = fSelected ? (fFocused ? OPHighlightColor_focused : OPHighlightColor_selected) : color;
    FillRoundedRect(painter, QRectF(r.x(), y, std::min(width, r.width()), height), 5, fill);
}

// A given colour counts on unselected rows only. Selected rows choose by focus, the rest by
// shading, which drawBackground may have switched off for this row.
QColor SubjectCell::markerBoxColor(const std::optional<QColor>& color) const
{
    if (color && !fSelected)
        return *color;
    if (fSelected)
        return fFocused ? OPHighlightColor_focused : OPHighlightColor_selected;
    return fShaded ? OPHighlightColor_shaded : OPHighlightColor_normal;
}

void SubjectCell::drawMarkerHighlight(QPainter& painter, const QString& text, const QRect& r,
                                      const std::optional<QColor>& color)
{
    // Rows outside this range have no indentation in their text, so there is nothing to subtract
    // below. Top-level rows with a highlight also end here.
    if (fDepth < 1 || fDepth > kMaxIndentedDepth)
        return;
    measureThreadMarker();
    const int indent = textWidth(QString(fDepth * kIndentSpaces, QLatin1Char(' ')), fFont);
    // The text still contains its leading spaces, so their width comes off. A text 100 wide with
    // an indent of 20 gives a box 89 wide that starts at x + 25.
    const int width = (textWidth(text, subjectFont()) + 9) - indent;
    int height = fMarkerHeight;
    // Selected rows take the height from the subject's own text and font instead of the cached
    // marker height.
    if (fSelected)
        height = static_cast<int>(fontAscentMinusDescent(text, subjectFont())) + 5 - 1;
    const double y = std::ceil(r.y() + r.height() / 2.0 - height / 2.0);
    FillRoundedRect(painter, QRectF(r.x() + 3 + indent + 2, y, std::max(0, width), height), 2, markerBoxColor(color));
}

// Stands in for a repeated subject: draws the marker at the thread's indentation, with a box
// behind it for a highlight or an original poster's reply.
void SubjectCell::drawThreadMarker(QPainter& painter, const std::optional<QColor>& color, const QRect& frame)
{
    if (fSettings.threadMarker.isEmpty() || fDepth > 100)
        return;
    measureThreadMarker();
    const QString spaces(fDepth * kIndentSpaces, QLatin1Char(' '));
    const QString text = spaces + fSettings.threadMarker;
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    // The text has 3 points of margin on each side. If spaces and marker do not fit, the row shows
    // just its background.
    if (textWidth(text, fFont) > w - 6)
        return;
    const int indent = textWidth(spaces, fFont);
    if (color || (fData.originalPoster && fDepth >= 1)) {
        const int boxX = x + 3 + indent + fMarkerPadding / 2;
        // The box may overrun the inner right edge by less than 10. In a frame 60 wide at x 0 the
        // edge is 57: a box at 40 is drawn when it is 26 wide but not when it is 28.
        if (boxX + fMarkerWidth - 10 < x + w - 3) {
            const double boxY = std::ceil(y + h / 2.0 - (fMarkerHeight - 1) / 2.0);
            FillRoundedRect(painter, QRectF(boxX, boxY, fMarkerWidth, fMarkerHeight - 1), 2, markerBoxColor(color));
        }
    }
    QColor markerColor = fSelected && fFocused ? QColor(Qt::white) : fData.textColor.value_or(kPartsTextColor);
    painter.setFont(fFont);
    painter.setPen(markerColor);
    painter.drawText(QRect(x + 3, y, w - 6, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// Paints a row in layers: background, then highlight boxes, then the text that must stay readable
// on top of them. Collections, rows without a header, thread markers and rows without room for a
// suffix each finish early.
void SubjectCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget*)
{
    // Every return below has to be preceded by a restore, or the painter's state stack goes out of
    // balance.
    painter.save();
    drawBackground(painter, frame);
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    auto drawText = [&](const QString& text, const QRect& r, const QFont& font, const QColor& color,
                        Qt::Alignment align) {
        painter.setFont(font);
        painter.setPen(color);
        const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width());
        painter.drawText(r, align | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    };
    const QColor suffixColor = fSelected && fFocused ? QColor(Qt::white) : kPartsTextColor;

    if (fData.isSeries) {
        const QString subject = seriesSubjectString().value_or(QString());
        const QString suffix = seriesSuffixString().value_or(QString());
        const int s = suffix.isEmpty() ? 0 : textWidth(suffix, suffixFont());
        QRect subjectRect(x + 3, y, w - 6, h);
        // The suffix is dropped when the frame cannot hold it and the margins; the subject then
        // uses the full inner width. At width 200 a suffix of 40 leaves the subject 200 - 6 - 43 =
        // 151.
        if (s > 0 && s + 6 <= w) {
            drawText(suffix, QRect(x + w - (s + 3), y + 1, s + 3, h), suffixFont(), suffixColor, Qt::AlignRight);
            subjectRect = QRect(x + 3, y, w - 6 - (s + 3), h);
        }
        if (fData.highlightColor)
            drawSubjectHighlight(painter, subject, frame, *fData.highlightColor);
        drawText(subject, subjectRect, subjectFont(), subjectColor(), Qt::AlignLeft);
        painter.restore();
        return;
    }
    if (!fData.hasHeader) {
        painter.restore();
        return;
    }
    const std::optional<QColor> highlight = fData.highlightColor;
    // Has to come before the thread suffix, since it sets the fDepth tested there.
    const std::optional<QString> subject = subjectString();
    const std::optional<QString> suffix = suffixString();
    std::optional<QString> threadSuffix;
    if (fViewIndex == 0 && fDepth == 0)
        threadSuffix = threadSuffixString();
    if (fViewIndex == 0 && !subject) {
        drawThreadMarker(painter, highlight, frame);
        painter.restore();
        return;
    }
    // Each suffix is measured in the font it is drawn with: the status text in the subject's font,
    // the thread count in the smaller one.
    const int s = suffix ? textWidth(*suffix, subjectFont()) : 0;
    const int t = threadSuffix ? textWidth(*threadSuffix, suffixFont()) : 0;
    const QString text = subject.value_or(QString());
    // When the frame is too narrow for both suffixes, neither is drawn and the subject gets the
    // whole inner width.
    if ((!suffix && !threadSuffix) || w < t + s + 6) {
        const QRect r(x + 3, y, w - 6, h);
        if (fData.originalPoster && fDepth >= 1)
            drawMarkerHighlight(painter, text, r, std::nullopt);
        if (highlight) {
            QRect box = frame;
            if (fViewIndex == 1) {
                // Starts the highlight after the five spaces that subjectString puts before the
                // text in view 1.
                const int five = textWidth(QStringLiteral("     "), fFont);
                box.adjust(five, 0, 0, 0);
            }
            drawSubjectHighlight(painter, text, box, *highlight);
        }
        drawText(text, r, subjectFont(), subjectColor(), Qt::AlignLeft);
        painter.restore();
        return;
    }
    if (threadSuffix) {
        const int half = static_cast<int>(fontAscentPlusDescent(*threadSuffix, suffixFont()) / 2);
        const int ty = static_cast<int>(std::ceil(y + h / 2.0 - half)) - 1;
        drawText(*threadSuffix, QRect(x + w - (t + 3), ty, t + 3, h - (ty - y)), suffixFont(), suffixColor,
                 Qt::AlignLeft);
    }
    if (suffix) {
        // The status text ends where the thread count begins. With w 300, s 60 and t 24, W is 90
        // and left is 210 - 27 = 183, so the right edge is 273, which is also 300 - (24 + 3), the
        // start of the count.
        const int W = s + t + 6;
        int left = x + w - W;
        if (t > 0)
            left -= t + 3;
        drawText(*suffix, QRect(left, y, W, h), subjectFont(), suffixColor, Qt::AlignRight);
    }
    if (highlight)
        drawSubjectHighlight(painter, text, frame, *highlight);
    // With the same numbers the subject keeps 300 - 6 - 63 - 27 = 204 and is elided beyond that.
    int subjectWidth = w - 6;
    if (s > 0)
        subjectWidth -= s + 3;
    if (t > 0)
        subjectWidth -= t + 3;
    const QRect r(x + 3, y, std::max(0, subjectWidth), h);
    if ((fData.originalPoster && fDepth >= 1) || highlight)
        drawMarkerHighlight(painter, text, r, highlight);
    if (!text.isEmpty())
        drawText(text, r, subjectFont(), subjectColor(), Qt::AlignLeft);
    painter.restore();
}

void ThreadImageCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget*)
{
    if (!fSelected) {
        // Works on a copy of the shading flag, so the row's own background suppresses the shading
        // for this draw alone.
        bool shaded = fShaded;
        if (fRowBackground && fRowBackground->isValid()) {
            painter.fillRect(frame, *fRowBackground);
            shaded = false;
        }
        if (shaded)
            painter.fillRect(frame, fShadedColor);
    }
    if (!fImage.isNull()) {
        // Width and height are limited separately. A 16 by 16 image in a frame of 20 by 12 is
        // drawn 16 by 12, starting at x + 2.
        const QSize size = fImage.size().boundedTo(frame.size());
        const QRect target(frame.x() + (frame.width() - size.width()) / 2,
                           frame.y() + (frame.height() - size.height()) / 2, size.width(), size.height());
        painter.drawPixmap(target, fImage);
    }
}

// Draws a paper clip as one open stroke on a transparent pixmap, afresh at each call.
QPixmap FilesTableHeaderCell::attachmentIcon()
{
    QPixmap icon(12, 12);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 70, 70), 1.3));
    QPainterPath clip;
    clip.moveTo(8.5, 3);
    clip.lineTo(8.5, 8.5);
    // Angle 0 is the right-hand side of the rectangle, (8.5, 8.5), where the line before it ends.
    // The negative sweep runs clockwise along the bottom to x 3.5, and the second arc turns back
    // over the top in the same way.
    clip.arcTo(QRectF(3.5, 6, 5, 5), 0, -180);
    clip.lineTo(3.5, 2.5);
    clip.arcTo(QRectF(3.5, 0.5, 3.5, 3.5), 180, -180);
    clip.lineTo(7, 8);
    painter.drawPath(clip);
    return icon;
}

void FilesTableHeaderCell::draw(QPainter& painter, const QRect& headerRect)
{
    painter.drawPixmap(iconRect(headerRect), attachmentIcon());
}

// ---- ListTextCell ---------------------------------------------------------------------------------

ListTextCell::ListTextCell() : fFont(MessageFont12()) {}

void ListTextCell::setRow(const SubjectRow& data, bool selected, bool focused, bool shaded)
{
    fData = data;
    fSelected = selected;
    // Focus is recorded for selected rows only, so an unselected row cannot end up with the white
    // text colour.
    fFocused = selected && focused;
    fShaded = shaded;
}

void ListTextCell::updateFont(const std::optional<QFont>& font) { fFont = font.value_or(MessageFont12()); }

QFont ListTextCell::textFont() const
{
    QFont font = fFont;
    if (fSettings.boldForUnread && isUnread())
        font.setBold(true);
    return font;
}

QColor ListTextCell::textColor() const
{
    if (fSelected && fFocused)
        return Qt::white;
    return fData.labelTextColor.value_or(QColor(Qt::black));
}

// Has to use the same conditions as drawBackground: true exactly when that method would fill the
// frame.
bool ListTextCell::drawsBackground() const
{
    return !fSelected && ((fData.backgroundColor && fData.backgroundColor->isValid()) || fShaded);
}

int ListTextCell::measure(const QString& text) const
{
    // Measures the bounding rectangle in the row's current font, so an unread row in bold comes
    // out with its bold width.
    return EvenWidth(QFontMetricsF(textFont()).boundingRect(text).width());
}

void ListTextCell::drawBackground(QPainter& painter, const QRect& frame) const
{
    if (fSelected)
        return;
    if (fData.backgroundColor && fData.backgroundColor->isValid())
        painter.fillRect(frame, *fData.backgroundColor);
    else if (fShaded)
        painter.fillRect(frame, SubjectCell::shadedBackgroundColor());
}

void ListTextCell::drawText(QPainter& painter, const QString& text, const QRect& rect, Qt::Alignment align) const
{
    // Elides with the painter's current font, so callers set the font before calling. A negative
    // width is treated as 0.
    const QFontMetrics metrics(painter.font());
    painter.drawText(rect, align | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, std::max(rect.width(), 0)));
}

// ---- DateCell -------------------------------------------------------------------------------------

QString DateCell::dateText(const QDateTime& date, QLocale::FormatType format) const
{
    const QDateTime local = date.toLocalTime();
    // Today and yesterday are judged in local time, and their words are returned whatever format
    // was asked for.
    if (fRelativeDates) {
        const QDate today = QDate::currentDate();
        if (local.date() == today)
            return QCoreApplication::translate("ArticleList", "Today");
        if (local.date() == today.addDays(-1))
            return QCoreApplication::translate("ArticleList", "Yesterday");
    }
    // The medium style: the long one without the weekday, months shortened.
    QString medium = QLocale().dateFormat(QLocale::LongFormat);
    // For the US English pattern "dddd, MMMM d, yyyy" this removes "dddd, ", and the next step
    // gives "MMM d, yyyy". The trim handles a space left over where the weekday comes last.
    medium.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    medium.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    medium = medium.trimmed();
    if (format == QLocale::LongFormat)
        return QLocale().toString(local.date(), medium);
    // The short style (two-digit years), shorter than the medium one even
    // where the locale's own short style is not.
    QString pattern = QLocale().dateFormat(QLocale::ShortFormat);
    // Where the locale's short pattern equals the medium one, the narrow pattern takes over; a
    // four-digit year is cut to two digits in either case.
    if (pattern == medium)
        pattern = QLocale().dateFormat(QLocale::NarrowFormat);
    pattern.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
    return QLocale().toString(local.date(), pattern);
}

// Chooses the fullest form that fits: medium date and time apart, short date and time apart, both
// merged into one text, and finally the short date alone. The time goes into second only in the
// split forms.
DateCell::DateLayout DateCell::dateLayout(const QDateTime& date, const QRect& frame)
{
    const int x = frame.x();
    const int y = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    DateLayout layout;
    const QString time = QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
    const int t = measure(time);
    const QString medium = dateText(date, QLocale::LongFormat);
    const int d = measure(medium);
    // Keeps the greatest width seen over all dates laid out by this cell, based on the medium form
    // even when a shorter one is shown.
    fMaxWidth = std::max(fMaxWidth, d + t + 9 + 5);
    const auto split = [&](const QString& text, int width) {
        layout.first = text;
        layout.firstRect = QRect(x + 3, y, width + 2, h);
        layout.second = time;
        layout.secondRect = QRect(x + w - (t + 2) - 3, y, t + 2, h);
    };
    // With d 80 and t 50 the frame needs at least 140. The date's rectangle then ends at x + 85,
    // exactly where the time's begins, so the two do not overlap.
    if (w > d + t + 9) {
        split(medium, d);
        return layout;
    }
    const QString shortDate = dateText(date, QLocale::ShortFormat);
    const int ds = measure(shortDate);
    if (w > ds + t + 9) {
        split(shortDate, ds);
        return layout;
    }
    const QString merged = shortDate + QLatin1Char(' ') + time;
    // The merged text needs 6 points of margin. The short date alone may still be too wide, and
    // drawText then elides it.
    layout.first = w > measure(merged) + 6 ? merged : shortDate;
    layout.firstRect = QRect(x + 3, y, w - 3, h);
    return layout;
}

void DateCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    (void)view;
    drawBackground(painter, frame);
    painter.save();
    painter.setFont(textFont());
    painter.setPen(textColor());
    // A missing or invalid date leaves the cell with its background and no text.
    if (fDate && fDate->isValid()) {
        const DateLayout layout = dateLayout(*fDate, frame);
        drawText(painter, layout.first, layout.firstRect, Qt::AlignLeft);
        if (!layout.second.isEmpty())
            drawText(painter, layout.second, layout.secondRect, Qt::AlignRight);
    }
    painter.restore();
}

// ---- TextCell -------------------------------------------------------------------------------------

QColor TextCell::textColor() const
{
    // The author's own colour gives way on a focused selection, where the base class returns
    // white.
    if (!(fSelected && fFocused) && fColumn == "Author" && fData.authorTextColor)
        return *fData.authorTextColor;
    return ListTextCell::textColor();
}

QRectF TextCell::authorHighlightRect(const QString& text, const QRect& frame) const
{
    const QFont font = textFont();
    // The text starts 3 points into the frame, so 5 extra leave 2 on its right: a text 60 wide
    // lies from 3 to 63 in a box from 0 to 65.
    const int width = measure(text) + 5;
    const int height = static_cast<int>(fontAscentMinusDescent(text, font)) + 5;
    const double y = std::ceil(frame.y() + frame.height() / 2.0 - height / 2.0);
    return QRectF(frame.x(), y, width, height);
}

void TextCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    (void)view;
    drawBackground(painter, frame);
    painter.save();
    painter.setFont(textFont());
    painter.setPen(textColor());
    if (const QString text = stringValue(); !text.isEmpty()) {
        // The box is filled before the text is drawn over it and is left out on selected rows.
        if (fColumn == "Author" && !fSelected && fData.authorHighlightColor && fData.authorHighlightColor->isValid())
            FillRoundedRect(painter, authorHighlightRect(text, frame), 5, *fData.authorHighlightColor);
        drawText(painter, text, QRect(frame.x() + 3, frame.y(), frame.width() - 3, frame.height()), Qt::AlignLeft);
    }
    painter.restore();
}

// ---- ThreadTextCell -------------------------------------------------------------------------------

void ThreadTextCell::drawWithFrame(QPainter& painter, const QRect& frame, QWidget* view)
{
    // The background goes down before the base class draws the text on it. The row's own colour
    // wins over the shading, and a selected row gets neither.
    if (!fSelected) {
        if (fRowBackground && fRowBackground->isValid())
            painter.fillRect(frame, *fRowBackground);
        else if (fShaded)
            painter.fillRect(frame, SubjectCell::shadedBackgroundColor());
    }
    kit::TextCell::drawWithFrame(painter, frame, view);
}

}  // namespace varn::ui
