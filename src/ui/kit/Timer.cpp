/*
 * Runs one task at a time on the main loop's one-shot timers, scheduling anew for each repeat.
 * Starting again replaces the previous task.
 */
#include "ui/kit/Timer.h"

#include <utility>

namespace varn::ui::kit {

Timer::Timer(platform::MainLoopTimers& timers) : fTimers(timers) {}

Timer::~Timer() { stop(); }

void Timer::startOneShot(std::chrono::milliseconds interval, Task fn)
{
    stop();
    fInterval = interval;
    fRepeats = false;
    fTask = std::make_shared<Task>(std::move(fn));
    arm();
}

void Timer::startRepeating(std::chrono::milliseconds interval, Task fn)
{
    stop();
    fInterval = interval;
    fRepeats = true;
    fTask = std::make_shared<Task>(std::move(fn));
    arm();
}

void Timer::arm()
{
    std::weak_ptr<Task> weak = fTask;
    fID = fTimers.Schedule(fInterval, [this, weak] {
        std::shared_ptr<Task> task = weak.lock();
        // The lock comes first because the Timer may be gone, and fTask is read only if it
        // succeeds. A task replaced since scheduling is ignored too.
        if (!task || task != fTask)
            return;
        fID = 0;
        // State is settled before the task runs, so the task may itself call stop or start again;
        // the local pointer keeps it alive meanwhile.
        if (fRepeats)
            arm();
        else
            fTask.reset();
        (*task)();
    });
}

void Timer::stop()
{
    if (fID != 0)
        fTimers.Cancel(fID);
    fID = 0;
    fTask.reset();
}

bool Timer::isActive() const { return fID != 0; }

}  // namespace varn::ui::kit
