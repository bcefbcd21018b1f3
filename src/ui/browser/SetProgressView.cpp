/*
 * Runs and draws one progress row, whose type selects the download or upload counters, a short
 * notice or the list of failed sets. The controller sets the type, then a start call begins the
 * timer. Each tick goes through updateState() to doProgress(), which works out the fraction or
 * finds the work over and calls done(). done() holds the row until it has been visible for a
 * minimum time, then cleans up and has the controller take it out. The first paint stamps the time
 * this is measured from. Rows are reused, so cleanup() has to return each field of a showing to
 * its start value.
 */
#include "ui/browser/SetProgressView.h"

#include "foundation/LocalizedStrings.h"
#include "network/RemoteCommands.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/browser/ProgressTexts.h"
#include "ui/browser/ProgressWorld.h"
#include "ui/browser/SetProgressAreaController.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace varn::ui::browser {

namespace {

QFont RowMainFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

QFont RowCountFont()
{
    // Digits of one width: the fixed-pitch system font.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

QColor ThemeOr(std::optional<QColor> color, QColor fallback) { return color ? *color : fallback; }

}  // namespace

SetProgressView::SetProgressView(ProgressWorld& world, QWidget* parent) : CountOvalView(parent), fWorld(world)
{
    setFixedHeight(kRowHeight);
}

SetProgressView::~SetProgressView()
{
    fTimer.stop();
    fObservers.removeAll();
}

void SetProgressView::setSidebarMode(bool sidebar) { fSidebarMode = sidebar; }

void SetProgressView::setTheme(std::int64_t theme)
{
    fTheme = theme;
    update();
}

// Observers are dropped first because a reused row gets its type set again, and each notification
// would otherwise be handled twice. Just the download row listens to notifications; the other
// types register none.
void SetProgressView::setProgressType(std::int16_t type)
{
    fType = type;
    fObservers.removeAll();
    if (type != kDownload)
        return;
    fObservers.add("InvalidateDownloads", nullptr, [this](const platform::Notification&) { updateProgress(); });
    fObservers.add("UpdateProgress", nullptr, [this](const platform::Notification&) { updateProgress(); });
    fObservers.add("ResetGlobalProgress", nullptr, [this](const platform::Notification&) { resetProgress(); });
    fObservers.add("RefreshDownloadView", nullptr, [this](const platform::Notification&) { update(); });
}

// Types without a transfer count as idle, which is why countText() and speedText() have nothing to
// show for them.
bool SetProgressView::kindIdle() const
{
    switch (fType) {
    case kDownload: return SGlobalDownloadData::sIdle.load() != 0;
    case kUpload: return SGlobalUploadData::sIdle.load() != 0;
    default: return true;
    }
}

std::int64_t SetProgressView::nowMilliseconds() const
{
    // The time comes from the row's own timer, so ages in done() are measured on the clock of the
    // object that schedules the next tick.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(fTimer.now().time_since_epoch());
    // 0 means "not drawn yet".
    return std::max<std::int64_t>(since.count(), 1);
}

// ---- calls from the controller ----

void SetProgressView::downloadStarting()
{
    if (fType == kDownload)
        SGlobalDownloadData::Reset();
}

// Takes effect while idle, so a running job's figures are not overwritten. The stored total
// includes what is already there: 3000 queued and 1000 complete become 4000.
void SetProgressView::setQueuedSize(std::int32_t files, std::int64_t queued, std::int64_t complete)
{
    if (fType != kDownload || SGlobalDownloadData::sIdle.load() == 0)
        return;
    SGlobalDownloadData::sQueuedNum = files;
    SGlobalDownloadData::sQueuedSize = queued + complete;
    SGlobalDownloadData::sCompleteSize = complete;
    SGlobalDownloadData::sCompletePartSize = complete;
    fDisplayCompleteSize = complete;
    update();
}

void SetProgressView::establishProgress(std::int32_t active, std::int32_t, std::int32_t)
{
    if (fType != kDownload)
        return;
    // The timer is started below even with no active connection: a tick that finds the idle flag
    // set goes to done(), and so the row takes itself away.
    SGlobalDownloadData::sIdle = active <= 0 ? 1 : 0;
    if (active <= 0)
        SGlobalDownloadData::sPieValue = 0.0f;
    setConnections(active);
    startProgressTimer();
}

void SetProgressView::showFailed(const std::vector<std::string>& names)
{
    // cleanup() empties the stored names, so a reused row compares against an empty list and
    // accepts any real one.
    if (fType != kFailed || names == fFailedNames)
        return;
    fFailedNames = names;
    update();
}

void SetProgressView::uploadStarting()
{
    if (fType != kUpload)
        return;
    const std::int32_t uploads = fWorld.uploadsInProgress();
    SGlobalUploadData::sIdle = uploads <= 0 ? 1 : 0;
    if (uploads <= 0)
        SGlobalUploadData::sPieValue = 0.0f;
    setConnections(uploads);
    startProgressTimer();
}

void SetProgressView::showNoNewNews(bool latest)
{
    fLatestJob = latest;
    // Nothing is measured for this row; the timer is there so that doProgress() can call done()
    // until the minimum time has passed.
    startProgressTimer();
    update();
}

void SetProgressView::setConnections(std::int32_t connections)
{
    if (fType == kDownload)
        SGlobalDownloadData::sNumConnections = std::int16_t(connections);
    else if (fType == kUpload)
        SGlobalUploadData::sNumConnections = std::int16_t(connections);
}

void SetProgressView::setProgressValue(float value)
{
    if (fType == kDownload)
        SGlobalDownloadData::sPieValue = value;
    else if (fType == kUpload)
        SGlobalUploadData::sPieValue = value;
}

float SetProgressView::getProgressValue() const
{
    if (fType == kDownload)
        return SGlobalDownloadData::sPieValue.load();
    if (fType == kUpload)
        return SGlobalUploadData::sPieValue.load();
    return 0.0f;
}

void SetProgressView::resetProgress()
{
    if (fType != kDownload)
        return;
    SGlobalDownloadData::ResetProgress();
    fDisplayCompleteSize = SGlobalDownloadData::sCompletePartSize.load();
    update();
}

void SetProgressView::updateProgress()
{
    if (kindIdle())
        done();
    else
        doProgress();
}

// ---- the timer ----

void SetProgressView::copyDisplayValues(bool partSize)
{
    // Starting a timer copies the part size, the ticks copy the complete size. Negative speeds
    // become 0 before the cast, which would turn them into huge unsigned values. Other types keep
    // their old values.
    if (fType == kDownload) {
        fDisplayCompleteSize =
            partSize ? SGlobalDownloadData::sCompletePartSize.load() : SGlobalDownloadData::sCompleteSize.load();
        fDisplaySpeed = std::uint32_t(std::max(0, SGlobalDownloadData::sSpeed.load()));
    } else if (fType == kUpload) {
        fDisplayCompleteSize =
            partSize ? SGlobalUploadData::sCompletePartSize.load() : SGlobalUploadData::sCompleteSize.load();
        fDisplaySpeed = std::uint32_t(std::max(0, SGlobalUploadData::sSpeed.load()));
    }
}

void SetProgressView::startTimerWithPeriod(std::chrono::milliseconds first)
{
    if (first == fTickPeriod) {
        fTimer.startRepeating(fTickPeriod, [this] { updateState(); });
        return;
    }
    // The next firing moved: one shot, then the regular ticks again.
    fTimer.startOneShot(first, [this] {
        // The regular ticks are set up before updateState(), because that call may end the row and
        // stop the timer in cleanup(). In the other order, a row already removed would start
        // ticking again.
        fTimer.startRepeating(fTickPeriod, [this] { updateState(); });
        updateState();
    });
}

void SetProgressView::startProgressTimer()
{
    if (fTimer.isActive())
        return;
    // Slow ticks are the default; a download of at least 1 byte but below kFastTickBelow gets the
    // fast one. A total of 0 means a fresh job, so leftover completed sizes are cleared as well.
    // The choice is made once, when the timer starts.
    fTickPeriod = kSlowTick;
    if (fType == kDownload) {
        const std::int64_t queued = SGlobalDownloadData::sQueuedSize.load();
        if (queued >= 1 && queued < kFastTickBelow)
            fTickPeriod = kFastTick;
        if (queued == 0) {
            SGlobalDownloadData::sCompleteSize = 0;
            SGlobalDownloadData::sCompletePartSize = 0;
            resetProgress();
        }
    }
    copyDisplayValues(true);
    startTimerWithPeriod(fTickPeriod);
}

void SetProgressView::updateState()
{
    copyDisplayValues(false);
    doProgress();
    // A stopped timer means done() has already cleaned up and removed the row, so there is nothing
    // left to repaint or finish.
    if (!fTimer.isActive())
        return;
    update();
    if ((fType == kDownload && fWorld.downloadsInProgress() <= 0) ||
        (fType == kUpload && fWorld.uploadsInProgress() <= 0))
        done();
}

void SetProgressView::doProgress()
{
    // The failed row stays until its controller takes it away.
    if (fType == kFailed)
        return;
    if (fType == kOther) {
        done();
        return;
    }
    const bool download = fType == kDownload;
    // A reference to the shared flag, so setting it below changes the process-wide state and not a
    // local copy.
    auto& idle = download ? SGlobalDownloadData::sIdle : SGlobalUploadData::sIdle;
    if (idle.load() == 1) {
        done();
        return;
    }
    const std::int64_t queued = download ? SGlobalDownloadData::sQueuedSize.load() : SGlobalUploadData::sQueuedSize.load();
    const std::int64_t complete =
        download ? SGlobalDownloadData::sCompleteSize.load() : SGlobalUploadData::sCompleteSize.load();
    const bool working = download ? fWorld.downloadsInProgress() > 0 : fWorld.uploadsInProgress() > 0;
    if (!working) {
        // The engine has no more work, so the shared flag is set here. queued and complete were
        // read before done(), whose cleanup() resets those counters. A finished job that is held
        // for its minimum time then shows a full track.
        idle = 1;
        done();
        if (complete >= queued) {
            setProgressValue(1.0f);
            update();
        }
    } else if (queued > 0) {
        // Capped at 1 when more arrived than was queued: 1500 of 6000 gives 0.25, 7000 of 6000
        // gives 1.0.
        setProgressValue(float(double(std::min(queued, complete)) / double(queued)));
    }
}

void SetProgressView::done()
{
    if (fType == kFailed)
        return;
    const std::chrono::milliseconds minimum = fType == kOther ? kMinimumShownOther : kMinimumShown;
    // fCreationTime is the time of the first paint, not of construction. A row that was not
    // painted yet has 0 here and goes at once, since nobody has seen it.
    if (fCreationTime != 0) {
        const std::int64_t age = nowMilliseconds() - fCreationTime;
        if (age < minimum.count()) {
            // Moves the next firing to the moment the minimum is reached: with 400 ms still to go,
            // the timer fires in 400 ms and done() is tried again then, instead of waiting for a
            // slower regular tick.
            if (fTimer.isActive())
                startTimerWithPeriod(std::chrono::milliseconds(minimum.count() - age));
            return;
        }
    }
    SetProgressAreaController* controller = fController;
    cleanup();
    if (controller != nullptr) {
        // The index is looked up after cleanup() and is -1 when the controller does not show this
        // row. removeProgressView() runs cleanup() once more, which finds the fields already
        // cleared.
        const int index = controller->indexOf(this);
        if (index >= 0)
            controller->removeProgressView(std::size_t(index));
    }
}

// Returns the row to its unused state for the next showing. It also resets the process-wide
// counters of its type, so calling it while a transfer runs wipes that transfer's figures.
// fCreationTime goes back to 0 so that the next showing gets a full minimum time, and
// ovalChanged() comes last, when trackedOval() is already empty.
void SetProgressView::cleanup()
{
    fObservers.removeAll();
    fTimer.stop();
    if (fType == kDownload)
        SGlobalDownloadData::Reset();
    else if (fType == kUpload)
        SGlobalUploadData::Reset();
    fDisplayCompleteSize = 0;
    fDisplaySpeed = 0;
    fDisplayQueuedCount = 0;
    fFailedNames.clear();
    fCreationTime = 0;
    fOvalShown = false;
    fSpeedShown = false;
    ovalChanged();
}

// Cuts the row loose from a controller that is going away. Unlike cleanup() it leaves the shared
// counters alone, because the transfer itself continues.
void SetProgressView::detach()
{
    fTimer.stop();
    fObservers.removeAll();
    fController = nullptr;
}

// ---- texts ----

std::string SetProgressView::mainText() const
{
    switch (fType) {
    case kDownload: return LocalizedString("Downloading");
    case kUpload: {
        const std::int32_t queued = SGlobalUploadData::sQueuedDrafts.load();
        if (queued > 1) {
            // Counts the draft being posted, not those finished: with 3 queued and 0 complete it
            // reads 1 of 3. min() keeps it at 3 of 3 once all are complete, instead of 4 of 3.
            const std::int32_t current = std::min(SGlobalUploadData::sCompleteDrafts.load() + 1, queued);
            return FillProgressNumbers(LocalizedString("Posting %d of %d"), {current, queued});
        }
        return LocalizedString("Posting message");
    }
    case kFailed:
        if (fFailedNames.size() == 1)
            return LocalizedString("Failed:") + " " + fFailedNames.front();
        return FillProgressNumbers(LocalizedString("%d sets failed"), {std::int32_t(fFailedNames.size())});
    default: return LocalizedString(fLatestJob ? "No new news" : "No more news");
    }
}

const char* SetProgressView::sizeKey() const
{
    return fType == kDownload ? "GlobalProgressShowSize" : "GlobalUploadShowSize";
}

std::string SetProgressView::countText()
{
    fDisplayQueuedCount = 0;
    if (fType == kOther || fType == kFailed || kindIdle() || !fWorld.hasSetList())
        return {};
    const bool download = fType == kDownload;
    const std::int32_t remaining =
        download ? SGlobalDownloadData::sQueuedNum.load() - SGlobalDownloadData::sCompleteNum.load()
                 : SGlobalUploadData::sQueuedParts.load() - SGlobalUploadData::sCompleteParts.load();
    // Complete can exceed queued, so the difference is held at 0 or above; 0 means no text, and
    // then paintEvent() draws no oval.
    fDisplayQueuedCount = std::max(remaining, 0);
    if (fDisplayQueuedCount == 0)
        return {};
    if (!platform::UserDefaultsStore::Standard().BoolForKey(sizeKey()))
        return std::to_string(fDisplayQueuedCount);
    std::int64_t queued = download ? SGlobalDownloadData::sQueuedSize.load() : SGlobalUploadData::sQueuedSize.load();
    // The total is raised to at least the completed size shown, so the remainder cannot be
    // negative: 5000 queued with 6000 complete leaves 0, and no text is returned.
    queued = std::max(queued, fDisplayCompleteSize);
    const std::int64_t left = queued - fDisplayCompleteSize;
    if (left == 0)
        return {};
    return RemoteCommands::FormatSize(left);
}

std::string SetProgressView::speedText()
{
    // The speed is drawn to the left of the count oval, so without a count there is no speed
    // either. The compact sidebar leaves it out.
    if (fType == kOther || fType == kFailed || fSidebarMode || fDisplaySpeed == 0 || kindIdle() ||
        countText().empty())
        return {};
    return RemoteCommands::FormatSpeed(fDisplaySpeed);
}

// ---- drawing ----

QString SetProgressView::iconImageName() const
{
    const bool dark = fTheme == 0;
    switch (fType) {
    case kDownload: return QStringLiteral("SetProgressDownloading5");
    case kUpload: return QStringLiteral("SetProgressUploading");
    case kFailed: return QStringLiteral("SetProgressFailed");
    default:
        if (fSidebarMode)
            return dark ? QStringLiteral("zeroDM") : QStringLiteral("zeroLM");
        return dark ? QStringLiteral("ChatDM") : QStringLiteral("ChatLM2");
    }
}

QImage SetProgressView::iconImage(bool dark) const
{
    const QString name = iconImageName();
    QImage image(QString::fromStdString(platform::ResourcePath(name.toStdString() + ".png").string()));
    // A null image tells paintEvent() to use drawIconShape() instead.
    if (image.isNull())
        return image;
    // The arrows are drawn for the light look; the dark theme lightens
    // them (the other images have a dark-theme version of their own).
    if (dark && (fType == kDownload || fType == kUpload)) {
        // The format is changed to one with an alpha channel because SourceIn keeps the fill just
        // where the image is opaque. This recolours the arrow and leaves its surroundings
        // transparent.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), QColor(200, 200, 200));
    }
    return image;
}

void SetProgressView::drawIconShape(QPainter& painter, const QRect& icon, bool dark) const
{
    // The program's images are missing: a drawn stand-in.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor iconColor = dark ? QColor(200, 200, 200) : QColor(90, 90, 90);
    painter.setPen(QPen(iconColor, 1.5));
    if (fType == kFailed) {
        // A red disc with an exclamation mark, as the files list's failed
        // rows show.
        painter.setBrush(QColor(210, 40, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(icon).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Qt::white, 2));
        const double cx = icon.x() + icon.width() / 2.0;
        painter.drawLine(QPointF(cx, icon.y() + 3.5), QPointF(cx, icon.y() + 8));
        painter.drawPoint(QPointF(cx, icon.y() + 10.5));
    } else if (fType == kOther) {
        painter.drawRoundedRect(QRectF(icon).adjusted(1.5, 2.5, -1.5, -3.5), 3, 3);
    } else {
        const double cx = icon.center().x() + 0.5;
        const bool up = fType == kUpload;
        // One set of lines draws both arrows by swapping ends. With icon.top() at 11 and
        // icon.bottom() at 24, the upload tip is at 13 with wings down to 17, the download tip at
        // 23 with wings up to 19.
        const double tip = up ? icon.top() + 2 : icon.bottom() - 1;
        const double tail = up ? icon.bottom() - 1 : icon.top() + 2;
        painter.drawLine(QPointF(cx, tail), QPointF(cx, tip));
        const double wing = up ? tip + 4 : tip - 4;
        painter.drawLine(QPointF(cx - 4, wing), QPointF(cx, tip));
        painter.drawLine(QPointF(cx + 4, wing), QPointF(cx, tip));
    }
    painter.restore();
}

// The drawing order carries the layout: the main text fixes fMainRightEdge, which decides whether
// the count oval fits, and the oval's position then decides whether the speed fits beside it.
void SetProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const bool key = isActiveWindow();
    const bool dark = fTheme == 0;
    auto& colors = ThemeColorManager::sharedThemeColorManager();

