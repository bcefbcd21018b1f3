// What the set list's operations talk to: the set pane and the application
// controller of the interface (registered by the windows), the network
// engine's questions (a fake in tests), the download calls of the kinds that
// download (subscriptions, searches, NZB sets), and the plain values the
// operations hand out (the saved browser state, the set menu).
//
// None of these is called with a lock of the set list held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varn {

class CMessageSet;
class CMessageSetBase;
class HeaderMessageSet;
class TBackgroundSetTask;

// The saved state of the browser window ("Browser.plist").
struct BrowserPersistentState {
    bool setDisplayed = true;
    std::int32_t setID = 0;
    bool downloadsDisplayed = false;
    std::int16_t setWidth = 164;
    std::int16_t listHeight = 337;
};

// One item of a menu the interface renders.  An item without title and
// action is a plain entry; a submenu is held by value.
struct SetMenuItem {
    std::string title;
    std::int32_t tag = 0;
    bool enabled = true;
    // The selector the interface calls on its target ("menuItemClick:"),
    // empty for none.
    std::string action;
    // The name of the item's image ("SubSetTemplate"), empty for none.
    std::string imageName;
    bool hasSubmenu = false;
    std::vector<SetMenuItem> submenu;
};

struct SetMenu {
    std::string title;
    bool autoEnables = false;
    std::vector<SetMenuItem> items;
};

// The set pane's controller.
class SetPaneView {
public:
    virtual ~SetPaneView() = default;
    virtual void refreshSet(CMessageSetBase* set) = 0;
    virtual void refreshSetForColumn(CMessageSetBase* set, std::int32_t column) = 0;
    virtual void selectSet(CMessageSetBase* set) = 0;
    virtual void setTableViewSelectionDidChange() = 0;
    virtual void exposeSet(CMessageSetBase* set) = 0;
    virtual void editSelectedSet() = 0;
};

// The application controller as the set list sees it: the Dock badge (on
// Linux the launcher-entry badge and progress plus the window title), the
// browser window and the set it shows.
class SetListApplication {
public:
    virtual ~SetListApplication() = default;
    virtual void updateBadgeFiles(bool showNew, std::int32_t newCount, bool showQueued, std::int64_t queuedBytes) = 0;
    virtual void updateBadgeProgress(bool showSpeed, std::uint32_t speed, bool showProgress, float progress) = 0;
    virtual void updateBadgeWarning(bool warning) = 0;
    virtual void applyBadge() = 0;
    // Whether the browser window is on screen.
    virtual bool browserVisible() { return true; }
    virtual void loadBrowser() {}
    // The set the browser window shows; none without a window.
    virtual CMessageSetBase* setDisplayedInBrowser() { return nullptr; }
    // The window re-establishes its progress area after all connections
    // stopped.
    virtual void establishProgress() {}
};

// The download calls of the kinds that download.  Subscriptions, searches
// and NZB sets implement them; the set list reaches them through the set.
class SetDownloadRole {
public:
    virtual ~SetDownloadRole() = default;
    // The whole set (its queued items).
    virtual void DownloadSelf(bool noAdvance, bool advance) = 0;
    // Whether a download of the set runs now.
    virtual bool DownloadInProgress() = 0;
    // What the selection being downloaded still needs: file count and bytes,
    // and what of it is done.
    virtual void SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                            std::int64_t& doneBytes) = 0;
    // Header updates of subscriptions.
    virtual bool UpdateInProgress() { return false; }
    virtual bool UpdatingQuietly() { return false; }
    // The set's progress tracker: it reports an update; it exists.
    virtual bool TrackerReportsUpdate() { return false; }
    virtual bool HasProgressTracker() { return false; }
    // NZB sets: bring the account list in line with the configured accounts.
    virtual void SyncAccounts() {}
};

// The download calls of a set; none for sets that do not download.
SetDownloadRole* DownloadRoleOf(CMessageSetBase* set);

// The network engine's answers the set list reads.  The base class asks
// the program's NetworkManager (its bodies are in network/SetListNetwork.cpp,
// over the network they ask); tests install a fake.
class SetListNetwork {
public:
    virtual ~SetListNetwork();
    virtual bool connectionRunning();
    virtual std::int32_t downloadsInProgress();
    virtual void numConnections(CMessageSet* set, std::int32_t& active, std::int32_t& paused);
    virtual void connectionTypes(std::int32_t& set, std::int32_t& setList, std::int32_t& headerList,
                                 std::int32_t& fileSetList);
    virtual void normalConnectionTypes(std::int32_t& normal, std::int32_t& normalNZB);
    virtual bool messageSetIsQueued(CMessageSet* set);
    virtual bool getDownloadSpeed(std::int32_t& speed);
    virtual void stopAllForMessageSet(CMessageSet* set);
    virtual void waitForThreadsToFinish(CMessageSet* set, bool updateWindow);
    virtual void messageSetGoingAway(CMessageSet* set);
    // The global download data: queued and complete bytes of the running
    // downloads and their progress (0 to 1), recomputed first when asked.
    virtual std::int64_t globalQueuedSize();
    virtual std::int64_t globalCompleteSize();
    virtual float globalPieValue(bool recompute);
    // Queues a background task (owned from then on) on the background
    // thread chosen for set; false when no thread could be had (the task
    // is then deleted, and the caller does the work itself).
    virtual bool scheduleInBackground(TBackgroundSetTask* task, HeaderMessageSet* set);
};

SetListNetwork& GetSetListNetwork();
// Installs a network (null restores the program's); answers the previous.
SetListNetwork* SetSetListNetwork(SetListNetwork* network);

}  // namespace varn
