// A window's notification observers over the platform's notification
// centre, removed together when the owner goes away (or removeAll).
// Observers run on the main thread: a notification posted on another
// thread is handed to the main thread (a copy of it) and dropped there
// when the observer has been removed meanwhile.
#pragma once

#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui::kit {

class Observers {
public:
    using Handler = std::function<void(const platform::Notification&)>;

    explicit Observers(platform::NotificationCenter& center = platform::NotificationCenter::Default());
    ~Observers();
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    // Observes name (every name when empty) from object (every sender when
    // null).
    void add(std::string name, void* object, Handler handler);
    void removeAll();
    std::size_t count() const { return fTokens.size(); }

private:
    platform::NotificationCenter& fCenter;
    std::vector<platform::ObserverToken> fTokens;
    // Cleared by removeAll: handed-over notifications check it.
    std::shared_ptr<bool> fAlive;
};

}  // namespace varn::ui::kit
