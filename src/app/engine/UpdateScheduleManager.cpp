/*
 * Starts the automatic header updates from a single timer that is armed again after each full
 * pass. Arm sets the timer, its callback runs scheduleJobs, and that pass reads each set with
 * StateOf, asks UpdateIsDue and starts the updates that are due. A pass that finds the program
 * offline or without sets ends the chain, and scheduleAllNow begins it again. UpdateIsDue works
 * only on the values it is given, so the rule can be tested without sets or timers.
 */
#include "app/engine/UpdateScheduleManager.h"

#include "foundation/ProgramDate.h"
#include "headers/HeaderTypes.h"
#include "network/NetworkManager.h"
#include "platform/MainLoopTimer.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "store/ErrorLog.h"

#include <algorithm>

namespace varn {

namespace {

// A property that can't be read counts as false or 0, so an unreadable automatic or active switch
// means no update. T must have the size that belongs to the type code.
template <typename T>
T Property(CMessageSetBase* set, PropertyKey key, TypeCode type)
{
    T value{};
    if (!set->getValue(key, type, &value, sizeof value))
        return T{};
    return value;
}

}  // namespace

UpdateScheduleManager& UpdateScheduleManager::sharedUpdateScheduleManager()
{
    static UpdateScheduleManager manager(platform::MainLoopTimers::Shared(), [] { return GetCurrentDate(); });
    return manager;
}

UpdateScheduleManager::UpdateScheduleManager(platform::MainLoopTimers& timers,
                                             std::function<std::uint32_t()> programDate)
    : fTimers(timers), fProgramDate(std::move(programDate))
{
}

UpdateScheduleManager::~UpdateScheduleManager()
{
    // The timer's callback uses this object, so it must not remain scheduled after it.
    killTimer();
}

void UpdateScheduleManager::Arm(std::chrono::milliseconds delay)
{
    // Cancelling first keeps at most one pass pending, however often the schedule is armed.
    killTimer();
    fTimer = fTimers.Schedule(delay, [this] {
        // Cleared before the pass, because scheduleJobs normally arms the next timer and stores
        // its id here. Clearing it afterwards would lose that id, and killTimer could no longer
        // cancel it.
        fTimer = 0;
        scheduleJobs();
    });
}

void UpdateScheduleManager::scheduleAllNow()
{
    Arm(kFirstPassDelay);
}

void UpdateScheduleManager::scheduleUpdates(int minutes)
{
    // Negative minutes count as 0, which asks for a pass without delay.
    Arm(std::chrono::minutes(std::max(minutes, 0)));
}

void UpdateScheduleManager::killTimer()
{
    if (fTimer != 0) {
        fTimers.Cancel(fTimer);
        fTimer = 0;
    }
}

bool UpdateScheduleManager::timerPending() const
{
    return fTimer != 0 && fTimers.IsScheduled(fTimer);
}

bool UpdateScheduleManager::UpdateIsDue(const SubscriptionUpdateState& state, std::uint32_t now)
{
    if (!state.subscription || !state.automatic)
        return false;
    if (state.onlyWhileOpen && !state.open)
        return false;
    if (state.updating || !state.active)
        return false;
    // Keeps the unsigned subtraction below from wrapping to a huge age when the last update lies
    // ahead of the clock.
    if (now <= state.lastUpdate)
        return false;
    // Part minutes are dropped: with an interval of 5, 299 seconds give 4 and are not due, while
    // 300 give 5 and are.
    const std::uint32_t minutes = (now - state.lastUpdate) / 60;
    // An interval of -1 becomes 4294967295, far above the largest possible age of 71582788
    // minutes. An interval of 0 is due as soon as the clock has passed the last update.
    return minutes >= std::uint32_t(std::int32_t(state.interval));
}

SubscriptionUpdateState UpdateScheduleManager::StateOf(CMessageSetBase* set)
{
    SubscriptionUpdateState state;
    auto* news = dynamic_cast<CNewsSet*>(set);
    // The default state has subscription false, so UpdateIsDue turns down a null set or one of
    // another kind.
    if (set == nullptr || set->GetType() != kSetTypeSubscription || news == nullptr)
        return state;
    state.subscription = true;
    state.automatic = Property<bool>(set, kPropAutoUpdate, 'bool');
    state.interval = Property<std::int16_t>(set, kPropUpdateInterval, 'shor');
    state.onlyWhileOpen = Property<bool>(set, kPropUpdateOnlyOpen, 'bool');
    state.open = news->IsOpen();
    state.updating = news->UpdateInProgress();
    state.active = Property<bool>(set, kPropActive, 'bool');
    state.lastUpdate = Property<std::uint32_t>(set, kPropLastUpdate, 'magn');
    return state;
}

void UpdateScheduleManager::scheduleJobs()
{
    // A direct call can come while a timer is pending, so that timer is cancelled here as well.
    if (platform::UserDefaultsStore::Standard().BoolForKey(NetworkManager::kGlobalOfflineKey)) {
        killTimer();
        return;
    }
    CMessageSetList* sets = gMessageSets;
    if (sets == nullptr || sets->GetCount() == 0)
        return;
    // Read once, so that the whole pass measures its sets against the same moment.
    const std::uint32_t now = fProgramDate();
    const ArrayIndexT count = sets->GetCount();
    // GetSet counts from 1, so the last index is count itself.
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CMessageSetBase* set = sets->GetSet(i);
        // The try stands inside the loop so that one failing set stops neither the others nor the
        // arming of the next pass.
        try {
            if (!UpdateIsDue(StateOf(set), now))
                continue;
            // The cast is sound because a due state has subscription true, which StateOf sets only
            // after its dynamic_cast to CNewsSet succeeded.
            static_cast<CNewsSet*>(set)->GetLatestQuietly();
        } catch (...) {
            // A set that cannot be read or updated is skipped this pass.
            LogCurrentException("A scheduled header update could not start");
        }
    }
    // The five minutes run from the end of this pass. An interval that runs out between passes is
    // picked up by the next one.
    scheduleUpdates(kPassMinutes);
}

}  // namespace varn
