// What the progress displays under the set list, the activity window and
// the download summary ask of the rest of the program: the network
// registry's counts, the set list's queued totals, the dock badge, and the
// power hooks (napping and quitting when the work is done).  The engine's
// answers come from EngineProgressWorld(); tests put a double in its place.
// Every call is made on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class PowerEvents;
}

namespace varn::ui::browser {

class ProgressWorld {
public:
    virtual ~ProgressWorld();

    // ---- the network registry ----
    virtual std::int32_t downloadsInProgress() = 0;
    virtual std::int32_t uploadsInProgress() = 0;
    // Active and paused connections over all sets.
    virtual void numConnections(std::int32_t& active, std::int32_t& paused) = 0;
    // The download speed in bytes per second, 0 when unknown.
    virtual std::int32_t downloadSpeed() = 0;
    virtual bool connectionRunning() = 0;
    // The worker threads apply their trackers' queued changes.
    virtual void updateNetworkProgress() = 0;

    // ---- the set list ----
    virtual bool hasSetList() = 0;
    // Files queued over all sets (the first of the set list's counts).
    virtual std::int32_t queuedFileCount() = 0;
    // Bytes still queued over the subscriptions and NZB sets that are
    // queued or downloading.
    virtual std::int64_t queuedSetBytes() = 0;
    // The dock badge redraws (forced).
    virtual void refreshBadge() = 0;
    // Every account may report its errors again.
    virtual void resetErrorsSuppressed() = 0;
    // The names of the subscriptions and NZB sets shown as failed (files
    // missing, a repair or an extraction that failed), in list order.
    virtual std::vector<std::string> failedSetNames() = 0;

    // ---- power ----
    virtual void suppressAppNap() = 0;
    virtual void allowAppNap() = 0;
    // Quits or sleeps when the user asked for it once the work is done.
    virtual void autoQuitIfDone() = 0;
};

// The engine's answers.  Its power hooks do nothing until the program
// hands over its power events (null takes them away again).
ProgressWorld& EngineProgressWorld();
void SetProgressPowerEvents(PowerEvents* power);
// The power events' quit-when-done; true when the program is quitting
// (false before the program handed its power events over).
bool ProgressAutoQuitIfDone();

}  // namespace varn::ui::browser
