// The executor's model side over the program's own objects: the set list
// (gMessageSets) with the standard boxes, the sets, the network registry and
// the error log.
#pragma once

#include "ui/browser/UpdateExecutor.h"

namespace varn::ui::browser {

// Implements UpdateModel by forwarding to global and shared objects, and has no data members.
// Instances are therefore interchangeable, which is why EngineSetDisplayModel can keep one of its
// own just for the error log. Pointers handed out here are not owned by the caller.
class EngineUpdateModel final : public UpdateModel {
public:
    bool hasSetList() override;
    CMessageSet* findSet(std::int32_t setID) override;
    CMessageSet* outbox() override;
    CMessageSet* sentBox() override;
    // Call this before the download methods and pass its answer on with the same set. They act on
    // kNZB and kNews; with kMismatch or kOther they leave the set alone.
    SetKind kindOf(CMessageSet* set) override;
    bool isLoaded(CMessageSet* set) override;
    // The caller needs its own handler for a thrown OSErr, as there is no error result to test.
    void openSet(CMessageSet* set) override;
    void closeSet(CMessageSet* set) override;
    CArticleHeader* findHeader(CMessageSet* set, std::int32_t headerID) override;
    CFileSet* findFileSet(CMessageSet* set, std::int32_t fileSetID) override;

    void updateView(CMessageSet* set) override;
    void updateViewNoCommit(CMessageSet* set) override;
    void updateViewForDeletions(CMessageSet* set) override;
    void refreshView(CMessageSet* set) override;
    // The four flags are handed to the set unchanged and in this order, and since all are bools
    // the compiler cannot catch a swap.
    void redrawCounts(CMessageSet* set, bool b0, bool b1, bool b2, bool b3) override;
    void updateColumnForArticle(CMessageSet* set, CArticleHeader* header, std::int32_t column) override;
    void updateColumnForFileSet(CMessageSet* set, CFileSet* collection, std::int32_t column) override;
    void updateHeader(CMessageSet* set, CArticleHeader* header) override;
    void updateFileSet(CMessageSet* set, CFileSet* collection) override;
    void syncObjectCount(CMessageSet* set) override;
    void recalculateCounts(CMessageSet* set) override;
    void startProgress(CMessageSet* set) override;
    void logFileAppended(CMessageSet* set) override;
    void decrementOpenCount(CMessageSet* set) override;
    void fileComplete(CMessageSet* set, CArticleHeader* header) override;
    void openFile(CArticleHeader* header) override;
    std::string nzbFileOf(CArticleHeader* header) override;
    // The header is what matters here; the set is accepted to fit the interface and is not used.
    void removeDraftIfDone(CMessageSet* set, CArticleHeader* header) override;
    void commitIfNecessary(CMessageSet* set) override;

    // False means that there is no thread at that index, and it is returned before the set is
    // asked for anything, so the caller may try again with another index.
    bool downloadArticleOnThread(CMessageSet* set, SetKind kind, CArticleHeader* header, int threadIndex) override;
    void downloadFileSet(CMessageSet* set, SetKind kind, CFileSet* collection) override;
    void downloadSelf(CMessageSet* set, SetKind kind) override;
    void startRelentlessTimer(CMessageSet* set, SetKind kind) override;
    void setDownloadingNow(CMessageSet* set, SetKind kind, bool downloading) override;
    void keepSetOpenForDownloads(CMessageSet* set, SetKind kind, std::uint8_t flag) override;

    void refreshSetRow(CMessageSet* set) override;
    void refreshSetColumn(CMessageSet* set, std::int32_t column) override;
    void updateBadge(bool a, bool b) override;
    void updateGlobalProgressTotals(std::uint8_t flag) override;
    void redrawAllCounts() override;
    void updateDownloads() override;
    void connectionsAllStopped() override;
    void initiateDownload() override;
    void updateToolbars() override;

    void updateNetworkProgress() override;
    void stopAllConnections() override;
    void pauseAllConnections() override;
    void resumeAllConnections() override;
    bool connectionRunning() override;

    bool errorSetExists() override;
    void logError(const std::string& text, std::int32_t setID, std::int32_t error) override;
    // Zero and non-zero are the two cases told apart; EngineSetDisplayModel passes 1.
    void showErrors(int flag) override;
    void threadShowError(std::int32_t error) override;
};

}  // namespace varn::ui::browser
