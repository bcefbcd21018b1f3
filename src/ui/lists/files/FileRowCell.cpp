/*
 * Lays out and paints one row of the files pane, for a single file or for a collection. The
 * caller's facts are first reduced to a FileRowInfo, which decides on buttons, bar and spinners;
 * the geometry functions then derive each rectangle from the bounds and that info, and the paint
 * functions draw into them. The rectangles of the changing or clickable parts go back in a
 * FileRowPaint, where an empty one means the part was not drawn. Drawing and geometry share the
 * same functions, so an offset changed in one usually has to be matched in its neighbours. The
 * only state kept between calls is the picture cache in fileRowImage.
 */
#include "ui/lists/files/FileRowCell.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "ui/browser/ProgressBar.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace varn::ui {

namespace {

// The button offsets of 24 and 43 from the right edge and the room figures passed to
// fileRowButtonRoom are chosen around this size, so changing it alone makes buttons and texts
// collide.
constexpr int kRowButtonSize = 14;
constexpr std::size_t kFileNameLimit = 254;
constexpr std::size_t kCollectionNameLimit = 511;
// Longer texts are never laid out: a line shows far less than this.
constexpr std::size_t kLineTextLimit = 4096;

int fileRowCeil(double value) { return static_cast<int>(std::ceil(value)); }

// How much the name and the bar give up for the buttons at the right.
int fileRowButtonRoom(const FileRowInfo& info, int both, int revealOnly)
{
    // A stop or resume button costs the full room even when there is no reveal button beside it;
    // the smaller figure is for reveal alone.
    if (info.buttonCount == 2 || info.hasStop || info.hasResume)
        return both;
    return info.hasReveal ? revealOnly : 0;
}

int fileRowButtonY(const QRect& bounds, bool collection)
{
    // A collection's buttons stay level with its bar near the top whatever the row's height, while
    // a file's buttons are centred: a row 60 high at y 0 puts them at 23.
    return collection ? bounds.y() + 23 : fileRowCeil(bounds.y() + bounds.height() / 2.0 - 7);
}

QFont fileRowFont(int size, bool bold)
{
    QFont font = QApplication::font();
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

// Draws text on one line in rect, cut at the tail.
void fileRowDrawLine(QPainter& painter, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
                     Qt::Alignment align = Qt::AlignLeft)
{
    // Callers subtract button room without checking the result, so a narrow row can arrive here
    // with a zero or negative width and must draw nothing.
    if (text.isEmpty() || rect.width() <= 0)
        return;
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(align | Qt::AlignTop | Qt::TextSingleLine), shown);
}

// The status text's width rounded up to an even number, plus 4.
int fileRowEvenWidth(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return 0;
    // An advance of 58.4 becomes 59, then 60, then 64. The spare pixels keep the text from being
    // elided when it is drawn in a rectangle of exactly this width, provided the same font is used
    // for both.
    int width = fileRowCeil(QFontMetricsF(font).horizontalAdvance(text));
    if (width % 2 != 0)
        ++width;
    return width + 4;
}

void fileRowDrawSpinner(QPainter& painter, const QRect& rect, int phase)
{
    // Twelve spokes, the brightest one stepping round once per tick.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect).center();
    const double outer = rect.width() / 2.0 - 1;
    for (int spoke = 0; spoke < 12; ++spoke) {
        const double angle = (spoke * 30.0) * M_PI / 180.0;
        // The remainder of a negative number is negative in C++, hence the second step: spoke 2 at
        // phase 5 gives -3, then 9. Ages run from 0 to 11, so the opacity stays between 1 and 3/14
        // and no spoke vanishes.
        const int age = ((spoke - phase) % 12 + 12) % 12;
        QColor ink(70, 70, 70);
        ink.setAlphaF(1.0 - age / 14.0);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Angle zero points up and grows clockwise, because y increases downwards on screen.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * (outer * 0.45), centre + direction * outer);
    }
    painter.restore();
}

