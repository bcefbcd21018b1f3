// The multi-part merge on its own: the segments of generated overview lines
// (1M lines; VARNHOLT_BENCH_LINES sets the count) joined into the headers of
// their files as the header download does it (GetPartInfo,
// FindByStrippedSubject, CreateParts and SetPart, the list with its real
// trees and its file), against the lean baseline's parse and merge of the
// same lines.  The two sides run alternately several times; each run prints
// both times and their ratio, and the end the median ratio, since on a busy
// machine single runs wander.  Processor time is printed beside: it wanders
// less when other programs share the processors.
#include "bodies/PartInfo.h"
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"

#include "BenchHeaderSupport.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

// The processor time the process has used, in seconds.
double MergeProcessorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The overview fields of a line, NUL-terminated in a copy of it.
struct MergeLineFields {
    explicit MergeLineFields(std::string_view line) : buffer(line)
    {
        std::string_view f[9];
        count = SplitOverview(buffer, f, 9);
        for (std::size_t i = 0; i < count; ++i) {
            field[i] = buffer.data() + (f[i].data() - buffer.data());
            buffer[std::size_t(f[i].data() - buffer.data()) + f[i].size()] = '\0';
        }
    }
    std::string buffer;
    const char* field[9] = {};
    std::size_t count = 0;
};

// The lines merged into a new list writing its file; answers the number of
// headers and sets seconds to the time the merge took (the list's closing
// left out, as in the scale benchmark).
[[gnu::noinline]] std::size_t MergeLines(const std::vector<std::string_view>& lines,
                                         const std::filesystem::path& file, double& seconds, double& cpu)
{
    const auto start = std::chrono::steady_clock::now();
    cpu = MergeProcessorSeconds();
    BenchSet set(file);
    CArticleHeaderList list(&set, nullptr);
    SHeadersListOpen open(&list);
    list.BeginAddingHeaders();
    PartInfo info;
    for (std::string_view line : lines) {
        MergeLineFields f(line);
        if (f.count < 8)
            continue;
        const char* subject = f.field[1];
        CArticleHeader* header = nullptr;
        InitPartInfo(&info);
        const bool found = MightContainPart(subject) && GetPartInfo(subject, &info);
        const bool multiPart = found && info.total > 1;
        if (multiPart)
            header = list.FindByStrippedSubject(info.baseSubject, std::int16_t(info.total));
        const std::int64_t number = LeanNumber<std::int64_t>(f.field[0]);
        const std::int32_t bytes = LeanNumber<std::int32_t>(f.field[6]);
        if (!header) {
            header = new (&list) CArticleHeader(&list, f.field[2], f.field[1], f.field[4], 1, 1, number,
                                                LeanNumber<std::int32_t>(f.field[7]), bytes,
                                                MsgDateToDate(f.field[3]), f.count > 8 ? f.field[8] : "",
                                                found ? &info : nullptr);
            if (multiPart) {
                header->CreateParts(std::int16_t(info.total));
                header->SetPart(std::int16_t(info.part), number, 1, bytes, &set, f.field[4]);
                header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
            }
            list.AddHeader(header, f.field[5]);
        } else if (!header->HasPart(std::int16_t(info.part), true)) {
            header->SetPart(std::int16_t(info.part), number, 1, bytes, &set, f.field[4]);
            if (header->GetContent() != 1)
                header->SetContent(header->HaveSeenAllParts() ? kContentComplete : kContentPartsMissing);
        }
    }
    list.EndAddingHeaders();
    seconds = SecondsSince(start);
    cpu = MergeProcessorSeconds() - cpu;
    const std::size_t count = std::size_t(list.GetCount());
    list.StopCommitTimer();
    return count;
}

void BM_PartMerge(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    const int runs = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> ratios;
        std::vector<double> cpuRatios;
        for (int run = 0; run < runs; ++run) {
            double baselineCpu = MergeProcessorSeconds();
            auto start = std::chrono::steady_clock::now();
            {
                std::vector<LeanRecord> parsed = LeanParse(lines);
                std::vector<LeanFile> files = LeanMerge(parsed);
                benchmark::DoNotOptimize(files.data());
            }
            const double baseline = SecondsSince(start);
            baselineCpu = MergeProcessorSeconds() - baselineCpu;
            Scratch scratch;
            double real = 0;
            double cpu = 0;
            const std::size_t headers = MergeLines(lines, scratch.Path() / "merge.lst", real, cpu);
            ratios.push_back(real / baseline);
            cpuRatios.push_back(cpu / baselineCpu);
            std::printf("merge %zu lines into %zu headers   baseline %7.3f s   real %7.3f s   ratio %5.2f"
                        "   processor time ratio %5.2f\n",
                        n, headers, baseline, real, real / baseline, cpu / baselineCpu);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(cpuRatios.begin(), cpuRatios.end());
        const double median = ratios[ratios.size() / 2];
        const double cpuMedian = cpuRatios[cpuRatios.size() / 2];
        std::printf("multi-part merge: median ratio %5.2f, processor time %5.2f, of %d runs\n", median, cpuMedian,
                    runs);
        state.counters["median ratio"] = median;
        state.counters["processor time ratio"] = cpuMedian;
    }
    SetHeaderServices(previousServices);
}

}  // namespace

BENCHMARK(BM_PartMerge)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
