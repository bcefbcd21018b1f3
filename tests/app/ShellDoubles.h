// Doubles of the shell's neighbours: the windows (ControllerHooks), the
// network engine (ShellNetwork) and the engine services, each writing what
// it was asked into one shared event log, so tests can check the order.
#pragma once

#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "foundation/AlertManager.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varn::test {

// One log is shared by several doubles, so the order of events is the order of calls across all of
// them. Has() tells only that an event occurred; a test of the order has to look at events itself.
struct ShellLog {
    std::vector<std::string> events;
    void Add(std::string event) { events.push_back(std::move(event)); }
    bool Has(const std::string& event) const
    {
        for (const std::string& e : events)
            if (e == event)
                return true;
        return false;
    }
};

class ShellAlertRecorder : public AlertPresenter {
public:
    struct Shown {
        std::int16_t alert, button, style;
        bool sheet;
    };
    // Answers false at once and records nothing; only alerts that go through DisplayAlert() appear
    // in shown.
    bool DisplayAlertWithCancel(std::int16_t, std::int16_t) override { return false; }
    void DisplayAlert(std::int16_t alert, std::int16_t button, std::int16_t style, bool sheet) override
    {
        shown.push_back({alert, button, style, sheet});
    }
    std::vector<Shown> shown;
};

// Actions are written to the log, while questions are answered from the public fields and leave no
// entry. Sets and articles go into their own lists, so their order relative to logged events is
// not kept.
class ShellControllerDouble : public ControllerHooks {
public:
    explicit ShellControllerDouble(ShellLog& log) : fLog(log) {}

    AlertPresenter* alertPresenter() override { return &presenter; }
    void initFontsAndColors() override { fLog.Add("initFontsAndColors"); }
    void loadBrowserWindow() override { fLog.Add("loadBrowserWindow"); }
    void showActivityWindow() override { fLog.Add("showActivityWindow"); }
    void showBrowserWindow() override { fLog.Add("showBrowserWindow"); }
    void showPreferencesWindow() override { fLog.Add("showPreferencesWindow"); }
    bool browserWindowVisible() override { return browserVisible; }
    bool activityWindowVisible() override { return activityVisible; }
    bool applicationActive() override { return active; }
    bool preferencesHaveUnsavedChanges() override { return unsavedPreferences; }
    // The reply is dropped and never called, so a quit that waits for it goes no further. Tests
    // can check only that the question was asked.
    void closePreferencesWindowThenQuit(std::function<void(bool)>) override
    {
        fLog.Add("closePreferencesWindowThenQuit");
    }
    void askStopBeforeQuit(std::function<void(bool)> reply) override
    {
        fLog.Add("askStopBeforeQuit");
        // With answerLater the reply is kept for the test to call, as if the user took time to
        // decide. Otherwise it runs inside this call, before askStopBeforeQuit() returns to the
        // shell.
        if (answerLater)
            pendingReply = std::move(reply);
        else
            reply(answerStop);
    }
    void saveBrowserState() override { fLog.Add("saveBrowserState"); }
    void closeAllWindows() override { fLog.Add("closeAllWindows"); }
    void selectSet(CMessageSetBase* set) override { selected.push_back(set); }
    // Answers false for every article and records nothing.
    bool selectWindowForArticle(HeaderStoredArticle*) override { return false; }
    void openArticleWindow(HeaderStoredArticle* article) override { opened.push_back(article); }

    ShellAlertRecorder presenter;
    bool browserVisible = true;
    bool activityVisible = false;
    bool active = false;
    bool unsavedPreferences = false;
    bool answerStop = true;
    bool answerLater = false;
    // Empty until askStopBeforeQuit() runs with answerLater set. Calling it before that throws
    // std::bad_function_call.
    std::function<void(bool)> pendingReply;
    // The pointers are only noted, not owned, so they are valid only as long as the sets
    // themselves.
    std::vector<CMessageSetBase*> selected;
    std::vector<HeaderStoredArticle*> opened;

private:
    ShellLog& fLog;
};

// The calls are logged but change no state: stopAllConnections() leaves running as it was. A test
// that needs the connections to have ended must clear the field itself.
class ShellNetworkDouble : public ShellNetwork {
public:
    explicit ShellNetworkDouble(ShellLog& log) : fLog(log) {}
    // No update ever runs here, so code that stops an update only while one is running does not
    // reach its stop calls.
    bool updateRunning() override { return false; }
    void stopUpdateConnection() override { fLog.Add("stopUpdateConnection"); }
    void waitForUpdateThreadToFinish() override { fLog.Add("waitForUpdateThreadToFinish"); }
    bool connectionRunning() override { return running; }
    void resumeAllConnections() override { fLog.Add("resumeAllConnections"); }
    void stopAllConnections() override { fLog.Add("stopAllConnections"); }
    void waitForThreadsToFinish() override { fLog.Add("waitForThreadsToFinish"); }
    void dropAllConnections() override { fLog.Add("dropAllConnections"); }
    void destroyThreads() override { fLog.Add("destroyThreads"); }
    // Only the latest pair is kept and nothing is logged. Limits of 0 and 0 look the same as no
    // call at all.
    void setBandwidthLimits(std::int16_t overall, std::int16_t perConnection) override
    {
        limits = {overall, perConnection};
    }
    // Accepted without a trace, so a test cannot tell from this double whether the bandwidth
    // schedule was started.
    void startBandwidthSchedule(bool, double, double) override {}

    bool running = false;
    std::pair<std::int16_t, std::int16_t> limits{0, 0};

private:
    // Held by reference, so the log must outlive the double.
    ShellLog& fLog;
};

// Services that write their calls into the log; the clock is a field.
inline ShellServices RecordingServices(ShellLog& log, const std::uint32_t& now)
{
    // The functions below capture log and now by reference, so both must outlive the returned
    // services. Passing a temporary for now would compile, but leave programDate reading a value
    // that is gone.
    ShellServices services;
    services.startVersionCheck = [&log] { log.Add("startVersionCheck"); };
    services.startMailCheckTimer = [&log] { log.Add("startMailCheckTimer"); };
    // The four arguments are ignored; the log shows that the schedule was set, but not to which
    // times.
    services.setDownloadSchedule = [&log](bool, std::optional<double>, bool, std::optional<double>) {
        log.Add("setDownloadSchedule");
    };
    services.scheduleAllNow = [&log] { log.Add("scheduleAllNow"); };
    services.registerForPowerEvents = [&log] {
        log.Add("registerForPowerEvents");
        // Registration succeeds here, so the path for a failed registration needs another function
        // in its place.
        return true;
    };
    services.deleteCachedAvatars = [&log] { log.Add("deleteCachedAvatars"); };
    services.cancelSleepTimer = [&log] { log.Add("cancelSleepTimer"); };
    services.sleepIfPending = [&log] { log.Add("sleepIfPending"); };
    // Reads now at each call, so a test moves the program time by changing its own variable.
    services.programDate = [&now] { return now; };
    return services;
}

}  // namespace varn::test
