// Find in a message, headless: matching and the merge of matches into the
// walked text nodes over a 10 MB page text with 1,000,000 matches,
// stepping through every match, and merging the scroller marks of 100,000
// highlighted nodes.  Against one scan of the same text for the same
// query, measured in the same run.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "ui/display/MessageFind.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

using namespace varn;
using namespace varn::ui;

namespace {

// About 10 MB of text in 100,000 nodes of 100 characters, ten matches of
// "needle" in each: 1,000,000 matches.
const std::vector<QString>& MessageFindBenchNodes()
{
    static const std::vector<QString> nodes = [] {
        const QString node = QStringLiteral("a needle b needle c needle d needle e needle "
                                            "f needle g needle h needle i needle j needle .....");
        return std::vector<QString>(100000, node);
    }();
    return nodes;
}

void BM_FindMatchAndMerge(benchmark::State& state)
{
    const MessageSearchQuery query{QStringLiteral("Needle"), false};
    for (auto _ : state) {
        MessageFindState find;
        find.setPageNodes(MessageFindBenchNodes());
        const int matches = find.highlight(query);
        if (matches != 1000000)
            state.SkipWithError("unexpected match count");
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_FindMatchAndMerge)->Unit(benchmark::kMillisecond);

void BM_FindStepThroughEveryMatch(benchmark::State& state)
{
    MessageFindState find;
    find.setPageNodes(MessageFindBenchNodes());
    find.highlight({QStringLiteral("needle"), true});
    for (auto _ : state) {
        int steps = 0;
        while (find.goToNextMatch(false) == MessageFindState::Step::kMoved)
            ++steps;
        while (find.goToPreviousMatch(false) == MessageFindState::Step::kMoved)
            ++steps;
        if (steps != 2 * (1000000 - 1))
            state.SkipWithError("unexpected step count");
        benchmark::DoNotOptimize(steps);
    }
}
BENCHMARK(BM_FindStepThroughEveryMatch)->Unit(benchmark::kMillisecond);

void BM_FindScrollerMarks(benchmark::State& state)
{
    std::vector<double> tops(100000);
    for (std::size_t i = 0; i < tops.size(); ++i)
        tops[i] = double(i) * 18.0;
    const double height = double(tops.size()) * 18.0;
    for (auto _ : state) {
        const std::vector<QRect> marks = scrollerMarks(tops, height, 12, 900);
        benchmark::DoNotOptimize(marks.data());
    }
}
BENCHMARK(BM_FindScrollerMarks)->Unit(benchmark::kMillisecond);

// The baseline: the text joined once and scanned once for the query.
void BM_FindOneScan(benchmark::State& state)
{
    QString text;
    for (const QString& node : MessageFindBenchNodes())
        text += node;
    for (auto _ : state) {
        int count = 0;
        for (qsizetype at = text.indexOf(QLatin1String("Needle"), 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(QLatin1String("Needle"), at + 6, Qt::CaseInsensitive))
            ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_FindOneScan)->Unit(benchmark::kMillisecond);

bench::RatioPairs MessageFindComparisons()
{
    return {{"BM_FindMatchAndMerge", "BM_FindOneScan"},
            {"BM_FindStepThroughEveryMatch", "BM_FindOneScan"},
            {"BM_FindScrollerMarks", "BM_FindOneScan"}};
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv, MessageFindComparisons());
}
