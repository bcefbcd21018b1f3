// A recording double of both sides of the update executor: the model's
// sets and the window's panes, writing every call into one log.
#pragma once

#include "ui/browser/UpdateExecutor.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace varn::ui::browser::browsertest {

// Sets, headers and collections are only ever compared by address here:
// the fake hands out distinct addresses and never reads through them.
struct Handles {
    // A set's ID is its offset into this array, so the 16 bytes give addresses for IDs 0 to 15. A
    // test that needs a higher ID has to enlarge the array first.
    alignas(8) char sets[16] = {};
    alignas(8) char headers[4] = {};
    alignas(8) char collections[4] = {};
};

// One world of sets behind both seams, writing every call into one log.
class RecordingWorld final : public UpdateModel, public BrowserPanes {
public:
    // The answers for one set. A default entry is a loaded set whose header and collection can
    // both be found, so a test states just what differs.
    struct SetState {
        bool loaded = true;
        SetKind kind = SetKind::kOther;
        bool hasHeader = true;
        bool hasCollection = true;
        // Reaches the code under test through Prepare, which copies it; setting it here alone
        // changes no answer.
        std::string nzb;
    };

    // Being present in the map is what makes a set findable. State adds an entry for an ID it does
    // not know, so asking for the kind of a set can make findSet find it from then on.
    std::map<std::int32_t, SetState> sets;   // found by the set list
    bool setList = true;
    bool withOutbox = true;                  // the standard boxes exist
    std::int32_t displayedID = 0;            // 0: no set displayed
    bool recordAnswer = true;
    bool errorSet = true;
    bool errorsVisible = false;
    bool showErrorsThrows = false;
    bool updateViewThrows = false;
    bool running = false;
    // Indexes outside this list make downloadArticleOnThread answer false, as if that thread did
    // not exist.
    std::vector<int> threads = {0, 249};     // news threads that exist
    std::vector<std::string> log;

    // Turns an ID into its address, and IDOf turns it back: 5 becomes sets + 5, and the
    // subtraction gives 5 again. Both hold just for this object's own array, so a set from another
    // RecordingWorld must not be passed in.
    CMessageSet* SetFor(std::int32_t id) { return reinterpret_cast<CMessageSet*>(&fHandles.sets[id]); }
    std::int32_t IDOf(CMessageSet* set) const
    {
        return static_cast<std::int32_t>(reinterpret_cast<const char*>(set) - fHandles.sets);
    }
    // Every article shares this one address, so the log cannot show which article a call was
    // about; an ID has to be checked by other means.
    CArticleHeader* Header() { return reinterpret_cast<CArticleHeader*>(&fHandles.headers[0]); }
    CFileSet* Collection() { return reinterpret_cast<CFileSet*>(&fHandles.collections[0]); }

    void Add(const std::string& entry) { log.push_back(entry); }
    // Adds the ID after the name, giving entries such as "open 5".
    void AddSet(const std::string& entry, CMessageSet* set) { Add(entry + " " + std::to_string(IDOf(set))); }
    // Joins the entries with "; " and no trailing separator, so a whole sequence compares as one
    // text: "open 5; UpdateView 5; close 5". An empty log gives an empty string.
    std::string Log() const
    {
        std::string joined;
        for (const std::string& entry : log)
            joined += (joined.empty() ? "" : "; ") + entry;
        return joined;
    }

