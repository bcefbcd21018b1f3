// Saving a composer body of 1 and 5 MB: reading the text back from the
// editor with its quote marks and the stored form (signature separator,
// last line end), which must grow linearly with the body.  Against a plain
// copy of the same text into UTF-8, measured in the same run.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "ui/composer/ComposerBody.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QTextDocument>

#include <string>

using namespace varn;
using namespace varn::ui;

namespace {

// A body of about megabytes MB: answers between quoted lines, and a
// signature.
QString ComposerBenchBody(int megabytes)
{
    QString text;
    const QString block = QStringLiteral("> quoted line of the answered article, long enough to wrap\n"
                                         "> > an older quotation below it\n"
                                         "The answer to it, with a few words more.\n\n");
    while (text.size() < megabytes * 1024 * 1024)
        text += block;
    text += QStringLiteral("--\nsignature\n");
    return text;
}

void BM_SaveBody(benchmark::State& state)
{
    QTextDocument document;
    ComposerBody::setText(document, ComposerBenchBody(int(state.range(0))));
    for (auto _ : state) {
        const std::string stored = ComposerBody::storedText(ComposerBody::plainText(document));
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0) * 1024 * 1024);
}
BENCHMARK(BM_SaveBody)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state)
{
    const QString text = ComposerBenchBody(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray bytes = text.toUtf8();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainCopy)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

bench::RatioPairs Comparisons()
{
    // Linear: the save grows from 1 to 5 MB as the plain copy does (a body
    // of 5 MB no longer fits the caches, for either).
    return {{"BM_SaveBody/1", "BM_PlainCopy/1"}, {"BM_SaveBody/5", "BM_PlainCopy/5"},
            {"BM_SaveBody/5", "BM_SaveBody/1"}, {"BM_PlainCopy/5", "BM_PlainCopy/1"}};
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv, Comparisons());
}
