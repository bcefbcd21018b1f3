// The subject analysis that the file tree runs for every header it groups,
// against the step-by-step analysis it replaced (kept with the tests as
// their reference), in the same run: on the subjects of the generated
// overview lines (200,000 lines, or VARNHOLT_BENCH_LINES when fewer), as
// headers of a list, and on a randomized set of real-shaped, random and
// extreme subjects.  Prints both times, the speed-up and whether every
// result agreed.  BM_SubjectAnalysisBatchAhead: the analyses worked out
// ahead on several threads, and what that gives the grouping.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/FileTreeAnalysis.h"
#include "headers/HeaderServices.h"

#include "../tests/headers/ReferenceHeaderAnalysis.h"
#include "../tests/headers/SubjectCorpus.h"
#include "BenchHeaderSupport.h"
#include "BenchOverviewHeaders.h"
#include "LeanBaseline.h"
#include "OverviewGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;

bool SubjectBenchSame(const HeaderAnalysis& a, const HeaderAnalysis& b)
{
    return a.filePost == b.filePost && a.fileName == b.fileName && a.fileKind == b.fileKind && a.title == b.title &&
           a.seriesText == b.seriesText && a.firstWord == b.firstWord && a.fileNumber == b.fileNumber &&
           a.fileCount == b.fileCount && a.cover == b.cover && a.quoted == b.quoted && a.nzb == b.nzb &&
           a.cleanedSubject == b.cleanedSubject && a.restOfSubject == b.restOfSubject &&
           a.fileNamePosition == b.fileNamePosition && a.fileNameLength == b.fileNameLength &&
           a.nameFromQuotes == b.nameFromQuotes && a.quotedTitle == b.quotedTitle && a.bracketed == b.bracketed &&
           a.numericIdentifierPosition == b.numericIdentifierPosition;
}

void PrintLine(const char* what, double old, double now, std::size_t count, std::size_t differ)
{
    std::printf("%-44s old %8.3f s   new %8.3f s   speed-up %6.2f   (%zu subjects, %.0f ns -> %.0f ns each, %zu differ)\n",
                what, old, now, now > 0 ? old / now : 0.0, count, old * 1e9 / double(count),
                now * 1e9 / double(count), differ);
}