    // ---- UpdateModel ----
    bool hasSetList() override { return setList; }
    // Lookups are not logged, so the number of times a set is looked up does not affect a
    // comparison of the log.
    CMessageSet* findSet(std::int32_t id) override { return sets.count(id) != 0 ? SetFor(id) : nullptr; }
    // Uses the fixed ID 2, and the sent box ID 3, whether or not the map has such an entry;
    // withOutbox alone decides if they exist.
    CMessageSet* outbox() override { return withOutbox ? SetFor(2) : nullptr; }
    CMessageSet* sentBox() override { return withOutbox ? SetFor(3) : nullptr; }
    SetKind kindOf(CMessageSet* set) override { return State(set).kind; }
    bool isLoaded(CMessageSet* set) override { return State(set).loaded; }
    void openSet(CMessageSet* set) override { AddSet("open", set); }
    void closeSet(CMessageSet* set) override { AddSet("close", set); }
    // The article ID is ignored: the set's hasHeader flag decides for every ID.
    CArticleHeader* findHeader(CMessageSet* set, std::int32_t) override
    {
        return State(set).hasHeader ? Header() : nullptr;
    }
    CFileSet* findFileSet(CMessageSet* set, std::int32_t) override
    {
        return State(set).hasCollection ? Collection() : nullptr;
    }
    void updateView(CMessageSet* set) override
    {
        // Logged before the throw, so a test sees that the update was tried and can check what
        // follows a failure.
        AddSet("UpdateView", set);
        if (updateViewThrows)
            throw std::runtime_error("update failed");
    }
    void updateViewNoCommit(CMessageSet* set) override { AddSet("UpdateViewNoCommit", set); }
    void updateViewForDeletions(CMessageSet* set) override { AddSet("UpdateViewForDeletions", set); }
    void refreshView(CMessageSet* set) override { AddSet("RefreshView", set); }
    void redrawCounts(CMessageSet*, bool b0, bool b1, bool b2, bool b3) override
    {
        // The four flags are written as digits without spaces, so true, false, true, false reads
        // "RedrawCounts 1010". The set is left out of the entry.
        Add("RedrawCounts " + std::to_string(b0) + std::to_string(b1) + std::to_string(b2) + std::to_string(b3));
    }
    void updateColumnForArticle(CMessageSet*, CArticleHeader*, std::int32_t column) override
    {
        Add("UpdateColumnForArticle " + std::to_string(column));
    }
    void updateColumnForFileSet(CMessageSet*, CFileSet*, std::int32_t column) override
    {
        Add("UpdateColumnForFileSet " + std::to_string(column));
    }
    void updateHeader(CMessageSet*, CArticleHeader*) override { Add("UpdateHeader"); }
    void updateFileSet(CMessageSet*, CFileSet*) override { Add("UpdateFileSet"); }
    void syncObjectCount(CMessageSet*) override { Add("SyncObjectCount"); }
    void recalculateCounts(CMessageSet*) override { Add("RecalculateCounts"); }
    void startProgress(CMessageSet*) override { Add("StartProgress"); }
    void logFileAppended(CMessageSet*) override { Add("LogFileAppended"); }
    void decrementOpenCount(CMessageSet*) override { Add("DecrementOpenCount"); }
    void fileComplete(CMessageSet*, CArticleHeader*) override { Add("FileComplete"); }
    void openFile(CArticleHeader*) override { Add("OpenFile"); }
    // Gets a header but no set, and all headers share one address, so the answer cannot be looked
    // up here. It is the text that the last Prepare call stored.
    std::string nzbFileOf(CArticleHeader*) override { return fCurrentNZB; }
    void removeDraftIfDone(CMessageSet*, CArticleHeader*) override { Add("RemoveIfDone"); }
    void commitIfNecessary(CMessageSet* set) override { AddSet("CommitIfNecessary", set); }
    // Logs an entry just for a thread in the list. With the default threads, index 0 gives an
    // entry and true, while index 1 gives false and leaves no trace, so a search over many indexes
    // shows up as the one that took the article.
    bool downloadArticleOnThread(CMessageSet*, SetKind, CArticleHeader*, int index) override
    {
        for (int thread : threads)
            if (thread == index) {
                Add("DownloadSelfForArticle " + std::to_string(index));
                return true;
            }
        return false;
    }
    void downloadFileSet(CMessageSet*, SetKind, CFileSet*) override { Add("DownloadFileSet"); }
    void downloadSelf(CMessageSet*, SetKind) override { Add("DownloadSelf"); }
    void startRelentlessTimer(CMessageSet*, SetKind) override { Add("StartRelentlessTimer"); }
    void setDownloadingNow(CMessageSet*, SetKind, bool on) override
    {
        Add("SetDownloadingNow " + std::to_string(on));
    }
    void keepSetOpenForDownloads(CMessageSet*, SetKind, std::uint8_t flag) override
    {
        Add("KeepSetOpenForDownloads " + std::to_string(flag));
    }
    // The entry reads "RefreshObject", not the method's name. Several others differ in the same
    // way, such as "updateProgress", "startTimer" and "handleChooseBandwidth", so expected logs
    // have to use the text written here.
    void refreshSetRow(CMessageSet* set) override { AddSet("RefreshObject", set); }
    void refreshSetColumn(CMessageSet*, std::int32_t column) override
    {
        Add("RefreshObjectColumn " + std::to_string(column));
    }
    void updateBadge(bool a, bool b) override { Add("UpdateBadge " + std::to_string(a) + std::to_string(b)); }
    void updateGlobalProgressTotals(std::uint8_t flag) override
    {
        Add("UpdateGlobalProgressTotals " + std::to_string(flag));
    }
    void redrawAllCounts() override { Add("RedrawAllCounts"); }
    void updateDownloads() override { Add("UpdateDownloads"); }
    void connectionsAllStopped() override { Add("ConnectionsAllStopped"); }
    void initiateDownload() override { Add("InitiateDownload"); }
    void updateToolbars() override { Add("UpdateToolbars"); }
    void updateNetworkProgress() override { Add("updateProgress"); }
    void stopAllConnections() override { Add("stopAllConnections"); }
    void pauseAllConnections() override { Add("pauseAllConnections"); }
    void resumeAllConnections() override { Add("resumeAllConnections"); }
    bool connectionRunning() override { return running; }
    bool errorSetExists() override { return errorSet; }
    // Text, set ID and error code follow each other, separated by spaces, as in "LogError failed 5
    // -43".
    void logError(const std::string& text, std::int32_t setID, std::int32_t error) override
    {
        Add("LogError " + text + " " + std::to_string(setID) + " " + std::to_string(error));
    }
    void showErrors(int flag) override
    {
        // Logged first, so the attempt stays visible when showErrorsThrows makes the call fail.
        Add("ShowErrors " + std::to_string(flag));
        if (showErrorsThrows)
            throw std::runtime_error("errors window");
    }
    void threadShowError(std::int32_t error) override { Add("ThreadShowError " + std::to_string(error)); }

