// Doubles for the browser commands: an engine of fake sets and headers
// that records what it was asked, the window host, the lists with their
// selection commands, and the set pane's rows.
#pragma once

#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/CommandSeams.h"

#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui::browser::commandfakes {

// A set: what the engine answers about it.
struct FakeSet {
    int id = 0;
    // Shared by tests that don't care about the type. FakeWorld::setType and FakeModel::setType
    // both read it, so the two agree.
    int type = 10;
    bool downloadable = true;
    bool subscription = false;
    std::int64_t queued = 0;
    std::int64_t queuedSize = 0;
    bool paused = false;
    bool updating = false;
    // Has two effects: setConnections reports it, and stopSetWork holds back its continuation
    // while it is true.
    bool activeConnections = false;
    bool pausedConnections = false;
    // Handed out whole by headerFacts; nothing derives it from the other fields, so a test that
    // needs particular facts fills them in.
    CommandWorld::HeaderFacts facts{};
    bool failsToClear = false;
};

// Passes a fake off as an engine set. The pointer may only be turned back with Of; code that reads
// it as an actual CMessageSet would find the memory of a FakeSet. No copy is made, so the fake
// must outlive the pointer.
inline CMessageSet* AsSet(FakeSet& set) { return reinterpret_cast<CMessageSet*>(&set); }
// Reverses AsSet. It dereferences its argument, so the pointer must be non-null and must have come
// from AsSet.
inline FakeSet& Of(CMessageSet* set) { return *reinterpret_cast<FakeSet*>(set); }

struct FakeHeader {
    int id = 0;
    int content = 3;
    bool stored = true;
    int archiveResult = 0;  // what archiving it answers (-1: no stored article)
};

// The same disguise for headers. Of is overloaded on the pointer type, so a header is turned back
// into a FakeHeader and a set into a FakeSet.
inline CArticleHeader* AsHeader(FakeHeader& header) { return reinterpret_cast<CArticleHeader*>(&header); }
inline FakeHeader& Of(CArticleHeader* header) { return *reinterpret_cast<FakeHeader*>(header); }

// A header list the world hands out: counts its frees.
struct FakeHeaderList {
    bool hasFile = true;
    // Must point to a counter: the deleter made in selectedHeaders increments it without a null
    // check.
    int* frees = nullptr;
};

// Answers questions from its public fields and writes what it is asked to do into log as short
// strings. Tests compare those strings exactly, so a change to spacing or wording here breaks
// them. Entries name sets and headers by ID.
class FakeWorld final : public CommandWorld {
public:
    std::vector<std::string> log;
    std::vector<FakeSet*> sets;  // the global set list
    // Keys carry the dot and match exactly, so ".JPG" would not be found.
    std::map<std::string, std::int16_t> kinds{{".jpg", 2001}, {".rar", 7003}};
    std::vector<std::int32_t> accounts{1, 2};
    // Independent of anyActive: connectionBusy reports this one, anyConnections the other two. A
    // test sets each flag it needs.
    bool busy = false;
    bool anyActive = false;
    bool anyPaused = false;
    // Scheduling: the thread the first job gets (null: none).
    void* newThread = reinterpret_cast<void*>(0x1);
    std::int32_t killNext = 0;
    std::map<std::int32_t, bool> colours{{3, true}};
    // The position decides the ID, counting from 20, so entries must not be reordered or removed
    // during a test.
    std::vector<QColor> customColours;
    // Grows by one for each list from selectedHeaders that is freed. Comparing it with the number
    // of lists handed out shows a leak.
    int listFrees = 0;
    bool selectedListHasFile = true;
    std::vector<std::string> exported;
    // A clear waiting for the set's threads: the continuation waits here.
    std::vector<std::function<void()>> waits;

    void add(std::string entry) { log.push_back(std::move(entry)); }
    static std::string id(CMessageSet* set) { return std::to_string(Of(set).id); }

