/*
 * Draws the program's tile: the application icon at the back, then badges for speed, queued bytes,
 * new files, a warning and progress. The update calls only store values; drawTile does the
 * painting, after settleFlags has dropped the flags that the defaults, zero values or progress
 * rule out. What was drawn is recorded in fMarks for the caller. Badge positions count y from the
 * tile's bottom, so they are flipped before painting.
 */
#include "ui/shell/DockBadgeView.h"

#include "platform/ProgramResources.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <string>

namespace varn::ui {

namespace {

// A key that was never set counts as off.
bool defaultsFlag(const UserDefaults& defaults, const char* key)
{
    const QVariant value = defaults.objectForKey(QString::fromLatin1(key));
    return value.isValid() && value.toBool();
}

QImage resourceImage(const std::string& name)
{
    const auto path = platform::ResourcePath(name + ".png");
    QImage image;
    if (!path.empty())
        image.load(QString::fromStdString(path.string()));
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

const QImage& chooseImage(const std::array<QImage, 4>& images, double textWidth)
{
    return images[static_cast<std::size_t>(dockBadgeImageIndex(textWidth) - 1)];
}

// The top edge in painter coordinates of something h high whose bottom
// stands y above the tile's bottom.
int flippedTop(int y, int h) { return DockBadgeView::kTileSize - y - h; }

}  // namespace

// The k stands for 1024 bytes, yet the steps are decimal: 999 gives "999b", 1000 gives "1.0k",
// 98999 gives "96.7k" and 99000 gives "96k", as the last form truncates.
QString dockSpeedText(std::uint32_t rate)
{
    if (rate <= 999)
        return QString::asprintf("%db", static_cast<int>(rate));
    if (rate <= 98999)
        return QString::asprintf("%.1fk", rate / 1024.0);
    return QString::asprintf("%dk", static_cast<int>(rate / 1024));
}

// Each limit lies one byte above a round size, so the round size itself keeps the lower form:
// 1073741824 bytes give "1024 MB", 104857600 give "100.0 MB" and 1048576 give "1024 KB". The
// whole-number forms truncate.
QString dockQueuedText(std::int64_t bytesQueued)
{
    const std::int64_t s = bytesQueued == 0 ? 1024 : bytesQueued;
    if (s >= 1073741825)
        return QString::asprintf("%.2f GB", static_cast<double>(static_cast<float>(s) / 1073741824.0F));
    if (s >= 104857601)
        return QString::asprintf("%d MB", static_cast<int>(s / 1048576));
    if (s < 1048577)
        return QString::asprintf("%d KB", static_cast<int>(s / 1024));
    return QString::asprintf("%.1f MB", static_cast<double>(static_cast<float>(s) / 1048576.0F));
}

// Returns 1 to 4 by the text's width plus 20 for padding: a text 29 wide makes 49 and takes image
// 1, one 30 wide makes 50 and takes image 2.
int dockBadgeImageIndex(double textWidth)
{
    const double w = textWidth + 20;
    if (w < 50)
        return 1;
    if (w < 68)
        return 2;
    if (w < 82)
        return 3;
    return 4;
}

DockBadgeImages DockBadgeImages::fromResources()
{
    DockBadgeImages images;
    images.applicationIcon = resourceImage("AppIcon");
    for (int i = 0; i < 4; ++i) {
        images.speed[i] = resourceImage("speedBadge" + std::to_string(i + 1));
        images.files[i] = resourceImage("newBadge" + std::to_string(i + 1));
    }
    images.warning = resourceImage("Warning");
    return images;
}

DockBadgeView::DockBadgeView(const UserDefaults& defaults, DockBadgeImages images)
    : fDefaults(defaults), fImages(std::move(images))
{
}

bool DockBadgeView::updateQueuedValues(std::int64_t filesRemaining, std::int64_t bytesRemaining)
{
    const bool changed = filesRemaining != fFilesRemaining || bytesRemaining != fBytesRemaining;
    fFilesRemaining = filesRemaining;
    fBytesRemaining = bytesRemaining;
    return changed;
}

bool DockBadgeView::updateProgressValues(double progress, std::uint32_t bytesPerSecond)
{
    const bool changed = progress != fProgress || bytesPerSecond != fBytesPerSecond;
    fProgress = progress;
    fBytesPerSecond = bytesPerSecond;
    return changed;
}

const QImage& DockBadgeView::getSpeedBadge(double textWidth) const { return chooseImage(fImages.speed, textWidth); }

const QImage& DockBadgeView::getQueuedBadge(double textWidth) const { return chooseImage(fImages.speed, textWidth); }

const QImage& DockBadgeView::getFilesBadge(double textWidth) const { return chooseImage(fImages.files, textWidth); }

QColor DockBadgeView::progressForegroundColor() { return QColor::fromRgbF(0.86F, 0.59F, 0.0F, 1.0F); }

QImage DockBadgeView::progressBadgeImage(float fraction)
{
    QImage image(kProgressBadgeSize, kProgressBadgeSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 so that the outline, 2 wide and centred on the ellipse's edge, stays inside the
    // image.
    const QRectF outer(1, 1, kProgressBadgeSize - 2, kProgressBadgeSize - 2);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawEllipse(outer);
    // NaN and infinities count as no progress; std::clamp alone would let NaN through.
    const float clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0F, 1.0F) : 0.0F;
    const QRectF pie = outer.adjusted(5, 5, -5, -5);
    painter.setPen(Qt::NoPen);
    // Qt measures pie angles in sixteenths of a degree, counter-clockwise from three o'clock: 90 *
    // 16 is the top and a negative span runs clockwise, so a fraction of 0.25 gives a span of
    // -1440.
    painter.setBrush(progressForegroundColor());
    // From the top, clockwise.
    painter.drawPie(pie, 90 * 16, -static_cast<int>(std::lround(clamped * 360.0F * 16.0F)));
    return image;
}

QFont DockBadgeView::badgeFont(int size)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    font.setBold(true);
    return font;
}

// Shrinks the bold font pixel by pixel from 26 until the text plus 18 fits the image width or the
// minimum size is reached; text still wider than the image is then cut by the clip in badge.
int DockBadgeView::fittedTextSize(const QString& text, int imageWidth)
{
    int size = 26;
    while (size > kMinimumTextSize && QFontMetricsF(badgeFont(size)).horizontalAdvance(text) + 18 > imageWidth)
        --size;
    return size;
}

void DockBadgeView::badge(QPainter& painter, const QImage& image, const QString& text, int x, int y) const
{
    const QRect imageRect(x, flippedTop(y, image.height()), image.width(), image.height());
    painter.drawImage(imageRect.topLeft(), image);

    const QFont font = badgeFont(fittedTextSize(text, image.width()));
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double textHeight = metrics.height();
    const double left = x + (image.width() - textWidth) / 2;
    // Measured up from the tile's bottom, like y, and raised by 1 from the exact centre. The
    // baseline below turns it into painter coordinates, where y grows downwards, and leaves room
    // for the descent.
    const double bottom = y + (image.height() - textHeight) / 2 + 1;
    const double baseline = kTileSize - bottom - metrics.descent();

    // Saving and restoring keeps the clip, font and pen from affecting what is drawn later with
    // the same painter.
    painter.save();
    painter.setClipRect(imageRect);
    painter.setFont(font);
    // A soft shadow 2 points right and down, then the white text.
    for (const QPointF offset : {QPointF(2, 2), QPointF(1.5, 2.5), QPointF(2.5, 1.5), QPointF(2.5, 2.5)}) {
        painter.setPen(QColor(0, 0, 0, 70));
        painter.drawText(QPointF(left, baseline) + offset, text);
    }
    painter.setPen(Qt::white);
    painter.drawText(QPointF(left, baseline), text);
    painter.restore();
}

// Only clears flags, so a cleared one stays off until it is set again. Progress, when the defaults
// allow it, displaces the files and queued badges, which can occupy the same bottom-right corner.
// With progress requested and "BadgeDockWithProgress" on, 12 new files are therefore not shown,
// while the speed and warning flags are left alone.
void DockBadgeView::settleFlags()
{
    if (fFilesRemaining == 0)
        fNeedsFiles = false;
    if (defaultsFlag(fDefaults, "BadgeDockWithProgress")) {
        if (fNeedsProgress) {
            fNeedsFiles = false;
            fNeedsQueued = false;
        }
    } else {
        fNeedsProgress = false;
    }
    if (!defaultsFlag(fDefaults, "FilesInDock") || fBytesRemaining == 0)
        fNeedsQueued = false;
    if (!defaultsFlag(fDefaults, "NewInDock") || fFilesRemaining == 0)
        fNeedsFiles = false;
}

QImage DockBadgeView::drawTile()
{
    QImage tile(kTileSize, kTileSize, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!fImages.applicationIcon.isNull())
        painter.drawImage(QRect(0, 0, kTileSize, kTileSize), fImages.applicationIcon);

    settleFlags();
    const bool newInDock = defaultsFlag(fDefaults, "NewInDock");
    fMarks = DockTileMarks();

    if (fNeedsSpeed) {
        const QString text = dockSpeedText(fBytesPerSecond);
        // The image is picked for the text at size 28, while badge draws it at 26 or smaller,
        // which leaves some room.
        const QImage& image = getSpeedBadge(QFontMetricsF(badgeFont(28)).horizontalAdvance(text));
        badge(painter, image, text, 2, 125 - image.height());
        fMarks.speed = true;
        fMarks.speedText = text;
    }
    if (fNeedsQueued) {
        const QString text = dockQueuedText(fBytesRemaining);
        const QImage& image = getQueuedBadge(QFontMetricsF(badgeFont(26)).horizontalAdvance(text));
        // "NewInDock" keeps the bottom-right corner for the files badge, even while there are no
        // new files; the queued badge then goes to the top left.
        if (newInDock)
            badge(painter, image, text, 2, 125 - image.height());
        else
            badge(painter, image, text, kTileSize - image.width(), 2);
        fMarks.queued = true;
        fMarks.queuedAtBottomRight = !newInDock;
        fMarks.queuedText = text;
    }
    if (fNeedsFiles) {
        const QString text = QString::number(fFilesRemaining);
        const QImage& image = getFilesBadge(QFontMetricsF(badgeFont(26)).horizontalAdvance(text));
        badge(painter, image, text, kTileSize - image.width(), 2);
        fMarks.files = true;
        fMarks.filesText = text;
    }
    if (fNeedsWarning) {
        painter.drawImage(QPoint(5, flippedTop(15, fImages.warning.height())), fImages.warning);
        fMarks.warning = true;
    }
    if (fNeedsProgress) {
        const QImage image = progressBadgeImage(static_cast<float>(fProgress));
        painter.drawImage(QPoint(kTileSize - image.width(), flippedTop(2, image.height())), image);
        fMarks.progress = true;
    }
    return tile;
}

}  // namespace varn::ui
