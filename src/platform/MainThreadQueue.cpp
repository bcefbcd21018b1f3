#include "platform/MainThreadQueue.h"

#include <exception>
#include <memory>

#include <atomic>
#include <iterator>
#include <thread>

namespace varn::platform {

namespace {

std::atomic<std::thread::id> gMainThread{};

}  // namespace

MainThreadQueue& MainThreadQueue::Shared()
{
    static MainThreadQueue queue;
    return queue;
}

void MainThreadQueue::SetMainThread()
{
    gMainThread.store(std::this_thread::get_id());
}

bool MainThreadQueue::InMainThread()
{
    // A default id belongs to no thread, so this is false until recorded.
    return gMainThread.load() == std::this_thread::get_id();
}

void MainThreadQueue::PostAndWait(Task fn)
{
    if (!fn)
        return;
    if (InMainThread()) {
        fn();
        return;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr failure;
    };
    auto completion = std::make_shared<Completion>();
    Post([fn = std::move(fn), completion]() {
        std::exception_ptr failure;
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(completion->mutex);
            completion->failure = failure;
            completion->finished = true;
        }
        completion->done.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    completion->done.wait(lock, [&completion]() { return completion->finished; });
    if (completion->failure)
        std::rethrow_exception(completion->failure);
}

void MainThreadQueue::Post(Task fn)
{
    if (!fn)
        return;
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(fMutex);
        fTasks.push_back(std::move(fn));
        wakeUp = fWakeUp;
    }
    fPosted.notify_all();
    if (wakeUp)
        wakeUp();
}

std::size_t MainThreadQueue::RunPending()
{
    std::deque<Task> batch;
    {
        std::lock_guard lock(fMutex);
        batch.swap(fTasks);
    }
    std::size_t ran = 0;
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            // Put the rest back in front of anything posted meanwhile.
            std::lock_guard lock(fMutex);
            fTasks.insert(fTasks.begin(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
            throw;
        }
        ++ran;
    }
    return ran;
}

std::size_t MainThreadQueue::WaitAndRunPending(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(fMutex);
        fPosted.wait_for(lock, timeout, [this] { return !fTasks.empty(); });
    }
    return RunPending();
}

std::size_t MainThreadQueue::PendingCount() const
{
    std::lock_guard lock(fMutex);
    return fTasks.size();
}

void MainThreadQueue::SetWakeUp(std::function<void()> wakeUp)
{
    std::lock_guard lock(fMutex);
    fWakeUp = std::move(wakeUp);
}

}  // namespace varn::platform
