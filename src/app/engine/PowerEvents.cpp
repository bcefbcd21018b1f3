/*
 * Decides from the network's state, the user's settings and the idle time whether to quit, suspend
 * or hold off sleep. autoQuitIfDone is the regular entry: it updates the sleep inhibitor, then
 * arms the sleep timer and perhaps quits once all work is done. fWaitingToSleep carries the
 * pending sleep from there to the timer or to sleepIfPending, and whichever acts first clears it.
 */
#include "app/engine/PowerEvents.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/URLManager.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"

#include <chrono>

namespace varn {

namespace {

bool DefaultOn(const char* key)
{
    return platform::UserDefaultsStore::Standard().BoolForKey(key);
}

}  // namespace

PowerEvents::PowerEvents(ShellNetwork& network, platform::MainLoopTimers& timers, std::function<void()> terminate,
                         PowerService& power)
    : fNetwork(network), fTimers(timers), fPower(power), fTerminate(std::move(terminate))
{
    fNoSleepObserver = platform::NotificationCenter::Default().AddObserver(
        kNoSleepNotification, nullptr, [this](const platform::Notification&) { noSleep(); });
}

PowerEvents::~PowerEvents()
{
    // The observer and the timer both call back into this object, so neither may outlive it.
    platform::NotificationCenter::Default().RemoveObserver(fNoSleepObserver);
    cancelSleepTimer();
}

double PowerEvents::IdleSeconds()
{
    // Unknown idle time counts as an active user.
    return fPower.idleSeconds().value_or(0.0);
}

bool PowerEvents::autoQuitIfDone()
{
    // Done before the early returns, so the inhibitor follows the connections even while downloads
    // are still running.
    refreshSleepInhibitor();
    if (fNetwork.connectionRunning() || fNetwork.postProcessingBusy())
        return false;
    URLManager::sharedURLManager().finishedWithDownloadFolder();
    if (fNetwork.stoppedByHandOrPaused())
        return false;
    if (gMessageSets == nullptr || !gMessageSets->AllDone())
        return false;
    // Armed before the quit test, so a sleep is already pending for sleepIfPending when the
    // program quits.
    scheduleSleep();
    if (DefaultOn(kQuitWhenDoneKey) && IdleSeconds() >= kQuitIdleSeconds) {
        if (fTerminate)
            fTerminate();
        return true;
    }
    return false;
}

void PowerEvents::scheduleSleep()
{
    if (!DefaultOn(kSleepWhenDoneKey)) {
        noSleep();
        return;
    }
    fWaitingToSleep = true;
    // One timer at a time: a later check restarts the 35 seconds.
    cancelSleepTimer();
    fSleepTimer = fTimers.Schedule(std::chrono::seconds(kSleepDelaySeconds), [this] {
        // The timer has fired, so its number is forgotten before anything could try to cancel it.
        fSleepTimer = 0;
        sleepIfDone();
    });
}

void PowerEvents::sleepIfDone()
{
    if (fWaitingToSleep && !fNetwork.connectionRunning()) {
        const double idle = IdleSeconds();
        // The wait ends even if the user turns out to be active. With 40 idle seconds nothing is
        // suspended, and only another scheduleSleep arms it again.
        fWaitingToSleep = false;
        if (idle >= kSleepIdleSeconds)
            PutComputerToSleep();
        return;
    }
    fWaitingToSleep = false;
}

void PowerEvents::noSleep()
{
    fWaitingToSleep = false;
    cancelSleepTimer();
}

void PowerEvents::cancelSleepTimer()
{
    if (fSleepTimer != 0) {
        fTimers.Cancel(fSleepTimer);
        fSleepTimer = 0;
    }
}

void PowerEvents::sleepIfPending()
{
    if (fWaitingToSleep && IdleSeconds() > kSleepIdleSeconds) {
        fWaitingToSleep = false;
        PutComputerToSleep();
    }
}

void PowerEvents::PutComputerToSleep()
{
    // Our own inhibitor must not stand in the way.
    fSleepInhibitor.reset();
    fPower.suspend();
}

bool PowerEvents::registerForPowerEvents()
{
    fRegistered = fPower.available();
    return fRegistered;
}

PowerEvents::SleepAnswer PowerEvents::sleepCallback(std::uint32_t messageType)
{
    switch (messageType) {
    case kCanSystemSleep:
        return DefaultOn(kPreventSleepKey) && fNetwork.connectionRunning() ? SleepAnswer::kRefuse
                                                                           : SleepAnswer::kAllow;
    case kSystemWillSleep: return SleepAnswer::kAllow;
    default: return SleepAnswer::kNone;
    }
}

void PowerEvents::refreshSleepInhibitor()
{
    // Without registration the answer is not even asked for, and an inhibitor still held is
    // released.
    const bool refuse = fRegistered && sleepCallback(kCanSystemSleep) == SleepAnswer::kRefuse;
    if (!refuse) {
        fSleepInhibitor.reset();
        // Once refusing is no longer called for, the next running stretch may ask the system
        // again.
        fInhibitRefused = false;
    } else if (!fSleepInhibitor && !fInhibitRefused) {
        // Asked once per running stretch: a refusal is not asked again at
        // every progress refresh.
        fSleepInhibitor = fPower.inhibit("sleep", "Connections are running");
        fInhibitRefused = fSleepInhibitor == nullptr;
    }
}

void PowerEvents::suppressAppNap()
{
    if (!fActivity)
        fActivity = fPower.inhibit("idle", "user initiated downloading");
}

void PowerEvents::allowAppNap()
{
    fActivity.reset();
}

}  // namespace varn
