// Named notifications between the model and the interface.  A notification
// carries a name, the object that sends it (may be null) and a small
// dictionary of values.  Observers register for a name (or every name) and
// optionally one sender, and are called synchronously by Post on the posting
// thread.  PostOnMainThread delivers on the main thread: at once when called
// there, otherwise through the main-thread queue without waiting.
#pragma once

#include "platform/MainThreadQueue.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace varn::platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    void* object = nullptr;
    UserInfo userInfo;
};

using ObserverToken = std::uint64_t;

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // A center delivering main-thread posts through queue, which must
    // outlive the center.
    explicit NotificationCenter(MainThreadQueue& queue = MainThreadQueue::Shared());
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The program's center.
    static NotificationCenter& Default();

    // Registers fn for notifications called name (every name when empty)
    // from object (every sender when null).  The token removes it again;
    // 0 is never a token.
    ObserverToken AddObserver(std::string name, void* object, Observer fn);

    // Removes the observer.  When the call returns, the observer is not
    // running on any other thread and is never called again, so its owner
    // may go away.  An unknown token is ignored.
    void RemoveObserver(ObserverToken token);

    // Calls every matching observer on the calling thread, in the order in
    // which they were added, before returning.
    void Post(const std::string& name, void* object = nullptr, const UserInfo& info = {});

    // Posts on the main thread: synchronously when the caller is the main
    // thread, otherwise queued (name, object and a copy of info) on the
    // main-thread queue, returning at once.  A queued post whose center has
    // been destroyed is dropped.
    void PostOnMainThread(const std::string& name, void* object = nullptr, UserInfo info = {});

private:
    struct State;
    std::shared_ptr<State> fState;
    MainThreadQueue& fQueue;
};

}  // namespace varn::platform
