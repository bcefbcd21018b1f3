// Carries out, on the main thread, the records that workers post as
// "DoUIUpdate".  The executor finds the record's set, holds it open while
// it works, finds the header and the collection the record names and runs
// the record's update codes: a per-set record all four, a global record
// only its first.  It reaches the model through UpdateModel and the windows
// through BrowserPanes, so both sides can be replaced in tests.
//
// Reloading a list of a million headers takes long, and a header download
// asks for one reload per batch that arrives: with pacing, the first view
// update of a set (codes 1, 2, 3) runs at once, and those that arrive before
// the set's list may be reloaded again merge into one update that runs when
// that time comes.  A record for the same set that reads or changes the list
// (any code but the view codes and those that only touch counts, the set
// pane, progress or the toolbar) first runs the merged update, so it finds
// the list as every earlier record left it.
#pragma once

#include "foundation/UIUpdate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace varn {
class CArticleHeader;
class CFileSet;
class CMessageSet;
}  // namespace varn

namespace varn::platform {
class MainLoopTimers;
}

namespace varn::ui::browser {

// How often one set's list is reloaded for workers' records.
struct ViewUpdatePacing {
    // Where merged updates wait; none: every view update runs at once.
    platform::MainLoopTimers* timers = nullptr;
    // The least time from the end of one reload of a set's list to the start
    // of the next; a reload that took longer waits as long as it took, so
    // the reloads take at most half of the main thread's time.
    std::chrono::milliseconds interval{250};
    // Runs a merged update when its time comes (the program logs and shows
    // what it throws); without one it runs as it is.
    std::function<void(const std::function<void()>&)> run;
};

// The kind of a set as far as the executor cares.  A set whose stored type
// says NZB set or subscription but whose object is not one is kMismatch:
// its records are dropped.
enum class SetKind { kOther, kNZB, kNews, kMismatch };

// The model side: set list, sets, headers, collections, network registry,
// error log.  Every call is made on the main thread.
class UpdateModel {
public:
    virtual ~UpdateModel();

    // ---- look-up ----
    virtual bool hasSetList() = 0;
    virtual CMessageSet* findSet(std::int32_t setID) = 0;
    virtual CMessageSet* outbox() = 0;
    virtual CMessageSet* sentBox() = 0;
    virtual SetKind kindOf(CMessageSet* set) = 0;
    virtual bool isLoaded(CMessageSet* set) = 0;
    virtual void openSet(CMessageSet* set) = 0;
    virtual void closeSet(CMessageSet* set) = 0;
    virtual CArticleHeader* findHeader(CMessageSet* set, std::int32_t headerID) = 0;
    virtual CFileSet* findFileSet(CMessageSet* set, std::int32_t fileSetID) = 0;

    // ---- one set ----
    virtual void updateView(CMessageSet* set) = 0;
    virtual void updateViewNoCommit(CMessageSet* set) = 0;
    virtual void updateViewForDeletions(CMessageSet* set) = 0;
    virtual void refreshView(CMessageSet* set) = 0;
    virtual void redrawCounts(CMessageSet* set, bool b0, bool b1, bool b2, bool b3) = 0;
    virtual void updateColumnForArticle(CMessageSet* set, CArticleHeader* header, std::int32_t column) = 0;
    virtual void updateColumnForFileSet(CMessageSet* set, CFileSet* collection, std::int32_t column) = 0;
    virtual void updateHeader(CMessageSet* set, CArticleHeader* header) = 0;
    virtual void updateFileSet(CMessageSet* set, CFileSet* collection) = 0;
    virtual void syncObjectCount(CMessageSet* set) = 0;
    virtual void recalculateCounts(CMessageSet* set) = 0;
    virtual void startProgress(CMessageSet* set) = 0;
    virtual void logFileAppended(CMessageSet* set) = 0;
    virtual void decrementOpenCount(CMessageSet* set) = 0;
    virtual void fileComplete(CMessageSet* set, CArticleHeader* header) = 0;
    virtual void openFile(CArticleHeader* header) = 0;
    // The header's NZB file, empty when it has none.
    virtual std::string nzbFileOf(CArticleHeader* header) = 0;
    virtual void removeDraftIfDone(CMessageSet* set, CArticleHeader* header) = 0;
    // Writes what the set has not yet written.
    virtual void commitIfNecessary(CMessageSet* set) = 0;

    // ---- NZB sets and subscriptions (kind is kNZB or kNews) ----
    // False when the network registry has no news thread with that index.
    virtual bool downloadArticleOnThread(CMessageSet* set, SetKind kind, CArticleHeader* header,
                                         int threadIndex) = 0;
    virtual void downloadFileSet(CMessageSet* set, SetKind kind, CFileSet* collection) = 0;
    virtual void downloadSelf(CMessageSet* set, SetKind kind) = 0;
    virtual void startRelentlessTimer(CMessageSet* set, SetKind kind) = 0;
    virtual void setDownloadingNow(CMessageSet* set, SetKind kind, bool downloading) = 0;
    virtual void keepSetOpenForDownloads(CMessageSet* set, SetKind kind, std::uint8_t flag) = 0;