void fileRowDrawButtons(QPainter& painter, const QRect& bounds, const FileRowInfo& info, bool collection,
                        const FileRowLook& look, FileRowPaint& paint)
{
    // Both rectangles are stored even when empty, so the caller can tell which buttons this row
    // has.
    paint.action = fileRowActionRect(bounds, info, collection);
    paint.reveal = fileRowRevealRect(bounds, info, collection);
    if (!paint.action.isEmpty())
        painter.drawPixmap(paint.action, fileRowImage(actionButtonImageName(info, look.action), kRowButtonSize));
    if (!paint.reveal.isEmpty())
        painter.drawPixmap(paint.reveal, fileRowImage(revealButtonImageName(look.reveal), kRowButtonSize));
}

QRect fileRowDrawBar(QPainter& painter, const QRect& bounds, const FileRowInfo& info, const FileRowFacts& facts,
                     bool collection)
{
    if (!info.showProgress || !facts.hasTracker)
        return {};
    const QRect bar = fileRowProgressRect(bounds, info, collection);
    // A row can show its bar with a total of 0 while it is downloading, so the division is guarded
    // and the bar stays empty. Done is capped at the total: 120 of 100 paints a full bar, not an
    // overlong one.
    const float fraction = facts.total >= 1 ? static_cast<float>(std::min(facts.done, facts.total)) /
                                                  static_cast<float>(facts.total)
                                            : 0.0f;
    browser::ProgressGradients::paintBar(painter, QRectF(bar), fraction, true);
    return bar;
}

QColor fileRowSelectable(const FileRowLook& look, const QColor& colour) { return look.selected ? Qt::white : colour; }

}  // namespace

// ---- row info ----

FileRowInfo fileRowInfo(const FileRowFacts& facts)
{
    // Facts that are not present give the default info, before any other field is read.
    FileRowInfo info;
    if (!facts.present)
        return info;
    info.hasReveal = facts.content != 0 && facts.content != 2;
    info.hasStop = facts.needsStop;
    info.hasResume = facts.needsResume && facts.readState != 0;
    info.buttonCount = int(info.hasReveal) + int(info.hasStop) + int(info.hasResume);
    // A file row has one spinner for all three kinds of work, so they are folded together here; a
    // collection keeps PAR2 and unarchiving apart because each has its own line.
    info.busy = facts.assembling || facts.par2Running || facts.unarchiveRunning;
    // Busy work hides the bar, since the spinner and the status text take its place. Otherwise the
    // bar needs content below 3 and either a running download or a nonzero total with status other
    // than 1 and a nonzero read state.
    info.showProgress = !info.busy && ((facts.content < 3 && facts.status != 1 && facts.readState != 0 &&
                                        facts.total != 0) ||
                                       (facts.downloadingNow && facts.content <= 2));
    info.boldSubject = facts.readState == 0 && facts.content >= 3;
    return info;
}

FileRowInfo collectionRowInfo(const FileRowFacts& facts)
{
    FileRowInfo info;
    if (!facts.present)
        return info;
    info.hasReveal = facts.content != 0 && facts.content != 2;
    info.hasStop = facts.needsStop;
    info.hasResume = facts.needsResume && facts.readState != 0;
    info.buttonCount = int(info.hasReveal) + int(info.hasStop) + int(info.hasResume);
    // Unlike a file's, this bar ignores the read state and stays up during post-processing. It has
    // to, because collectionPostProcessLines gives no lines without it.
    info.showProgress = (facts.total != 0 && (facts.status != 1 || facts.content == 3)) || facts.downloadingNow;
    info.busy = facts.assembling;
    info.par2Running = facts.par2Running;
    info.unarchiveRunning = facts.unarchiveRunning;
    return info;
}

// ---- texts ----

