// The article list controller's test fixture: a real header list of a
// subscription behind a double of the set, the browser's list state and
// the window.
#pragma once

#include "ui/lists/ThreadViewController.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTreeEntry.h"
#include "sets/SetViews.h"
#include "platform/NotificationCenter.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Observers.h"
#include "ui/lists/ArticleListColumns.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadViewPane.h"

#include "headers/HeaderTestSupport.h"
#include "headers/TreeTestSupport.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

namespace varn::ui {

// Drives a ThreadViewController over a real header list, with doubles standing in for the set, the
// list state keeper and the window. The doubles answer from public fields that a test may set, and
// record or count what the controller asks of them. Post() adds headers to the same list that the
// set double hands out, List() creates the controller on first use, and Bind() chooses the view
// and then gives it the set. Rows(), Shown(), Listed() and Selected() read the outcome back as
// plain counts and subjects.
class ArtlistFakeSets final : public ArticleListSets {
public:
    CArticleHeaderList* list = nullptr;
    bool loading = false;
    bool handOver = false;
    int type = 7;
    int recounts = 0;
    int commits = 0;
    int attached = 0;
    int toolbar = 0;
    // The last set passed to holdOpen(), whatever it was; the pointer is only remembered, not
    // owned.
    CMessageSet* held = nullptr;
    HeaderTableState stored;
    bool threadTree = false;

    int setType(CMessageSet*) override { return type; }
    bool isLoading(CMessageSet*) override { return loading; }
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet*) override
    {
        // Searches the real list, so list must be set before the call. The result may be null, and
        // ownership passes to the caller either way.
        std::unique_ptr<CArticleHeaderList> files = list->FindAllByFileStatus();
        if (files)
            files->SetFilesList(true);
        return files;
    }
    // Answers true once per hand-over: the exchange clears the flag, so a second call gives false
    // until the test sets it again.
    bool takeLoadHandOver(CMessageSet*) override { return std::exchange(handOver, false); }
    void recount(CMessageSet*) override { ++recounts; }
    // Keeps a balance rather than a count of calls: two attaches and one detach leave 1, and 0
    // means that they cancel out.
    void attachBrowser(CMessageSet*, bool attach) override { attached += attach ? 1 : -1; }
    void updateToolbar(CMessageSet*) override { ++toolbar; }
    void commitChanges(CMessageSet*) override { ++commits; }
    void holdOpen(CMessageSet* set) override { held = set; }
    // Reports whatever the test put into stored; saveTableState() does nothing, so saving never
    // changes that answer.
    void tableState(CMessageSet*, HeaderTableState& state) override { state = stored; }
    void saveTableState(CMessageSet*) override {}
    bool showsThreadTree(CMessageSet*) override { return threadTree; }
    bool hasDifferentNewsgroups(CMessageSet*) override { return differentGroups; }
    bool hasMultipleAccounts(CMessageSet*) override { return manyAccounts; }
    bool differentGroups = false;
    bool manyAccounts = false;

    int connections = 0;
    int listHeight = 337;
    int browserListHeight() override { return listHeight; }
    std::vector<bool> queueChanges;
    std::vector<CArticleHeader*> resets;
    int afterResets = 0;
    int deletions = 0;
    int afterDeletes = 0;
    int afterGroups = 0;
    int activeConnections(CMessageSet*) override { return connections; }
    void queueChanged(CMessageSet*, bool queued) override { queueChanges.push_back(queued); }
    void resetHeader(CArticleHeader* header) override
    {
        resets.push_back(header);
        // The header's state really changes, so the controller and its list see the reset and not
        // just a recorded call.
        header->SetState(1);
    }
    void afterReset(CMessageSet*) override { ++afterResets; }
    void deleteHeader(CArticleHeaderList* from, std::int64_t index) override
    {
        ++deletions;
        // The header is deleted from the given list itself, so rows and indexes read afterwards
        // reflect it; deletions counts the calls.
        from->DeleteArticle(static_cast<ArrayIndexT>(index), true, true, true);
    }
    void afterDelete(CMessageSet*) override { ++afterDeletes; }
    void afterGroup(CMessageSet*) override { ++afterGroups; }
};

class ArtlistKeeper final : public ListStateKeeper {
public:
    std::vector<int> actions;
    int restores = 0;
    // Logs the action and reports success, so a caller is always told that a state was recorded.
    bool recordState(int action) override
    {
        actions.push_back(action);
        return true;
    }
    void setRestoreFocus(bool) override {}
    void restoreState() override { ++restores; }
};

class ArtlistWindow final : public ArticleListWindow {
public:
    int rebuilds = 0;
    // Empty until showThreadTree() is called, which keeps "not told yet" apart from "told to
    // hide".
    std::optional<bool> threadTreeShown;
    int refreshedDownloads = 0;
    // The article view: hidden, and the list heights it was shown below.
    bool articleHidden = false;
    std::vector<int> shownBelow;
    void rebuildThreadTree(CMessageSet*) override { ++rebuilds; }
    void showThreadTree(bool show) override { threadTreeShown = show; }
    void refreshDownloadsView() override { ++refreshedDownloads; }
    bool articleViewHidden() override { return articleHidden; }
    // Showing clears the hidden flag as hideArticleView() sets it, so articleViewHidden() follows
    // the controller's own commands.
    void showArticleView(int listHeight) override
    {
        shownBelow.push_back(listHeight);
        articleHidden = false;
    }
    void hideArticleView() override { articleHidden = true; }
    // The article pane's commands, in the order they arrived.
    bool articleShown = false;
    std::vector<std::string> articleCommands;
    bool articleIsDisplayed() override { return articleShown; }
    void printArticle() override { articleCommands.push_back("print"); }
    void saveArticleAs() override { articleCommands.push_back("saveAs"); }
    void scrollPastQuotedText() override { articleCommands.push_back("scroll"); }
    // The tag is part of the entry: tag 3 is logged as "find3".
    void findInArticle(int tag) override { articleCommands.push_back("find" + std::to_string(tag)); }
};

