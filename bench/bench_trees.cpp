// Speed of the trees of a large group: threading up to a million headers by
// their References, sorting the threads, and grouping a million file posts
// into series (with the consolidation after each batch), also against the
// walk over every series that the indexed search replaces.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/CThreadTree.h"
#include "headers/FileTreeAnalysis.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTrees.h"

#include "BenchHeaderSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace varn;
using bench::BenchSet;
using bench::QuietHeaderServices;
using bench::Scratch;

// No user settings are read while measuring.
// The analysis of each post, prepared beforehand and found by the header's
// article number, so that only the grouping is measured.
class PreparedAnalyzer : public FileTreeAnalyzer {
public:
    bool Parse(CArticleHeader* header, FileTreeTexts& texts) override
    {
        texts = posts[std::size_t(header->GetArticleNumber())];
        return true;
    }
    void EstablishFilename(CArticleHeader*) override {}
    std::vector<FileTreeTexts> posts;
};

struct Environment {
    Environment()
        : previousServices(SetHeaderServices(&services))
    {
    }
    ~Environment()
    {
        analyzerScope.reset();
        SetHeaderServices(previousServices);
    }
    QuietHeaderServices services;
    PreparedAnalyzer analyzer;
    HeaderServices* previousServices;
    std::optional<ScopedHeaderContext> analyzerScope{std::in_place, HeaderContext{.fileTreeAnalyzer = &analyzer}};
};

CArticleHeader* MakeHeader(CArticleHeaderList& list, const std::string& messageID, const std::string& subject,
                           const std::string& from, std::int64_t number, ProgramDate date)
{
    return new (&list) CArticleHeader(&list, from.c_str(), subject.c_str(), messageID.c_str(), 3, 1, number, 200,
                                      50000, date, "");
}

// A group of n posts: a quarter start threads, the rest reply to a random
// earlier post and name its whole ancestry (up to ten levels).
void BM_ThreadHeaders(benchmark::State& state)
{
    Environment environment;
    const std::size_t n = std::size_t(state.range(0));
    std::mt19937 random(7);
    std::vector<std::string> references(n);
    std::vector<std::string> ids(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = "<" + std::to_string(i) + ".msg@news.example.com>";
        if (i > 0 && random() % 4 != 0) {
            const std::size_t parent = random() % i;
            std::string chain = references[parent];
            if (std::count(chain.begin(), chain.end(), ' ') >= 9)
                chain = chain.substr(chain.find(' ') + 1);
            references[i] = (chain.empty() ? "" : chain + " ") + ids[parent];
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        BenchSet set;
        auto list = std::make_unique<CArticleHeaderList>(&set, nullptr);
        auto* tree = dynamic_cast<CThreadTree*>(list->GetThreadTree());
        tree->InitializeHashTable();
        std::vector<CArticleHeader*> headers(n);
        for (std::size_t i = 0; i < n; ++i)
            headers[i] = MakeHeader(*list, ids[i], "Subject " + std::to_string(i % 977), "Poster <p@x>",
                                    std::int64_t(i), ProgramDate(100000 + i));
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) {
            std::string text = references[i];
            headers[i]->SetThreadTreeEntry(tree->AddHeaderReferences(headers[i], text.data()));
        }
        tree->SetAscending(true);
        tree->SortByThread(headers.data(), kThreadSortSubject, std::int32_t(n));
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}
BENCHMARK(BM_ThreadHeaders)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// n file posts: multi-file posts of 5 to 60 files from 20 posters, posted
// interleaved (several posts at once), and a share of single files; the
// series are consolidated after every batch of 10,000 headers.
void GroupSeries(benchmark::State& state, bool exhaustive)
{
    Environment environment;
    const std::size_t n = std::size_t(state.range(0));
    std::mt19937 random(11);
    std::vector<FileTreeTexts>& posts = environment.analyzer.posts;
    posts.resize(n);
    std::vector<std::string> from(n);
    struct Open {
        std::string name;
        std::string poster;
        int left;
    };
    std::vector<Open> open;
    for (std::size_t i = 0; i < n; ++i) {
        FileTreeTexts& texts = posts[i];
        texts.filePost = true;
        if (random() % 10 == 0) {
            // A single file with a name of its own.
            std::string name = "Single";
            for (int letter = 0; letter < 8; ++letter)
                name += char('a' + random() % 26);
            texts.seriesText = name;
            texts.fileSeries = name;
            texts.fileName = texts.fileSeries + ".nfo";
            texts.fileKind = 71;
            from[i] = "Poster" + std::to_string(random() % 20) + " <p@x>";
        } else {
            while (open.size() < 8) {
                // Names of letters only: numbers would make many of them one
                // series.
                std::string name = "Release";
                for (int word = 0; word < 3; ++word) {
                    name += '.';
                    for (int letter = 0; letter < 5; ++letter)
                        name += char('a' + random() % 26);
                }
                open.push_back({name, "Poster" + std::to_string(random() % 20) + " <p@x>", int(5 + random() % 56)});
            }
            Open& post = open[random() % open.size()];
            texts.seriesText = post.name;
            texts.fileSeries = post.name;
            texts.fileName = post.name + ".part" + std::to_string(post.left) + ".rar";
            texts.fileKind = 64;
            from[i] = post.poster;
            if (--post.left == 0) {
                post = open.back();
                open.pop_back();
            }
        }
        texts.firstWord = "Release";
    }
    for (auto _ : state) {
        state.PauseTiming();
        BenchSet set;
        auto list = std::make_unique<CArticleHeaderList>(&set, nullptr);
        auto* tree = dynamic_cast<CFileTree*>(list->GetFileTree());
        tree->InitializeHashTable();
        tree->SetExhaustiveSearch(exhaustive);
        std::vector<CArticleHeader*> headers(n);
        for (std::size_t i = 0; i < n; ++i)
            headers[i] = MakeHeader(*list, "<" + std::to_string(i) + "@x>", "file post", from[i], std::int64_t(i),
                                    ProgramDate(100000 + i * 10));
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) {
            tree->AddHeader(headers[i]);
            if (i % 10000 == 9999)
                tree->Consolidate();
        }
        tree->Consolidate();
        state.counters["series"] = double(tree->GetRootCount());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void BM_GroupSeries(benchmark::State& state)
{
    GroupSeries(state, false);
}
BENCHMARK(BM_GroupSeries)->Arg(20000)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same walk over every series that the indexes replace, on small groups.
void BM_GroupSeriesWalkingEverySeries(benchmark::State& state)
{
    GroupSeries(state, true);
}
BENCHMARK(BM_GroupSeriesWalkingEverySeries)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
