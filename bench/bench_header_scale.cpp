// The header code at the scale of a binaries group, against the lean
// baseline on the same generated overview lines (1M lines; set
// VARNHOLT_BENCH_LINES=5000000 for 5M): parsing and building the records,
// ingest without grouping and the whole ingest, the multi-part merge, sorting, loading the header file without and with
// trees, threading by References and grouping into files and series (runs
// of 10,000 placed at once, their analyses worked out on other threads, and
// the same one header at a time, each with the CPU time of the grouping
// thread and of all threads).  Each stage prints both times, their ratio
// and the resident bytes per header each side added.
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderComparators.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTrees.h"
#include "headers/SubjectPatterns.h"
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"

#include "BenchHeaderSupport.h"
#include "BenchOverviewHeaders.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

struct Stage {
    const char* name;
    double baseline = 0;
    double real = 0;
    double baselineBytes = -1;
    double realBytes = -1;
    // The replaced code path on the same data, where the benchmark keeps it.
    double old = -1;
};

void Print(const Stage& s)
{
    std::printf("%-34s baseline %8.3f s   real %8.3f s   ratio %6.2f", s.name, s.baseline, s.real,
                s.baseline > 0 ? s.real / s.baseline : 0.0);
    if (s.baselineBytes >= 0)
        std::printf("   bytes/header %6.0f -> %6.0f", s.baselineBytes, s.realBytes);
    if (s.old >= 0)
        std::printf("   (replaced path %8.3f s, ratio %6.2f)", s.old, s.baseline > 0 ? s.old / s.baseline : 0.0);
    std::printf("\n");
    std::fflush(stdout);
}

