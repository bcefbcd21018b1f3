/*
 * Runs the platform queue's closures and timers from Qt's event loop. A wake-up passes through a
 * shared Link, which posts an event to the Pump; the Pump then drains the queue in time slices, or
 * sets its one QTimer for the next due time. A flag for each kind of event keeps repeated wake-ups
 * from piling up in Qt's queue. Installing replaces the previous pump, and the error handler and
 * slice observer are stored outside it so that they carry over to the next.
 */
#include "ui/kit/MainLoop.h"

#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <memory>

namespace varn::ui::kit {

namespace {

// Registered at run time so that the numbers do not collide with other event types of the program.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kArmEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void ReportError(std::exception_ptr error);

class Pump;

// What the wake-ups of other threads reach: the pump while it lives.
struct Link {
    // Guards pump, and stays locked while an event is posted, so the pump cannot be destroyed in
    // the middle of a post.
    std::mutex mutex;
    Pump* pump = nullptr;
    // Each flag is set when its event is posted and cleared when the work for it starts.
    std::atomic<bool> drainQueued{false};
    std::atomic<bool> armQueued{false};

    void post(std::atomic<bool>& queued, QEvent::Type type);
};

class Pump final : public QObject {
public:
    Pump(platform::MainThreadQueue& queue, platform::MainLoopTimers& timers)
        : fQueue(queue), fTimers(timers), fLink(std::make_shared<Link>())
    {
        fLink->pump = this;
        // Single-shot, because arm() works out a new wait after each firing.
        fTimer.setSingleShot(true);
        fTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&fTimer, &QTimer::timeout, this, [this] { fire(); });
    }

    ~Pump() override
    {
        // Waits for a post in progress on another thread; later posts find null and do nothing.
        std::lock_guard lock(fLink->mutex);
        fLink->pump = nullptr;
    }

    const std::shared_ptr<Link>& link() const { return fLink; }
    void wake() { fLink->post(fLink->drainQueued, kDrainEvent); }

    void arm()
    {
        // Cleared before the due time is read, so a wake-up that arrives meanwhile posts a new
        // event instead of being lost.
        fLink->armQueued.store(false);
        const auto next = fTimers.NextDue();
        if (!next) {
            fTimer.stop();
            return;
        }
        const auto wait = *next - fTimers.Now();
        // Rounded up, as a timer that fires early would find nothing due: 2.3 ms becomes 3.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        // An overdue timer gets a wait of 0. A wait beyond a day is cut to 24 hours; fire() then
        // arms again for the rest.
        fTimer.start(int(std::clamp<std::int64_t>(ms, 0, 24 * 3600 * 1000)));
    }

    std::function<void(std::exception_ptr)> errorHandler;
    std::function<void(const MainLoop::Slice&)> sliceObserver;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == kDrainEvent) {
            drain();
            return true;
        }
        if (e->type() == kArmEvent) {
            arm();
            return true;
        }
        return QObject::event(e);
    }

private:
    void drain()
    {
        // Cleared first: a post made while this slice runs queues the next.
        fLink->drainQueued.store(false);
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::size_t ran = 0;
        Clock::duration longest{};
        Clock::duration lastStart{};
        // Closure by closure, so that the slice can report its longest one
        // and an exception costs only the closure that threw.
        while (true) {
            const auto before = Clock::now();
            // The budget is checked between closures and not before the first, so each slice makes
            // progress; a long closure is not interrupted.
            if (before - start >= MainLoop::kSliceBudget && ran > 0)
                break;
            std::size_t one = 0;
            try {
                one = fQueue.RunPending(Clock::duration::zero());
            } catch (...) {
                // A closure that threw counts as run; a zero here would end the slice as if the
                // queue were empty.
                one = 1;
                handle(std::current_exception());
            }
            if (one == 0)
                break;
            ran += one;
            lastStart = before - start;
            longest = std::max(longest, Clock::now() - before);
        }
        if (sliceObserver && ran > 0)
            sliceObserver({Clock::now() - start, ran, longest, lastStart});
        // Work left over gets a new event rather than more looping, which lets Qt handle its other
        // events between slices.
        if (fQueue.PendingCount() > 0)
            wake();
    }

    void fire()
    {
        try {
            fTimers.FireDue();
        } catch (...) {
            handle(std::current_exception());
        }
        // Runs after a failure too: the single-shot timer has stopped, and the remaining timers
        // need it set again.
        arm();
    }

    void handle(std::exception_ptr error)
    {
        if (errorHandler)
            errorHandler(error);
        else
            ReportError(error);
    }

    platform::MainThreadQueue& fQueue;
    platform::MainLoopTimers& fTimers;
    QTimer fTimer;
    std::shared_ptr<Link> fLink;
};

