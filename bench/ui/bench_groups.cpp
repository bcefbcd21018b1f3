// The newsgroup list view on 100,000 and 200,000 groups: filtering on each
// keystroke (contains, ends with, equals), sorting by name and by count,
// and a model reset whose visible rows look each name up in the
// subscribed list (" •").  Each against a plain substring scan of the same
// lines, measured in the same run.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "sets/CGroupList.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/groups/GroupViewController.h"
#include "ui/kit/SearchField.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QLineEdit>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::ui;
using namespace varn::ui::groups;

namespace {

using BenchDefaults = MemoryUserDefaults;

// One account whose full and subscribed lists are made in memory.
class BenchWorld final : public GroupsWorld {
public:
    explicit BenchWorld(int groups)
        : fFull(std::make_unique<CGroupList>(CGroupList::kFullList, nullptr)),
          fSubscribed(std::make_unique<CGroupList>(CGroupList::kSubscribed, nullptr))
    {
        std::mt19937 random(groups);
        const char* const tops[] = {"alt", "comp", "de", "misc", "rec", "sci", "soc", "news"};
        for (int i = 0; i < groups; ++i) {
            std::string name = std::string(tops[random() % 8]) + ".group" + std::to_string(random() % 1000) + "." +
                               std::to_string(i) + (i % 7 == 0 ? ".binaries" : ".discussion");
            std::string line = name + " " + std::to_string(random() % 100000) + " y\r";
            fFull->AppendGroup(line.c_str(), static_cast<std::uint32_t>(line.size()));
            if (i % 500 == 0)
                fSubscribed->AppendGroup(line.c_str(), static_cast<std::uint32_t>(line.size()));
            fLines.push_back(std::move(line));
        }
        fSubscribed->SortBy(CGroupList::kFieldName, false);
    }
    std::vector<GroupAccount> accounts() const override { return {{1, "Bench", "news.example.com", true, true}}; }
    CGroupList* list(std::int32_t id, std::int16_t kind) const override
    {
        if (id != 1)
            return nullptr;
        return kind == CGroupList::kFullList ? fFull.get() : kind == CGroupList::kSubscribed ? fSubscribed.get() : nullptr;
    }
    CGroupList* firstList(std::int16_t kind) const override { return list(1, kind); }
    bool canReadNews(std::int32_t) const override { return true; }
    void showServerPreferences() override {}
    void scheduleGroupListTask(CGroupList*, bool, ProgramDate) override {}
    void editNewSubscription(CNewsSet*) override {}
    void revealSubscription(CGroupList*, const std::string&) override {}
    bool listPaneShowsGroups() const override { return true; }

    const std::vector<std::string>& lines() const { return fLines; }

private:
    std::unique_ptr<CGroupList> fFull;
    std::unique_ptr<CGroupList> fSubscribed;
    std::vector<std::string> fLines;
};

struct BenchView {
    explicit BenchView(int groups) : world(groups), view(world, defaults)
    {
        view.resize(600, 600);
        view.groupsWillBeDisplayed();
    }
    BenchDefaults defaults;
    BenchWorld world;
    GroupViewController view;
};

BenchView& View(int groups)
{
    static std::map<int, std::unique_ptr<BenchView>> views;
    auto& slot = views[groups];
    if (!slot)
        slot = std::make_unique<BenchView>(groups);
    return *slot;
}

// The baseline: a plain substring scan of the same lines.
void BM_SubstringScan(benchmark::State& state)
{
    const std::vector<std::string>& lines = View(static_cast<int>(state.range(0))).world.lines();
    for (auto _ : state) {
        int found = 0;
        for (const std::string& line : lines)
            found += line.find("binaries") != std::string::npos ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SubstringScan)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A keystroke in the search field: the match result made, sorted, shown.
void BM_FilterKeystroke(benchmark::State& state)
{
    BenchView& bench = View(static_cast<int>(state.range(0)));
    const int type = static_cast<int>(state.range(1));
    const char* text = type == 3 ? ".binaries" : type == 4 ? "alt.group1?.*" : "binaries";
    bench.view.setSearchType(type);
    for (auto _ : state) {
        bench.view.searchField()->setText(QString::fromLatin1(text));
        bench.view.doFilterGroups(false);
        benchmark::DoNotOptimize(bench.view.numberOfRowsInTableView());
    }
    bench.view.searchField()->clear();
    bench.view.doFilterGroups(false);
}
BENCHMARK(BM_FilterKeystroke)
    ->Args({100000, 0})
    ->Args({100000, 3})
    ->Args({100000, 4})
    ->Args({200000, 0})
    ->Args({200000, 3})
    ->Args({200000, 4})
    ->Unit(benchmark::kMillisecond);

// A click on a column header: the shown list sorted and reloaded.
void BM_SortByColumn(benchmark::State& state)
{
    BenchView& bench = View(static_cast<int>(state.range(0)));
    const int field = static_cast<int>(state.range(1));
    bool ascending = true;
    for (auto _ : state) {
        bench.view.sortNewsgroups(field, ascending);
        bench.view.reloadData();
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortByColumn)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

// A model reset and the visible rows' names, each looked up in the
// subscribed list for its mark.
void BM_ResetWithMarks(benchmark::State& state)
{
    BenchView& bench = View(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.view.reloadData();
        for (int row = 0; row < 40; ++row)
            benchmark::DoNotOptimize(
                bench.view.objectValue(row * 997, GroupViewController::kColumnNewsgroup, Qt::DisplayRole));
    }
}
BENCHMARK(BM_ResetWithMarks)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

bench::RatioPairs Comparisons()
{
    bench::RatioPairs pairs;
    for (const char* size : {"100000", "200000"}) {
        const std::string baseline = std::string("BM_SubstringScan/") + size;
        for (const char* type : {"0", "3", "4"})
            pairs.emplace_back(std::string("BM_FilterKeystroke/") + size + "/" + type, baseline);
        for (const char* field : {"0", "1"})
            pairs.emplace_back(std::string("BM_SortByColumn/") + size + "/" + field, baseline);
        pairs.emplace_back(std::string("BM_ResetWithMarks/") + size, baseline);
    }
    return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv, Comparisons());
}