    int setType(CMessageSet* set) override { return Of(set).type; }
    bool isDownloadable(CMessageSet* set) override { return Of(set).downloadable; }
    std::int64_t queuedCount(CMessageSet* set) override { return Of(set).queued; }
    std::int64_t queuedSize(CMessageSet* set) override { return Of(set).queuedSize; }
    bool isPaused(CMessageSet* set) override { return Of(set).paused; }
    // Keeps the order of sets, so a logged list of sets can be predicted.
    std::vector<CMessageSet*> allSets() override
    {
        std::vector<CMessageSet*> all;
        for (FakeSet* set : sets)
            all.push_back(AsSet(*set));
        return all;
    }
    std::int32_t setID(CMessageSet* set) override { return Of(set).id; }
    // The first set with the ID wins. An unknown ID gives null, which lets a test play a set that
    // has since gone.
    CMessageSet* setWithID(std::int32_t wanted) override
    {
        for (FakeSet* set : sets)
            if (set->id == wanted)
                return AsSet(*set);
        return nullptr;
    }
    // Both flags add a word only when true: set 1 with both gives "downloadSelf 1 only advance",
    // with neither just "downloadSelf 1".
    void downloadSelf(CMessageSet* set, bool only, bool advance) override
    {
        add("downloadSelf " + id(set) + (only ? " only" : "") + (advance ? " advance" : ""));
    }
    bool accountExists(std::int32_t account) override
    {
        return std::find(accounts.begin(), accounts.end(), account) != accounts.end();
    }
    void downloadSelfFromAccount(CMessageSet* set, std::int32_t account) override
    {
        add("fromAccount " + id(set) + " " + std::to_string(account));
    }
    void downloadSelected(CMessageSet* set, std::int16_t mode) override
    {
        add("downloadSelected " + id(set) + " " + std::to_string(mode));
    }
    void downloadFiletype(CMessageSet* set, std::int16_t kind, const std::string& name) override
    {
        add("filetype " + id(set) + " " + std::to_string(kind) + " " + name);
    }
    void downloadHeaderList(CMessageSet* set, CArticleHeaderList*) override { add("headerList " + id(set)); }
    // One entry for the whole call: sets 1 and 6 give "list 1 6", and an empty vector gives a bare
    // "list".
    void downloadList(const std::vector<CMessageSet*>& list) override
    {
        std::string entry = "list";
        for (CMessageSet* set : list)
            entry += " " + id(set);
        add(entry);
    }
    void resetForReDownload(CMessageSet* set) override { add("reset " + id(set)); }
    // The question is logged before the search, so an unknown suffix leaves a trace too. ".jpg"
    // answers 2001; a suffix missing from kinds answers nullopt.
    std::optional<std::int16_t> fileKindForSuffix(const std::string& suffix) override
    {
        add("lookup " + suffix);
        const auto found = kinds.find(suffix);
        return found != kinds.end() ? std::optional<std::int16_t>(found->second) : std::nullopt;
    }
    void stopAll() override { add("stopAll"); }
    // Overwrites both results, so whatever the caller had in them beforehand is lost.
    void setConnections(CMessageSet* set, bool& active, bool& paused) override
    {
        active = Of(set).activeConnections;
        paused = Of(set).pausedConnections;
    }
    void anyConnections(bool& active, bool& paused) override
    {
        active = anyActive;
        paused = anyPaused;
    }
    bool connectionBusy() override { return busy; }
    bool connectionRunning() override { return true; }
    bool isSubscription(CMessageSet* set) override { return Of(set).subscription; }
    bool isUpdating(CMessageSet* set) override { return Of(set).updating; }
    // The word tells the direction: set 1 gives "updateSelf 1 latest" or "updateSelf 1 more", with
    // " announce" after it when asked for.
    void updateSelf(CMessageSet* set, bool latest, bool announce) override
    {
        add(std::string("updateSelf ") + id(set) + (latest ? " latest" : " more") + (announce ? " announce" : ""));
    }
    HeaderFacts headerFacts(CMessageSet* set) override { return Of(set).facts; }
    // A null thread is logged as " new" and answered with newThread; any other is logged as "
    // same" and returned unchanged. A caller that passes the result on therefore logs " new" once,
    // then " same". With newThread null, each job logs " new".
    void* scheduleHeaderJob(CMessageSet* set, bool newer, std::int64_t count, void* thread) override
    {
        add("job " + id(set) + (newer ? " newer " : " older ") + std::to_string(count) +
            (thread == nullptr ? " new" : " same"));
        return thread == nullptr ? newThread : thread;
    }
    void setUpdatingNow(CMessageSet* set) override { add("updating " + id(set)); }
    void applyRules(CMessageSet* set) override { add("rules " + id(set)); }
    // Rules for headers answer 41 and those for collections 42, so the ID alone tells which call
    // was made. Only this one is logged.
    std::int32_t newRuleForHeader(std::uint32_t property, CArticleHeader* header) override
    {
        add("rule " + std::to_string(property) + " " + std::to_string(Of(header).id));
        return 41;
    }
    std::int32_t newRuleForCollection(CFileSet*) override { return 42; }
    int collectionContent(CFileSet*) override { return 3; }
    // With active connections the continuation is logged as "stop" and parked in waits until a
    // test runs it. Otherwise it runs before this returns and leaves no entry. Clearing
    // activeConnections later does not release a parked one.
    void stopSetWork(CMessageSet* set, std::function<void()> done) override
    {
        if (Of(set).activeConnections) {
            add("stop " + id(set));
            waits.push_back(std::move(done));
            return;
        }
        done();
    }
    void removeAll(CMessageSet* set) override
    {
        // Throws before anything is logged, so a failed clear shows no "clear" entry.
        if (Of(set).failsToClear)
            throw std::runtime_error("the set cannot be cleared");
        add("clear " + id(set));
    }
    void resetNewsgroups(CMessageSet* set) override { add("resetGroups " + id(set)); }
    void deleteRead(CMessageSet* set) override { add("deleteRead " + id(set)); }
    void deleteUnqueued(CMessageSet* set) override { add("deleteUnqueued " + id(set)); }
    void markAllRead(CMessageSet* set) override { add("markAllRead " + id(set)); }
    void markFor(CMessageSet* set, int how, CArticleHeader* anchor) override
    {
        add("mark " + id(set) + " " + std::to_string(how) + " " + std::to_string(Of(anchor).id));
    }
    // Logs set, way and anchor ID, then answers with killNext, which a test sets beforehand. The
    // anchor must not be null, since its ID is read.
    std::int32_t kill(CMessageSet* set, int how, CArticleHeader* anchor, CArticleHeaderList*) override
    {
        add("kill " + id(set) + " " + std::to_string(how) + " " + std::to_string(Of(anchor).id));
        return killNext;
    }
    bool colourExists(std::int32_t colour) override { return colours.count(colour) != 0; }
    // Finds or adds a colour and answers 20 plus its position: the first new colour gets 20, the
    // second 21, and asking for the first again gives 20. Without create an unknown colour answers
    // 0 and is not stored.
    std::int32_t customColourID(const QColor& colour, bool create) override
    {
        for (std::size_t i = 0; i < customColours.size(); ++i)
            if (customColours[i] == colour)
                return 20 + static_cast<std::int32_t>(i);
        if (!create)
            return 0;
        customColours.push_back(colour);
        return 20 + static_cast<std::int32_t>(customColours.size() - 1);
    }
    std::vector<ArchiveChoice> archives() override { return {}; }
    void archivingBegins(CMessageSet* archive, bool begins) override
    {
        add((begins ? "beginArchiving " : "endArchiving ") + id(archive));
    }
    // Logged before the result is returned, so an attempt that answers -1 still appears as "move"
    // or "copy". The target archive is not in the entry; archivingBegins and archived name it.
    int archiveHeader(CArticleHeader* header, CMessageSet*, bool move) override
    {
        add(std::string(move ? "move " : "copy ") + std::to_string(Of(header).id));
        return Of(header).archiveResult;
    }
    // Source first, then archive: "archived 1 6" means from set 1 into set 6.
    void archived(CMessageSet* source, CMessageSet* archive) override
    {
        add("archived " + id(source) + " " + id(archive));
    }
    // Makes a new list per call, owned by the caller. The deleter casts back to FakeHeaderList
    // before deleting, because that is the type that was allocated, and counts the free in
    // listFrees. The world must therefore outlive each list it hands out.
    OwnedHeaderList selectedHeaders(CMessageSet*) override
    {
        auto* list = new FakeHeaderList{selectedListHasFile, &listFrees};
        return OwnedHeaderList(reinterpret_cast<CArticleHeaderList*>(list), [](CArticleHeaderList* owned) {
            auto* fake = reinterpret_cast<FakeHeaderList*>(owned);
            ++*fake->frees;
            delete fake;
        });
    }
    bool listHasFile(CArticleHeaderList* list) override { return reinterpret_cast<FakeHeaderList*>(list)->hasFile; }
    // Recorded in exported instead of log, so an export does not disturb a comparison of the log.
    // Succeeds for any path.
    bool exportNZB(CArticleHeaderList*, const std::string& path) override
    {
        exported.push_back(path);
        return true;
    }
    void openNZB(const std::string& path) override { add("open " + path); }
    int contentState(CArticleHeader* header) override { return Of(header).content; }
    bool hasStoredArticle(CArticleHeader* header) override { return Of(header).stored; }
    // A follow-up to header 70 with snippet 5 gives "reply 70 followup 5"; a mail reply without
    // one gives "reply 70 mail 0" if the caller passes 0.
    void reply(CArticleHeader* header, bool followup, std::int32_t snippet) override
    {
        add("reply " + std::to_string(Of(header).id) + (followup ? " followup " : " mail ") + std::to_string(snippet));
    }
    void forward(CArticleHeader* header) override { add("forward " + std::to_string(Of(header).id)); }
    void showRawSource(CArticleHeader* header) override { add("source " + std::to_string(Of(header).id)); }
    std::optional<std::string> selectedText(CArticleHeader*) override { return std::string("quoted"); }
    // Answers a fixed 5, so a reply entry ending in 5 can be traced back to this snippet.
    std::int32_t snippetWithString(const std::string& text) override
    {
        add("snippet " + text);
        return 5;
    }
    void showLog(CMessageSet* set) override { add("log " + id(set)); }
};

