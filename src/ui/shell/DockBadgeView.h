// The program's tile: the application icon with up to five marks over it:
// the download speed, the size still queued, the number of new files, a
// warning mark for unread errors and a circular progress badge.  The tile
// is 128 × 128 points; positions are given from the bottom-left corner, as
// the marks are placed, and flipped when painted.  The user defaults
// "BadgeDockWithProgress", "FilesInDock" and "NewInDock" are read on every
// draw and decide which marks may appear.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

class QPainter;

namespace varn::ui {

// The speed text: "999b", "1.0k", "96.7k", "96k".
QString dockSpeedText(std::uint32_t bytesPerSecond);
// The queued-size text ("1024 MB", "100.0 MB", "1024 KB", "1.50 GB"); no
// bytes count as 1 KB.
QString dockQueuedText(std::int64_t bytesQueued);
// Which of the four badge images (1 to 4) holds a text of this width.
int dockBadgeImageIndex(double textWidth);

// The tile's pictures, from the resource folder, or made by tests.
struct DockBadgeImages {
    QImage applicationIcon;
    std::array<QImage, 4> speed;  // "speedBadge1" … "speedBadge4"
    std::array<QImage, 4> files;  // "newBadge1" … "newBadge4"
    QImage warning;               // "Warning"

    static DockBadgeImages fromResources();
};

// Which marks the last draw showed and with what text.
struct DockTileMarks {
    bool speed = false;
    bool queued = false;
    bool queuedAtBottomRight = false;
    bool files = false;
    bool warning = false;
    bool progress = false;
    QString speedText;
    QString queuedText;
    QString filesText;
};

class DockBadgeView {
public:
    static constexpr int kTileSize = 128;
    // The smallest text size a badge text is fitted to; a text still too
    // wide at this size is drawn clipped to its badge.
    static constexpr int kMinimumTextSize = 9;
    static constexpr int kProgressBadgeSize = 56;

    explicit DockBadgeView(const UserDefaults& defaults, DockBadgeImages images = DockBadgeImages::fromResources());

    // Store the values; true when any of them changed.
    bool updateQueuedValues(std::int64_t filesRemaining, std::int64_t bytesRemaining);
    bool updateProgressValues(double progress, std::uint32_t bytesPerSecond);

    void setNeedsQueued(bool on) { fNeedsQueued = on; }
    void setNeedsFiles(bool on) { fNeedsFiles = on; }
    void setNeedsSpeed(bool on) { fNeedsSpeed = on; }
    void setNeedsProgress(bool on) { fNeedsProgress = on; }
    void setNeedsWarning(bool on) { fNeedsWarning = on; }
    bool needsQueued() const { return fNeedsQueued; }
    bool needsFiles() const { return fNeedsFiles; }
    bool needsSpeed() const { return fNeedsSpeed; }
    bool needsProgress() const { return fNeedsProgress; }
    bool needsWarning() const { return fNeedsWarning; }

    double progressValue() const { return fProgress; }
    std::uint32_t bytesPerSecond() const { return fBytesPerSecond; }
    std::int64_t filesRemaining() const { return fFilesRemaining; }
    std::int64_t bytesRemaining() const { return fBytesRemaining; }

    // Draws the tile.  The flags are settled first and stay settled.
    QImage drawTile();
    const DockTileMarks& lastMarks() const { return fMarks; }

    const QImage& getSpeedBadge(double textWidth) const;
    const QImage& getQueuedBadge(double textWidth) const;
    const QImage& getFilesBadge(double textWidth) const;
    // The circular progress image for a fraction of 0 to 1.
    static QImage progressBadgeImage(float fraction);
    static QColor progressForegroundColor();

    // The bold system font at a size in points (one point, one pixel).
    static QFont badgeFont(int size);
    // The size a text is drawn at in a badge image of this width: from 26
    // down while the text plus 18 is wider than the image, never below the
    // minimum.
    static int fittedTextSize(const QString& text, int imageWidth);
    // Draws one badge image with its text, at (x, y) from the tile's
    // bottom-left corner.
    void badge(QPainter& painter, const QImage& image, const QString& text, int x, int y) const;

private:
    void settleFlags();

    const UserDefaults& fDefaults;
    DockBadgeImages fImages;
    double fProgress = 0;
    std::uint32_t fBytesPerSecond = 0;
    std::int64_t fFilesRemaining = 0;
    std::int64_t fBytesRemaining = 0;
    bool fNeedsQueued = false;
    bool fNeedsFiles = false;
    bool fNeedsSpeed = false;
    bool fNeedsProgress = false;
    bool fNeedsWarning = false;
    DockTileMarks fMarks;
};

}  // namespace varn::ui
