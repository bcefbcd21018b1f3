// Owns the program's tile and shows it when asked: the drawn tile becomes
// the windows' icon, its new-file count and progress go to the desktop's
// launcher entry, and a short summary ("96.7k · 1024 MB") is offered for
// a window's icon text.  The application's badge relays set the flags and values,
// then call applyBadge.
#pragma once

#include "sets/DockBadge.h"
#include "ui/shell/DockBadgeView.h"

#include <QImage>
#include <QString>

#include <cstdint>

namespace varn::ui {

// Where the tile is shown.  The default sets the application's window
// icon; the shell may also show the summary beside a window's icon.
class DockTileSink {
public:
    virtual ~DockTileSink();
    virtual void showTile(const QImage& tile, const QString& summary) = 0;
};

class DockBadgeController {
public:
    // The sink is not owned; null uses the application-icon sink.
    explicit DockBadgeController(const UserDefaults& defaults, DockTileSink* sink = nullptr,
                                 DockBadgeImages images = DockBadgeImages::fromResources());

    void setNeedsQueued(bool on) { fView.setNeedsQueued(on); }
    void setNeedsFiles(bool on) { fView.setNeedsFiles(on); }
    void setNeedsSpeed(bool on) { fView.setNeedsSpeed(on); }
    void setNeedsProgress(bool on) { fView.setNeedsProgress(on); }
    void setNeedsWarning(bool on) { fView.setNeedsWarning(on); }
    // New-file count and bytes queued.
    bool updateFiles(std::int64_t files, std::int64_t remaining) { return fView.updateQueuedValues(files, remaining); }
    // Progress fraction and bytes per second.
    bool updateProgress(double progress, std::uint32_t speed) { return fView.updateProgressValues(progress, speed); }

    // Draws the tile now and shows it.
    void applyBadge();
    // The application's badge relays in their order (new-file and queued
    // flags and values; speed and progress flags and values; the warning),
    // then applyBadge.  Main thread: the set list gathers its badge from any
    // thread into the engine's DockBadge, whose shown state arrives here.
    void applyState(const DockBadgeState& state);

    DockBadgeView& view() { return fView; }
    const QImage& lastTile() const { return fLastTile; }

    // The title summary of a draw's marks: the texts shown, joined by " · ".
    static QString summaryOf(const DockTileMarks& marks);

private:
    DockBadgeView fView;
    DockTileSink* fSink;
    QImage fLastTile;
};

}  // namespace varn::ui