// The list controller operations the commands do not use.
template <class Base>
class StubList : public Base {
public:
    CMessageSet* set = nullptr;
    bool selection = false;
    CArticleHeader* firstHeader = nullptr;
    // Null until an owner supplies a log; note then drops its entries, so a list can be used on
    // its own.
    std::vector<std::string>* log = nullptr;

    void note(const std::string& entry)
    {
        if (log != nullptr)
            log->push_back(entry);
    }
    CMessageSet* getMessageSet() override { return set; }
    // Replaces the set without logging or refreshing anything; the flag is ignored.
    void setMessageSet(CMessageSet* next, bool) override { set = next; }
    bool hasSelection() override { return selection; }
    CArticleHeaderList* getCurrentHeaders() override { return nullptr; }
    void dataChanged(bool, bool) override {}
    void dataDeleted() override {}
    int getViewIndex() override { return 0; }
    void setViewIndex(int, bool) override {}
    ListView* listView() override { return nullptr; }
    void saveSelections() override { note("saveSelections"); }
    void restoreSelections() override {}
    void restoreStateSelection(std::int32_t) override {}
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override { return firstHeader; }
    CArticleHeader* headerForRow(int) override { return nullptr; }
    // Reports that no row holds the header, whatever is asked, so code that scrolls to or selects
    // a row has to manage without one.
    int rowIndexForHeader(CArticleHeader*) override { return -1; }
    void saveHeaderState() override {}
    void groupSelections() override {}
    void contextMenuDismissed() override {}
};

