/*
 * Routes badge states to one process-wide sink, held as a plain pointer and not owned.
 */
#include "platform/LauncherBadge.h"

#include <atomic>

namespace varn::platform {

LauncherBadgeSink::~LauncherBadgeSink() = default;

namespace {

std::atomic<LauncherBadgeSink*> gSink{nullptr};

}  // namespace

void ShowLauncherBadge(const LauncherBadgeState& state)
{
    if (LauncherBadgeSink* sink = gSink.load(std::memory_order_acquire))
        sink->Show(state);
}

LauncherBadgeSink* SetLauncherBadgeSink(LauncherBadgeSink* sink)
{
    // Pairs with the acquire load, so a showing thread sees the sink fully built.
    return gSink.exchange(sink, std::memory_order_acq_rel);
}

}  // namespace varn::platform