void Link::post(std::atomic<bool>& queued, QEvent::Type type)
{
    // True means that an event is already on its way and will cover this wake-up as well.
    if (queued.exchange(true))
        return;
    std::lock_guard lock(mutex);
    if (pump != nullptr)
        QCoreApplication::postEvent(pump, new QEvent(type));
}

void ReportError(std::exception_ptr error)
{
    // Rethrowing is how the type and message behind an exception_ptr are reached.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varnholt: main-loop work failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "varnholt: main-loop work failed\n");
    }
}

struct Installed {
    // Becomes null by itself when the application deletes the pump, so uninstall() does not delete
    // it twice.
    QPointer<Pump> pump;
    platform::MainThreadQueue* queue = nullptr;
    platform::MainLoopTimers* timers = nullptr;
};

Installed& Current()
{
    static Installed installed;
    return installed;
}

std::function<void(std::exception_ptr)> gErrorHandler;
std::function<void(const MainLoop::Slice&)> gSliceObserver;

}  // namespace

void MainLoop::install()
{
    install(platform::MainThreadQueue::Shared(), platform::MainLoopTimers::Shared());
}

void MainLoop::install(platform::MainThreadQueue& queue, platform::MainLoopTimers& timers)
{
    // Detaches the earlier queue and timers first, so that only one pump is ever installed.
    uninstall();
    Installed& current = Current();
    auto* pump = new Pump(queue, timers);
    pump->errorHandler = gErrorHandler;
    pump->sliceObserver = gSliceObserver;
    // Owned by the application: it goes with it.
    pump->setParent(QCoreApplication::instance());
    current.pump = pump;
    current.queue = &queue;
    current.timers = &timers;
    // The wake-ups run on the posting thread and reach the pump through
    // the link, which outlives it.
    std::shared_ptr<Link> link = pump->link();
    queue.SetWakeUp([link] { link->post(link->drainQueued, kDrainEvent); });
    timers.SetWakeUp([link] { link->post(link->armQueued, kArmEvent); });
    // Closures and timers added before this point had no wake-up to announce them, so both kinds
    // of work are started once by hand.
    link->post(link->drainQueued, kDrainEvent);
    link->post(link->armQueued, kArmEvent);
}

void MainLoop::uninstall()
{
    Installed& current = Current();
    // The wake-ups are taken off before the pump is deleted. The queue and timers must still exist
    // here, as only references to them were kept.
    if (current.queue != nullptr)
        current.queue->SetWakeUp({});
    if (current.timers != nullptr)
        current.timers->SetWakeUp({});
    delete current.pump.data();
    current = {};
}

bool MainLoop::installed()
{
    return !Current().pump.isNull();
}

// Sets the QTimer again from the changed clock. It calls the pump directly instead of posting, so
// it must run on the pump's thread.
void MainLoop::clockChanged()
{
    if (Pump* pump = Current().pump.data())
        pump->arm();
}

void MainLoop::setErrorHandler(std::function<void(std::exception_ptr)> handler)
{
    // Stored for pumps installed later and copied into the present one, so the handler may be set
    // before or after install().
    gErrorHandler = std::move(handler);
    if (Pump* pump = Current().pump.data())
        pump->errorHandler = gErrorHandler;
}

void MainLoop::setSliceObserver(std::function<void(const Slice&)> observer)
{
    gSliceObserver = std::move(observer);
    if (Pump* pump = Current().pump.data())
        pump->sliceObserver = gSliceObserver;
}

std::int64_t MainLoop::ticks()
{
    const auto now = platform::MainLoopTimers::Shared().Now().time_since_epoch();
    // Counts sixtieths of a second and drops the fraction: 1.5 s gives 90, and 40 ms gives 2.
    return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 60>>>(now).count();
}

}  // namespace varn::ui::kit
