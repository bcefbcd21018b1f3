// What the browser window's commands (downloads, headers, clearing,
// marking, archiving, export) reach: the engine (CommandWorld), the window
// that runs them (CommandHost), the visible list's own operations
// (ListCommands, which a list controller implements beside ListController)
// and the set pane's rows (SetPaneCommands).  The program answers from the
// engine and its windows; tests answer from small doubles.  Main thread.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CMessageSet;
}  // namespace varn

namespace varn::ui::browser {

class ArticleListController;
class BrowserModel;
class FilesListController;
class ListController;

// Set types the commands tell apart.
inline constexpr int kDraftsSetType = 2;
inline constexpr int kSentSetType = 3;
inline constexpr int kErrorsSetType = 5;
inline constexpr int kArchiveSetType = 6;
inline constexpr int kSubscriptionSetType = 7;
inline constexpr int kSearchSetType = 9;
inline constexpr int kNZBSetTypeForCommands = 10;

// A header list a command owns: freed by its deleter on every path.
using OwnedHeaderList = std::unique_ptr<CArticleHeaderList, std::function<void(CArticleHeaderList*)>>;

// An archive set as the menus show it.
struct ArchiveChoice {
    std::int32_t id = 0;
    QString name;
};

class CommandWorld {
public:
    virtual ~CommandWorld();

    // ---- sets ----
    virtual int setType(CMessageSet* set) = 0;
    // An NZB set or a subscription (a set that downloads).
    virtual bool isDownloadable(CMessageSet* set) = 0;
    // Queued headers plus expired ones still queued.
    virtual std::int64_t queuedCount(CMessageSet* set) = 0;
    virtual std::int64_t queuedSize(CMessageSet* set) = 0;
    virtual bool isPaused(CMessageSet* set) = 0;
    // The global set list in order.
    virtual std::vector<CMessageSet*> allSets() = 0;
    virtual std::int32_t setID(CMessageSet* set) = 0;
    virtual CMessageSet* setWithID(std::int32_t id) = 0;

    // ---- downloads ----
    virtual void downloadSelf(CMessageSet* set, bool thisSetOnly, bool advance) = 0;
    virtual bool accountExists(std::int32_t accountID) = 0;
    virtual void downloadSelfFromAccount(CMessageSet* set, std::int32_t accountID) = 0;
    // mode 2 the selected headers, 3 the selected collections, 0 the
    // queued ones.
    virtual void downloadSelected(CMessageSet* set, std::int16_t mode) = 0;
    virtual void downloadFiletype(CMessageSet* set, std::int16_t fileKind, const std::string& name) = 0;
    virtual void downloadHeaderList(CMessageSet* set, CArticleHeaderList* list) = 0;
    // One job over the sets, the first set's kind deciding.
    virtual void downloadList(const std::vector<CMessageSet*>& sets) = 0;
    virtual void resetForReDownload(CMessageSet* set) = 0;
    // The file-kind code of a suffix with its leading dot; none when the
    // type table does not know it.
    virtual std::optional<std::int16_t> fileKindForSuffix(const std::string& dottedSuffix) = 0;
    // Stops every connection, tells the sets and aborts background loads.
    virtual void stopAll() = 0;

    // ---- connections ----
    virtual void setConnections(CMessageSet* set, bool& active, bool& paused) = 0;
    virtual void anyConnections(bool& active, bool& paused) = 0;
    virtual bool connectionBusy() = 0;
    virtual bool connectionRunning() = 0;

    // ---- headers ----
    // A subscription (type 7 and a set that gets headers).
    virtual bool isSubscription(CMessageSet* set) = 0;
    virtual bool isUpdating(CMessageSet* set) = 0;
    virtual void updateSelf(CMessageSet* set, bool latest, bool announce) = 0;
    struct HeaderFacts {
        bool latestEnabled = false;  // property 8202
        bool hasFirstAccount = false;
        bool hasNewsgroups = false;
        std::int32_t retrieveCount = 0;  // property 8305
    };
    virtual HeaderFacts headerFacts(CMessageSet* set) = 0;
    // Schedules a header job for the set's first account: on a new thread
    // when thread is null (answers that thread, null when none), else on
    // thread (answers it).
    virtual void* scheduleHeaderJob(CMessageSet* set, bool newer, std::int64_t count, void* thread) = 0;
    virtual void setUpdatingNow(CMessageSet* set) = 0;

    // ---- whole sets ----
    virtual void applyRules(CMessageSet* set) = 0;
    // A new rule's ID (0: none) by subject (8817) or author (8816) of a
    // header, or by a collection's series name.
    virtual std::int32_t newRuleForHeader(std::uint32_t property, CArticleHeader* header) = 0;
    virtual std::int32_t newRuleForCollection(CFileSet* collection) = 0;
    // A collection's content (3: complete).
    virtual int collectionContent(CFileSet* collection) = 0;
    // Stops the set's work when it has active connections, and calls done
    // once its threads are idle (or after the bound), from the main loop;
    // without work done runs at once.
    virtual void stopSetWork(CMessageSet* set, std::function<void()> done) = 0;
    virtual void removeAll(CMessageSet* set) = 0;
    virtual void resetNewsgroups(CMessageSet* set) = 0;
    // Delete the read or the unqueued articles, recount and refresh the
    // set's row.
    virtual void deleteRead(CMessageSet* set) = 0;
    virtual void deleteUnqueued(CMessageSet* set) = 0;
    // Marks every article read, redraws, recounts, refreshes its row.
    virtual void markAllRead(CMessageSet* set) = 0;

