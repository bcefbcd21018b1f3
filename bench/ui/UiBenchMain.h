// The shared start of the window benchmarks: an offscreen application, the
// benchmark thread as main thread, user defaults kept in memory and user
// files in a scratch folder, the main loop's clock standing still (no timer
// fires by itself: each benchmark calls the ticks it measures), and after
// the run the ratio of each measured benchmark to its baseline.
#pragma once

#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varn::bench {

// Benchmark names (as printed) of a measurement and its baseline.
using RatioPairs = std::vector<std::pair<std::string, std::string>>;

// Prints each comparison's ratio after the run.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(RatioPairs pairs) : fPairs(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            fTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // With repetitions, the medians are compared.
        const auto time = [this](const std::string& name) {
            auto found = fTimes.find(name + "_median");
            if (found == fTimes.end())
                found = fTimes.find(name);
            return found == fTimes.end() ? 0.0 : found->second;
        };
        for (const auto& [measured, baseline] : fPairs) {
            const double a = time(measured);
            const double b = time(baseline);
            if (a > 0 && b > 0)
                std::printf("ratio %-50s / %-44s = %.3g\n", measured.c_str(), baseline.c_str(), a / b);
        }
    }

private:
    RatioPairs fPairs;
    std::map<std::string, double> fTimes;
};

inline void UseScratchHome()
{
    char folder[] = "/tmp/varnholt-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return;
    const std::string home = folder;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
}

// The offscreen platform warns each time a window's size limits change;
// the warning says nothing about the run and is left out.
inline QtMessageHandler gEarlierMessageHandler = nullptr;

inline void QuietOffscreenMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (gEarlierMessageHandler != nullptr)
        gEarlierMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

inline int RunWindowBenchmarks(int argc, char** argv, RatioPairs pairs)
{
    gEarlierMessageHandler = qInstallMessageHandler(QuietOffscreenMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UseScratchHome();
    QApplication application(argc, argv);
    platform::MainThreadQueue::SetMainThread();
    platform::UserDefaultsStore defaults{std::filesystem::path()};
    platform::UserDefaultsStore::ReplaceStandard(&defaults);
    const auto frozen = platform::MainLoopTimers::Shared().Now();
    platform::MainLoopTimers::Shared().SetClock([frozen] { return frozen; });

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    platform::MainLoopTimers::Shared().SetClock(nullptr);
    platform::UserDefaultsStore::ReplaceStandard(nullptr);
    return 0;
}

}  // namespace varn::bench
