// One NZB download by the program's own engine, run as its own process so
// that its CPU time and peak memory can be told apart from the server's and
// from another downloader's: the NZB file is opened the way the program
// opens one (auto-queue, auto-start) against a news server on loopback with
// the given number of connections, and the program waits until every file
// of the NZB is assembled.  Then each file is compared byte for byte with
// its original.  Driven by bench/download_vs_nzbget.sh; prints one line:
//   engine wall_s=... MBps=... cpu_s=... cpu_s_per_GB=... rss_MB=... rss_start_MB=... ok=0|1
// (rss_start_MB: the peak before the NZB file is opened.)  With
// VARNHOLT_BENCH_MAPS set, what the process holds resident is written to
// standard error before the NZB file is opened and after the download, per
// mapped file (libraries, the program) and for anonymous memory.
// Usage: bench_nzb_download NZB PORT CONNECTIONS SOURCE-FOLDER
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "network/NetworkManager.h"
#include "platform/AllocatorArenas.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include "headers/HeaderServices.h"
#include "network/DownloadTestSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The download ground of the engine's tests, with the program's own write
// hooks and one news account.
class DownloadRun : public DownloadTasks {
public:
    DownloadRun()
    {
        fPreviousEngine = InstallDownloadEngine(&jobEngine);
        fDownloadsScope.emplace(HeaderContext{.downloads = &headerDownloads});
        fPreviousHooks = SetDownloadTaskHooks(nullptr);
        defaults.SetObjectForKey("AutoAdvanceNextNZB", platform::PropertyValue(false));
    }
    ~DownloadRun() override
    {
        manager.safeDestroyThreads();
        threads.clear();
        SetDownloadTaskHooks(fPreviousHooks);
        fDownloadsScope.reset();
        InstallDownloadEngine(fPreviousEngine);
    }
    using DownloadTasks::downloads;
    // The program's interface takes each update as it comes; the test
    // ground collects them, which a long run must not let pile up.
    void ForgetUpdates() { updates.clear(); }
    using DownloadTasks::OpenNZB;
    using DownloadTasks::Server;

    NetworkManager manager;
    DownloadJobEngine jobEngine{&manager};
    NetworkHeaderDownloads headerDownloads;

private:
    void TestBody() override {}
    DownloadEngine* fPreviousEngine = nullptr;
    std::optional<ScopedHeaderContext> fDownloadsScope;
    DownloadTaskHooks* fPreviousHooks = nullptr;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The resident kilobytes of each mapped file and of anonymous memory, from
// /proc/self/smaps, largest first.
void PrintResidentMaps(const char* when)
{
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long> byName;
    std::string line, name;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode;
            fields >> range >> perms >> offset >> device >> inode;
            name.clear();
            std::getline(fields >> std::ws, name);
            if (name.empty())
                name = "[anon]";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            byName[name] += std::atol(line.c_str() + 4);
    }
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (const auto& [mapped, kb] : byName) {
        sorted.emplace_back(kb, mapped);
        total += kb;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(stderr, "resident %s: %ld kB in all\n", when, total);
    for (const auto& [kb, mapped] : sorted)
        if (kb > 0)
            std::fprintf(stderr, "  %7ld kB  %s\n", kb, mapped.c_str());
}

bool SameBytes(const fs::path& a, const fs::path& b)
{
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    if (!left || !right)
        return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (true) {
        left.read(x.data(), std::streamsize(x.size()));
        right.read(y.data(), std::streamsize(y.size()));
        if (left.gcount() != right.gcount())
            return false;
        if (left.gcount() == 0)
            return true;
        if (std::memcmp(x.data(), y.data(), std::size_t(left.gcount())) != 0)
            return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s NZB PORT CONNECTIONS SOURCE-FOLDER\n", argv[0]);
        return 2;
    }
    // The program's own start-up step, before any thread starts.
    platform::LimitAllocatorArenas();
    const fs::path nzb = argv[1];
    const auto port = std::uint16_t(std::atoi(argv[2]));
    const auto connections = std::int16_t(std::atoi(argv[3]));
    const fs::path source = argv[4];
    std::map<std::string, std::uintmax_t> expected;
    std::uintmax_t totalBytes = 0;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.is_regular_file()) {
            expected[entry.path().filename().string()] = entry.file_size();
            totalBytes += entry.file_size();
        }

    DownloadRun run;
    CAccountObject* account = run.Server(port, connections);
    account->setValue(kPropAccountConnectionsToOpen, 'shor', &connections);

    // What the process holds before any download work: its libraries and
    // the test ground.
    const double rssStart = PeakRssMB();
    const bool printMaps = std::getenv("VARNHOLT_BENCH_MAPS") != nullptr;
    if (printMaps)
        PrintResidentMaps("before the NZB file is opened");
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    NZBReaderOptions options;
    options.autoQueue = true;
    options.autoStart = true;
    CNZBSet* set = run.OpenNZB(nzb, options);
    if (set == nullptr) {
        std::fprintf(stderr, "the NZB file did not open\n");
        return 1;
    }
    SMessageSetOpen open(set);
    // The program's main loop: the queue's work and due timers, until every
    // file is whole and no connection is busy.
    const Clock::time_point deadline = start + std::chrono::minutes(20);
    bool done = false;
    while (!done && Clock::now() < deadline) {
        platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(20));
        platform::MainLoopTimers::Shared().FireDue();
        run.ForgetUpdates();
        if (run.manager.connectionBusy() || set->GetRunningJobs() != 0)
            continue;
        done = true;
        for (const auto& [name, size] : expected) {
            std::error_code error;
            if (fs::file_size(run.downloads / name, error) != size || error) {
                done = false;
                break;
            }
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const double rss = PeakRssMB();
    if (printMaps)
        PrintResidentMaps("after the download");
    bool ok = done;
    for (const auto& [name, size] : expected)
        if (ok && !SameBytes(run.downloads / name, source / name)) {
            std::fprintf(stderr, "%s differs from its original\n", name.c_str());
            ok = false;
        }
    if (!done)
        std::fprintf(stderr, "the download did not finish\n");
    const double gb = double(totalBytes) / 1e9;
    std::printf("engine wall_s=%.3f MBps=%.1f cpu_s=%.3f cpu_s_per_GB=%.3f rss_MB=%.1f rss_start_MB=%.1f ok=%d\n",
                wall, double(totalBytes) / 1e6 / wall, cpu, cpu / gb, rss, rssStart, ok ? 1 : 0);
    return ok ? 0 : 1;
}
