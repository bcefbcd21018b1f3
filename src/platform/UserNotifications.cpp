#include "platform/UserNotifications.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace varn::platform {

UserNotificationSink::~UserNotificationSink() = default;

namespace {

std::atomic<UserNotificationSink*> gSink{nullptr};

// The sound rule's state; the mutex guards these four and is held only
// while they are read or written.
std::mutex gSoundMutex;
std::function<bool()> gActiveQuery;
std::function<std::chrono::steady_clock::time_point()> gClock;
bool gSent = false;
std::chrono::steady_clock::time_point gLast;

constexpr auto kSoundGap = std::chrono::seconds(60);

// The clickable notifications by the service's ID, oldest first, and the
// handler of clicks; the mutex guards both and is never held while the
// handler runs.
std::mutex gClickMutex;
std::deque<std::pair<std::uint32_t, std::vector<std::pair<std::string, std::string>>>> gDelivered;
UserNotificationActivation gActivation;
constexpr std::size_t kRememberedNotifications = 64;

}  // namespace

UserNotificationHooks SetUserNotificationHooks(UserNotificationHooks hooks)
{
    UserNotificationHooks previous;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        previous.applicationActive = std::exchange(gActiveQuery, std::move(hooks.applicationActive));
        previous.now = std::exchange(gClock, std::move(hooks.now));
    }
    {
        std::lock_guard<std::mutex> lock(gClickMutex);
        previous.activated = std::exchange(gActivation, std::move(hooks.activated));
    }
    return previous;
}

void ResetUserNotificationSoundGap()
{
    std::lock_guard<std::mutex> lock(gSoundMutex);
    gSent = false;
}

void DeliverUserNotification(const UserNotification& given)
{
    UserNotification note = given;
    std::function<bool()> activeQuery;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        activeQuery = gActiveQuery;
    }
    // Asked outside the lock: the query belongs to the interface.
    const bool active = activeQuery ? activeQuery() : false;
    {
        std::lock_guard<std::mutex> lock(gSoundMutex);
        const auto now = gClock ? gClock() : std::chrono::steady_clock::now();
        note.sound = !active && (!gSent || now - gLast > kSoundGap);
        gSent = true;
        gLast = now;
    }
    UserNotificationSink* sink = gSink.load();
    if (sink == nullptr)
        return;  // nothing shows notifications in this process
    try {
        sink->Deliver(note);
    } catch (...) {
        // A notification that cannot be shown is no failure of the caller.
    }
}

void RememberDeliveredNotification(std::uint32_t serviceID, std::vector<std::pair<std::string, std::string>> userInfo)
{
    std::lock_guard<std::mutex> lock(gClickMutex);
    gDelivered.emplace_back(serviceID, std::move(userInfo));
    while (gDelivered.size() > kRememberedNotifications)
        gDelivered.pop_front();
}

void UserNotificationActivated(std::uint32_t serviceID, const std::string& action)
{
    if (action != "default")
        return;
    std::vector<std::pair<std::string, std::string>> userInfo;
    UserNotificationActivation handler;
    {
        std::lock_guard<std::mutex> lock(gClickMutex);
        bool found = false;
        for (const auto& [id, info] : gDelivered)
            if (id == serviceID) {
                userInfo = info;
                found = true;
            }
        if (!found || !gActivation)
            return;
        handler = gActivation;
    }
    handler(userInfo);
}

UserNotificationSink* SetUserNotificationSink(UserNotificationSink* sink)
{
    return gSink.exchange(sink);
}

}  // namespace varn::platform
