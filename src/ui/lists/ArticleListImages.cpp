/*
 * Paints the article list's small pictures in code and hands them out by name. A table built on
 * first use links each name to a drawing function, which either has its colour fixed or takes the
 * ink it is given. articleListImage looks the name up, picks the ink, paints once onto a
 * transparent pixmap and keeps the result in a static cache for later calls. The cache has no lock
 * and QPixmap belongs to the GUI thread, so calls must come from there.
 */
#include "ui/lists/ArticleListImages.h"

#include "ui/common/ColorExtensions.h"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <utility>

namespace varn::ui {

namespace {

// The shapes below use fixed coordinates on a 12 by 12 grid and the painter is not scaled, so
// changing the side alone would crop them or leave a margin.
constexpr int kSide = kArticleListImageSide;

const QColor kGreen(40, 160, 70);
const QColor kBlue(40, 110, 220);
const QColor kOrange(245, 150, 30);
const QColor kGray(150, 150, 150);

using Draw = std::function<void(QPainter&, const QColor& ink)>;

// Like the other shapes, it sets both pen and brush itself and relies on nothing left over from an
// earlier drawing. The circle is 6 across and centred on (6, 6).
void Dot(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(3, 3, 6, 6));
}

void Tick(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this an active brush would fill the area between the two strokes, because Qt closes
    // an open path when filling it.
    painter.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(2, 6.5);
    tick.lineTo(4.8, 9.3);
    tick.lineTo(10, 2.8);
    painter.drawPath(tick);
}

// A broad arrow pointing down.
void DownArrow(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The points run clockwise from the shaft's top left corner, and the polygon closes itself.
    // The shaft spans x 4 to 8, the head 1.5 to 10.5, and the tip is at (6, 11).
    const QPointF arrow[7] = {QPointF(4, 1),  QPointF(8, 1),  QPointF(8, 5.5), QPointF(10.5, 5.5),
                              QPointF(6, 11), QPointF(1.5, 5.5), QPointF(4, 5.5)};
    painter.drawPolygon(arrow, 7);
}

void Bars(QPainter& painter, const QColor& colour)
{
    // The two bars mirror each other about x = 6: one covers 3 to 5.2, the other 6.8 to 9.
    painter.fillRect(QRectF(3, 2, 2.2, 8), colour);
    painter.fillRect(QRectF(6.8, 2, 2.2, 8), colour);
}

// A curved arrow: back to the left (replied) or on to the right
// (forwarded).
void CurvedArrow(QPainter& painter, const QColor& colour, bool left)
{
    painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath stem;
    // The right-hand form is the left one mirrored, each x becoming 12 - x: the stem's start at
    // 10.5 turns into 1.5 and the head's tip at 0.5 into 11.5. A change to one side needs the same
    // change on the other.
    if (left) {
        stem.moveTo(10.5, 10);
        stem.cubicTo(10.5, 6, 8, 4.5, 3, 4.5);
    } else {
        stem.moveTo(1.5, 10);
        stem.cubicTo(1.5, 6, 4, 4.5, 9, 4.5);
    }
    painter.drawPath(stem);
    // The head is a filled triangle without an outline. The stem ends inside it, at x = 3 where
    // the left head reaches from 0.5 to 4.5, so no gap shows between the two.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF leftHead[3] = {QPointF(0.5, 4.5), QPointF(4.5, 1), QPointF(4.5, 8)};
    const QPointF rightHead[3] = {QPointF(11.5, 4.5), QPointF(7.5, 1), QPointF(7.5, 8)};
    const QPointF* head = left ? leftHead : rightHead;
    painter.drawPolygon(head, 3);
}

void Page(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    // The half coordinates centre the one pixel wide pen on whole pixels: a line at 2.5 covers 2
    // to 3. On whole coordinates antialiasing would spread it over two paler pixels.
    painter.drawRect(QRectF(2.5, 0.5, 7, 11));
    for (const qreal y : {3.5, 5.5, 7.5})
        painter.drawLine(QPointF(4, y), QPointF(8, y));
    painter.drawLine(QPointF(4, 9.5), QPointF(6.5, 9.5));
}

void Paperclip(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // One continuous wire, drawn from its outer end inwards. arcTo measures angles from three
    // o'clock, and a negative sweep runs clockwise, so the first arc goes from (9, 8.5) under the
    // bottom to (3, 8.5). Each arc has to start where the line before it ends; otherwise arcTo
    // adds a connecting line.
    QPainterPath clip;
    clip.moveTo(9, 4);
    clip.lineTo(9, 8.5);
    clip.arcTo(QRectF(3, 5.5, 6, 6), 0, -180);
    clip.lineTo(3, 2.5);
    clip.arcTo(QRectF(3, 0.5, 4, 4), 180, -180);
    clip.lineTo(7, 8.5);
    clip.arcTo(QRectF(5, 7.5, 2, 2), 0, -180);
    clip.lineTo(5, 4);
    painter.drawPath(clip);
}

// A tray with an arrow coming down into it.
void Tray(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF tray[4] = {QPointF(1, 7), QPointF(1, 11), QPointF(11, 11), QPointF(11, 7)};
    // A polyline stays open, which leaves the top of the tray free for the arrow; a polygon would
    // draw a lid.
    painter.drawPolyline(tray, 4);
    painter.drawLine(QPointF(6, 1), QPointF(6, 8));
    painter.drawLine(QPointF(3.5, 5.5), QPointF(6, 8));
    painter.drawLine(QPointF(8.5, 5.5), QPointF(6, 8));
}

// An envelope with an arrow leaving it upwards: a mail waiting to go.
void Outbox(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 4.5, 11, 7));
    const QPointF fold[3] = {QPointF(0.5, 4.5), QPointF(6, 8.5), QPointF(11.5, 4.5)};
    painter.drawPolyline(fold, 3);
    painter.drawLine(QPointF(6, 0.5), QPointF(6, 4));
    painter.drawLine(QPointF(4, 2.5), QPointF(6, 0.5));
    painter.drawLine(QPointF(8, 2.5), QPointF(6, 0.5));
}