// The selection commands every fake list answers, logged.
class LoggedListCommands : public ListCommands {
public:
    // Separate from StubList::log because the two base classes know nothing of each other.
    // FakeHost points both at one vector, which keeps list operations and commands in the order
    // they happened.
    std::vector<std::string>* commandLog = nullptr;
    std::vector<CArticleHeader*> archiveHeaders;
    bool collections = false;

    void put(const std::string& entry)
    {
        if (commandLog != nullptr)
            commandLog->push_back(entry);
    }
    // The tag is written as it arrives, which lets a test check which menu entry or segment a
    // command came from.
    void markSelections(int tag) override { put("markSelections " + std::to_string(tag)); }
    void doMark(int tag) override { put("doMark " + std::to_string(tag)); }
    void unMark(int tag) override { put("unMark " + std::to_string(tag)); }
    void flagSelections(int tag) override { put("flag " + std::to_string(tag)); }
    void colorizeSelections(std::int64_t kind, std::int32_t colour) override
    {
        put("colorize " + std::to_string(kind) + " " + std::to_string(colour));
    }
    void uncolorSelections() override { put("uncolor"); }
    void resetSelected() override { put("resetSelected"); }
    // Items passed in take precedence, even an empty vector; a null pointer means the selection,
    // for which archiveHeaders stands in. The result is a copy of the pointers, not of the
    // headers.
    std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) override
    {
        return items != nullptr ? *items : archiveHeaders;
    }
    void revealFile() override { put("reveal"); }
    void openFile() override { put("open"); }
    void deleteSelections() override { put("deleteSelections"); }
    void expandAllGroups() override { put("expandAll"); }
    void collapseAllGroups() override { put("collapseAll"); }
    void assemble(bool all) override { put(std::string("assemble") + (all ? " all" : "")); }
    void doPostProcessing() override { put("postProcessing"); }
    void par2Check() override { put("par2Check"); }
    void doProcess(int code) override { put("process " + std::to_string(code)); }
    bool showsCollections() override { return collections; }
};

