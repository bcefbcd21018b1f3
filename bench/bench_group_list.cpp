// The full group list of a server with 60,000 groups: a real INN on
// loopback (started by the tests' own script; root and inn2 needed) answers
// LIST, and the group list task reads the reply and hands every line to a
// group list that parses it as the stored list would.  Reported: lines per
// second for the whole task (command, transfer, parsing) and the peak
// resident size of the process.
#include "foundation/CPooledMemoryMgr.h"
#include "foundation/TDynamicBuffer.h"
#include "network/TGroupsTask.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "sets/GroupListTarget.h"
#include "store/CAccountObject.h"

#include "../tests/support/InnServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kGroups = 60000;

// Keeps what the stored list keeps of a line: the name, the estimate and
// the status.
class ParsingGroupList : public varn::GroupListTarget {
public:
    explicit ParsingGroupList(varn::CAccountObject* account) : fAccount(account) {}
    varn::CAccountObject* GetAccount() const override { return fAccount; }
    void SetRetrieving(bool) override {}
    void MarkChanged() override {}
    void CreateEntry(const char* line, bool) override
    {
        std::istringstream in(line);
        Entry entry;
        long long high = 0, low = 0;
        if (!(in >> entry.name >> high >> low >> entry.status))
            throw OSErr(kUnreadableLineErr);
        entry.estimate = high >= low ? high - low + 1 : 0;
        entries.push_back(std::move(entry));
    }
    void ProcessList(varn::ProgramDate) override { stored = entries.size(); }
    void DisposeQuietly() override { entries.clear(); }
    void ClearNewGroups(void*) override {}
    void CleanUpFromError() override { entries.clear(); }

    struct Entry {
        std::string name;
        long long estimate = 0;
        char status = 0;
    };
    std::vector<Entry> entries;
    std::atomic<std::size_t> stored{0};

private:
    varn::CAccountObject* fAccount;
};

// Makes sure the server lists kGroups groups; false when it cannot run.
bool PrepareServer(varn::test::InnServer*& inn, std::string& why)
{
    inn = varn::test::InnServer::Get(&why);
    if (!inn)
        return false;
    static bool prepared = false;
    if (prepared)
        return true;
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 3 < kGroups; ++i)   // INN lists three groups of its own
        names.push_back("bench.many.g" + std::to_string(i));
    if (!inn->CreateGroups(names)) {
        why = "the groups could not be made";
        return false;
    }
    prepared = true;
    return true;
}

long PeakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_FullGroupListFromInn(benchmark::State& state)
{
    varn::test::InnServer* inn = nullptr;
    std::string why;
    if (!PrepareServer(inn, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    varn::platform::MainThreadQueue::SetMainThread();
    varn::CPooledMemoryMgr pool;
    varn::CAccountObjectList accounts(&pool);
    auto* account = static_cast<varn::CAccountObject*>(accounts.NewObject());
    accounts.AddObjectNoWrite(account);
    const char* host = "127.0.0.1";
    account->setValue(varn::kPropAccountHost, 'cstr', host);
    const std::int16_t port = std::int16_t(inn->readerPort);
    account->setValue(varn::kPropAccountPort, 'shor', &port);
    varn::TNNTPThread thread(account);
    thread.Start();
    std::size_t lines = 0;
    for (auto _ : state) {
        ParsingGroupList list(account);
        thread.ScheduleTask(new varn::TGroupsTask(&list));
        while (list.stored.load() == 0 || thread.IsBusy())
            varn::platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(1));
        lines += list.stored.load();
    }
    thread.StopThread(std::chrono::seconds(5));
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["peak_rss_kb"] = double(PeakResidentKB());
}
BENCHMARK(BM_FullGroupListFromInn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
