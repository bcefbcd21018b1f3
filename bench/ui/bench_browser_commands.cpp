// The browser commands on a set of 1,000,000 headers, each with the list
// state recorded and restored around it (a files table of 1,000,000 rows,
// 1,000 rows selected, scrolled to the middle), against the bare set
// operation alone:
//   markAllRead:      every header marked read;
//   deleteRead:       the read headers (every other one) removed;
//   kill: by subject  the ten headers of the anchor's subject removed and
//                     the index of the article after them answered.
// The set here is a plain array of header records standing in for the
// engine's header list, so the ratio shows what the command path and the
// list state add to the same set work.
//
// One validation pass of the browser toolbar with every allowed item shown
// (an NZB set displayed, a selection), against a pass over an empty
// toolbar.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/BrowserModel.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/BrowserToolbar.h"
#include "ui/browser/NullCommandWorld.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/TableView.h"
#include "ui/shell/ToolbarMenuSources.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace varn;
using namespace varn::ui;
using namespace varn::ui::browser;

namespace {

constexpr int kHeaders = 1000000;

// ---- the set ----

struct HeaderRecord {
    std::int32_t id;
    std::int32_t subject;  // ten headers per subject
    bool read;
};

std::vector<HeaderRecord> FreshHeaders()
{
    std::vector<HeaderRecord> headers(kHeaders);
    for (int i = 0; i < kHeaders; ++i)
        headers[static_cast<std::size_t>(i)] = {i + 1, i / 10, i % 2 == 0};
    return headers;
}

struct CommandBenchSet {
    std::vector<HeaderRecord> headers = FreshHeaders();

    void markAllRead()
    {
        for (HeaderRecord& header : headers)
            header.read = true;
    }
    void deleteRead()
    {
        headers.erase(std::remove_if(headers.begin(), headers.end(), [](const HeaderRecord& h) { return h.read; }),
                      headers.end());
    }
    // The index (1-based) of the first header after the removed ones.
    std::int32_t killSubject(std::int32_t subject)
    {
        const auto first = std::find_if(headers.begin(), headers.end(),
                                        [subject](const HeaderRecord& h) { return h.subject == subject; });
        const auto index = static_cast<std::int32_t>(first - headers.begin()) + 1;
        headers.erase(std::remove_if(first, headers.end(), [subject](const HeaderRecord& h) { return h.subject == subject; }),
                      headers.end());
        return index;
    }
};

// ---- the engine side ----

class CommandBenchWorld final : public NullCommandWorld {
public:
    explicit CommandBenchWorld(CommandBenchSet& set) : fSet(set) {}
    int setType(CMessageSet*) override { return 10; }
    bool isDownloadable(CMessageSet*) override { return true; }
    void deleteRead(CMessageSet*) override { fSet.deleteRead(); }
    void markAllRead(CMessageSet*) override { fSet.markAllRead(); }
    std::int32_t kill(CMessageSet*, int, CArticleHeader* anchor, CArticleHeaderList*) override
    {
        return fSet.killSubject(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(anchor)));
    }
    void setConnections(CMessageSet*, bool& active, bool& paused) override
    {
        active = true;
        paused = false;
    }
    void anyConnections(bool& active, bool& paused) override
    {
        active = true;
        paused = true;
    }
    bool connectionBusy() override { return true; }
    std::int64_t queuedCount(CMessageSet*) override { return 5; }

private:
    CommandBenchSet& fSet;
};

// ---- the list: a files table of a million rows ----

struct CommandBenchHeader {
    int row;
};

class CommandBenchFiles final : public FilesListController {
public:
    CommandBenchFiles() : fView(fTable)
    {
        fHeaders.resize(kHeaders);
        for (int row = 0; row < kHeaders; ++row)
            fHeaders[static_cast<std::size_t>(row)].row = row;
        fTable.rowModel().setColumns({{"name", "Name", 300}});
        fTable.setRowHeight(20);
        fTable.resize(400, 600);
        fTable.show();
        fTable.rowModel().setRowCount(kHeaders);
        kit::IndexSet selection;
        selection.addRange(500000, 1000);
        fTable.selectRowIndexes(selection, false);
        fTable.scrollPoint(QPoint(0, 20 * 499990));
    }
    kit::TableView& table() { return fTable; }