std::string fileRowName(const std::string& subject, const std::string& fileName, bool showCompleteSubject,
                        int partCount, int partsSeen, std::size_t* splitAt)
{
    // The file name is used only when the complete subject is not wanted and there is a name; an
    // empty result still gets a placeholder, so paintFileRow does not skip the row as nameless.
    std::string name = !showCompleteSubject && !fileName.empty() ? fileName : subject;
    if (name.empty())
        name = "???";
    name.resize(Utf8CutLength(name.data(), name.size(), kFileNameLimit));
    // The split is taken after the cut and before the suffix, so it marks where the name ends and
    // the missing-parts note begins.
    if (splitAt != nullptr)
        *splitAt = name.size();
    // The note is appended after the cut, so a long name cannot push it out, and the result may
    // exceed the name limit. With 7 of 10 parts seen it reports 3 of 10; a negative count of seen
    // parts is treated as 0 and reports 10 of 10.
    if (partCount > 1 && partsSeen < partCount) {
        const char* format = GetLocalizedCFString(6202, 9);
        name += ' ';
        name += FormatText(format != nullptr ? format : " << %d of %d parts missing >>",
                           {partCount - std::max(partsSeen, 0), partCount});
    }
    return name;
}

QString rowPlainText(const std::string& bytes, std::size_t limit)
{
    // The limit counts UTF-8 bytes and is applied before decoding, so an enormous text is never
    // converted or scanned in full. A larger limit from the caller is lowered to kLineTextLimit.
    const std::size_t cut = Utf8CutLength(bytes.data(), bytes.size(), std::min(limit, kLineTextLimit));
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(cut));
    // One line of plain text: controls (line breaks, tabs, bidi marks of
    // the C0/C1 ranges) become spaces.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

// ---- geometry ----

QRect fileRowActionRect(const QRect& bounds, const FileRowInfo& info, bool collection)
{
    if (!info.hasStop && !info.hasResume)
        return {};
    // The action button moves left to make way for reveal. In a row 200 wide at x 0, reveal starts
    // at 176 and the action button at 157, 5 pixels clear of it; without reveal the action button
    // takes 176 itself.
    const int x = bounds.x() + bounds.width() - (info.hasReveal ? 43 : 24);
    return QRect(x, fileRowButtonY(bounds, collection), kRowButtonSize, kRowButtonSize);
}

QRect fileRowRevealRect(const QRect& bounds, const FileRowInfo& info, bool collection)
{
    if (!info.hasReveal)
        return {};
    return QRect(bounds.x() + bounds.width() - 24, fileRowButtonY(bounds, collection), kRowButtonSize,
                 kRowButtonSize);
}

QRect fileRowProgressRect(const QRect& bounds, const FileRowInfo& info, bool collection)
{
    // In a row 200 wide at x 0 with an action button, the width is 200 - 16 - 45 = 139, so the bar
    // ends at 149, 8 pixels before the button. With reveal alone it is 156 wide and ends at 166.
    const int width = bounds.width() - 16 - fileRowButtonRoom(info, 45, 28);
    const int y = collection ? bounds.y() + 24 : fileRowCeil(bounds.y() + bounds.height() / 2.0 - 6);
    return QRect(bounds.x() + 10, y, std::max(width, 0), 12);
}

QRect fileRowSubjectRect(const QRect& bounds, const FileRowInfo& info, bool collection, bool expired)
{
    int width = bounds.width() - 14 - fileRowButtonRoom(info, 51, 32);
    int x = bounds.x() + 10;
    int y = bounds.y() + 5;
    if (!collection) {
        // The lines of a file row spread out from the middle to make room for the bar. In a row 60
        // high at y 0, the name sits at 13 and the status at 31 without a bar; with one, the name
        // moves to 6, the bar takes 24 to 36 and the status moves to 38.
        y = fileRowCeil(bounds.y() + bounds.height() / 2.0 - 8) - 9 - (info.showProgress ? 7 : 0);
    } else if (expired) {
        // Room for the 16-pixel expired picture and a 2-pixel gap. The width shrinks by the same
        // amount, so the right edge stays clear of the buttons.
        x += 18;
        width -= 18;
    }
    return QRect(x, y, std::max(width, 0), 16);
}

QRect fileRowArrowRect(const QRect& bounds)
{
    return QRect(bounds.x() + 10, fileRowCeil(bounds.y() + bounds.height() / 2.0 - 8) + 10, 16, 16);
}