    // Background (the last column stays unfilled).
    if (dark) {
        const std::optional<QColor> fill =
            fSidebarMode ? colors.sidebarColor(key ? 0 : 1, int(fTheme)) : colors.setViewColor(key ? 0 : 1, int(fTheme));
        if (fill)
            painter.fillRect(QRect(0, 0, w - 1, h), *fill);
    }

    // The track and the progress over it: two lines at the top.
    const int trackX = fSidebarMode ? 0 : 6;
    const int trackW = fSidebarMode ? w : w - 12;
    // The bar colours come in groups of six, light from 0 and dark from 6. Within a group the
    // first pair is the track, the second the progress in an active window, the third in an
    // inactive one: dark and inactive uses 10 and 11.
    const int base = dark ? 6 : 0;
    painter.fillRect(QRect(trackX, 0, trackW, 1), ThemeOr(colors.progressBarColor(base), Qt::lightGray));
    painter.fillRect(QRect(trackX, 1, trackW, 1), ThemeOr(colors.progressBarColor(base + 1), Qt::gray));
    if (fType == kDownload || fType == kUpload) {
        // Half done in a row 260 wide, outside the sidebar, fills 124 of the 248 track points. The
        // clamp keeps a fraction outside 0 to 1 from drawing beyond the track.
        const int filled = int(std::lround(std::clamp(double(getProgressValue()), 0.0, 1.0) * trackW));
        if (filled > 0) {
            const int top = base + (key ? 2 : 4);
            painter.fillRect(QRect(trackX, 0, filled, 1), ThemeOr(colors.progressBarColor(top), Qt::blue));
            painter.fillRect(QRect(trackX, 1, filled, 1), ThemeOr(colors.progressBarColor(top + 1), Qt::darkBlue));
        }
    }