void BM_SubjectAnalysisOldAgainstNew(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = std::min<std::size_t>(BenchLineCount(), 200000);
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    BenchSet set;
    CArticleHeaderList list(&set, nullptr);
    std::vector<CArticleHeader*> headers;
    headers.reserve(n);
    std::string_view f[9];
    for (std::size_t i = 0; i < n; ++i) {
        if (SplitOverview(corpus.Line(i), f, 9) < 8)
            continue;
        const std::string subject(f[1]);
        auto* header = new (&list) CArticleHeader(&list, "Poster <p@example.com>", subject.c_str(), "<m@x>", 1, 1,
                                                  LeanNumber<std::int64_t>(f[0]), LeanNumber<std::int32_t>(f[7]),
                                                  LeanNumber<std::int32_t>(f[6]), 0, "");
        headers.push_back(header);
    }
    test::SubjectCorpus random(20261216);
    const std::vector<test::CorpusSubject> subjects = random.Make(100000);
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    FileTreeAnalyzer& fileTreeAnalyzer = GetFileTreeAnalyzer();

    for (auto _ : state) {
        // The file names are stored once before the timed passes, so that
        // the passes that store them find them there.
        for (CArticleHeader* header : headers)
            benchmark::DoNotOptimize(analyzer.Parse(header).filePost);

        // Results are compared in passes of their own; the timed passes keep
        // none (each the best of three rounds, taken in turns).
        std::size_t differ = 0;
        for (CArticleHeader* header : headers)
            differ += !SubjectBenchSame(reference_analysis::Analyse(header), analyzer.Parse(header));
        std::size_t randomDiffer = 0;
        HeaderAnalysis analysis;
        for (const test::CorpusSubject& s : subjects) {
            CHeaderAnalyzer::Analyse(s.subject, s.lines, s.content, s.nzb, analysis);
            randomDiffer += !SubjectBenchSame(
                reference_analysis::Analyse(s.subject.c_str(), s.lines, s.content, s.nzb), analysis);
        }

        std::size_t sum = 0;
        auto fold = [&sum](const HeaderAnalysis& a) { sum += a.filePost + a.fileName.size() + a.title.size(); };
        double oldTime = 1e9, parseTime = 1e9, treeTime = 1e9, reusedTime = 1e9, oldRandomTime = 1e9,
               newRandomTime = 1e9;
        auto best = [](double& time, auto&& pass) {
            const auto start = std::chrono::steady_clock::now();
            pass();
            time = std::min(time, SecondsSince(start));
        };
        for (int round = 0; round < 3; ++round) {
            best(oldTime, [&] {
                for (CArticleHeader* header : headers)
                    fold(reference_analysis::Analyse(header));
            });
            best(parseTime, [&] {
                for (CArticleHeader* header : headers)
                    fold(analyzer.Parse(header));
            });
            // As the file tree asks: through its analyzer, into new texts
            // for each header, or into texts it reuses.
            best(treeTime, [&] {
                for (CArticleHeader* header : headers) {
                    FileTreeTexts texts;
                    fileTreeAnalyzer.Parse(header, texts);
                    sum += texts.filePost + texts.fileName.size();
                }
            });
            best(reusedTime, [&] {
                FileTreeTexts texts;
                for (CArticleHeader* header : headers) {
                    fileTreeAnalyzer.Parse(header, texts);
                    sum += texts.filePost + texts.fileName.size();
                }
            });
            best(oldRandomTime, [&] {
                for (const test::CorpusSubject& s : subjects)
                    fold(reference_analysis::Analyse(s.subject.c_str(), s.lines, s.content, s.nzb));
            });
            best(newRandomTime, [&] {
                for (const test::CorpusSubject& s : subjects) {
                    CHeaderAnalyzer::Analyse(s.subject, s.lines, s.content, s.nzb, analysis);
                    fold(analysis);
                }
            });
        }
        benchmark::DoNotOptimize(sum);
        PrintLine("generated subjects, Parse", oldTime, parseTime, headers.size(), differ);
        PrintLine("generated subjects, file tree's Parse", oldTime, treeTime, headers.size(), differ);
        PrintLine("generated subjects, file tree's Parse reused", oldTime, reusedTime, headers.size(), differ);
        PrintLine("randomized subjects, Analyse reused", oldRandomTime, newRandomTime, subjects.size(), randomDiffer);
        std::fflush(stdout);
        state.counters["speed-up"] = parseTime > 0 ? oldTime / parseTime : 0.0;
        state.counters["tree speed-up"] = treeTime > 0 ? oldTime / treeTime : 0.0;
        state.counters["differ"] = double(differ + randomDiffer);
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_SubjectAnalysisOldAgainstNew)->Iterations(1)->Unit(benchmark::kSecond);

// The processor time of the calling thread: steadier than the wall clock
// on a busy machine.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The analyses of the generated group's headers worked out ahead in batches
// of 10,000 (as the grouping consolidates; VARNHOLT_ANALYSIS_BATCH chooses
// another size), on up to four threads, against
// the same analyses one after the other; then the grouping into files and
// series itself (AddHeader per header, Consolidate every 10,000), as the
// file tree asks now and with each batch analysed ahead and offered header
// by header.  Prints the times, and whether both groupings put every
// header into the same series.
void BM_SubjectAnalysisBatchAhead(benchmark::State& state)
{
    QuietHeaderServices services;
    HeaderServices* previousServices = SetHeaderServices(&services);
    const std::size_t n = BenchLineCount();
    OverviewGenerator generator;
    const OverviewCorpus corpus = generator.Generate(n);
    const char* batchText = std::getenv("VARNHOLT_ANALYSIS_BATCH");
    const std::size_t kBatch = batchText && std::atoll(batchText) > 0 ? std::size_t(std::atoll(batchText)) : 10000;

    struct Grouping {
        BenchSet set;
        CArticleHeaderList list{&set, nullptr};
        CFileTree* tree = nullptr;
        std::vector<CArticleHeader*> headers;
        explicit Grouping(const OverviewCorpus& corpus)
        {
            tree = dynamic_cast<CFileTree*>(list.GetFileTree());
            tree->InitializeHashTable();
            headers.reserve(corpus.Count());
            for (std::size_t i = 0; i < corpus.Count(); ++i) {
                OverviewFields f(corpus.Line(i));
                if (f.count >= 8)
                    headers.push_back(MakeHeader(list, f));
            }
        }
        ~Grouping() { list.StopCommitTimer(); }
    };

    for (auto _ : state) {
        Grouping plain(corpus);
        Grouping ahead(corpus);
        const std::size_t count = plain.headers.size();
        const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
        SubjectAnalysisBatch batch;

        // The analyses alone, best of three rounds.
        double serial = 1e9, batched = 1e9;
        std::size_t sum = 0;
        for (int round = 0; round < 3; ++round) {
            auto start = std::chrono::steady_clock::now();
            for (CArticleHeader* header : plain.headers)
                sum += analyzer.Parse(header).title.size();
            serial = std::min(serial, SecondsSince(start));
            start = std::chrono::steady_clock::now();
            for (std::size_t from = 0; from < count; from += kBatch) {
                const std::size_t size = std::min(kBatch, count - from);
                batch.Analyse(std::span<CArticleHeader* const>(plain.headers).subspan(from, size));
                for (std::size_t i = 0; i < size; ++i)
                    sum += batch.NameOnly(i);
            }
            batched = std::min(batched, SecondsSince(start));
        }
        benchmark::DoNotOptimize(sum);

        auto group = [&](Grouping& g, bool analysedAhead, double& cpu) {
            const auto start = std::chrono::steady_clock::now();
            cpu = ThreadSeconds();
            for (std::size_t from = 0; from < count; from += kBatch) {
                const std::size_t size = std::min(kBatch, count - from);
                const std::span<CArticleHeader* const> run = std::span<CArticleHeader* const>(g.headers).subspan(from, size);
                if (analysedAhead)
                    batch.Analyse(run);
                for (std::size_t i = 0; i < size; ++i) {
                    if (analysedAhead)
                        batch.Offer(i);
                    run[i]->SetFileTreeEntry(g.tree->AddHeader(run[i]));
                }
                SubjectAnalysisBatch::Withdraw();
                g.tree->Consolidate();
            }
            cpu = ThreadSeconds() - cpu;
            return SecondsSince(start);
        };
        // The order alternates with the round, so that neither grouping
        // always finds the heap the other left.
        static int rounds = 0;
        double plainTime = 0, aheadTime = 0, plainCPU = 0, aheadCPU = 0;
        if (rounds++ % 2 == 0) {
            aheadTime = group(ahead, true, aheadCPU);
            plainTime = group(plain, false, plainCPU);
        } else {
            plainTime = group(plain, false, plainCPU);
            aheadTime = group(ahead, true, aheadCPU);
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < count; ++i)
            differ += plain.headers[i]->GetFileTreeEntryID() != ahead.headers[i]->GetFileTreeEntryID();
        differ += plain.tree->GetRootCount() != ahead.tree->GetRootCount();

        std::printf("analyses of %zu headers: one after the other %.3f s, in batches of %zu ahead %.3f s "
                    "(%zu threads), speed-up %.2f\n",
                    count, serial, kBatch, batched, ParallelWorkerCount(kBatch, SubjectAnalysisBatch::Options()),
                    batched > 0 ? serial / batched : 0.0);
        std::printf("group into files and series: as now %.3f s, analysed ahead %.3f s, speed-up %.2f  "
                    "(%d series roots, %zu differ)\n",
                    plainTime, aheadTime, aheadTime > 0 ? plainTime / aheadTime : 0.0, int(ahead.tree->GetRootCount()),
                    differ);
        std::printf("  the grouping thread's processor time: as now %.3f s, analysed ahead %.3f s\n", plainCPU,
                    aheadCPU);
        std::fflush(stdout);
        state.counters["analysis speed-up"] = batched > 0 ? serial / batched : 0.0;
        state.counters["grouping speed-up"] = aheadTime > 0 ? plainTime / aheadTime : 0.0;
        state.counters["differ"] = double(differ);
    }
    SetHeaderServices(previousServices);
}
BENCHMARK(BM_SubjectAnalysisBatchAhead)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