QPoint fileRowStatusOrigin(const QRect& bounds, const FileRowInfo& info, bool collection)
{
    // A busy row's status starts 20 pixels further right, past the 16-pixel spinner that
    // fileRowArrowRect puts at the same left margin.
    const int x = bounds.x() + 10 + (info.busy ? 20 : 0);
    int y = 0;
    if (collection)
        y = bounds.y() + 24 + (info.showProgress ? 14 : 0);
    else
        y = fileRowCeil(bounds.y() + bounds.height() / 2.0 - 8) + 9 + (info.showProgress ? 7 : (info.busy ? 2 : 0));
    return QPoint(x, y);
}

QRect collectionCheckmarkRect(const QRect& bar)
{
    // The checkmark is 14 high on a bar of 12, so it stands out one pixel above and below. A bar
    // at x 10 that is 139 wide puts it at 73.
    const double x = bar.x() + bar.width() / 2.0 - 6.5;
    return QRect(static_cast<int>(std::floor(x)), bar.y() - 1, kRowButtonSize, kRowButtonSize);
}

PostProcessLines collectionPostProcessLines(const QRect& bounds, const FileRowInfo& info, const FileRowFacts& facts)
{
    PostProcessLines lines;
    if (!info.showProgress || (!facts.par2LineShown && !facts.archiveLineShown))
        return lines;
    // The lines are counted up from the bottom edge, independently of the contents lines that run
    // down from the top. In a row 100 high at y 0, a single line goes at 80; with both shown,
    // archives keep 80 and PAR2 goes above at 66.
    const int last = static_cast<int>(std::floor(bounds.y() + bounds.height() - 14.0)) - 6;
    if (facts.archiveLineShown) {
        lines.archiveY = last;
        if (facts.par2LineShown)
            lines.par2Y = last - 14;
    } else {
        lines.par2Y = last;
    }
    return lines;
}

int postProcessTextX(const QRect& bounds, bool running, int imageCode)
{
    if (running)
        return bounds.x() + 28;
    // The text starts after what stands before it: 28 clears the spinner, 20 clears the 10-pixel
    // picture drawn at 9, and 10 is the plain margin when the code is -1.
    return bounds.x() + (imageCode == -1 ? 10 : 20);
}

QString postProcessImageName(int code)
{
    switch (code) {
    case 0:
    case 1:
        return QStringLiteral("StatusNone");
    case 2:
        return QStringLiteral("PP_success");
    case 3:
        return QStringLiteral("PP_failure");
    default:
        // An empty name tells paintCollectionRow to draw no picture for this code.
        return {};
    }
}

// ---- images ----

QString actionButtonImageName(const FileRowInfo& info, RowButtonLook look)
{
    // Resume wins if both flags are set, as there is one action button for the two. The base and
    // suffix must match the prefixes and endings that fileRowImage tests.
    const QString base = info.hasResume ? QStringLiteral("Refresh") : QStringLiteral("StopX");
    return base + (look == RowButtonLook::kPressed ? QStringLiteral("_pressed")
                   : look == RowButtonLook::kHover ? QStringLiteral("_hover")
                                                   : QStringLiteral("_normal"));
}

QString revealButtonImageName(RowButtonLook look)
{
    return look == RowButtonLook::kPressed ? QStringLiteral("Reveal_pressed")
           : look == RowButtonLook::kHover ? QStringLiteral("Reveal_hover")
                                           : QStringLiteral("Reveal_normal");
}