// An hourglass: the article's time on the server has run out.
void Hourglass(QPainter& painter)
{
    painter.setPen(QPen(QColor(150, 110, 0), 1));
    painter.setBrush(QColor(240, 200, 40));
    // The outline narrows to a waist 1.2 wide, from 5.4 to 6.6, at mid-height. The colours are
    // fixed, so this picture looks the same on a highlighted row.
    const QPointF glass[6] = {QPointF(2.5, 1), QPointF(9.5, 1), QPointF(6.6, 6),
                              QPointF(9.5, 11), QPointF(2.5, 11), QPointF(5.4, 6)};
    painter.drawPolygon(glass, 6);
}

void StopSign(QPainter& painter, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(8, 8));
    painter.drawLine(QPointF(8, 4), QPointF(4, 8));
}

void Flag(QPainter& painter, const QColor& colour)
{
    // The pole keeps its grey whatever the label; only the cloth, which starts at the pole's right
    // edge at x = 3, takes the given colour.
    painter.fillRect(QRectF(2, 1, 1, 11), QColor(90, 90, 90));
    painter.fillRect(QRectF(3, 1, 8, 6), colour);
}

const QHash<QString, Draw>& Drawings()
{
    // Built once, on the first call, and constant from then on. Entries that ignore their second
    // argument look the same on every row, while those that use ink follow the colour
    // articleListImage passes in.
    static const QHash<QString, Draw> drawings = [] {
        QHash<QString, Draw> table;
        // The state column.
        table.insert(QStringLiteral("StdGrayCircle"), [](QPainter& p, const QColor&) { Dot(p, kGray); });
        table.insert(QStringLiteral("UR2BlueCircle"), [](QPainter& p, const QColor&) { Dot(p, kBlue); });
        table.insert(QStringLiteral("OrangeCircle"), [](QPainter& p, const QColor&) { Dot(p, kOrange); });
        table.insert(QStringLiteral("StdGrayCheckMark"), [](QPainter& p, const QColor&) { Tick(p, kGray); });
        table.insert(QStringLiteral("QueuedTemplate"), [](QPainter& p, const QColor& ink) { DownArrow(p, ink); });
        table.insert(QStringLiteral("State_RepliedToTemplate"),
                     [](QPainter& p, const QColor& ink) { CurvedArrow(p, ink, true); });
        table.insert(QStringLiteral("State_ForwardedTemplate"),
                     [](QPainter& p, const QColor& ink) { CurvedArrow(p, ink, false); });
        table.insert(QStringLiteral("State_ExpiredY"), [](QPainter& p, const QColor&) { Hourglass(p); });
        table.insert(QStringLiteral("StopProgressTemplate"), [](QPainter& p, const QColor& ink) { StopSign(p, ink); });
        // A series row's collection; the "_s" forms are drawn in white.
        const std::pair<const char*, Draw> coloured[] = {
            {"Queued", [](QPainter& p, const QColor& c) { DownArrow(p, c); }},
            {"Paused", [](QPainter& p, const QColor& c) { Bars(p, c); }},
            {"Checkmark", [](QPainter& p, const QColor& c) { Tick(p, c); }},
            {"Downloading", [](QPainter& p, const QColor& c) { Tray(p, c); }},
            {"Content_QueuedOutgoing", [](QPainter& p, const QColor& c) { Outbox(p, c); }},
        };
        // Matched with the list above by position: Queued is green, Paused dark grey, Checkmark
        // green, Downloading and Content_QueuedOutgoing blue. A new entry needs its colour at the
        // same index, as the loop's length comes from the other array.
        const QColor colours[] = {kGreen, QColor(90, 90, 90), kGreen, kBlue, kBlue};
        for (std::size_t i = 0; i < std::size(coloured); ++i) {
            // The lambdas capture copies, because both arrays are gone once the table has been
            // built while the stored functions live on.
            const Draw draw = coloured[i].second;
            const QColor colour = colours[i];
            table.insert(QString::fromLatin1(coloured[i].first), [draw, colour](QPainter& p, const QColor&) {
                draw(p, colour);
            });
            table.insert(QString::fromLatin1(coloured[i].first) + QStringLiteral("_s"),
                         [draw](QPainter& p, const QColor&) { draw(p, Qt::white); });
        }
        // The content column.
        table.insert(QStringLiteral("Content_DownloadingTemplate"), [](QPainter& p, const QColor& ink) { Tray(p, ink); });
        table.insert(QStringLiteral("Content_TextTemplate"), [](QPainter& p, const QColor& ink) { Page(p, ink); });
        table.insert(QStringLiteral("Content_AttachmentTemplate"),
                     [](QPainter& p, const QColor& ink) { Paperclip(p, ink); });
        // The flag column: each label's colour.
        const char* const flags[] = {"flag_red",  "flag_orange", "flag_yellow", "flag_green",
                                     "flag_blue", "flag_purple", "flag_gray"};
        // Labels count from 1 but the names from 0, so label 4 is "flag_green". The label is
        // captured by value and its colour is asked for when the flag is painted.
        for (int label = 1; label <= 7; ++label)
            table.insert(QString::fromLatin1(flags[label - 1]),
                         [label](QPainter& p, const QColor&) { Flag(p, VarnExtensions::flagColor(label)); });
        return table;
    }();
    return drawings;
}

}  // namespace

QPixmap articleListImage(const QString& name, bool highlighted)
{
    // The name is checked before the cache is touched, so unknown names are never painted or
    // stored.
    const auto found = Drawings().constFind(name);
    if (found == Drawings().constEnd())
        return {};
    // Only "Template" names react to the highlight. "Queued" gives the same picture either way,
    // and a caller wanting its white form has to ask for "Queued_s".
    const bool light = highlighted && name.endsWith(QStringLiteral("Template"));
    static QHash<QString, QPixmap> cache;
    // The suffix keeps both inks apart in the cache: a highlighted "QueuedTemplate" is stored as
    // "QueuedTemplate#light", the normal one under its plain name.
    const QString key = light ? name + QStringLiteral("#light") : name;
    if (const auto cached = cache.constFind(key); cached != cache.constEnd())
        return *cached;
    QPixmap image(kSide, kSide);
    // A new QPixmap has undefined contents, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    (*found)(painter, light ? QColor(Qt::white) : QColor(70, 70, 70));
    // Ends painting before the pixmap is copied into the cache and returned, while no painter is
    // active on it.
    painter.end();
    cache.insert(key, image);
    return image;
}

}  // namespace varn::ui
