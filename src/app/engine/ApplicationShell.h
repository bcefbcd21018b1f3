// The application object: brings the program up in order, keeps what has no
// other owner (the record of opened NZB files, the watch folder) and takes
// the program down in order.  Every entry point of NZB files ends in
// openNZBFile.  Main thread only.
//
// Start-up: ClassSetUp, Init (folders, stores, settings folders, leftover
// temporary files, fonts and colours, the external tools, random seed),
// AwakeFromNib (the browser window is made), ApplicationDidFinishLaunching
// (rules, account check, limits, schedules, version check, watch folder,
// mail timer, power, windows, first-run set-up, header updates).
// Quit: ApplicationShouldTerminate, then ApplicationWillTerminate.
//
// The windows are reached through ControllerHooks; the parts of the engine
// other subsystems own (version check, mail timer, schedules, power, avatar
// cache) through ShellServices; the network engine through ShellNetwork.
#pragma once

#include "sets/CAutoOpenNZB.h"
#include "sets/CGroupList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varn {

class ControllerHooks;

// Engine services started and stopped by the shell but built elsewhere.
// Each may be empty (nothing happens).
struct ShellServices {
    // The automatic version check (first argument 0).
    std::function<void()> startVersionCheck;
    // The mail check timer.
    std::function<void()> startMailCheckTimer;
    // The daily download start and stop: switch and time of each (program
    // dates; none when not stored).
    std::function<void(bool, std::optional<double>, bool, std::optional<double>)> setDownloadSchedule;
    // The automatic header updates (first pass 5 s later).
    std::function<void()> scheduleAllNow;
    // Registration for sleep and wake events; false when it failed.
    std::function<bool()> registerForPowerEvents;
    // Deletes the cached avatar files and forgets addresses without one
    // (the program's avatar cache when not given).
    std::function<void()> deleteCachedAvatars;
    // At quit: cancels a pending sleep timer; puts the computer to sleep
    // when a sleep-when-done was pending and the user has been idle > 60 s.
    std::function<void()> cancelSleepTimer;
    std::function<void()> sleepIfPending;
    // The current program date (seconds since 2001); the clock by default.
    std::function<std::uint32_t()> programDate;
};

// The network engine as start-up and quit use it.  The base class is the
// program's NetworkManager and transport; tests record the calls.
class ShellNetwork {
public:
    virtual ~ShellNetwork();
    virtual bool updateRunning();
    virtual void stopUpdateConnection();
    virtual void waitForUpdateThreadToFinish();
    virtual bool connectionRunning();
    virtual void resumeAllConnections();
    virtual void stopAllConnections();
    virtual void waitForThreadsToFinish();
    virtual void dropAllConnections();
    virtual void destroyThreads();
    // Overall and per-connection limits in KB/s, -1 for none.
    virtual void setBandwidthLimits(std::int16_t overall, std::int16_t perConnection);
    virtual void startBandwidthSchedule(bool on, double start, double end);
    // Whether the post-processing thread is busy.
    virtual bool postProcessingBusy();
    // Whether every connection was stopped by hand or all downloading is
    // paused.
    virtual bool stoppedByHandOrPaused();
};

struct LaunchOptions {
    // Stand-in for holding the Option key: no version check and no
    // automatic header updates this launch.
    bool noAutoUpdate = false;
};

enum class TerminateReply { kNow, kLater, kCancel };

// The preset Usenet provider offered at first run: a display name and a
// server host.  Empty by default (no prefill).
struct PresetProvider {
    std::string displayName;
    std::string host;
};

class ApplicationShell : public NZBOpener, public GroupListObserver {
public:
    ApplicationShell(ControllerHooks& controller, ShellServices services, ShellNetwork& network);
    ~ApplicationShell() override;
    ApplicationShell(const ApplicationShell&) = delete;
    ApplicationShell& operator=(const ApplicationShell&) = delete;

    // The shell running now (none before one is made); the entry points of
    // other subsystems reach openNZBFile through it.
    static ApplicationShell* Current();

    // Once, before the first shell: the built-in defaults.
    static void ClassSetUp();

    // ---- start-up ----
    void Init();
    void InitFiles();
    void InitDirectories();
    void AwakeFromNib();
    void ApplicationDidFinishLaunching(const LaunchOptions& options);
    // Whether a news account the program can use exists.
    static bool HasUsableNewsAccount();
    // First run: fills the single unnamed news account without a server
    // from the preset provider (host, port 563, TLS; no secrets).
    void LookupNewsServer();
    void SetPresetProvider(PresetProvider provider) { fPreset = std::move(provider); }

    // Removes what a crash left in the private temporary folders.
    static void RemoveLeftoverTemporaryFiles();

    // ---- quitting ----
    // kLater: the answer comes through quitReply (true: quit now).
    TerminateReply ApplicationShouldTerminate(std::function<void(bool)> quitReply);
    void ApplicationWillTerminate();

    // ---- notifications ----
    // A user notification was clicked; userInfo as it was delivered.
    void DidActivateNotification(const std::vector<std::pair<std::string, std::string>>& userInfo);

    // ---- opening NZB files ----
    // sortID -1: added at the end without changing the selection.
    bool openNZBFile(const std::filesystem::path& file, std::int64_t sortID, std::int64_t parentID);
    void openNZBFiles(const std::vector<std::string>& paths);
    void openURL(const std::optional<std::string>& path);
    bool haveOpenedPath(const std::string& path) const;
    // The open-contents entry: the first item with a text is opened.
    void handleOpenContents(const std::vector<std::optional<std::string>>& items);
    const std::vector<std::string>& openedNZBNames() const { return fOpenedNZBNames; }

    // NZBOpener (the watch folder).
    bool OpenNZBFile(const std::filesystem::path& file, std::int16_t sortID, std::int32_t parentID) override;
    bool HaveOpenedPath(const std::filesystem::path& file) override;
    // Announced when "NCNotifyEnabled" is on.
    void NZBFileAutoOpened(const std::filesystem::path& file) override;

    // GroupListObserver: the newsgroups window follows these itself.
    void allGroupsWillClearForAccount(CAccountObject*) override {}
    void allGroupsClearedForAccount(CAccountObject*) override {}
    void newGroupsCleared(CGroupList*) override {}

    // ---- posting ----
    // "New Post": an empty draft in the outbox, opened in a composer (with
    // the newsgroups and identity of a subscription the browser shows).
    // "Send Queued": every waiting draft of the outbox goes to the network
    // engine.
    void newPost();
    void postQueuedArticles();

    CAutoOpenNZB* watchFolder() const { return fAutoOpen.get(); }
    bool registeredForPower() const { return fPowerRegistered; }

    static constexpr std::uint32_t kVersionCheckInterval = 259200;

private:
    void ObserveNotifications();
    void StopObserving();
    void StopEverything();
    std::uint32_t Now() const;

    ControllerHooks& fController;
    ShellServices fServices;
    ShellNetwork& fNetwork;
    PresetProvider fPreset;
    std::vector<std::string> fOpenedNZBNames;
    std::unique_ptr<CAutoOpenNZB> fAutoOpen;
    std::vector<std::uint64_t> fObservers;
    bool fPowerRegistered = false;
};

}  // namespace varn