    CMessageSet* getMessageSet() override { return reinterpret_cast<CMessageSet*>(this); }
    void setMessageSet(CMessageSet*, bool) override {}
    bool hasSelection() override { return true; }
    CArticleHeaderList* getCurrentHeaders() override { return nullptr; }
    void dataChanged(bool, bool) override {}
    // The list reloads after a delete.
    void dataDeleted() override { fTable.rowModel().setRowCount(kHeaders); }
    int getViewIndex() override { return 0; }
    void setViewIndex(int, bool) override {}
    ListView* listView() override { return &fView; }
    void saveSelections() override {}
    void restoreSelections() override {}
    void restoreStateSelection(std::int32_t) override {}
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override
    {
        return reinterpret_cast<CArticleHeader*>(std::intptr_t(fAnchorSubject));
    }
    CArticleHeader* headerForRow(int row) override
    {
        return row >= 0 && row < kHeaders
                   ? reinterpret_cast<CArticleHeader*>(&fHeaders[static_cast<std::size_t>(row)])
                   : nullptr;
    }
    int rowIndexForHeader(CArticleHeader* header) override
    {
        const auto* record = reinterpret_cast<CommandBenchHeader*>(header);
        return record >= fHeaders.data() && record < fHeaders.data() + fHeaders.size() ? record->row : -1;
    }
    void saveHeaderState() override {}
    void groupSelections() override {}
    void contextMenuDismissed() override {}
    CFileSet* firstSelectedCollection() override { return nullptr; }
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

    int fAnchorSubject = 50000;

private:
    kit::TableView fTable;
    TableListView fView;
    std::vector<CommandBenchHeader> fHeaders;
};

class CommandBenchModel final : public BrowserModel {
public:
    std::int32_t headerID(CArticleHeader* header) override
    {
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(header) & 0x7fffffff);
    }
    std::int32_t listCount(CArticleHeaderList*) override { return kHeaders; }
    CArticleHeader* listHeaderAt(CArticleHeaderList*, std::int32_t) override { return nullptr; }
    std::int32_t listIndexOf(CArticleHeaderList*, CArticleHeader*) override { return 0; }
    bool listIsOpen(CArticleHeaderList*) override { return true; }
    CArticleHeader* entryFirstPresentHeader(CFileTreeEntry*, CArticleHeaderList*) override { return nullptr; }
    CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader*) override { return nullptr; }
    CArticleHeader* collectionFirstHeader(CFileSet*) override { return nullptr; }
    CFileSet* collectionOfHeader(CArticleHeader*) override { return nullptr; }
    int setType(CMessageSet*) override { return 10; }
    bool setIsLoading(CMessageSet*) override { return false; }
    void tableState(CMessageSet*, HeaderTableState&) override {}
    void modeAndViewIndex(CMessageSet*, int& mode, int& viewIndex) override
    {
        mode = 1;
        viewIndex = 0;
    }
    void saveModeAndViewIndex(CMessageSet*, int, int) override {}
    int lastViewMode(bool) override { return 1; }
    int lastViewIndex(bool) override { return 0; }
    void setLastView(bool, int, int) override {}
    void saveBrowserListHeight(int) override {}
};

class CommandBenchWindow final : public BrowserStateHost, public CommandHost {
public:
    CommandBenchFiles files;
    CommandBenchModel model;
    QWidget sheetWindow;

    // The list state's host.
    int mode() const override { return 1; }
    int viewIndex() const override { return 0; }
    CMessageSet* displayedSet() override { return files.getMessageSet(); }
    BrowserLists lists() override { return {nullptr, &files, nullptr, nullptr, nullptr}; }
    BrowserModel& browserModel() override { return model; }
    bool articlePaneShown() override { return false; }
    CArticleHeader* displayedArticleHeader() override { return nullptr; }
    bool setPaneHasFocus() override { return false; }
    void saveCurrentState() override {}
    void establishFirstResponder() override {}

    // The commands' host.
    ListController* visibleList() override { return &files; }
    ArticleListController* articleList() override { return nullptr; }
    FilesListController* filesList() override { return &files; }
    int mode() override { return 1; }
    int viewIndex() override { return 0; }
    QWidget* window() override { return &sheetWindow; }
    bool windowIsKey() override { return true; }
    void updateToolbarStatus() override {}
    void dataDeleted() override { files.dataDeleted(); }
    void dataChanged(bool, bool) override {}
    bool recordState(int action) override { return BrowserState::getBrowserState()->recordState(action, true); }
    void restoreState() override { BrowserState::getBrowserState()->restoreState(true); }
    void ignoreState() override { BrowserState::getBrowserState()->ignoreState(); }
    void setNextHeaderIndex(std::int32_t index) override { BrowserState::getBrowserState()->setNextHeaderIndex(index); }
};

