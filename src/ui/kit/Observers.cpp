/*
 * Wraps each handler in a closure that shares ownership of it with any copy posted to the
 * main-thread queue, and that holds the flag current when the handler was added.
 */
#include "ui/kit/Observers.h"

#include "platform/MainThreadQueue.h"

namespace varn::ui::kit {

Observers::Observers(platform::NotificationCenter& center) : fCenter(center), fAlive(std::make_shared<bool>(true)) {}

Observers::~Observers() { removeAll(); }

void Observers::add(std::string name, void* object, Handler handler)
{
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::shared_ptr<bool> alive = fAlive;
    fTokens.push_back(fCenter.AddObserver(std::move(name), object, [shared, alive](const platform::Notification& note) {
        if (platform::MainThreadQueue::InMainThread()) {
            (*shared)(note);
            return;
        }
        // alive is only read and written on the main thread.
        platform::MainThreadQueue::Shared().Post([shared, alive, note] {
            if (*alive)
                (*shared)(note);
        });
    }));
}

void Observers::removeAll()
{
    for (platform::ObserverToken token : fTokens)
        fCenter.RemoveObserver(token);
    fTokens.clear();
    *fAlive = false;
    // Handlers added later get a fresh flag; setting the old one back to true would revive
    // closures still queued for removed handlers.
    fAlive = std::make_shared<bool>(true);
}

}  // namespace varn::ui::kit