    // The icon: 14 x 14, 5 points above the bottom (4 for the other row).
    const int iconX = fSidebarMode ? 8 : 7;
    const int iconBottom = fType == kOther ? 4 : 5;
    const QRect icon(iconX, h - iconBottom - 14, 14, 14);
    const QImage image = iconImage(dark);
    if (!image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(icon), image);
        painter.restore();
    } else {
        drawIconShape(painter, icon, dark);
    }

    // The main text: 4 points above the bottom, 16 high.
    const QFont mainFont = RowMainFont();
    const QFontMetricsF mainMetrics(mainFont);
    const QString main = QString::fromStdString(mainText());
    if (fSidebarMode) {
        // The sidebar shows no main text, so the free space begins right after the icon.
        // QRect::right() is the last column inside, hence the 1.
        fMainRightEdge = icon.right() + 1;
    } else {
        const int mainW = std::max(0, w - 30);
        const QRect mainRect(26, h - 4 - 16, mainW, 16);
        painter.setFont(mainFont);
        painter.setPen(dark ? ThemeOr(colors.setViewColor(2, int(fTheme)), Qt::white) : QColor(Qt::black));
        // Multiply can just darken what is below, so light text on a dark background would vanish
        // with it.
        if (!dark)
            painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.drawText(mainRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         mainMetrics.elidedText(main, Qt::ElideRight, mainW));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Measured on the full text, not the shortened one. A name too long for the row therefore
        // puts this edge beyond the row, and the oval gives way to it.
        fMainRightEdge = 26 + EvenCeilWidth(mainMetrics.horizontalAdvance(main));
    }

    // The count oval and the speed beside it.
    const QString count = QString::fromStdString(countText());
    const QString speed = QString::fromStdString(speedText());
    const bool hadOval = fOvalShown;
    fOvalShown = false;
    fSpeedShown = false;
    if (!count.isEmpty()) {
        const QFont countFont = RowCountFont();
        const QFontMetricsF countMetrics(countFont);
        const int t = EvenCeilWidth(countMetrics.horizontalAdvance(count));
        const int ovalW = std::max(t + 9, 12);
        const int ovalH = std::max(int(std::ceil(countMetrics.ascent() + countMetrics.descent())) + 5, 14);
        int ovalX = w - t - 12;
        // Half of the height above 10 comes off the gap, which keeps the centre in place: heights
        // of 14 and 16 give gaps of 4 and 3, both centred 11 above the bottom.
        const int bottom = 6 - (ovalH - 10) / 2 + (fSidebarMode ? 1 : 0);
        if (fSidebarMode) {
            // Narrow ovals in the sidebar are centred 21 points from the right edge. With t = 6
            // the oval is 15 wide and moves from w - 18 to w - 28; with t = 40 it is 49 wide and
            // stays at w - 52, because w - 45 would be further right.
            const int centreLimit = w - 21;
            const int moved = centreLimit - ovalW / 2;
            if (moved < ovalX && moved >= fMainRightEdge + 2)
                ovalX = moved;
        }
        const QRect wanted(ovalX, h - bottom - ovalH, ovalW, ovalH);
        if (ovalX >= fMainRightEdge + 2) {
            fOvalShown = true;
            // The oval holds still until it moves or grows by more than 2.
            if (!hadOval || std::abs(wanted.x() - fCountRect.x()) > 2 || std::abs(wanted.width() - fCountRect.width()) > 2 ||
                wanted.y() != fCountRect.y())
                fCountRect = wanted;
            // In the dark theme the count is drawn as bare text, and hovering shows through its
            // colour below. In the light theme the index picks the fill, with an inactive window
            // ranked before pressed, and pressed before hovered.
            if (!dark) {
                int index = 0;
                if (!key)
                    index = 1;
                else if (ovalPressed())
                    index = 3;
                else if (ovalHovered())
                    index = 2;
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(fCountRect), 3, 3);
                painter.fillPath(path, ThemeOr(colors.progressCountColor(index), QColor(120, 140, 180)));
            }
            painter.setFont(countFont);
            QColor textColor = Qt::white;
            if (fSidebarMode)
                textColor = QColor(210, 210, 210);
            else if (dark && !ovalHovered())
                textColor = ThemeOr(colors.setViewColor(2, int(fTheme)), Qt::white);
            painter.setPen(textColor);
            painter.drawText(QRect(fCountRect.x() + 4, fCountRect.y(), fCountRect.width() - 4, fCountRect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
            if (!speed.isEmpty()) {
                const int speedW = EvenCeilWidth(countMetrics.horizontalAdvance(speed)) + 2;
                const int speedX = fCountRect.x() - speedW - 4;
                // The speed is dropped whole when it does not fit: with the oval at 228 and speedW
                // 60 it would start at 164, so the main text must end at 162 or earlier.
                if (speedX >= fMainRightEdge + 2) {
                    fSpeedShown = true;
                    painter.setPen(dark ? QColor(Qt::gray) : QColor(Qt::darkGray));
                    if (!dark)
                        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
                    painter.drawText(QRect(speedX, h - 2 - 16, speedW, 16),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, speed);
                    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                }
            }
        }
    }
    // Called once fOvalShown and fCountRect are final, because trackedOval() depends on both.
    ovalChanged();

    // Starts the minimum showing time that done() checks; later paints leave it alone.
    if (fCreationTime == 0)
        fCreationTime = nowMilliseconds();
}

// ---- the count oval under the pointer ----

QRect SetProgressView::trackedOval() const { return fSidebarMode || !fOvalShown ? QRect() : fCountRect; }

void SetProgressView::countOvalClicked()
{
    // The key depends on the row's type, so downloads and uploads remember separately whether they
    // show a count or a size.
    ToggleUserDefault(sizeKey());
    update();
    platform::NotificationCenter::Default().Post("RedrawSetTable", this);
    fWorld.refreshBadge();
}

}  // namespace varn::ui::browser