// The CPU time of this thread and of the whole process between the start
// and Stop: with work on other threads, the wall time alone hides what a
// stage costs the machine.
struct CPUTimes {
    static double Now(clockid_t clock)
    {
        timespec now{};
        clock_gettime(clock, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }
    double thread = Now(CLOCK_THREAD_CPUTIME_ID);
    double process = Now(CLOCK_PROCESS_CPUTIME_ID);
    void Stop()
    {
        thread = Now(CLOCK_THREAD_CPUTIME_ID) - thread;
        process = Now(CLOCK_PROCESS_CPUTIME_ID) - process;
    }
    void Print(double wall) const
    {
        std::printf("  wall %.3f s, CPU time: this thread %.3f s, all threads %.3f s\n", wall, thread, process);
        std::fflush(stdout);
    }
};

// The minor page faults of the process so far: memory fresh from the
// system costs one per page on first touch.
long MinorFaultsNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Groups the headers into the file tree, consolidating after every 10,000
// and at the end: each run placed at once (CFileTree::AddHeaders), or one
// AddHeader per header.
void GroupInRuns(CFileTree& tree, const std::vector<CArticleHeader*>& headers, bool atOnce)
{
    constexpr std::size_t kRun = 10000;
    std::vector<CFileTreeEntry*> entries(kRun);
    for (std::size_t at = 0; at < headers.size(); at += kRun) {
        const std::size_t count = std::min(kRun, headers.size() - at);
        if (atOnce) {
            tree.AddHeaders(std::span<CArticleHeader* const>(headers.data() + at, count), entries);
            for (std::size_t i = 0; i < count; ++i)
                headers[at + i]->SetFileTreeEntry(entries[i]);
        } else {
            for (std::size_t i = at; i < at + count; ++i)
                headers[i]->SetFileTreeEntry(tree.AddHeader(headers[i]));
        }
        tree.Consolidate();
    }
}

// Where the list's bytes went: the arena by kind (texts, then objects by
// size), and the heap outside it.
void PrintArenaUse(const CArticleHeaderList& list, std::size_t n)
{
    std::size_t reserved = 0;
    for (const HeaderArena::KindUse& use : list.ArenaUsage()) {
        reserved += use.reserved;
        if (use.reserved * 1000 < n)
            continue;
        if (use.unit == 0)
            std::printf("  arena texts:            %7.1f B/header used, %7.1f reserved\n",
                        double(use.carved) / double(n), double(use.reserved) / double(n));
        else
            std::printf("  arena objects of %4zu B: %7.1f B/header used, %7.1f reserved (%.2f a header)\n",
                        use.unit, double(use.carved) / double(n), double(use.reserved) / double(n),
                        double(use.carved) / double(use.unit) / double(n));
    }
    const struct mallinfo2 heap = mallinfo2();
    std::printf("  arena %.1f B/header; heap in use %.1f B/header (header %zu B, thread entry %zu B, file entry %zu B)\n",
                double(reserved) / double(n), double(heap.uordblks + heap.hblkhd) / double(n),
                sizeof(CArticleHeader), sizeof(CThreadTreeEntry), sizeof(CFileTreeEntry));
    std::printf("  (collection %zu B)\n", sizeof(CFileSet));
    std::fflush(stdout);
}

void BM_HeaderScale(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const std::vector<std::string_view> lines = corpus.Lines();
    std::printf("%zu overview lines, %.0f MB\n", n, double(corpus.text.size()) / 1e6);

    for (auto _ : state) {
        Scratch scratch;
        const std::filesystem::path file = scratch.Path() / "scale.lst";
        std::vector<Stage> stages;

        // Parsing and building the records (the header list writes its file):
        // CArticleHeaderList::AddHeader with the real trees, so threading,
        // grouping into files and series and writing the records, against
        // LeanParse alone.
        Stage ingest{"parse + build records"};
        std::int64_t before = ResidentNow();
        auto start = std::chrono::steady_clock::now();
        std::vector<LeanRecord> records = LeanParse(lines);
        ingest.baseline = SecondsSince(start);
        // The baseline keeps the overview text its records point into.
        ingest.baselineBytes = double(ResidentNow() - before + std::int64_t(corpus.text.size())) / double(n);
        auto set = std::make_unique<BenchSet>(file);
        before = ResidentNow();
        start = std::chrono::steady_clock::now();
        auto list = std::make_unique<CArticleHeaderList>(set.get(), nullptr);
        auto open = std::make_unique<SHeadersListOpen>(list.get());
        list->BeginAddingHeaders();
        for (std::string_view line : lines) {
            OverviewFields f(line);
            if (f.count < 8)
                continue;
            list->AddHeader(MakeHeader(*list, f), f.field[5]);
        }
        list->EndAddingHeaders();
        ingest.real = SecondsSince(start);
        list->SetGroupState(0);
        ingest.realBytes = double(ResidentNow() - before) / double(n);
        Print(ingest);
        PrintArenaUse(*list, n);
        if (auto* tree = dynamic_cast<CFileTree*>(list->GetFileTree()))
            std::printf("  %d series roots after ingest\n", int(tree->GetRootCount()));
        stages.push_back(ingest);

        // Sorting the whole group by date, size and subject.
        const std::pair<const char*, std::int16_t> sorts[] = {
            {"sort by date", 3}, {"sort by size", 17}, {"sort by subject", 0}};
        for (const auto& [name, field] : sorts) {
            Stage sort{name};
            start = std::chrono::steady_clock::now();
            std::vector<std::uint32_t> order;
            if (field == 3)
                order = LeanSort(records, [](const LeanRecord& r) { return r.date; });
            else if (field == 17)
                order = LeanSort(records, [](const LeanRecord& r) { return r.bytes; });
            else
                order = LeanSort(records, [](const LeanRecord& r) { return r.subject; });
            sort.baseline = SecondsSince(start);
            benchmark::DoNotOptimize(order.data());
            // The comparator path the list sorted with before, on a copy of
            // the list's order.
            std::vector<CArticleHeader*> items;
            for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
                items.push_back(list->GetArticle(i));
            LComparator* comparator = GetHeaderComparator(field);
            start = std::chrono::steady_clock::now();
            std::stable_sort(items.begin(), items.end(), [comparator](CArticleHeader* a, CArticleHeader* b) {
                return comparator->Compare(&a, &b, sizeof a, sizeof b) < 0;
            });
            sort.old = SecondsSince(start);
            start = std::chrono::steady_clock::now();
            list->SortBy(field, false);
            sort.real = SecondsSince(start);
            Print(sort);
            stages.push_back(sort);
        }
        list->StopCommitTimer();
        open.reset();
        list.reset();

        // Ingest as a reader does it for a binaries group, without grouping:
        // the overview fields parsed, the headers made and added to the list
        // (its lookup tables), threaded by their References in the real
        // thread tree and their records written to the list's file, with the
        // file tree left out (no file names or series, so the records lack
        // what grouping stores in them).  Against LeanParse + LeanThread on
        // the same lines.
        // The processor time of both sides is printed too: on a busy
        // machine it varies less than the wall-clock time.
        Stage threaded{"ingest: parse + build + thread"};
        std::vector<std::int32_t> leanParents;
        before = ResidentNow();
        double cpu = ProcessorSeconds();
        start = std::chrono::steady_clock::now();
        {
            std::vector<LeanRecord> parsed = LeanParse(lines);
            leanParents = LeanThread(parsed);
            threaded.baseline = SecondsSince(start);
        }
        const double baselineCpu = ProcessorSeconds() - cpu;
        threaded.baselineBytes = double(ResidentNow() - before + std::int64_t(corpus.text.size())) / double(n);
        benchmark::DoNotOptimize(leanParents.data());
        leanParents = std::vector<std::int32_t>();
        {
            NoGroupingTrees noGrouping;
            std::optional<ScopedHeaderContext> treesScope(std::in_place, HeaderContext{.trees = &noGrouping});
            BenchSet ingestSet(scratch.Path() / "ingest.lst");
            before = ResidentNow();
            cpu = ProcessorSeconds();
            start = std::chrono::steady_clock::now();
            {
                CArticleHeaderList ingestList(&ingestSet, nullptr);
                SHeadersListOpen ingestOpen(&ingestList);
                IngestOverviewLines(ingestList, lines);
                threaded.real = SecondsSince(start);
                cpu = ProcessorSeconds() - cpu;
                ingestList.SetGroupState(0);
                threaded.realBytes = double(ResidentNow() - before) / double(n);
                ingestList.StopCommitTimer();
            }
            treesScope.reset();
        }
        Print(threaded);
        std::printf("  processor time: baseline %8.3f s   real %8.3f s   ratio %6.2f\n", baselineCpu, cpu,
                    baselineCpu > 0 ? cpu / baselineCpu : 0.0);
        stages.push_back(threaded);

        // The whole ingest with grouping (the first stage's list) against
        // the baseline doing the same three passes: LeanParse, LeanThread
        // and LeanGroup.
        {
            Stage whole{"ingest with grouping"};
            start = std::chrono::steady_clock::now();
            std::vector<LeanRecord> parsed = LeanParse(lines);
            std::vector<std::int32_t> parents = LeanThread(parsed);
            std::vector<std::int32_t> groupOf;
            benchmark::DoNotOptimize(LeanGroup(parsed, groupOf));
            whole.baseline = SecondsSince(start);
            benchmark::DoNotOptimize(parents.data());
            whole.real = ingest.real;
            Print(whole);
            stages.push_back(whole);
        }

        // The multi-part merge: each segment joins the header of its file.
        Stage merge{"multi-part merge"};
        before = ResidentNow();
        start = std::chrono::steady_clock::now();
        {
            std::vector<LeanRecord> parsed = LeanParse(lines);
            std::vector<LeanFile> files = LeanMerge(parsed);
            merge.baseline = SecondsSince(start);
            merge.baselineBytes = double(ResidentNow() - before) / double(n);
            benchmark::DoNotOptimize(files.data());
        }
        {
            BenchSet mergeSet(scratch.Path() / "merge.lst");
            before = ResidentNow();
            start = std::chrono::steady_clock::now();
            CArticleHeaderList mergeList(&mergeSet, nullptr);
            SHeadersListOpen mergeOpen(&mergeList);
            mergeList.BeginAddingHeaders();
            PartInfo info;
            // One buffer for the fields of every line, as a reader of a stream of
            // lines keeps it.
            ReusedOverviewFields fields;
            for (std::string_view line : lines) {
                fields.Split(line);
                MergeOverviewLine(mergeList, &mergeSet, fields, info);
            }
            mergeList.EndAddingHeaders();
            merge.real = SecondsSince(start);
            merge.realBytes = double(ResidentNow() - before) / double(n);
            std::printf("  merged %zu lines into %d headers\n", n, int(mergeList.GetCount()));
            mergeList.StopCommitTimer();
        }
        Print(merge);
        stages.push_back(merge);

        // Loading the header file of the whole group.  Both sides are timed
        // the way they run a second time in a process: the plain read reads
        // from the page cache into the buffer its first read made (whose
        // pages are in place by then), and the list's load follows a first
        // load of its own, whose memory the process has just given back.
        // Memory fresh from the system costs a page fault and a clearing per
        // page on first touch; timing only one side after a first run would
        // charge that to the other alone.  The first load is printed too.
        const double fileBytes = double(std::filesystem::file_size(file));
        std::string plain;
        auto load = [&](const char* name) {
            Stage stage{name};
            PlainRead(file.c_str(), plain);
            plain = std::string();
            const long plainFaultsBefore = MinorFaultsNow();
            start = std::chrono::steady_clock::now();
            PlainRead(file.c_str(), plain);
            stage.baseline = SecondsSince(start);
            std::printf("  plain read %.3f s, %ld page faults\n", stage.baseline, MinorFaultsNow() - plainFaultsBefore);
            plain = std::string();
            double first = 0;
            for (int round = 0; round < 2; ++round) {
                before = ResidentNow();
                // The processor time of every thread of the load besides the
                // wall time: on a busy machine it varies less.
                const double cpuBefore = ProcessorSeconds();
                const long faultsBefore = MinorFaultsNow();
                start = std::chrono::steady_clock::now();
                CArticleHeaderList loaded(set.get(), nullptr);
                SHeadersListOpen loadedOpen(&loaded);
                const double seconds = SecondsSince(start);
                const double cpu = ProcessorSeconds() - cpuBefore;
                const long faults = MinorFaultsNow() - faultsBefore;
                const double bytes = double(ResidentNow() - before) / double(n);
                benchmark::DoNotOptimize(loaded.GetCount());
                loaded.StopCommitTimer();
                if (round == 0) {
                    first = seconds;
                    std::printf("  first load in the process %.3f s (processor %.3f s, %ld page faults): %.0f MB/s, "
                                "ratio %.2f\n",
                                seconds, cpu, faults, fileBytes / 1e6 / seconds,
                                stage.baseline > 0 ? seconds / stage.baseline : 0.0);
                    continue;
                }
                stage.real = seconds;
                stage.realBytes = bytes;
                std::printf("  processor time of the load %.3f s, %ld page faults\n", cpu, faults);
            }
            benchmark::DoNotOptimize(first);
            std::printf("  %.0f MB: %.0f MB/s\n", fileBytes / 1e6, fileBytes / 1e6 / stage.real);
            Print(stage);
            stages.push_back(stage);
        };
        {
            test::InstalledFlatTrees flat;
            load("load header file, no trees");
        }
        load("load header file, with trees");

        // Threading by References and grouping into files and series, on
        // headers made beforehand.
        {
            BenchSet treeSet;
            CArticleHeaderList treeList(&treeSet, nullptr);
            auto* threads = dynamic_cast<CThreadTree*>(treeList.GetThreadTree());
            auto* filesTree = dynamic_cast<CFileTree*>(treeList.GetFileTree());
            threads->InitializeHashTable();
            filesTree->InitializeHashTable();
            std::vector<CArticleHeader*> headers;
            std::vector<std::string> references;
            headers.reserve(n);
            references.reserve(n);
            for (std::string_view line : lines) {
                OverviewFields f(line);
                if (f.count < 8)
                    continue;
                headers.push_back(MakeHeader(treeList, f));
                references.emplace_back(f.field[5]);
            }

            Stage thread{"thread by References"};
            before = ResidentNow();
            start = std::chrono::steady_clock::now();
            {
                std::vector<std::int32_t> parents = LeanThread(records);
                thread.baseline = SecondsSince(start);
                thread.baselineBytes = double(ResidentNow() - before) / double(n);
                benchmark::DoNotOptimize(parents.data());
            }
            before = ResidentNow();
            start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < headers.size(); ++i)
                headers[i]->SetThreadTreeEntry(threads->AddHeaderReferences(headers[i], references[i].data()));
            thread.real = SecondsSince(start);
            thread.realBytes = double(ResidentNow() - before) / double(n);
            Print(thread);
            stages.push_back(thread);

            Stage group{"group into files and series"};
            before = ResidentNow();
            start = std::chrono::steady_clock::now();
            {
                std::vector<std::int32_t> groupOf;
                benchmark::DoNotOptimize(LeanGroup(records, groupOf));
                group.baseline = SecondsSince(start);
                group.baselineBytes = double(ResidentNow() - before) / double(n);
            }
            // Runs of 10,000 placed at once (their subject analyses worked
            // out ahead on a few threads, the way the product places a run
            // of headers), each followed by the consolidation.
            before = ResidentNow();
            CPUTimes cpu;
            start = std::chrono::steady_clock::now();
            GroupInRuns(*filesTree, headers, true);
            group.real = SecondsSince(start);
            cpu.Stop();
            group.realBytes = double(ResidentNow() - before) / double(n);
            std::printf("  %d series roots\n", int(filesTree->GetRootCount()));
            Print(group);
            cpu.Print(group.real);
            stages.push_back(group);

            // The same one header at a time, on a list of its own.
            BenchSet singleSet;
            CArticleHeaderList singleList(&singleSet, nullptr);
            auto* singleTree = dynamic_cast<CFileTree*>(singleList.GetFileTree());
            singleTree->InitializeHashTable();
            std::vector<CArticleHeader*> singles;
            singles.reserve(n);
            for (std::string_view line : lines) {
                OverviewFields f(line);
                if (f.count >= 8)
                    singles.push_back(MakeHeader(singleList, f));
            }
            Stage single{"group, one header at a time"};
            single.baseline = group.baseline;
            CPUTimes singleCPU;
            start = std::chrono::steady_clock::now();
            GroupInRuns(*singleTree, singles, false);
            single.real = SecondsSince(start);
            singleCPU.Stop();
            Print(single);
            singleCPU.Print(single.real);
            stages.push_back(single);
            singleList.StopCommitTimer();
        }

        for (const Stage& s : stages)
            state.counters[s.name] = s.baseline > 0 ? s.real / s.baseline : 0.0;
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_HeaderScale)->Iterations(1)->Unit(benchmark::kSecond);

// The pieces of the subject analysis that were replaced, old against new on
// the subjects of the generated lines: the regular expressions against the
// scanners, and the walk over every MIME row against the indexed suffix
// look-up.
std::size_t OldSuffixLookUp(const char* key)
{
    auto starts = [key](const MimeEntry& row) {
        const std::size_t length = std::strlen(row.suffix);
        return length > 0 && std::strncmp(key, row.suffix, length) == 0;
    };
    for (const MimeEntry& row : kCommonMimeTypes)
        if (starts(row))
            return std::size_t(&row - kCommonMimeTypes) + 1;
    for (const MimeEntry& row : kMimeTypes)
        if (starts(row))
            return std::size_t(&row - kMimeTypes) + 100;
    return 0;
}

void BM_ReplacedSubjectPaths(benchmark::State& state)
{
    const std::size_t n = std::min<std::size_t>(BenchLineCount(), 200000);
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    std::vector<std::string> subjects;
    std::vector<std::string> suffixes;
    std::string_view f[9];
    for (std::size_t i = 0; i < n; ++i) {
        if (SplitOverview(corpus.Line(i), f, 9) < 8)
            continue;
        subjects.emplace_back(f[1]);
        const std::string_view name = LeanFileName(f[1]);
        if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            std::string key(name.substr(dot, 16));
            for (char& c : key)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            suffixes.push_back(key);
        }
    }
    for (auto _ : state) {
        const std::regex quoted("\"([^\"]*)\"", std::regex::ECMAScript | std::regex::icase);
        const std::regex slash("(([0-9]{1,4})[\\s]*/[\\s]*([0-9]{1,4}))", std::regex::ECMAScript | std::regex::icase);
        std::size_t found = 0;
        auto start = std::chrono::steady_clock::now();
        for (const std::string& subject : subjects) {
            for (auto it = std::sregex_iterator(subject.begin(), subject.end(), quoted); it != std::sregex_iterator();
                 ++it)
                ++found;
            for (auto it = std::sregex_iterator(subject.begin(), subject.end(), slash); it != std::sregex_iterator();
                 ++it)
                ++found;
        }
        const double old = SecondsSince(start);
        std::vector<SubjectMatch> matches;
        std::size_t scanned = 0;
        start = std::chrono::steady_clock::now();
        for (const std::string& subject : subjects) {
            FindQuotedStrings(subject, matches);
            scanned += matches.size();
            FindFileNumbers(subject, false, matches);
            scanned += matches.size();
        }
        const double now = SecondsSince(start);
        std::printf("%-34s regex %8.3f s   scanners %8.3f s   speed-up %6.1f   (%zu subjects, %zu = %zu matches)\n",
                    "subject patterns", old, now, now > 0 ? old / now : 0.0, subjects.size(), found, scanned);

        std::size_t sum = 0;
        start = std::chrono::steady_clock::now();
        for (int round = 0; round < 5; ++round)
            for (const std::string& key : suffixes)
                sum += OldSuffixLookUp(key.c_str());
        const double oldMime = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int round = 0; round < 5; ++round)
            for (const std::string& key : suffixes)
                sum += FindBySuffix(key.c_str()) != nullptr;
        const double newMime = SecondsSince(start);
        benchmark::DoNotOptimize(sum);
        std::printf("%-34s walk  %8.3f s   indexed  %8.3f s   speed-up %6.1f   (%zu look-ups)\n", "MIME suffix look-up",
                    oldMime, newMime, newMime > 0 ? oldMime / newMime : 0.0, suffixes.size() * 5);
        std::fflush(stdout);
        state.counters["patterns speed-up"] = now > 0 ? old / now : 0.0;
        state.counters["MIME speed-up"] = newMime > 0 ? oldMime / newMime : 0.0;
    }
}
BENCHMARK(BM_ReplacedSubjectPaths)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
