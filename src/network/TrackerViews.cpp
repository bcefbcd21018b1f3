/*
 * Gives trackers a views object to call whether or not a real one is installed. GetTrackerViews
 * returns the installed object or the shared gQuietViews, whose display calls do nothing. The base
 * still answers connection and speed queries and stops downloads through NetworkManager, and
 * passes progress trackers on to news sets.
 */
#include "network/TrackerViews.h"

#include "network/NetworkManager.h"
#include "sets/CNewsSet.h"

#include <atomic>

namespace varn {

namespace {

TrackerViews gQuietViews;
std::atomic<TrackerViews*> gViews{nullptr};

}  // namespace

ProgressRow::~ProgressRow() = default;
TrackerViews::~TrackerViews() = default;

void TrackerViews::AddTracker(CThreadProgressTracker*) {}
void TrackerViews::RemoveTracker(CThreadProgressTracker*) {}
void TrackerViews::RefreshRowsForSet(HeaderMessageSet*) {}

std::int32_t TrackerViews::DownloadListCount(HeaderMessageSet*)
{
    return 0;
}

std::int64_t TrackerViews::QueuedDownloadBytes(HeaderMessageSet*)
{
    return 0;
}

std::string TrackerViews::RemainingText(HeaderMessageSet*)
{
    return {};
}

std::int32_t TrackerViews::ActiveConnections(HeaderMessageSet* set)
{
    std::int32_t active = 0;
    std::int32_t paused = 0;
    // The call also counts paused connections; that count is dropped.
    NetworkManager::sharedNetworkManager().numConnections(set, active, paused);
    return active;
}

std::int32_t TrackerViews::SetSpeed(HeaderMessageSet* set)
{
    return NetworkManager::sharedNetworkManager().messageSetSpeed(set);
}

void TrackerViews::SetProgressTracker(HeaderMessageSet* set, CThreadProgressTracker* tracker, bool remember)
{
    // The cast gives null for a null set or one that is not a CNewsSet, and the call then does
    // nothing.
    if (auto* subscription = dynamic_cast<CNewsSet*>(set))
        subscription->RememberProgressTracker(tracker, remember);
}
void TrackerViews::RefreshProgressColumn(HeaderMessageSet*) {}

bool TrackerViews::IsLoading(HeaderMessageSet*)
{
    return false;
}

void TrackerViews::AbortLoading(HeaderMessageSet*) {}

void TrackerViews::StopAllForSet(HeaderMessageSet* set)
{
    NetworkManager::sharedNetworkManager().stopAllForMessageSet(set);
}

void TrackerViews::RemoveIndicator(void*) {}
void TrackerViews::RedrawIndicator(void*) {}

TrackerViews& GetTrackerViews()
{
    TrackerViews* views = gViews.load(std::memory_order_acquire);
    return views ? *views : gQuietViews;
}

TrackerViews* SetTrackerViews(TrackerViews* views)
{
    // The release half pairs with the acquire load in GetTrackerViews, so a thread that sees the
    // new pointer also sees the object built before it. Nothing here deletes either object, so the
    // installed one must outlive its use.
    TrackerViews* previous = gViews.exchange(views, std::memory_order_acq_rel);
    return previous ? previous : &gQuietViews;
}

}  // namespace varn