QPixmap fileRowImage(const QString& name, int size)
{
    // The cache is shared by all rows without a lock, and QPixmap belongs to the GUI thread, so
    // call this only from there. Entries are never dropped; that stays small as long as names and
    // sizes come from a fixed set.
    static QHash<QString, QPixmap> cache;
    // The size is part of the key because pictures are drawn at 10, 14 and 16 pixels, and one size
    // must not be served for another.
    const QString key = name + QLatin1Char('@') + QString::number(size);
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a one-pixel outline, as StatusNone has, inside the picture
    // instead of cutting it at the edge.
    const QRectF box(0.5, 0.5, size - 1.0, size - 1.0);
    const auto circle = [&](const QColor& fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
    };
    // The three looks of a button: normal grey, darker under the mouse,
    // darkest while pressed.
    const QColor buttonFill = name.endsWith(QLatin1String("_pressed")) ? QColor(70, 70, 70)
                              : name.endsWith(QLatin1String("_hover")) ? QColor(120, 120, 120)
                                                                      : QColor(175, 175, 175);
    const double m = size / 2.0;
    // The beginning of the name picks the shape, and the ending has already picked the grey. A
    // name that matches no branch gives a transparent picture, which is cached like the others.
    if (name.startsWith(QLatin1String("StopX"))) {
        circle(buttonFill);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(m - 3, m - 3), QPointF(m + 3, m + 3));
        painter.drawLine(QPointF(m + 3, m - 3), QPointF(m - 3, m + 3));
    } else if (name.startsWith(QLatin1String("Refresh"))) {
        circle(buttonFill);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at 60 degrees and spans 280, leaving an 80-degree gap at the right for
        // the arrow stroke.
        painter.drawArc(QRectF(m - 3.5, m - 3.5, 7, 7), 60 * 16, 280 * 16);
        painter.drawLine(QPointF(m + 1.8, m - 3.2), QPointF(m + 3.6, m - 4.6));
    } else if (name.startsWith(QLatin1String("Reveal"))) {
        circle(buttonFill);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(m - 3, m), QPointF(m + 3, m));
        painter.drawLine(QPointF(m + 0.5, m - 2.5), QPointF(m + 3, m));
        painter.drawLine(QPointF(m + 0.5, m + 2.5), QPointF(m + 3, m));
    } else if (name == QLatin1String("Checkmark") || name == QLatin1String("PP_success")) {
        circle(QColor(60, 160, 70));
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(m - 3, m);
        tick.lineTo(m - 0.8, m + 2.5);
        tick.lineTo(m + 3.2, m - 2.8);
        painter.drawPath(tick);
    } else if (name == QLatin1String("PP_failure")) {
        circle(QColor(205, 13, 13));
        painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(m - 2, m - 2), QPointF(m + 2, m + 2));
        painter.drawLine(QPointF(m + 2, m - 2), QPointF(m - 2, m + 2));
    } else if (name == QLatin1String("StatusNone")) {
        painter.setPen(QPen(QColor(140, 140, 140), 1));
        painter.setBrush(QColor(220, 220, 220));
        painter.drawEllipse(box);
    } else if (name == QLatin1String("State_ExpiredY")) {
        circle(QColor(230, 180, 30));
        painter.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(m, m - 4), QPointF(m, m + 1));
        painter.drawPoint(QPointF(m, m + 3.5));
    }
    // The painter must let go of the pixmap before it is copied into the cache and returned.
    painter.end();
    cache.insert(key, picture);
    return picture;
}

// ---- painting ----

