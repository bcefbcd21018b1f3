/*
 * Draws a summary of the process-wide download and keeps the shared counters behind it in step
 * with the engine. A repeating timer runs updateState(), which copies counters into the fDisplay
 * fields, lets doProgress() work out the bar's fraction, queues a repaint and asks the
 * ProgressWorld whether connections are left. The texts mix those copies with live counters, and
 * paintEvent() lays them out. Callers give sizes through setQueuedSize() while idle, then switch
 * to running with establishProgress(). A feeder with its own timer turns sizes and speed into
 * seconds for the one tracker that the progress text reads.
 */
#include "ui/browser/SetDownloadView.h"

#include "foundation/LocalizedStrings.h"
#include "network/RemoteCommands.h"
#include "sets/TRemainingTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "ui/browser/ProgressBar.h"
#include "ui/browser/ProgressTexts.h"
#include "ui/browser/ProgressWorld.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace varn::ui::browser {

namespace {

constexpr const char* kRemainingShowSizeKey = "RemainingShowSize";

QFont SummaryFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// ---- the remaining-time estimate ----

TRemainingTracker& SetDownloadView::remainingTracker()
{
    static TRemainingTracker tracker;
    return tracker;
}

void SetDownloadView::resetRemaining() { remainingTracker().Reset(); }
void SetDownloadView::recordRemaining(std::int32_t seconds) { remainingTracker().Record(seconds); }
std::string SetDownloadView::getRemainingString(bool suffix) { return remainingTracker().GetString(suffix); }
bool SetDownloadView::getGlobalPaused() { return SGlobalDownloadData::sPaused.load() != 0; }

GlobalRemainingFeeder::GlobalRemainingFeeder(ProgressWorld& world) : fWorld(world) {}

GlobalRemainingFeeder& GlobalRemainingFeeder::shared()
{
    static GlobalRemainingFeeder feeder(EngineProgressWorld());
    return feeder;
}

void GlobalRemainingFeeder::downloadsRunning()
{
    // doProgress() calls this on its ticks, with the same 350 ms period, so an unguarded restart
    // could keep putting off the feeder's tick.
    if (!fTimer.isActive())
        fTimer.startRepeating(kTick, [this] { tick(); });
}

void GlobalRemainingFeeder::watchTransfers()
{
    if (fObservers.count() == 0)
        fObservers.add("UpdateSpeed", nullptr, [this](const platform::Notification&) { downloadsRunning(); });
}

void GlobalRemainingFeeder::stopWatching()
{
    // Both have to go: an observer left behind would start the timer again at the next
    // "UpdateSpeed".
    fObservers.removeAll();
    fTimer.stop();
}

void GlobalRemainingFeeder::tick()
{
    if (fWorld.downloadsInProgress() <= 0) {
        fTimer.stop();
        return;
    }
    const std::int32_t speed = SGlobalDownloadData::sSpeed.load();
    // A speed of 0 would divide by zero below; an idle state adds no sample either, so the
    // estimate stays as it was.
    if (speed == 0 || SGlobalDownloadData::sIdle.load() != 0)
        return;
    const std::int64_t left = SGlobalDownloadData::sQueuedSize.load() - SGlobalDownloadData::sCompleteSize.load();
    // Integer division: 3,000,000 bytes left at a speed of 50,000 gives 60 seconds. The clamp
    // turns a negative result, as when complete exceeds queued, into 0 and caps a huge one before
    // it is narrowed.
    SetDownloadView::recordRemaining(std::int32_t(std::clamp<std::int64_t>(left / speed, 0, INT32_MAX)));
}

// ---- the view ----

SetDownloadView::SetDownloadView(ProgressWorld& world, QWidget* parent) : CountOvalView(parent), fWorld(world)
{
    fObservers.add("RefreshDownloadView", nullptr, [this](const platform::Notification&) { update(); });
    fObservers.add("InvalidateDownloads", nullptr, [this](const platform::Notification&) { updateProgress(); });
    fObservers.add("UpdateProgress", nullptr, [this](const platform::Notification&) { updateProgress(); });
    fObservers.add("ResetGlobalProgress", nullptr, [this](const platform::Notification&) { resetProgress(); });
    fObservers.add("ForceUpdateTrackingRect", nullptr,
                   [this](const platform::Notification&) { forceUpdateTrackingRect(); });
    copyShownValues();
}

SetDownloadView::~SetDownloadView()
{
    fTimer.stop();
    fObservers.removeAll();
}

// Takes the snapshot the texts use between ticks. A negative speed becomes 0 first, since casting
// -1 to unsigned would show 4294967295.
void SetDownloadView::copyShownValues()
{
    fDisplayCompleteSize = SGlobalDownloadData::sCompleteSize.load();
    fDisplaySpeed = std::uint32_t(std::max(0, SGlobalDownloadData::sSpeed.load()));
    fDisplayConnections = SGlobalDownloadData::sNumConnections.load();
}

// Here queued means the bytes still to fetch, while sQueuedSize holds the whole job: 3000 queued
// and 1000 complete are stored as 4000 and 1000. The call is ignored unless idle, so sizes must be
// given before establishProgress() sets the state running.
void SetDownloadView::setQueuedSize(std::int64_t queued, std::int64_t complete)
{
    if (!getIdle())
        return;
    SGlobalDownloadData::sQueuedSize = queued + complete;
    SGlobalDownloadData::sCompleteSize = complete;
    SGlobalDownloadData::sCompletePartSize = complete;
    fDisplayCompleteSize = complete;
    update();
}

void SetDownloadView::setSpeed(std::int32_t speed) { SGlobalDownloadData::sSpeed = speed; }
void SetDownloadView::setConnections(std::int32_t connections) { SGlobalDownloadData::sNumConnections = std::int16_t(connections); }
void SetDownloadView::setProgressValue(float value) { SGlobalDownloadData::sPieValue = value; }
float SetDownloadView::getProgressValue() const { return SGlobalDownloadData::sPieValue.load(); }
bool SetDownloadView::getIdle() const { return SGlobalDownloadData::sIdle.load() != 0; }
bool SetDownloadView::getPaused() const { return SGlobalDownloadData::sPaused.load() != 0; }

// Active connections win over paused ones: (2, 1) runs, (0, 3) pauses, (0, 0) goes idle. The
// paused flag is set before setIdle(), because stopProgressTimer() reads it to decide whether the
// sizes are kept or zeroed. The unnamed third argument is ignored.
void SetDownloadView::establishProgress(std::int32_t active, std::int32_t paused, std::int32_t)
{
    if (active > 0) {
        setPaused(false);
        setConnections(active);
        setIdle(false);
    } else if (paused > 0) {
        setPaused(true);
        setIdle(true);
    } else {
        setPaused(false);
        setConnections(0);
        setProgressValue(0.0f);
        setIdle(true);
    }
}

void SetDownloadView::setIdle(bool idle)
{
    const bool was = getIdle();
    SGlobalDownloadData::sIdle = idle ? 1 : 0;
    if (!idle) {
        startProgressTimer();
        // The idle flag is shared by the process but the timer belongs to this view, so another
        // instance may have set the flag already. The timer test makes this view stop its own
        // ticks then too.
        update();
    } else if (idle != was || fTimer.isActive()) {
        stopProgressTimer();
        update();
    }
}

void SetDownloadView::setPaused(bool paused)
{
    if (paused != getPaused())
        update();
    SGlobalDownloadData::sPaused = paused ? 1 : 0;
    if (paused) {
        // A pause takes the part-size counter as the completed size, in the shared state and in
        // the copy the texts use, so both agree.
        SGlobalDownloadData::sCompleteSize = SGlobalDownloadData::sCompletePartSize.load();
        fDisplayCompleteSize = SGlobalDownloadData::sCompletePartSize.load();
    }
}

void SetDownloadView::setViewHidden(bool hidden)
{
    if (hidden == fHidden)
        return;
    fHidden = hidden;
    update();
}

void SetDownloadView::startProgressTimer()
{
    if (fTimer.isActive())
        return;
    // A queued size of 0 marks a fresh job, so leftover completed sizes are cleared. A paused job
    // still has its total and goes on from its old figures.
    if (SGlobalDownloadData::sQueuedSize.load() == 0) {
        SGlobalDownloadData::sCompleteSize = 0;
        SGlobalDownloadData::sCompletePartSize = 0;
        resetProgress();
    }
    copyShownValues();
    fTimer.startRepeating(kTick, [this] { updateState(); });
}

// The badge is refreshed on every call; the clearing below runs just when the timer was live.
// Unless paused, it zeroes the sizes, so the next startProgressTimer() sees a fresh job.
void SetDownloadView::stopProgressTimer()
{
    fWorld.refreshBadge();
    if (!fTimer.isActive())
        return;
    fTimer.stop();
    if (!getPaused()) {
        SGlobalDownloadData::sQueuedSize = 0;
        SGlobalDownloadData::sCompleteSize = 0;
        SGlobalDownloadData::sCompletePartSize = 0;
        fDisplayCompleteSize = 0;
    }
    fWorld.resetErrorsSuppressed();
    copyShownValues();
}

// The work of one tick. Once no connection is active, establishProgress() moves the state to
// paused or idle, which also ends this timer through setIdle().
void SetDownloadView::updateState()
{
    copyShownValues();
    doProgress();
    update();
    std::int32_t active = 0, paused = 0;
    fWorld.numConnections(active, paused);
    if (active < 1)
        establishProgress(active, paused, 0);
}

void SetDownloadView::doProgress()
{
    if (getIdle())
        return;
    if (fWorld.downloadsInProgress() <= 0) {
        fTimer.stop();
        return;
    }
    const std::int64_t queued = SGlobalDownloadData::sQueuedSize.load();
    const std::int64_t complete = SGlobalDownloadData::sCompleteSize.load();
    // min() holds the fraction at 1: 1000 of 4000 gives 0.25, 5000 of 4000 gives 1.0. With nothing
    // queued the old value stays, which avoids a division by zero.
    if (queued > 0)
        setProgressValue(float(double(std::min(queued, complete)) / double(queued)));
    // The estimate is fed by the engine-side feeder; views only read it.
    if (SGlobalDownloadData::sSpeed.load() != 0)
        GlobalRemainingFeeder::shared().downloadsRunning();
}

void SetDownloadView::resetProgress()
{
    SGlobalDownloadData::ResetProgress();
    fDisplayCompleteSize = SGlobalDownloadData::sCompletePartSize.load();
    update();
}

void SetDownloadView::updateProgress()
{
    // doProgress() returns at once when idle, so the idle look needs this repaint; while running,
    // the next tick repaints.
    if (getIdle())
        update();
    doProgress();
}

// ---- texts ----

std::string SetDownloadView::statusText() const
{
    if (getIdle())
        return LocalizedString(getPaused() ? "Paused" : "Not connected");
    const std::string speed =
        getPaused() ? LocalizedString("Paused") + "," : RemoteCommands::FormatSpeed(fDisplaySpeed);
    const std::string connections = fDisplayConnections == 1
                                        ? LocalizedString("1 connection")
                                        : FillProgressNumbers(LocalizedString("%d connections"), {fDisplayConnections});
    return speed + " (" + connections + ")";
}

std::string SetDownloadView::progressText() const
{
    if (getIdle())
        return {};
    std::int64_t queued = SGlobalDownloadData::sQueuedSize.load();
    if (queued == 0)
        queued = 1024;
    std::string text = RemoteCommands::FormatSize(fDisplayCompleteSize) + " " + LocalizedString("of") + " " +
                       RemoteCommands::FormatSize(queued);
    const std::string estimate = getRemainingString(false);
    if (!estimate.empty())
        text += ", " + estimate;
    return text;
}

std::string SetDownloadView::ovalText()
{
    fQueuedCount = fWorld.hasSetList() ? fWorld.queuedFileCount() : 0;
    if (fQueuedCount == 0)
        return {};
    if (!platform::UserDefaultsStore::Standard().BoolForKey(kRemainingShowSizeKey))
        return std::to_string(fQueuedCount);
    const std::int64_t queued = SGlobalDownloadData::sQueuedSize.load();
    // Running with 5000 queued and 2000 shown as complete leaves 3000. When idle, or when complete
    // has passed queued and the difference would be negative, the world is asked for the bytes
    // instead.
    std::int64_t left = getIdle() || queued < fDisplayCompleteSize ? fWorld.queuedSetBytes() : queued - fDisplayCompleteSize;
    if (left == 0)
        left = 1024;
    return RemoteCommands::FormatSize(left);
}

// ---- drawing ----

void SetDownloadView::paintEvent(QPaintEvent*)
{
    if (fHidden)
        return;
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const bool idle = getIdle();
    const bool key = isActiveWindow();

    // Two border lines at the top.
    painter.fillRect(QRect(6, 0, w - 12, 1), QColor::fromRgbF(0.64f, 0.67f, 0.71f));
    painter.fillRect(QRect(6, 1, w - 12, 1), QColor::fromRgbF(0.95f, 0.94f, 0.93f));

    // The icon: 14 x 14, 32 points above the bottom while running, 17 idle.
    const QRect icon(7, h - (idle ? 17 : 32) - 14, 14, 14);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    if (idle) {
        painter.drawRect(QRectF(icon).adjusted(2.5, 3.5, -2.5, -2.5));
    } else {
        const double cx = icon.center().x() + 0.5;
        painter.drawLine(QPointF(cx, icon.top() + 2), QPointF(cx, icon.bottom() - 1));
        painter.drawLine(QPointF(cx - 4, icon.bottom() - 5), QPointF(cx, icon.bottom() - 1));
        painter.drawLine(QPointF(cx + 4, icon.bottom() - 5), QPointF(cx, icon.bottom() - 1));
    }
    painter.restore();

    // The oval.
    const QString oval = QString::fromStdString(ovalText());
    const QFont ovalFont = SummaryFont(12);
    if (oval.isEmpty()) {
        fCountLeftEdge = w;
        fCountRect = QRect();
    } else {
        const QFontMetricsF metrics(ovalFont);
        const int t = EvenCeilWidth(metrics.horizontalAdvance(oval));
        const int r = t + 10;
        const int ovalW = std::max(r, 12);
        const int ovalH = std::max(int(std::ceil(metrics.ascent() + metrics.descent())) + 6, 14);
        // For t = 20 in a view 260 wide, r is 30, the left edge is 222 and the oval covers 226 to
        // 256, with 4 points free on both sides.
        fCountLeftEdge = w - (r + 8);
        // Half of the height above 10 comes off the bottom gap, so the centre stays put as the
        // font grows: idle, heights of 14 and 20 give gaps of 18 and 15, both centred 25 above the
        // bottom.
        const int bottom = (idle ? 20 : 34) - (ovalH - 10) / 2;
        const QRect rect(w - (r + 8) + 4, h - bottom - ovalH, ovalW, ovalH);
        // Posted just when the oval has moved, not on each repaint. The rectangle is stored first
        // because trackedOval() returns it to whoever reacts.
        if (rect != fCountRect) {
            fCountRect = rect;
            platform::NotificationCenter::Default().Post("ForceUpdateTrackingRect", this);
        }
        QColor fill = QColor::fromRgbF(0.53f, 0.6f, 0.74f);
        // The order ranks the looks: an inactive window hides pointer feedback, and pressed is
        // tested before hovered so that it wins when both hold.
        if (!key)
            fill = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
        else if (ovalPressed())
            fill = QColor::fromRgbF(0.37f, 0.44f, 0.58f);
        else if (ovalHovered())
            fill = QColor::fromRgbF(0.43f, 0.5f, 0.64f);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(fCountRect), 6, 6);
        painter.fillPath(path, fill);
        painter.restore();
        painter.setFont(ovalFont);
        painter.setPen(Qt::white);
        painter.drawText(QRect(fCountRect.x() + 3, fCountRect.y(), fCountRect.width() - 3, fCountRect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, oval);
    }
    ovalChanged();

    // The status line.
    const QFont statusFont = SummaryFont(12);
    // When idle the oval sits on this line, so the text ends 2 points before fCountLeftEdge. When
    // running the oval is higher, beside the bar, and the text gets the full width.
    const int statusW = idle ? fCountLeftEdge - 25 - 2 : w - 25 - 4;
    const QRect status(25, h - (idle ? 16 : 12) - 16, std::max(0, statusW), 16);
    painter.setFont(statusFont);
    painter.setPen(idle ? QColor(Qt::black) : (key ? QColor::fromRgbF(0.33f, 0.42f, 0.52f) : QColor(Qt::darkGray)));
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawText(status, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(statusFont).elidedText(QString::fromStdString(statusText()), Qt::ElideRight, status.width()));
    // Back to normal painting, or the bar's colours would be multiplied with the background too.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Cleared before the idle return, so barRect() does not report the bar of an earlier running
    // state.
    fBarRect = QRect();
    if (idle)
        return;
    // The bar: 33 points above the bottom, 12 high, ending 4 points before
    // the oval (or the edge).
    fBarRect = QRect(25, h - 33 - 12, std::max(0, fCountLeftEdge - 25 - 4), 12);
    ProgressGradients::paintBar(painter, QRectF(fBarRect), getProgressValue(), true);
    // The progress text at the very bottom.
    const QFont progressFont = SummaryFont(9);
    const QRect progress(25, h + 1 - 12, std::max(0, w - 25 - 4), 12);
    painter.setFont(progressFont);
    painter.setPen(Qt::darkGray);
    painter.drawText(progress, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(progressFont).elidedText(QString::fromStdString(progressText()), Qt::ElideRight,
                                                            progress.width()));
}

// ---- the oval under the pointer ----

void SetDownloadView::countOvalClicked()
{
    ToggleUserDefault(kRemainingShowSizeKey);
    update();
    platform::NotificationCenter::Default().Post("RedrawSetTable", this);
    fWorld.refreshBadge();
}

}  // namespace varn::ui::browser
