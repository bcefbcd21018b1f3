// Saving a 10 MB article as plain text and as RTF (the body rendered,
// then converted through a document that loads nothing), against one copy
// of its bytes, measured in the same run.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "bodies/MCOMessageParser.h"
#include "ui/display/ArticleSaving.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace varn;
using namespace varn::ui;

namespace {

const std::string& ArticleSaveBenchText()
{
    static const std::string text = [] {
        std::string article = "From: Poster <poster@example.com>\r\nSubject: Long\r\n\r\n";
        const std::string block = "> quoted line of the answered article, with a few words\r\n"
                                  "The answer to it, with a few more words, and {braces} and \\ marks.\r\n\r\n";
        while (article.size() < 10u * 1024 * 1024)
            article += block;
        return article;
    }();
    return text;
}

void BM_ArticleSave(benchmark::State& state)
{
    const MCOMessageParser message(ArticleSaveBenchText());
    const ArticleSaveHeader header{"Long", "Poster <poster@example.com>", "15.12.26 10:00"};
    for (auto _ : state) {
        const std::optional<std::string> bytes = articleSaveContents(message, header, int(state.range(0)));
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ArticleSaveBenchText().size()));
}
// 1: plain text; 0: RTF.
BENCHMARK(BM_ArticleSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ArticleSaveCopy(benchmark::State& state)
{
    for (auto _ : state) {
        std::string copy = ArticleSaveBenchText();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ArticleSaveCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv,
                                      {{"BM_ArticleSave/1", "BM_ArticleSaveCopy"}, {"BM_ArticleSave/0", "BM_ArticleSaveCopy"}});
}