FileRowPaint paintFileRow(QPainter& painter, const QRect& bounds, const FileRowFacts& facts, const FileRowLook& look)
{
    FileRowPaint paint;
    const FileRowInfo info = fileRowInfo(facts);
    const QString name = rowPlainText(facts.name, kLineTextLimit);
    // Leaves before painter.save(), so no unmatched save remains; the empty result says that
    // nothing was drawn.
    if (!facts.present || name.isEmpty())
        return paint;
    painter.save();
    fileRowDrawLine(painter, fileRowSubjectRect(bounds, info, false, false), name,
                    fileRowFont(12, info.boldSubject), fileRowSelectable(look, Qt::black));
    paint.progress = fileRowDrawBar(painter, bounds, info, facts, false);
    fileRowDrawButtons(painter, bounds, info, false, look, paint);
    if (info.busy) {
        paint.arrows = fileRowArrowRect(bounds);
        fileRowDrawSpinner(painter, paint.arrows, look.spinnerPhase);
    }
    const QFont small = fileRowFont(11, false);
    const QColor grey = fileRowSelectable(look, QColor(128, 128, 128));
    const QString status = rowPlainText(facts.statusText, kLineTextLimit);
    const QPoint origin = fileRowStatusOrigin(bounds, info, false);
    const int statusWidth = fileRowEvenWidth(status, small);
    fileRowDrawLine(painter, QRect(origin, QSize(statusWidth, 16)), status, small, grey);
    if (facts.hasTracker && !facts.speedText.empty()) {
        const int rightEdge = bounds.x() + 10 + statusWidth;
        // The speed is right-aligned in what the status leaves free. In a row 200 wide at x 0 with
        // a status width of 62, it runs from 72 for 124 pixels, and button room of 46 cuts that to
        // 78, ending before the action button at 157. Without a status it uses roughly the last
        // third of the row instead.
        QRect speed = statusWidth > 0 ? QRect(rightEdge, origin.y(), bounds.right() - 3 - rightEdge, 16)
                                      : QRect(bounds.x() + bounds.width() - bounds.width() / 3 - 4, origin.y(),
                                              bounds.width() / 3 - 4, 16);
        speed.setWidth(speed.width() - fileRowButtonRoom(info, 46, 29));
        fileRowDrawLine(painter, speed, rowPlainText(facts.speedText, kLineTextLimit), small, grey, Qt::AlignRight);
    }
    painter.restore();
    return paint;
}

