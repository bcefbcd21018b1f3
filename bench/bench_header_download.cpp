// Header download at the scale of a binaries group.
//
// BM_HeaderDownloadFromINN: a real INN on loopback (started by the tests'
// script; root and inn2 needed) holds a group of 100,000 articles, fed to
// it by streaming; the header job fetches them all into a new subscription
// by overview, and again by XHDR only.  Reported: headers per second end to
// end, the assembly's time per 10,000 headers and the peak resident size.
//
// BM_HeaderAssemblyVsLean: the assembly alone, from the overview lines to
// stored, threaded headers with their part tables (HeaderAssembly over 1M
// generated lines, VARNHOLT_BENCH_LINES for another count), against the
// lean baseline (parse, thread, multi-part merge and grouping) on the same
// lines in the same run: both times, their ratio (target at most 2) and
// the resident bytes per header each side added.
#include "headers/CArticleHeaderList.h"
#include "network/CThreadProgressTracker.h"
#include "network/HeaderAssembly.h"
#include "network/NetworkServices.h"
#include "network/ReplyLineReader.h"
#include "network/THeaderJob.h"

#include "BenchNewsWorld.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

constexpr int kINNArticles = 100000;

// Feeds count articles into group through innd's streaming feed, in
// windows of 500; answers the number taken.
int FeedGroup(std::uint16_t feedPort, const std::string& group, int count)
{
    StreamingFeed feed(feedPort);
    if (!feed.Good())
        return 0;
    OverviewGenerator generator;
    int taken = 0;
    for (int start = 0; start < count; start += 500) {
        const int end = std::min(count, start + 500);
        std::string batch;
        for (int i = start; i < end; ++i) {
            const std::string extra =
                i % 25 == 24 ? "References: <h" + std::to_string(i - 1) + "@bench.invalid>\r\n" : "";
            batch += StreamingFeed::Article("<h" + std::to_string(i) + "@bench.invalid>", group, generator.Subject(),
                                            feed.Date(), extra, "A line of the body.\r\n");
        }
        feed.Send(batch);
        taken += feed.Taken(end - start);
    }
    return taken;
}

// The article count the reader port reports for group.
long long GroupCount(std::uint16_t readerPort, const std::string& group)
{
    LoopbackLine line(readerPort);
    if (!line.Good())
        return 0;
    line.ReadLine();
    line.Send("GROUP " + group + "\r\n");
    long long count = 0;
    std::sscanf(line.ReadLine().c_str(), "211 %lld", &count);
    line.Send("QUIT\r\n");
    return count;
}

// The engine's tracker, noting when the assembly's phase begins.
class PhaseTracker : public CThreadProgressTracker {
public:
    PhaseTracker(TNetworkThread* owner, std::atomic<std::int64_t>* assemblyStart)
        : CThreadProgressTracker(owner, "", 0, true), fAssemblyStart(assemblyStart)
    {
    }
    using CThreadProgressTracker::MessageFromThread;
    void MessageFromThread(std::int32_t code, void* argument) override
    {
        if (SecondPhase() && fAssemblyStart->load() == 0)
            fAssemblyStart->store(std::chrono::steady_clock::now().time_since_epoch().count());
        CThreadProgressTracker::MessageFromThread(code, argument);
    }

private:
    std::atomic<std::int64_t>* fAssemblyStart;
};

class PhaseServices : public NetworkServices {
public:
    PhaseServices() { fPrevious = SetNetworkServices(this); }
    ~PhaseServices() override { SetNetworkServices(fPrevious); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet*) override
    {
        return new PhaseTracker(thread, &assemblyStart);
    }
    std::atomic<std::int64_t> assemblyStart{0};

private:
    NetworkServices* fPrevious = nullptr;
};

void BM_HeaderDownloadFromINN(benchmark::State& state)
{
    const std::string group = "alt.bench.headers";
    std::string why;
    test::InnServer* inn = InnWithGroup(group, why);
    if (!inn) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto start = std::chrono::steady_clock::now();
    const int fed = FeedGroup(inn->feedPort, group, kINNArticles);
    for (int i = 0; i < 600 && GroupCount(inn->readerPort, group) < fed; ++i)
        usleep(100000);
    std::printf("INN holds %d articles in %s (fed in %.1f s)\n", fed, group.c_str(), SecondsSince(start));

    for (auto _ : state) {
        for (bool overview : {true, false}) {
            NewsWorld world;
            PhaseServices phases;
            CAccountObject* account = NewsWorld::NewsAccount(inn->readerPort);
            account->setValue(kPropAccountUseOverview, 'bool', &overview);
            CNewsSet* set = NewsWorld::Subscription(overview ? "By overview" : "By XHDR", group, account);
            const std::int64_t residentBefore = ResidentNow();
            start = std::chrono::steady_clock::now();
            const bool done = NewsWorld::RunJob(account, new THeadersJob(set, 1, false, -1));
            const double total = SecondsSince(start);
            const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
            const double assembly =
                phases.assemblyStart.load() == 0
                    ? 0.0
                    : double(end - phases.assemblyStart.load()) * std::chrono::steady_clock::period::num /
                          std::chrono::steady_clock::period::den;
            std::int64_t headers = 0;
            {
                SMessageSetOpen open(set);
                headers = set->GetHeaderList()->GetCount();
            }
            std::printf("%-12s %s: %lld headers in %.2f s = %.0f headers/s end to end; assembly %.2f s "
                        "(%.3f s per 10,000); resident +%.0f MB, peak %.0f MB\n",
                        overview ? "overview" : "XHDR only", done ? "done" : "TIMED OUT",
                        static_cast<long long>(headers), total, total > 0 ? double(headers) / total : 0.0, assembly,
                        headers > 0 ? assembly * 10000.0 / double(headers) : 0.0,
                        double(ResidentNow() - residentBefore) / 1e6, PeakResidentMB());
            std::fflush(stdout);
            state.counters[overview ? "overview_headers_per_s" : "xhdr_headers_per_s"] =
                total > 0 ? double(headers) / total : 0.0;
        }
    }
}
BENCHMARK(BM_HeaderDownloadFromINN)->Iterations(1)->Unit(benchmark::kSecond);