class ArtlistController : public ::testing::Test {
protected:
    // Groups start collapsed, so the rows are the threads and series.
    ArtlistController() : f(folder, kSetTypeSubscription), open(f.list.get())
    {
        sets.list = f.list.get();
        defaults.setObjectForKey(ThreadViewController::kCollapseByDefaultKey, true);
        // Column layouts live in the program's store: start without any.
        for (const char* name : {"SubThreadTableInfo", "SubThreadTableInfoHN", "SubThreadTableInfoHB",
                                 "SubFilesTableInfo", "NZBThreadTableInfo", "NZBFilesTableInfo"})
            PlatformUserDefaults().removeObjectForKey(kit::TableView::columnStateKey(name));
    }

    // The name serves as the subject, as the key in headers and, as "<name@x>", as the id that
    // later posts put in their references. Article numbers count up from 1. Names should be unique
    // within a test, since a second post of a name replaces the map entry while both headers are
    // added to the list.
    CArticleHeader* Post(const std::string& name, const std::string& references = "", ProgramDate date = 1000)
    {
        CArticleHeader* header = f.NewHeader(name, "<" + name + "@x>", date, ++fNumber);
        f.list->AddHeader(header, references.c_str());
        headers[name] = header;
        return header;
    }
    // A: A1, A2 (under A1); B alone; C: C1.
    void Threads()
    {
        // Dates rise within and across the threads (100 to 102, 200, 300 to 301), so posting order
        // and date order agree.
        Post("A", "", 100);
        Post("A1", "<A@x>", 101);
        // References run from the oldest ancestor to the direct parent, so A1 comes last to place
        // A2 under it.
        Post("A2", "<A@x> <A1@x>", 102);
        Post("B", "", 200);
        Post("C", "", 300);
        Post("C1", "<C@x>", 301);
    }
    // Created on first use, so a test can still change the doubles and the defaults before the
    // controller exists.
    ThreadViewController& List()
    {
        if (!fList)
            fList = std::make_unique<ThreadViewController>(sets, defaults, &window, &keeper);
        return *fList;
    }
    void Bind(int view = 0)
    {
        // The view index has to be in place before the set arrives, because setMessageSet() is the
        // call that changes the set.
        List().setViewIndexBeforeSetChange(view);
        List().setMessageSet(set, true);
    }
    int Rows() { return List().tableView().numberOfRows(); }
    // Subjects in row order from the top. A collapsed group gives one entry, that of its first
    // header, and a row without any header gives "-".
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        for (int row = 0; row < Rows(); ++row) {
            auto* header = static_cast<const CArticleHeader*>(List().firstHeaderOfItem(List().tableView().itemAtRow(row)));
            names.push_back(header ? header->GetSubject() : "-");
        }
        return names;
    }
    // Subjects in the controller's current list, whether or not a row shows them. Being a set, it
    // drops order and repeated subjects.
    std::set<std::string> Listed()
    {
        std::set<std::string> names;
        CArticleHeaderList* list = List().getCurrentHeaders();
        // List indexes are 1-based and the last equals GetCount(); a null list leaves the result
        // empty.
        for (ArrayIndexT i = 1; list && i <= list->GetCount(); ++i)
            names.insert(list->GetArticle(i)->GetSubject());
        return names;
    }
    // Like Shown(), but for the selected rows only.
    std::vector<std::string> Selected()
    {
        std::vector<std::string> names;
        List().tableView().selectedRowIndexes().forEach([&](int row) {
            auto* header = static_cast<const CArticleHeader*>(List().firstHeaderOfItem(List().tableView().itemAtRow(row)));
            names.push_back(header ? header->GetSubject() : "-");
        });
        return names;
    }
    // The name must have been posted: at() throws for an unknown one.
    int RowOf(const std::string& name) { return List().rowIndexForHeader(headers.at(name)); }

    // Members are built in this order and the constructor relies on it: f needs folder, and open
    // needs the list inside f.
    varn::test::ScriptedAnalyzer analyzer;
    varn::test::ScratchFolder folder;
    varn::test::ListFixture f;
    SHeadersListOpen open;
    ArtlistFakeSets sets;
    MemoryUserDefaults defaults;
    ArtlistKeeper keeper;
    ArtlistWindow window;
    int fSetToken = 0;
    // Only an address to tell the set by: no CMessageSet lives there, so it must not be
    // dereferenced. The set double ignores it or just stores it.
    CMessageSet* set = reinterpret_cast<CMessageSet*>(&fSetToken);
    std::map<std::string, CArticleHeader*> headers;
    // Declared after the doubles and defaults it is given, so it is destroyed before them.
    std::unique_ptr<ThreadViewController> fList;

private:
    std::int64_t fNumber = 0;
};

}  // namespace varn::ui
