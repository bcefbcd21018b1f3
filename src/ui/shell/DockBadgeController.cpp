/*
 * Hands a badge state to the view, has it drawn and passes the result to a tile sink and to the
 * desktop's launcher badge. Flags and values go in first, since the view may drop flags while
 * drawing and its marks tell what was really shown. applyState ignores the change results of the
 * update calls, so it redraws every time.
 */
#include "ui/shell/DockBadgeController.h"

#include "platform/LauncherBadge.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

namespace varn::ui {

DockTileSink::~DockTileSink() = default;

namespace {

class ApplicationIconSink final : public DockTileSink {
public:
    void showTile(const QImage& tile, const QString&) override
    {
        if (qGuiApp != nullptr)
            QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(tile)));
    }
};

ApplicationIconSink gApplicationIconSink;

}  // namespace

// The fallback sink has static storage, so its pointer stays valid; a sink passed in must outlive
// the controller's use of it.
DockBadgeController::DockBadgeController(const UserDefaults& defaults, DockTileSink* sink, DockBadgeImages images)
    : fView(defaults, std::move(images)), fSink(sink != nullptr ? sink : &gApplicationIconSink)
{
}

QString DockBadgeController::summaryOf(const DockTileMarks& marks)
{
    QStringList parts;
    if (marks.speed)
        parts << marks.speedText;
    if (marks.queued)
        parts << marks.queuedText;
    if (marks.files)
        parts << marks.filesText;
    return parts.join(QStringLiteral(" · "));
}

void DockBadgeController::applyState(const DockBadgeState& state)
{
    setNeedsFiles(state.showNew);
    setNeedsQueued(state.showQueued);
    updateFiles(state.newCount, state.queuedBytes);
    setNeedsSpeed(state.showSpeed);
    setNeedsProgress(state.showProgress);
    updateProgress(state.progress, state.speed);
    setNeedsWarning(state.warning);
    applyBadge();
}

void DockBadgeController::applyBadge()
{
    // Drawing has to come before the marks are read, because drawTile resets and refills them; a
    // files flag dropped there also hides the launcher's count.
    fLastTile = fView.drawTile();
    const DockTileMarks& marks = fView.lastMarks();
    fSink->showTile(fLastTile, summaryOf(marks));

    platform::LauncherBadgeState state;
    state.count = fView.filesRemaining();
    state.countVisible = marks.files;
    state.progress = fView.progressValue();
    state.progressVisible = marks.progress;
    state.urgent = marks.warning;
    platform::ShowLauncherBadge(state);
}

}  // namespace varn::ui
