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
#include "ui/base/ToolbarMenuSources.h"

#include "BenchMillionRows.h"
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

constexpr int kHeaders = varn::bench::kMillionRows;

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
        // The anchor is the first selected row's header; ten rows a subject.
        return fSet.killSubject(reinterpret_cast<varn::bench::MillionRowHeader*>(anchor)->row / 10);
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

// 1,000 rows selected in the middle; a delete reloads the table.
class CommandBenchFiles final : public varn::bench::MillionRowFiles {
public:
    CommandBenchFiles()
    {
        kit::IndexSet selection;
        selection.addRange(500000, 1000);
        table().selectRowIndexes(selection, false);
        table().scrollPoint(QPoint(0, 20 * 499990));
    }
    void dataDeleted() override { table().rowModel().setRowCount(kHeaders); }
};

using CommandBenchModel = varn::bench::MillionRowModel;

class CommandBenchWindow final : public varn::bench::MillionRowStateHost<CommandBenchFiles>, public CommandHost {
public:
    QWidget sheetWindow;

    // The commands' host.
    ListController* visibleList() override { return &files; }
    ArticleListController* articleList() override { return nullptr; }
    FilesListController* filesList() override { return &files; }
    BrowserModel& browserModel() override { return model; }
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

using CommandBenchDefaults = MemoryUserDefaults;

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
