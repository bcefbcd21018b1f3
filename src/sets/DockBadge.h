// The engine side of the Dock badge on Linux.  The set list hands its badge
// (new items, remaining bytes, speed, progress, error warning) to the
// application controller in four calls; DockBadge gathers them and, at
// applyBadge, shows what changed: the count, progress and urgent mark of the
// launcher entry (platform/LauncherBadge.h) and a short text for the
// window title, announced by "DockBadgeChanged" on the main thread.
//
// Threads: the calls may come from any thread (the article progress
// tracker refreshes the badge from its own); the gathered values are kept
// under a leaf mutex that is released before the launcher is told.
#pragma once

#include "foundation/TMutex.h"
#include "platform/LauncherBadge.h"
#include "sets/SetListInterfaces.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace varn {

inline constexpr const char* kDockBadgeChangedNotification = "DockBadgeChanged";

struct DockBadgeState {
    bool showNew = false;
    std::int32_t newCount = 0;
    bool showQueued = false;
    std::int64_t queuedBytes = 0;
    bool showSpeed = false;
    std::uint32_t speed = 0;
    bool showProgress = false;
    float progress = 0.0f;
    bool warning = false;

    bool operator==(const DockBadgeState&) const = default;
};

class DockBadge {
public:
    void updateBadgeFiles(bool showNew, std::int32_t newCount, bool showQueued, std::int64_t queuedBytes);
    void updateBadgeProgress(bool showSpeed, std::uint32_t speed, bool showProgress, float progress);
    void updateBadgeWarning(bool warning);
    // Shows the gathered values when they differ from those shown.
    void applyBadge();
    // Whether applyBadge also sends the launcher entry its count and
    // progress (on by default; the windows send their drawn tile's instead).
    void setSendsLauncherSignal(bool on) { fSendsLauncherSignal.store(on); }

    // What the badge shows now.
    DockBadgeState GetShown() const;
    std::string TitleText() const { return TitleText(GetShown()); }

    // "⚠ 5, 1.0 MB, 700 KB/s, 40%": the parts that are shown; empty when
    // none is.
    static std::string TitleText(const DockBadgeState& state);
    static platform::LauncherBadgeState LauncherState(const DockBadgeState& state);

private:
    mutable TMutex fMutex;
    DockBadgeState fPending;
    DockBadgeState fShown;
    bool fEverShown = false;
    std::atomic<bool> fSendsLauncherSignal{true};
};

// An application controller for the set list that has only the badge: what
// the program installs until its windows register their own, and what a
// window controller can forward to.
class DockBadgeApplication : public SetListApplication {
public:
    explicit DockBadgeApplication(DockBadge& badge) : fBadge(badge) {}
    void updateBadgeFiles(bool showNew, std::int32_t newCount, bool showQueued, std::int64_t queuedBytes) override
    {
        fBadge.updateBadgeFiles(showNew, newCount, showQueued, queuedBytes);
    }
    void updateBadgeProgress(bool showSpeed, std::uint32_t speed, bool showProgress, float progress) override
    {
        fBadge.updateBadgeProgress(showSpeed, speed, showProgress, progress);
    }
    void updateBadgeWarning(bool warning) override { fBadge.updateBadgeWarning(warning); }
    void applyBadge() override { fBadge.applyBadge(); }

private:
    DockBadge& fBadge;
};

}  // namespace varn
