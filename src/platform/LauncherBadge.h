// The program's badge on the desktop's launcher or dock: a count, a
// progress bar and an urgent mark, sent as the launcher-entry "Update"
// signal (com.canonical.Unity.LauncherEntry) on the session bus, which the
// common Linux docks and task bars read.  The window process installs that
// sink (ui/kit/DesktopBus.h); without one nothing is shown.  Tests install a
// recording sink.
#pragma once

#include <cstdint>

namespace varn::platform {

struct LauncherBadgeState {
    std::int64_t count = 0;
    bool countVisible = false;
    double progress = 0.0;   // 0 to 1
    bool progressVisible = false;
    bool urgent = false;

    bool operator==(const LauncherBadgeState&) const = default;
};

class LauncherBadgeSink {
public:
    virtual ~LauncherBadgeSink();
    virtual void Show(const LauncherBadgeState& state) = 0;
};

// Shows the state through the installed sink (none: nothing).  Any thread.
void ShowLauncherBadge(const LauncherBadgeState& state);
// Installs a sink (null for none) and returns the previous one.
LauncherBadgeSink* SetLauncherBadgeSink(LauncherBadgeSink* sink);

// The desktop file the signal names ("application://varnholt.desktop").
inline constexpr const char* kLauncherApplicationURI = "application://varnholt.desktop";

}  // namespace varn::platform