    // ---- the set list ----
    virtual void refreshSetRow(CMessageSet* set) = 0;
    virtual void refreshSetColumn(CMessageSet* set, std::int32_t column) = 0;
    virtual void updateBadge(bool a, bool b) = 0;
    virtual void updateGlobalProgressTotals(std::uint8_t flag) = 0;
    virtual void redrawAllCounts() = 0;
    virtual void updateDownloads() = 0;
    virtual void connectionsAllStopped() = 0;
    virtual void initiateDownload() = 0;
    virtual void updateToolbars() = 0;

    // ---- network registry ----
    virtual void updateNetworkProgress() = 0;
    virtual void stopAllConnections() = 0;
    virtual void pauseAllConnections() = 0;
    virtual void resumeAllConnections() = 0;
    virtual bool connectionRunning() = 0;

    // ---- error log ----
    virtual bool errorSetExists() = 0;
    virtual void logError(const std::string& text, std::int32_t setID, std::int32_t error) = 0;
    // Opens the errors window; may throw.
    virtual void showErrors(int flag) = 0;
    virtual void threadShowError(std::int32_t error) = 0;
};

// The windows side: the visible list, its saved state, the toolbar, the
// progress areas, the set pane, the header view, the thread-tree window,
// the errors window and the application delegate.
class BrowserPanes {
public:
    virtual ~BrowserPanes();

    // The visible list's set; none while no set is shown.
    virtual CMessageSet* displayedSet() = 0;
    virtual bool recordState(int action, bool saveState) = 0;
    virtual void initializeForRestore(bool flag) = 0;
    virtual void restoreState(bool flag) = 0;
    // Drops a recorded state whose operation ended without a restore.
    virtual void ignoreState() {}
    virtual void updateToolbarStatus() = 0;
    virtual void backgroundLoadComplete() = 0;
    virtual void refreshSetTable() = 0;
    virtual void establishProgress() = 0;
    virtual void startHeaderProgressTimer() = 0;
    virtual void showNoNewNews(bool show) = 0;
    // Progress forwarded to the progress areas (ProgressRelay); nothing by
    // default.
    virtual void startProgress() {}
    virtual void downloadStarting(std::int32_t /*files*/, std::int64_t /*queued*/, std::int64_t /*complete*/) {}
    virtual void uploadStarting() {}
    // Thread tree: the window redraws the header's entry when the entry
    // has a node and the window exists.
    virtual void refreshThreadTreeEntry(CArticleHeader* header) = 0;
    virtual void rebuildThreadTreeForSet(CMessageSet* set) = 0;
    virtual bool errorsWindowVisible() = 0;
    // The object the errors window's notifications are posted with.
    virtual void* applicationDelegate() = 0;
    virtual void newVersionAvailable(bool offerToStopChecking, bool majorUpdate) = 0;
    virtual void chooseBandwidth(int tag, bool overall) = 0;
    virtual void openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID) = 0;
    virtual void groupTaskComplete(std::int32_t taskID, bool fullList, bool success) = 0;
    // Keeps the lists' selection, scroll places and modes for the next run.
    virtual void saveBrowserState() = 0;
};

class UpdateExecutor {
public:
    // Codes another observer of "DoUIUpdate" already carries out: the shell
    // announces a finished set and opens an NZB file named by the record.
    static constexpr std::int16_t kSetCompleteCode = 20;
    static constexpr std::int16_t kOpenNZBFileCode = 44;
    // News thread indexes above this are none.
    static constexpr int kMaxThreadIndex = 249;

    UpdateExecutor(UpdateModel& model, BrowserPanes& panes, ViewUpdatePacing pacing = {})
        : fModel(model), fPanes(panes), fPacing(std::move(pacing))
    {
    }
    ~UpdateExecutor();
    UpdateExecutor(const UpdateExecutor&) = delete;
    UpdateExecutor& operator=(const UpdateExecutor&) = delete;

    void execute(const UIUpdate& update);
    // Runs the set's merged view update now, if one waits.
    void flushViewUpdate(std::int32_t setID);
    // Whether a merged view update of the set waits.
    bool viewUpdateWaiting(std::int32_t setID) const;

    // "BeginBackgroundProgress" with the text under "ProgressString";
    // "EndBackgroundProgress".
    static void beginBackgroundProgress(const std::string& text);
    static void endBackgroundProgress();

private:
    // A set's view updates: when the next may start and what waits.
    struct PendingView {
        std::chrono::steady_clock::time_point nextAllowed{};
        std::uint64_t timer = 0;
        bool update = false;     // code 1
        bool noCommit = false;   // code 2
        bool recorded = false;   // code 3
        bool open = false;       // a merged record wanted the set held open
    };

    void executeRecord(const UIUpdate& update, bool paced);
    // The set a record names, none when there is none.
    CMessageSet* findRecordSet(std::int32_t setID);
    // True when the view code was merged into a waiting update.
    bool deferView(std::int16_t code, const UIUpdate& update);
    void viewRan(std::int32_t setID, std::chrono::steady_clock::time_point start);
    // The timer of the set's merged update fired.
    void fireViewUpdate(std::int32_t setID);
    void runMergedView(std::int32_t setID);
    void runGlobal(const UIUpdate& update);
    // False: the record ends here.
    bool runSetCode(std::int16_t code, const UIUpdate& update, CMessageSet* set, SetKind kind,
                    CArticleHeader* header, CFileSet* collection);

    UpdateModel& fModel;
    BrowserPanes& fPanes;
    ViewUpdatePacing fPacing;
    std::map<std::int32_t, PendingView> fPending;
};

}  // namespace varn::ui::browser
