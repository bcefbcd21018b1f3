/*
 * Builds the strip's widgets, drives them from tracker snapshots and puts the strip onto a
 * container. The placer makes a controller, the controller makes its view, and each timer tick
 * runs updateState, which turns the snapshot's codes into shown, hidden or filled widgets. In a
 * web view the strip goes in wrapped in an overlay that merely refers to it, so the overlay has to
 * go before the controller does. The view can be deleted first by its parent, which is why the
 * controller holds it through a QPointer and tests it.
 */
#include "ui/display/MessageDownloadView.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/Guarded.h"
#include "ui/display/MessageWebView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>

namespace varn::ui {

DownloadStripTracker::~DownloadStripTracker() = default;

namespace {

// The strip as a web view's overlay: the web view places it and takes it
// away; the placer keeps owning the strip.
class PlacedDownloadStrip final : public MessageProgressOverlay {
public:
    // Keeps a reference only, so the controller has to outlive this overlay; the order of steps in
    // DownloadStripPlacer::endProgress sees to that.
    explicit PlacedDownloadStrip(MessageDownloadController& strip) : fStrip(strip) {}
    QWidget* view() override { return fStrip.view(); }
    void startProgressTimer() override { fStrip.startProgressTimer(); }
    void endProgressTimer() override { fStrip.endProgressTimer(); }
    void endProgress() override { fStrip.endProgress(); }
    MessageDownloadController& strip() const { return fStrip; }

private:
    MessageDownloadController& fStrip;
};

}  // namespace

// ---- the view ----------------------------------------------------------------------------

MessageDownloadView::MessageDownloadView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MessageDownloadView"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    fAction = new QLabel(this);
    // With plain text the QLabel does not interpret markup in the string it is given.
    fAction->setTextFormat(Qt::PlainText);
    fBar = new QProgressBar(this);
    fBar->setTextVisible(false);
    // The maximum of 0 differs from any positive part total, so the first progress snapshot with
    // parts sets the real range in updateState.
    fBar->setRange(0, 0);
    fBar->setValue(0);
    fBar->setMaximumHeight(12);
    fArrows = new QProgressBar(this);
    fArrows->setTextVisible(false);
    fArrows->setRange(0, 0);   // indeterminate
    fArrows->setMaximumHeight(12);
    fArrows->hide();
    fBandwidth = new QLabel(this);
    fBandwidth->setTextFormat(Qt::PlainText);
    fStop = new QPushButton(QStringLiteral("Stop"), this);
    fStop->setObjectName(QStringLiteral("DownloadStopButton"));
    layout->addWidget(fAction);
    // Both bars have stretch 1 and a hidden widget takes no room in the layout, so whichever bar
    // is visible fills the middle.
    layout->addWidget(fBar, 1);
    layout->addWidget(fArrows, 1);
    layout->addWidget(fBandwidth);
    layout->addWidget(fStop);
    setFixedHeight(sizeHint().height());
}

MessageDownloadView::~MessageDownloadView() = default;

// ---- the controller -------------------------------------------------------------------------

MessageDownloadController::MessageDownloadController(std::function<DownloadStripTracker*()> tracker, QWidget* parent)
    : fTracker(std::move(tracker)), fView(new MessageDownloadView(parent))
{
    // The view is the connection's context, so the lambda, which captures the controller, is
    // disconnected when the view goes.
    QObject::connect(fView->stopButton(), &QPushButton::clicked, fView.data(),
                     [this] { guarded([this] { cancel(); }, "Stopping the download failed"); });
}

MessageDownloadController::~MessageDownloadController()
{
    // The timer's callback uses this controller and its view, so it stops first. The pointer is
    // null if the view has already been deleted, and deleting null does nothing.
    fTimer.stop();
    delete fView.data();
}

void MessageDownloadController::startProgressTimer()
{
    if (fTimer.isActive())
        return;
    fTimer.startRepeating(kRefreshInterval, [this] { guarded([this] { updateState(); }, "Showing the download failed"); });
}

void MessageDownloadController::endProgressTimer() { fTimer.stop(); }

// Turning the arrows off does not bring the ordinary bar back; updateState shows that one when a
// total different from its maximum arrives.
void MessageDownloadController::setUseArrows(bool use)
{
    if (!fView)
        return;
    if (use) {
        fView->progressBar()->hide();
        fView->arrows()->show();
    } else {
        fView->arrows()->hide();
    }
}

void MessageDownloadController::endProgress()
{
    if (!fView)
        return;
    fView->actionField()->hide();
    fView->progressBar()->hide();
    fView->stopButton()->hide();
    fView->bandwidthField()->hide();
    fView->arrows()->hide();
}

void MessageDownloadController::cancel()
{
    DownloadStripTracker* tracker = fTracker ? fTracker() : nullptr;
    if (!tracker)
        return;
    // The button can lag behind the tracker by a refresh interval, so canStop is asked for again
    // at the click.
    if (tracker->takeSnapshot().canStop)
        tracker->cancel();
}