    // ---- BrowserPanes ----
    CMessageSet* displayedSet() override { return displayedID != 0 ? SetFor(displayedID) : nullptr; }
    bool recordState(int action, bool save) override
    {
        Add("recordState " + std::to_string(action) + " " + std::to_string(save));
        // The test chooses the answer, so both the path after a recorded state and the one after a
        // refusal can be run.
        return recordAnswer;
    }
    void initializeForRestore(bool flag) override { Add("initializeForRestore " + std::to_string(flag)); }
    void restoreState(bool flag) override { Add("restoreState " + std::to_string(flag)); }
    void ignoreState() override { Add("ignoreState"); }
    void updateToolbarStatus() override { Add("updateToolbarStatus"); }
    void backgroundLoadComplete() override { Add("backgroundLoadComplete"); }
    void refreshSetTable() override { Add("refreshSetTable"); }
    void establishProgress() override { Add("establishProgress"); }
    void startHeaderProgressTimer() override { Add("startTimer"); }
    void showNoNewNews(bool show) override { Add("showNoNewNews " + std::to_string(show)); }
    void refreshThreadTreeEntry(CArticleHeader*) override { Add("refreshEntry"); }
    void rebuildThreadTreeForSet(CMessageSet* set) override { AddSet("rebuildForSet", set); }
    bool errorsWindowVisible() override { return errorsVisible; }
    void* applicationDelegate() override { return this; }
    void newVersionAvailable(bool offer, bool major) override
    {
        Add("newVersionAvailable " + std::to_string(offer) + std::to_string(major));
    }
    void chooseBandwidth(int tag, bool overall) override
    {
        Add("handleChooseBandwidth " + std::to_string(tag) + " " + std::to_string(overall));
    }
    void openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID) override
    {
        Add("openNZBFile " + path + " " + std::to_string(sortID) + " " + std::to_string(parentID));
    }
    void saveBrowserState() override { Add("saveBrowserState"); }
    void groupTaskComplete(std::int32_t id, bool full, bool success) override
    {
        // A space separates the ID from the two flags, which are joined: ID 4, full and not
        // successful reads "groupTaskComplete 4 10".
        Add("groupTaskComplete " + std::to_string(id) + " " + std::to_string(full) + std::to_string(success));
    }

    // Copies the set's nzb text for nzbFileOf. Call it after filling in nzb and again after
    // changing it, since the copy does not follow later changes.
    void Prepare(CMessageSet* set) { fCurrentNZB = State(set).nzb; }

private:
    // An unknown ID gets a default entry instead of an error, which lets the outbox and sent box
    // answer without being set up.
    SetState& State(CMessageSet* set)
    {
        const std::int32_t id = IDOf(set);
        return sets[id];
    }

    Handles fHandles;
    std::string fCurrentNZB;
};

}  // namespace varn::ui::browser::browsertest