// Joins the inert list operations with the logged commands. Each base has its own log pointer, so
// both must be set to see everything the list is asked.
class FakeArticles final : public StubList<ArticleListController>, public LoggedListCommands {
public:
    // Independent of firstHeader: a test can give the list a selected row, such as a file group in
    // entry, without a header of its own.
    CArticleHeader* headerOnly = nullptr;
    CFileTreeEntry* entry = nullptr;
    bool outgoing = false;
    ~FakeArticles() override;

    CArticleHeader* firstSelectedHeaderOnly() override { return headerOnly; }
    CFileTreeEntry* firstSelectedEntry() override { return entry; }
    int rowIndexForEntry(CFileTreeEntry*) override { return -1; }
    int rowIndexForHeaderIfPresent(CArticleHeader*) override { return -1; }
    int rowIndexForHeaderOrCollapsedRoot(CArticleHeader*) override { return -1; }
    void restoreSelectionsWithExpansion() override {}
    void setExpansionState(int, int) override {}
    const void* rootItemForHeader(CArticleHeader*) override { return nullptr; }
    bool isItemExpanded(const void*) override { return false; }
    void expandItem(const void*) override {}
    // Returns false and leaves both out parameters untouched, so a caller must not read them.
    bool firstSortDescriptor(std::int16_t&, bool&) override { return false; }
    bool showingOutgoing() override { return outgoing; }
    bool showingDrafts() override { return false; }
    bool showingSent() override { return false; }
    void setViewIndexBeforeSetChange(int) override {}
    void fillArticleView() override {}
};
// Inline because several source files may include this header, and a plain definition here would
// then be defined more than once.
inline FakeArticles::~FakeArticles() = default;

// The files side of the same pairing. selection and collection are separate fields, so a test that
// selects a collection sets both.
class FakeFiles final : public StubList<FilesListController>, public LoggedListCommands {
public:
    CFileSet* collection = nullptr;
    ~FakeFiles() override;

    CFileSet* firstSelectedCollection() override { return collection; }
    int rowIndexForCollection(CFileSet*) override { return -1; }
    CFileSet* collectionForRow(int) override { return nullptr; }
    void swapInThreadsView() override {}
    void swapOutThreadsView() override {}
    void swapInImageGalleryView() override {}
    void swapOutImageGalleryView(bool) override {}
    void showScrollView() override {}
    void hideScrollView() override {}
    bool displayingSearchView() override { return false; }
    bool displayingGroupsView() override { return false; }
    void establishFirstResponder() override {}
};
inline FakeFiles::~FakeFiles() = default;

// The engine side of the list state: a file group's first present header
// and a collection's first header.
class FakeModel final : public BrowserModel {
public:
    CArticleHeader* entryHeader = nullptr;
    CArticleHeader* collectionHeader = nullptr;