// The process's CPU time in seconds (the machine may be shared: wall time
// alone can mislead).
double CPUSecondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<TNNTPConnection::OverviewHeader> StandardFormat()
{
    std::vector<TNNTPConnection::OverviewHeader> format;
    for (const char* name : {"Subject", "From", "Date", "Message-ID", "References", ":bytes", ":lines", "Xref"}) {
        TNNTPConnection::OverviewHeader entry;
        std::snprintf(entry.name, sizeof entry.name, "%s", name[0] == ':' ? name + 1 : name);
        entry.full = std::string(name) == "Xref";
        format.push_back(entry);
    }
    return format;
}

void BM_HeaderAssemblyVsLean(benchmark::State& state)
{
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    std::printf("%zu overview lines, %.0f MB\n", n, double(corpus.text.size()) / 1e6);

    for (auto _ : state) {
        // The baseline: records of views into the text, threaded, merged
        // into files and grouped.
        std::int64_t before = ResidentNow();
        auto start = std::chrono::steady_clock::now();
        double cpuStart = CPUSecondsNow();
        std::vector<LeanRecord> records = LeanParse(lines);
        std::vector<std::int32_t> parents = LeanThread(records);
        std::vector<LeanFile> files = LeanMerge(records);
        std::vector<std::int32_t> groupOf;
        const std::size_t groups = LeanGroup(records, groupOf);
        const double lean = SecondsSince(start);
        const double leanCPU = CPUSecondsNow() - cpuStart;
        // The baseline keeps the overview text its records point into.
        const double leanBytes =
            double(ResidentNow() - before + std::int64_t(corpus.text.size())) / double(records.size());
        benchmark::DoNotOptimize(parents.data());
        benchmark::DoNotOptimize(groups);

        NewsWorld world;
        CAccountObject* account = NewsWorld::NewsAccount(119);
        CNewsSet* set = NewsWorld::Subscription("Assembly", "alt.binaries.example", account);
        std::int64_t added = 0;
        double real = 0;
        double realCPU = 0;
        double realBytes = 0;
        {
            SMessageSetOpen open(set);
            CArticleHeaderList* list = set->GetHeaderList();
            HeaderAssembly::Target target;
            target.list = list;
            target.set = set;
            target.group = set->GetFirstGroup();
            target.format = StandardFormat();
            before = ResidentNow();
            start = std::chrono::steady_clock::now();
            cpuStart = CPUSecondsNow();
            ReplyLineReader reader(corpus.text, HeaderAssembly::kOverviewLineMax);
            HeaderAssembly assembly(std::move(target));
            assembly.SetSource(kSlotOverview, &reader);
            list->MakeRoom(n);
            list->BeginAddingHeaders();
            assembly.ProcessAll();
            list->EndAddingHeaders();
            real = SecondsSince(start);
            realCPU = CPUSecondsNow() - cpuStart;
            added = assembly.HeadersAdded();
            realBytes = double(ResidentNow() - before) / double(std::max<std::int64_t>(list->GetCount(), 1));
            std::printf("assembly: %lld lines -> %lld headers (%lld skipped), %d in the list\n",
                        static_cast<long long>(n), static_cast<long long>(added),
                        static_cast<long long>(assembly.ArticlesSkipped()), list->GetCount());
        }
        std::printf("%-34s baseline %8.3f s   real %8.3f s   ratio %6.2f   bytes/header %6.0f -> %6.0f\n",
                    "overview lines -> threaded headers", lean, real, lean > 0 ? real / lean : 0.0, leanBytes,
                    realBytes);
        std::printf("%-34s baseline %8.3f s   real %8.3f s   ratio %6.2f   (CPU time)\n", "", leanCPU, realCPU,
                    leanCPU > 0 ? realCPU / leanCPU : 0.0);
        std::fflush(stdout);
        state.counters["cpu_ratio"] = leanCPU > 0 ? realCPU / leanCPU : 0.0;
        state.counters["ratio"] = lean > 0 ? real / lean : 0.0;
        state.counters["bytes_per_header"] = realBytes;
    }
}
BENCHMARK(BM_HeaderAssemblyVsLean)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
