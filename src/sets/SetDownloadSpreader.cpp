#include "sets/SetDownloadSpreader.h"

#include "foundation/UThreadUIUpdate.h"
#include "headers/HeaderMessageSet.h"
#include "store/CAccountObject.h"

#include <algorithm>
#include <atomic>

namespace varn {

namespace {

// Until the network engine's download jobs are wired in: nothing runs and
// nothing can be scheduled.
class NoDownloadEngine : public DownloadEngine {
public:
    bool ConnectionRunning() override { return false; }
    std::int32_t BusyServerCount(CAccountObject*) override { return 0; }
    std::int32_t GlobalDownloadsInProgress() override { return 0; }
    std::int32_t ResetGlobalDownloadsForSet(HeaderMessageSet*, std::int32_t) override { return 0; }
    void ResetDownloads(HeaderMessageSet*) override {}
    void DownloadStarting(std::int32_t, std::int64_t, std::int64_t) override {}
    void SetRetryAllowed(bool allowed) override { fRetry = allowed; }
    bool RetryAllowed() override { return fRetry; }
    bool PostProcessingBusyWithSet(HeaderMessageSet*) override { return false; }
    void NumConnections(HeaderMessageSet*, std::int32_t& active, std::int32_t& paused) override
    {
        active = 0;
        paused = 0;
    }
    std::int32_t MessageSetSpeed(HeaderMessageSet*) override { return 0; }
    bool DownloadSelectionsOnly(HeaderMessageSet*) override { return false; }
    void StopAllForMessageSet(HeaderMessageSet*) override {}
    bool OptionKeyDown() override { return false; }
    DownloadJobHandle* MakeJob(const DownloadJobRequest&) override { return nullptr; }
    void TotalAmountQueued(DownloadJobHandle*, std::int32_t& files, std::int64_t& queued,
                           std::int64_t& complete) override
    {
        files = 0;
        queued = 0;
        complete = 0;
    }
    CArticleHeaderList* JobDownloadList(DownloadJobHandle*) override { return nullptr; }
    bool ScheduleJob(DownloadJobHandle*, CAccountObject*, TNNTPThread*) override { return false; }

private:
    std::atomic<bool> fRetry{false};
};

NoDownloadEngine& DefaultEngine()
{
    static NoDownloadEngine engine;
    return engine;
}

std::atomic<DownloadEngine*>& InstalledEngine()
{
    static std::atomic<DownloadEngine*> engine{nullptr};
    return engine;
}

std::int16_t AccountShortValue(CAccountObject* account, PropertyKey key)
{
    std::int16_t value = 0;
    if (account == nullptr || !account->getValue(key, 'shor', &value, sizeof value))
        return 0;
    return std::clamp<std::int16_t>(value, 0, 100);
}

bool AccountFlag(CAccountObject* account, PropertyKey key)
{
    bool value = false;
    return account != nullptr && account->getValue(key, 'bool', &value, sizeof value) && value;
}

bool Usable(CAccountObject* account)
{
    return AccountFlag(account, kPropAccountDownloads) && !AccountFlag(account, kPropAccountUsageThird) &&
           !AccountFlag(account, kPropAccountUsageSecond);
}

// A walk never takes more steps than this (the account list is small).
constexpr int kMaxAccountSteps = 1000;

}  // namespace

DownloadEngine::~DownloadEngine() = default;
DownloadAccountWalk::~DownloadAccountWalk() = default;

DownloadEngine& CurrentDownloadEngine()
{
    DownloadEngine* engine = InstalledEngine().load();
    return engine != nullptr ? *engine : DefaultEngine();
}

DownloadEngine* InstallDownloadEngine(DownloadEngine* engine)
{
    return InstalledEngine().exchange(engine);
}

std::int16_t FreeConnections(CAccountObject* account, DownloadEngine& engine)
{
    const std::int32_t free = AccountShortValue(account, kPropAccountMaxConnections) - engine.BusyServerCount(account);
    return std::int16_t(std::max<std::int32_t>(free, 0));
}

std::int16_t JobsForAccount(CAccountObject* account, DownloadEngine& engine)
{
    return std::min(FreeConnections(account, engine), AccountShortValue(account, kPropAccountConnectionsToOpen));
}

void DownloadAvailability(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free,
                          std::int16_t& wanted)
{
    free = 0;
    wanted = 0;
    CAccountObject* first = walk.First();
    if (first == nullptr) {
        free = 1;
        wanted = 1;
        return;
    }
    std::int32_t freeSum = 0;
    std::int32_t wantedSum = 0;
    if (Usable(first)) {
        freeSum = FreeConnections(first, engine);
        wantedSum = AccountShortValue(first, kPropAccountConnectionsToOpen);
    }
    CAccountObject* account = walk.Next(first);
    for (int steps = 0; account != nullptr && steps < kMaxAccountSteps; ++steps) {
        if (Usable(account)) {
            freeSum += FreeConnections(account, engine);
            wantedSum += AccountShortValue(account, kPropAccountConnectionsToOpen);
        }
        account = walk.Next(account);
    }
    free = std::int16_t(std::min<std::int32_t>(freeSum, INT16_MAX));
    wanted = std::int16_t(std::min<std::int32_t>(wantedSum, INT16_MAX));
    if (wanted == 0)
        wanted = 1;
}

void ResetConnections(DownloadEngine& engine, HeaderMessageSet* set, std::int16_t& wanted, std::int16_t& free,
                      bool& handled, bool force)
{
    handled = false;
    if (engine.GlobalDownloadsInProgress() == 0)
        return;
    std::int32_t count = 0;
    if (engine.OptionKeyDown()) {
        count = wanted;
        handled = true;
    } else if (free == 0) {
        count = wanted;
        handled = true;
    } else if (!force) {
        if (wanted <= free)
            return;
        count = wanted - free;
    } else {
        count = wanted;
    }
    const std::int32_t turned = engine.ResetGlobalDownloadsForSet(set, count);
    if (!handled)
        wanted = std::int16_t(std::max<std::int32_t>(0, std::min<std::int32_t>(free, wanted - turned)));
}

bool BeginSpreading(DownloadAccountWalk& walk, DownloadEngine& engine, std::int16_t& free, std::int16_t& wanted)
{
    const bool running = engine.ConnectionRunning();
    if (!running)
        CAccountObject::ResetErrorsSuppressed();
    DownloadAvailability(walk, engine, free, wanted);
    return running;
}

bool BeginWholeSetDownload(HeaderMessageSet* set, DownloadAccountWalk& walk, DownloadEngine& engine,
                           bool noAdvance, bool advance, SpreadPlan& plan, std::int16_t& wanted, bool& running)
{
    std::int16_t free = 0;
    running = BeginSpreading(walk, engine, free, wanted);
    if (running) {
        bool handled = false;
        ResetConnections(engine, set, wanted, free, handled, false);
        if (handled || wanted < 1)
            return false;
    }
    plan.job.mode = 0;
    plan.job.set = set;
    if (noAdvance)
        plan.job.autoAdvance = false;
    else if (advance)
        plan.job.autoAdvance = true;
    return true;
}

std::pair<std::int16_t, std::int16_t> ChangeRunningJobCount(std::atomic<std::int16_t>& count, bool raise)
{
    std::int16_t before = count.load();
    std::int16_t after = 0;
    do {
        after = std::int16_t(std::max(0, before + (raise ? 1 : -1)));
    } while (!count.compare_exchange_weak(before, after));
    return {before, after};
}

void SetDownloadHold::Take(HeaderMessageSet& set)
{
    if (!fHeld.exchange(true))
        set.OpenSet();
}

void SetDownloadHold::Release(HeaderMessageSet& set)
{
    if (fHeld.exchange(false))
        set.CloseSet();
}

void SetDownloadHold::Keep(HeaderMessageSet& set, bool hold, std::int16_t runningJobs)
{
    if (hold)
        Take(set);
    else if (runningJobs == 0)
        Release(set);
}

void PostSetUpdate(std::int32_t setID, std::int16_t code, std::int32_t column, std::int32_t value)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = code;
    update.column = column;
    update.value = value;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

SpreadOutcome SpreadDownloadJobs(SpreadPlan& plan, DownloadAccountWalk& walk, DownloadEngine& engine,
                                 std::int16_t wanted, const std::function<void(bool)>& setDownloadingNow)
{
    // Makes and schedules one job; false when none was made or no thread
    // took it (the running count is given back then).
    bool first = true;
    auto makeAndSchedule = [&](const DownloadJobRequest& request, CAccountObject* account,
                               DownloadJobHandle** made) {
        setDownloadingNow(true);
        DownloadJobHandle* job = engine.MakeJob(request);
        if (job == nullptr) {
            setDownloadingNow(false);
            return false;
        }
        if (first) {
            std::int32_t files = 0;
            std::int64_t queued = 0;
            std::int64_t complete = 0;
            engine.TotalAmountQueued(job, files, queued, complete);
            if (queued > 0)
                engine.DownloadStarting(files, queued, complete);
        }
        TNNTPThread* thread = first ? plan.firstThread : nullptr;
        if (!engine.ScheduleJob(job, account, thread)) {
            setDownloadingNow(false);
            return false;
        }
        if (made != nullptr)
            *made = job;
        first = false;
        return true;
    };

    if (wanted <= 1) {
        CAccountObject* account = walk.FirstNormal();
        if (account == nullptr)
            account = walk.First();
        makeAndSchedule(plan.job, account, nullptr);
        if (plan.oneJobCase)
            plan.oneJobCase();
        return SpreadOutcome::kSpread;
    }

    CAccountObject* firstAccount = walk.FirstNormal();
    if (firstAccount == nullptr)
        firstAccount = walk.First();
    if (firstAccount == nullptr) {
        makeAndSchedule(plan.job, nullptr, nullptr);
        return SpreadOutcome::kNoAccount;
    }

    std::int32_t cap = 0;
    std::int32_t made = 0;
    bool capped = false;
    // Whether another job may be made; sets capped when the cap stops it.
    auto mayMakeAnother = [&]() {
        if (made > 0 && cap > 0 && made >= cap) {
            capped = true;
            return false;
        }
        return true;
    };

    const std::int16_t firstJobs = JobsForAccount(firstAccount, engine);
    for (std::int16_t i = 0; i < firstJobs && !capped; ++i) {
        if (!mayMakeAnother())
            break;
        const bool wasFirst = made == 0;
        DownloadJobHandle* job = nullptr;
        if (!makeAndSchedule(plan.job, firstAccount, &job))
            break;
        ++made;
        if (wasFirst && plan.cap)
            cap = plan.cap(firstAccount == walk.First(), job);
    }
    if (capped && !plan.capEndsMakingOnly)
        return SpreadOutcome::kReturnedAtCap;

    CAccountObject* account = capped ? nullptr : walk.Next(firstAccount);
    for (int steps = 0; account != nullptr && steps < kMaxAccountSteps && !capped; ++steps) {
        if (Usable(account)) {
            const std::int16_t jobs = JobsForAccount(account, engine);
            DownloadJobRequest request = plan.job;
            request.accountOnly = account;
            request.accountOnlyMayMove = true;
            for (std::int16_t i = 0; i < jobs; ++i) {
                if (!mayMakeAnother())
                    break;
                const bool wasFirst = made == 0;
                DownloadJobHandle* job = nullptr;
                if (!makeAndSchedule(request, account, &job))
                    break;
                ++made;
                if (wasFirst && plan.cap)
                    cap = plan.cap(false, job);
                if (plan.laterAccountJob)
                    plan.laterAccountJob();
            }
        }
        account = walk.Next(account);
    }
    if (capped && !plan.capEndsMakingOnly)
        return SpreadOutcome::kReturnedAtCap;
    return SpreadOutcome::kSpread;
}

}  // namespace varn