FileRowPaint paintCollectionRow(QPainter& painter, const QRect& bounds, const FileRowFacts& facts,
                                const FileRowLook& look)
{
    FileRowPaint paint;
    if (!facts.present)
        return paint;
    const FileRowInfo info = collectionRowInfo(facts);
    painter.save();
    if (facts.expired)
        painter.drawPixmap(QRect(bounds.x() + 10, bounds.y() + 5, 16, 16),
                           fileRowImage(QStringLiteral("State_ExpiredY"), 16));
    QString name = rowPlainText(facts.name, kCollectionNameLimit);
    if (name.isEmpty()) {
        const char* generic = GetLocalizedCFString(6200, 44);
        name = QString::fromUtf8(generic != nullptr ? generic : "Collection");
    }
    const QRect nameRect = fileRowSubjectRect(bounds, info, true, facts.expired);
    const QFont bold = fileRowFont(12, true);
    // Collection texts keep fixed colours: look.selected is not consulted here, unlike in
    // paintFileRow.
    fileRowDrawLine(painter, nameRect, name, bold, Qt::black);
    if (!facts.author.empty()) {
        const QString author = QStringLiteral("(") + rowPlainText(facts.author, kFileNameLimit) + QStringLiteral(")");
        // The shift is the name's full width, not its elided one. A name too long for its
        // rectangle therefore leaves no room, and the author is dropped rather than drawn over it.
        const int shift = fileRowEvenWidth(name, bold);
        if (nameRect.width() > shift)
            fileRowDrawLine(painter, QRect(nameRect.x() + shift, nameRect.y(), nameRect.width() - shift, 16), author,
                            fileRowFont(12, false), QColor(85, 85, 85));
    }
    paint.progress = fileRowDrawBar(painter, bounds, info, facts, true);
    // A collection that failed (missing data, failed repair or extraction)
    // shows no checkmark.
    if (!paint.progress.isEmpty() && facts.done == facts.total && facts.total != 0 && !facts.downloadingNow &&
        facts.status != 6) {
        // The test for a nonzero total above keeps an empty collection, where 0 equals 0, from
        // passing as finished. The place is taken from the bar just painted, so the bar must be
        // drawn first.
        paint.checkmark = collectionCheckmarkRect(paint.progress);
        painter.drawPixmap(paint.checkmark, fileRowImage(QStringLiteral("Checkmark"), kRowButtonSize));
    }
    fileRowDrawButtons(painter, bounds, info, true, look, paint);

    const QFont small = fileRowFont(11, false);
    const QColor grey(128, 128, 128);
    const QString status = rowPlainText(facts.statusText, kLineTextLimit);
    const QPoint origin = fileRowStatusOrigin(bounds, info, true);
    const int statusWidth = fileRowEvenWidth(status, small);
    fileRowDrawLine(painter, QRect(origin, QSize(statusWidth, 16)), status, small, grey);
    if (facts.hasTracker && !facts.speedText.empty()) {
        const int rightEdge = bounds.x() + 10 + statusWidth;
        QRect speed(rightEdge, origin.y(), bounds.right() - 3 - rightEdge, 16);
        speed.setWidth(speed.width() - fileRowButtonRoom(info, 46, 29));
        fileRowDrawLine(painter, speed, rowPlainText(facts.speedText, kLineTextLimit), small, grey, Qt::AlignRight);
    }
    // Contents lines: PAR2, archives, other files.
    if (facts.hasTracker && (facts.hasPar2Files || facts.hasArchiveFiles || facts.hasOtherFiles)) {
        const QColor blue = QColor::fromRgbF(0.32f, 0.49f, 0.77f);
        // Kinds that are not shown take no space, as y moves on only after a line is drawn. With
        // the bar, archives and other files but no PAR2, the lines fall at 56 and 70 below the
        // top.
        int y = bounds.y() + 43 + (info.showProgress ? 13 : 0);
        for (const auto& [shown, text] : {std::pair{facts.hasPar2Files, &facts.par2Contents},
                                          std::pair{facts.hasArchiveFiles, &facts.archiveContents},
                                          std::pair{facts.hasOtherFiles, &facts.otherContents}}) {
            if (!shown)
                continue;
            fileRowDrawLine(painter, QRect(bounds.x() + 10, y, bounds.width() - 14, 16),
                            rowPlainText(*text, kLineTextLimit), small, blue);
            y += 14;
        }
    }
    if (info.busy) {
        paint.arrows = fileRowArrowRect(bounds);
        fileRowDrawSpinner(painter, paint.arrows, look.spinnerPhase);
    }
    // Post-processing lines.
    const PostProcessLines lines = collectionPostProcessLines(bounds, info, facts);
    const QColor ppColour = QColor::fromRgbF(0.33f, 0.33f, 0.33f);
    const QColor errorColour = QColor::fromRgbF(0.8f, 0.05f, 0.05f);
    // Gathers what differs between the PAR2 and archive lines so that one loop paints both. The
    // pointers refer to facts and paint, which outlive the loop; spinner is where the rectangle of
    // a running line is reported.
    struct Line {
        int y;
        bool running;
        int image;
        const std::string* text;
        bool error;
        QRect* spinner;
    };
    for (const Line& line : {Line{lines.par2Y, info.par2Running, facts.par2Image, &facts.par2StatusText,
                                  facts.par2Error, &paint.par2Spinner},
                             Line{lines.archiveY, info.unarchiveRunning, facts.archiveImage,
                                  &facts.archiveStatusText, facts.archiveError, &paint.archiveSpinner}}) {
        // A negative y marks a line that is not shown.
        if (line.y < 0)
            continue;
        if (line.running) {
            *line.spinner = QRect(bounds.x() + 10, line.y, 16, 16);
            fileRowDrawSpinner(painter, *line.spinner, look.spinnerPhase);
        } else if (const QString image = postProcessImageName(line.image); !image.isEmpty()) {
            painter.drawPixmap(QRect(bounds.x() + 9, line.y + 3, 10, 10), fileRowImage(image, 10));
        }
        // While a line runs, its spinner replaces the result picture, and the error colour below
        // is held back too, so an earlier failure does not show during a new run.
        const int x = postProcessTextX(bounds, line.running, line.running ? -1 : line.image);
        fileRowDrawLine(painter, QRect(x, line.y, bounds.width() - 24, 16), rowPlainText(*line.text, kLineTextLimit),
                        small, !line.running && line.error ? errorColour : ppColour);
    }
    painter.restore();
    return paint;
}

}  // namespace varn::ui