    // Accepts null and answers 0, unlike the world's methods, which hand the header straight to
    // Of.
    std::int32_t headerID(CArticleHeader* header) override { return header != nullptr ? Of(header).id : 0; }
    std::int32_t listCount(CArticleHeaderList*) override { return 0; }
    CArticleHeader* listHeaderAt(CArticleHeaderList*, std::int32_t) override { return nullptr; }
    std::int32_t listIndexOf(CArticleHeaderList*, CArticleHeader*) override { return 0; }
    bool listIsOpen(CArticleHeaderList*) override { return true; }
    CArticleHeader* entryFirstPresentHeader(CFileTreeEntry*, CArticleHeaderList*) override { return entryHeader; }
    CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader*) override { return nullptr; }
    CArticleHeader* collectionFirstHeader(CFileSet*) override { return collectionHeader; }
    CFileSet* collectionOfHeader(CArticleHeader*) override { return nullptr; }
    int setType(CMessageSet* set) override { return Of(set).type; }
    bool setIsLoading(CMessageSet*) override { return false; }
    // Leaves the state as the caller prepared it, as modeAndViewIndex below does with its two
    // numbers, so callers keep their own starting values.
    void tableState(CMessageSet*, HeaderTableState&) override {}
    void modeAndViewIndex(CMessageSet*, int&, int&) override {}
    void saveModeAndViewIndex(CMessageSet*, int, int) override {}
    int lastViewMode(bool) override { return 0; }
    int lastViewIndex(bool) override { return 0; }
    void setLastView(bool, int, int) override {}
    void saveBrowserListHeight(int) override {}
};

// Stands in for the window. It owns both lists and the model, and collects the host's calls and
// the lists' commands in one log, so a test can check their order across all of them.
class FakeHost final : public CommandHost {
public:
    FakeArticles articles;
    FakeFiles files;
    FakeModel model;
    // A QWidget, so a QApplication has to exist before a FakeHost is built.
    QWidget shownWindow;
    int shownMode = 0;
    int shownView = 0;
    bool key = true;
    bool records = true;
    // The lists keep pointers to this vector. Clear it between steps if needed, but the host
    // itself must stay where it is.
    std::vector<std::string> log;

    FakeHost()
    {
        // Four pointers are needed, two per list, since each list inherits two separate logs.
        articles.log = &log;
        articles.commandLog = &log;
        files.log = &log;
        files.commandLog = &log;
    }
    // Mode 0 shows the articles and any other value the files, so commands sent to the visible
    // list change target when a test sets shownMode.
    ListController* visibleList() override
    {
        if (shownMode == 0)
            return &articles;
        return &files;
    }
    ArticleListController* articleList() override { return &articles; }
    FilesListController* filesList() override { return &files; }
    BrowserModel& browserModel() override { return model; }
    int mode() override { return shownMode; }
    int viewIndex() override { return shownView; }
    QWidget* window() override { return &shownWindow; }
    bool windowIsKey() override { return key; }
    // Only notes the request. No toolbar is reached from here, so a test that needs one refreshed
    // calls the toolbar itself.
    void updateToolbarStatus() override { log.push_back("toolbar"); }
    void dataDeleted() override { log.push_back("dataDeleted"); }
    void dataChanged(bool, bool) override { log.push_back("dataChanged"); }
    // Logged whatever the answer. Setting records to false plays a state that could not be
    // recorded, and the attempt still shows.
    bool recordState(int action) override
    {
        log.push_back("record " + std::to_string(action));
        return records;
    }
    void restoreState() override { log.push_back("restore"); }
    void ignoreState() override { log.push_back("ignore"); }
    void setNextHeaderIndex(std::int32_t index) override { log.push_back("next " + std::to_string(index)); }

    // The displayed set: the visible list's.
    void show(FakeSet& set)
    {
        // Both lists get the set, so switching shownMode keeps it displayed. Only the pointer is
        // stored, and nothing is logged or refreshed.
        articles.set = AsSet(set);
        files.set = AsSet(set);
    }
};

// The set pane as three independent row sources: the rows an action applies to, the selected rows
// and the clicked one. They are not derived from each other, so a test can make them differ, for
// instance by clicking outside the selection.
class FakeSetPane final : public SetPaneCommands {
public:
    std::vector<CMessageSet*> actionRows;
    std::vector<CMessageSet*> selected;
    // Null means that no row was clicked.
    CMessageSet* clicked = nullptr;
    int renames = 0;

    std::vector<CMessageSet*> actionRowSets() override { return actionRows; }
    std::vector<CMessageSet*> selectedRowSets() override { return selected; }
    // Counted from selected, so it cannot disagree with selectedRowSets.
    int selectedRowCount() override { return static_cast<int>(selected.size()); }
    CMessageSet* clickedRowSet() override { return clicked; }
    void renameSelectedSet() override { ++renames; }
};

}  // namespace varn::ui::browser::commandfakes