void MessageDownloadController::updateState()
{
    DownloadStripTracker* tracker = fTracker ? fTracker() : nullptr;
    if (!tracker || !fView)
        return;
    // A copy: nothing of the tracker is held while the strip changes.
    const DownloadStripTracker::Snapshot state = tracker->takeSnapshot();
    // Set before the changed test, so the button follows the tracker even on ticks with nothing
    // else to show.
    fView->stopButton()->setEnabled(state.canStop && !state.assembling);
    if (!state.changed)
        return;
    QProgressBar* bar = fView->progressBar();
    if (state.progress == 1) {
        // The range must be set before the value, because QProgressBar ignores values outside its
        // range. With total 40 and done 45 the clamp below gives 40; a negative total counts as 0.
        if (bar->maximum() != state.total) {
            bar->show();
            bar->setRange(0, std::max(0, state.total));
        }
        bar->setValue(std::clamp(state.done, 0, std::max(0, state.total)));
    } else if (state.progress == 2) {
        bar->hide();
    }
    if (state.speed == 1)
        fView->bandwidthField()->setText(QString::fromStdString(state.speedText));
    else if (state.speed == 2)
        fView->bandwidthField()->hide();
    // Assembling overrides what the progress and speed codes did above. The early return also
    // keeps an arrows code of 2 in the same snapshot from hiding the indeterminate bar again.
    if (state.assembly == 1) {
        fView->bandwidthField()->hide();
        setUseArrows(true);
        fView->actionField()->setText(QString::fromStdString(LocalizedString("Assembling parts...")));
        fView->actionField()->show();
        fView->stopButton()->setEnabled(false);
        return;
    }
    // Handled before the arrows code, so that arrows 1 in the same snapshot has the last word.
    if (state.assembly == 2)
        setUseArrows(false);
    if (state.arrows == 1)
        setUseArrows(true);
    else if (state.arrows == 2)
        setUseArrows(false);
}

// ---- placing the strip --------------------------------------------------------------------

DownloadStripPlacer::DownloadStripPlacer(QWidget* container, Hooks hooks) : fContainer(container), fHooks(std::move(hooks))
{
}

// Reads the container if a strip is still up, so the container must still exist then.
DownloadStripPlacer::~DownloadStripPlacer() { endProgress(); }

void DownloadStripPlacer::downloadScheduled()
{
    // Without the hook the size counts as 0 and takes the delayed path. Exactly 51,200 bytes is
    // delayed too; 51,201 shows at once.
    const std::int64_t bytes = fHooks.articleBytes ? fHooks.articleBytes() : 0;
    if (bytes > kLargeArticleBytes) {
        showProgress();
        return;
    }
    fDelay.startOneShot(kSmallArticleDelay, [this] { guarded([this] { checkDownload(); }, "Showing the download failed"); });
}

void DownloadStripPlacer::checkDownload()
{
    // A missing window hook counts as yes, while a missing download hook below counts as no.
    if (fHooks.inArticleWindow && !fHooks.inArticleWindow())
        return;
    if (fHooks.stillDownloading && fHooks.stillDownloading())
        showProgress();
}

void DownloadStripPlacer::showProgress()
{
    if (fStrip || !fContainer)
        return;
    fStrip = std::make_unique<MessageDownloadController>(fHooks.tracker, fContainer);
    MessageDownloadView* view = fStrip->view();
    if (auto* web = dynamic_cast<MessageWebView*>(fContainer)) {
        // The strip takes its own strip at the top of the page, as the
        // find bar does, and gives back only its own height when it goes.
        if (!web->showProgress(std::make_unique<PlacedDownloadStrip>(*fStrip))) {
            // Refused: dropping the controller makes showing() false again, so a later call can
            // try anew.
            fStrip.reset();
            return;
        }
        // Fills the strip now instead of at the first tick. The timer is not started on this path;
        // the overlay offers startProgressTimer to the web view.
        fStrip->updateState();
        return;
    }
    // Across the top of the page.
    view->setGeometry(0, 0, fContainer->width(), view->height());
    view->raise();
    view->show();
    fStrip->startProgressTimer();
    fStrip->updateState();
}

void DownloadStripPlacer::endProgress()
{
    // Stopped even when no strip is up, or a pending check could show one after the end was asked
    // for.
    fDelay.stop();
    if (!fStrip)
        return;
    if (auto* web = dynamic_cast<MessageWebView*>(fContainer)) {
        auto* placed = dynamic_cast<PlacedDownloadStrip*>(web->progressOverlay());
        // The web view's overlay may be another one, so it is ended only if it wraps this very
        // strip. This comes before the reset below, which would leave the overlay's reference
        // dangling.
        if (placed && &placed->strip() == fStrip.get())
            web->endProgress();
    }
    fStrip->endProgressTimer();
    fStrip->endProgress();
    fStrip.reset();
}

int DownloadStripPlacer::stripHeight() const { return fStrip && fStrip->view() ? fStrip->view()->height() : 0; }

}  // namespace varn::ui