class CommandBenchDefaults final : public UserDefaults {
public:
    QVariant objectForKey(const QString& key) const override { return fValues.value(key); }
    void setObjectForKey(const QString& key, const QVariant& value) override { fValues.insert(key, value); }
    void removeObjectForKey(const QString& key) override { fValues.remove(key); }

private:
    QHash<QString, QVariant> fValues;
};

class CommandBenchSources final : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override { return {}; }
    std::vector<Archive> archives() override { return {{6, QStringLiteral("Keep")}}; }
    std::optional<SetMenu> setMenu(bool) override { return std::nullopt; }
    bool setExists(std::int32_t) override { return true; }
};

struct CommandBench {
    CommandBenchSet set;
    CommandBenchWorld world{set};
    CommandBenchWindow host;
    CommandBenchDefaults defaults;
    CommandBenchSources sources;
    BrowserCommands commands{host, world, defaults};

    CommandBench()
    {
        BrowserState::makeBrowserState(host);
        // The deletes run without their question.
        defaults.setObjectForKey(QStringLiteral("WarnBatchDelete"), false);
        commands.setAltKeyState([] { return false; });
    }
};

CommandBench& Bench()
{
    static CommandBench* bench = new CommandBench;
    return *bench;
}

// Each iteration starts from the full set; the refill is outside the
// measurement in both the command and the bare run.
template <class Run>
void Measure(benchmark::State& state, Run run)
{
    CommandBench& bench = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        bench.set.headers = FreshHeaders();
        state.ResumeTiming();
        run(bench);
    }
}

void BM_CommandMarkAllRead(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { b.commands.perform("markAllRead:", kit::Sender::menuItem(0)); });
}
BENCHMARK(BM_CommandMarkAllRead)->Unit(benchmark::kMillisecond);

void BM_BareMarkAllRead(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { b.set.markAllRead(); });
}
BENCHMARK(BM_BareMarkAllRead)->Unit(benchmark::kMillisecond);

void BM_CommandDeleteRead(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { b.commands.perform("deleteRead:", kit::Sender::menuItem(0)); });
}
BENCHMARK(BM_CommandDeleteRead)->Unit(benchmark::kMillisecond);

void BM_BareDeleteRead(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { b.set.deleteRead(); });
}
BENCHMARK(BM_BareDeleteRead)->Unit(benchmark::kMillisecond);

void BM_CommandKillBySubject(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { b.commands.perform("kill:", kit::Sender::menuItem(0)); });
}
BENCHMARK(BM_CommandKillBySubject)->Unit(benchmark::kMillisecond);

void BM_BareKillBySubject(benchmark::State& state)
{
    Measure(state, [](CommandBench& b) { benchmark::DoNotOptimize(b.set.killSubject(50000)); });
}
BENCHMARK(BM_BareKillBySubject)->Unit(benchmark::kMillisecond);

// ---- the toolbar ----

void BM_ToolbarValidationEveryItem(benchmark::State& state)
{
    CommandBench& bench = Bench();
    BrowserToolbar toolbar(bench.commands, bench.sources, bench.defaults);
    toolbar.setItemIdentifiers(BrowserToolbar::allowedItemIdentifiers());
    for (auto _ : state)
        toolbar.validateVisibleItems();
    state.SetLabel(std::to_string(toolbar.items().size()) + " items");
}
BENCHMARK(BM_ToolbarValidationEveryItem)->Unit(benchmark::kMicrosecond);

void BM_ToolbarValidationEmpty(benchmark::State& state)
{
    CommandBench& bench = Bench();
    BrowserToolbar toolbar(bench.commands, bench.sources, bench.defaults);
    toolbar.setItemIdentifiers({});
    for (auto _ : state)
        toolbar.validateVisibleItems();
}
BENCHMARK(BM_ToolbarValidationEmpty)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(argc, argv,
                                            {{"BM_CommandMarkAllRead", "BM_BareMarkAllRead"},
                                             {"BM_CommandDeleteRead", "BM_BareDeleteRead"},
                                             {"BM_CommandKillBySubject", "BM_BareKillBySubject"},
                                             {"BM_ToolbarValidationEveryItem", "BM_ToolbarValidationEmpty"}});
}