    // ---- marking ----
    // how 4 by subject, 5 by author, 6 thread, 7 series; recounts after.
    virtual void markFor(CMessageSet* set, int how, CArticleHeader* anchor) = 0;
    // how 0 by subject, 1 by author, 2 thread, 3 series, within shown;
    // answers the 1-based index of the article to select next (0 none).
    virtual std::int32_t kill(CMessageSet* set, int how, CArticleHeader* anchor, CArticleHeaderList* shown) = 0;

    // ---- colours ----
    virtual bool colourExists(std::int32_t id) = 0;
    // The custom colour's ID with that value (added when asked), 0 none.
    virtual std::int32_t customColourID(const QColor& colour, bool add) = 0;

    // ---- archives ----
    virtual std::vector<ArchiveChoice> archives() = 0;
    virtual void archivingBegins(CMessageSet* archive, bool begins) = 0;
    // 0 archived, 1 no stored text, 2 already there, 3 neither; -1 for a
    // header without a stored article.
    virtual int archiveHeader(CArticleHeader* header, CMessageSet* archive, bool move) = 0;
    // Recounts both sets, refreshes their rows, commits, updates views.
    virtual void archived(CMessageSet* source, CMessageSet* archive) = 0;

    // ---- export ----
    virtual OwnedHeaderList selectedHeaders(CMessageSet* set) = 0;
    virtual bool listHasFile(CArticleHeaderList* list) = 0;
    virtual bool exportNZB(CArticleHeaderList* list, const std::string& path) = 0;
    virtual void openNZB(const std::string& path) = 0;

    // ---- articles ----
    virtual int contentState(CArticleHeader* header) = 0;
    virtual bool hasStoredArticle(CArticleHeader* header) = 0;
    virtual void reply(CArticleHeader* header, bool followup, std::int32_t snippetID) = 0;
    virtual void forward(CArticleHeader* header) = 0;
    virtual void showRawSource(CArticleHeader* header) = 0;
    // What the article view showing the header has selected.
    virtual std::optional<std::string> selectedText(CArticleHeader* header) = 0;
    // A new snippet's ID (0 none).
    virtual std::int32_t snippetWithString(const std::string& text) = 0;
    virtual void showLog(CMessageSet* set) = 0;
};

// The window the commands run in.
class CommandHost {
public:
    virtual ~CommandHost();
    virtual ListController* visibleList() = 0;
    virtual ArticleListController* articleList() = 0;
    virtual FilesListController* filesList() = 0;
    virtual BrowserModel& browserModel() = 0;
    virtual int mode() = 0;       // 0 text, 1 files
    virtual int viewIndex() = 0;  // 0, 1, 2
    virtual QWidget* window() = 0;
    virtual bool windowIsKey() = 0;
    virtual void updateToolbarStatus() = 0;
    virtual void dataDeleted() = 0;
    virtual void dataChanged(bool resort, bool commit) = 0;
    // The list state: record (true when a restore should follow), restore,
    // drop, and the article to select after a delete.
    virtual bool recordState(int action) = 0;
    virtual void restoreState() = 0;
    virtual void ignoreState() = 0;
    virtual void setNextHeaderIndex(std::int32_t index) = 0;
};

// One command's record of the list state: restore() puts the list back;
// every other exit (an early return, an error) drops the record.
class CommandStateRecord {
public:
    CommandStateRecord(CommandHost& host, int action) : fHost(host), fRecorded(host.recordState(action)) {}
    ~CommandStateRecord()
    {
        if (fRecorded)
            fHost.ignoreState();
    }
    CommandStateRecord(const CommandStateRecord&) = delete;
    CommandStateRecord& operator=(const CommandStateRecord&) = delete;
    bool recorded() const { return fRecorded; }
    void restore()
    {
        if (fRecorded) {
            fRecorded = false;
            fHost.restoreState();
        }
    }
    void ignore()
    {
        if (fRecorded) {
            fRecorded = false;
            fHost.ignoreState();
        }
    }

private:
    CommandHost& fHost;
    bool fRecorded;
};

// A list controller's commands on its selection (the article list, the
// files pane and the gallery implement it beside ListController).
class ListCommands {
public:
    virtual ~ListCommands();
    // 0 read, 1 unread, 2 queue, 3 unqueue.
    virtual void markSelections(int tag) = 0;
    virtual void doMark(int tag) = 0;
    virtual void unMark(int tag) = 0;
    virtual void flagSelections(int tag) = 0;
    virtual void colorizeSelections(std::int64_t kind, std::int32_t colourID) = 0;
    virtual void uncolorSelections() = 0;
    // Resets the selected headers or collections not downloading now.
    virtual void resetSelected() = 0;
    // The headers to archive: of items, or of the selection without.
    virtual std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) = 0;
    virtual void revealFile() = 0;
    virtual void openFile() = 0;
    virtual void deleteSelections() = 0;
    virtual void expandAllGroups() = 0;
    virtual void collapseAllGroups() = 0;
    virtual void assemble(bool all) = 0;
    virtual void doPostProcessing() = 0;
    virtual void par2Check() = 0;
    virtual void doProcess(int code) = 0;
    // The files pane shows collections (its view 1).
    virtual bool showsCollections() { return false; }
};

// The set pane's rows as the commands use them.
class SetPaneCommands {
public:
    virtual ~SetPaneCommands();
    // The sets a set-pane command applies to, in ascending row order.
    virtual std::vector<CMessageSet*> actionRowSets() = 0;
    // The sets of the selected rows in row order, and how many rows are
    // selected.
    virtual std::vector<CMessageSet*> selectedRowSets() = 0;
    virtual int selectedRowCount() = 0;
    // The set of the clicked row, none without one.
    virtual CMessageSet* clickedRowSet() = 0;
    virtual void renameSelectedSet() = 0;
};

}  // namespace varn::ui::browser
