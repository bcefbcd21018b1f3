/*
 * Delivers named notifications to registered observers while other threads add, remove and post.
 * The center's data sits in a State held by shared_ptr, with one mutex over the entry list and the
 * removed and running fields. Deliver copies the matching entries, then calls them with the mutex
 * released, so a callback may itself add, remove or post. RemoveObserver takes the entry out of
 * the list and waits on idle until calls on other threads have ended.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace varn::platform {

namespace {

struct Entry {
    ObserverToken token;
    std::string name;
    void* object;
    NotificationCenter::Observer fn;
    bool removed = false;  // guarded by the center's mutex
    int running = 0;       // calls in progress on any thread, likewise
};

// The observers being called on this thread, innermost last; lets an
// observer remove itself without waiting for its own call to end.
thread_local std::vector<const Entry*> tRunning;

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Entry>> entries;
    ObserverToken lastToken = 0;

    void Deliver(const Notification& note)
    {
        // Shared pointers keep the entries alive if they are removed during delivery. An observer
        // added by a callback is not in this copy, so it misses the current notification.
        std::vector<std::shared_ptr<Entry>> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& e : entries)
                if ((e->name.empty() || e->name == note.name) && (!e->object || e->object == note.object))
                    matching.push_back(e);
        }
        for (const auto& e : matching) {
            {
                // The removed test and the running count share one lock: a remover either has its
                // flag seen here or finds this call counted and waits for it.
                std::lock_guard lock(mutex);
                if (e->removed)
                    continue;
                ++e->running;
            }
            tRunning.push_back(e.get());
            // Cleanup sits in a destructor so that an observer that throws still leaves the count
            // right and wakes a waiting remover.
            struct Finish {
                State* state;
                Entry* entry;
                ~Finish()
                {
                    tRunning.pop_back();
                    {
                        std::lock_guard lock(state->mutex);
                        --entry->running;
                    }
                    state->idle.notify_all();
                }
            } finish{this, e.get()};
            e->fn(note);
        }
    }
};

NotificationCenter::NotificationCenter(MainThreadQueue& queue)
    : fState(std::make_shared<State>()), fQueue(queue)
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::AddObserver(std::string name, void* object, Observer fn)
{
    auto entry = std::make_shared<Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->fn = std::move(fn);
    std::lock_guard lock(fState->mutex);
    entry->token = ++fState->lastToken;
    fState->entries.push_back(entry);
    return entry->token;
}

void NotificationCenter::RemoveObserver(ObserverToken token)
{
    State& s = *fState;
    std::unique_lock lock(s.mutex);
    auto it = std::find_if(s.entries.begin(), s.entries.end(),
                           [token](const auto& e) { return e->token == token; });
    if (it == s.entries.end())
        return;
    std::shared_ptr<Entry> entry = *it;
    s.entries.erase(it);
    entry->removed = true;
    // Calls of this observer on the calling thread itself (it removes itself
    // from its own callback) cannot be waited for.
    const int own = int(std::count(tRunning.begin(), tRunning.end(), entry.get()));
    // With the observer running twice, nested, on this thread and once on another, running is 3
    // and own is 2, so the wait ends when the other call brings running down to 2.
    s.idle.wait(lock, [&] { return entry->running <= own; });
}

void NotificationCenter::Post(const std::string& name, void* object, const UserInfo& info)
{
    fState->Deliver(Notification{name, object, info});
}

void NotificationCenter::PostOnMainThread(const std::string& name, void* object, UserInfo info)
{
    if (MainThreadQueue::InMainThread()) {
        Post(name, object, info);
        return;
    }
    // The queued task does not own the State; lock() keeps it alive for the length of the
    // delivery.
    std::weak_ptr<State> weak = fState;
    fQueue.Post([weak, note = Notification{name, object, std::move(info)}] {
        if (auto state = weak.lock())
            state->Deliver(note);
    });
}

}  // namespace varn::platform
