// The set list's operations that serve downloading: which set the download
// job takes up next, whether everything shown is done, how much the running
// downloads still fetch, the passes over the downloading kinds, and the Dock
// badge.
//
// Threads: everything here runs on the main thread except GetNextSet and
// GetNextNZB (the download job, holding the advance-download lock), the
// queued-status totals (download job and mail task) and UpdateBadge (the
// article progress tracker, forced, as a bandwidth call).  Those read the
// list without a lock, as the download job has always done: the list's
// array changes only on the main thread, and the values they read (counts,
// totals, the last speed, the refresh times) are atomics or plain fields
// of the sets.

#include "sets/CErrorSet.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"

#include "foundation/NetworkClock.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <atomic>

namespace varn {

// Counts the open SSuppressBadge scopes; being a count and not a flag, it lets scopes nest, and it
// returns to 0 when the last of them ends.
std::atomic<std::int16_t> CMessageSetList::sSuppressFileBadgeCount{0};
std::atomic<std::int64_t> CMessageSetList::sLastBandwidthTicks{0};
std::atomic<std::int64_t> CMessageSetList::sLastFileTicks{0};
std::atomic<std::int64_t> CMessageSetList::sLastDownloadsTicks{0};

namespace {

// Both limits are in the ticks that network::NowTicks counts, and both are compared with the time
// since an earlier refresh.
constexpr std::int64_t kBadgeRefreshTicks = 120;
constexpr std::int64_t kDownloadsRefreshTicks = 45;
constexpr std::int16_t kUpdateCodeBadge = 14;
// Set statuses that take part in the queued totals.
constexpr std::int16_t kStatusQueued = 0;
constexpr std::int16_t kStatusDownloading = 4;

constexpr const char* kFilesInDockKey = "FilesInDock";
constexpr const char* kNewInDockKey = "NewInDock";
constexpr const char* kBadgeDockWithProgressKey = "BadgeDockWithProgress";
constexpr const char* kAutoAdvanceNextSubKey = "AutoAdvanceNextSub";
constexpr const char* kAutoAdvanceNextNZBKey = "AutoAdvanceNextNZB";

bool IsDownloadingKind(std::int16_t type)
{
    // The one definition of a downloading kind for NextWithWork, InitiateDownload, AllDone and
    // TotalQueuedForCurrentDownload. A new kind added here enters all four, but not the passes and
    // totals that name their kinds themselves.
    return type == kSetTypeSubscription || type == kSetTypeSearch || type == kSetTypeNZB;
}

bool HasExpiredMarked(CMessageSet* set)
{
    // GetExpiredCounts fills two counts at once; just the second decides here, so expired articles
    // that nobody marked are not work.
    std::int32_t expired = 0;
    std::int32_t expiredMarked = 0;
    set->GetExpiredCounts(expired, expiredMarked);
    return expiredMarked > 0;
}

bool TakesPart(CMessageSet* set)
{
    const std::int16_t status = set->GetStatus();
    return status == kStatusQueued || status == kStatusDownloading;
}

bool UserDefault(const char* key)
{
    return platform::UserDefaultsStore::Standard().BoolForKey(key);
}

void PostBadgeRefresh()
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = 0;
    update.codes[0] = kUpdateCodeBadge;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The network engine's answers

SetDownloadRole* DownloadRoleOf(CMessageSetBase* set)
{
    // The cast gives null both for a null set and for a set without the download role, so callers
    // may pass an unchecked cast result but must test what they get back.
    return dynamic_cast<SetDownloadRole*>(set);
}


// ---------------------------------------------------------------------------
// The badge's suppression scope

SSuppressBadge::SSuppressBadge()
{
    if (gMessageSets == nullptr)
        return;
    ++CMessageSetList::sSuppressFileBadgeCount;
    // Remembers that this scope raised the count, so the destructor lowers it exactly when the
    // constructor raised it, even if gMessageSets was set or cleared in between.
    fCounted = true;
}

SSuppressBadge::~SSuppressBadge()
{
    if (fCounted)
        --CMessageSetList::sSuppressFileBadgeCount;
    // The refresh is posted after the count has gone down, so the badge catches up with what
    // changed during the scope. With nested scopes each end posts one.
    if (gMessageSets != nullptr)
        PostBadgeRefresh();
}

// ---------------------------------------------------------------------------
// Download order

namespace {

// The first set after current (from the start without one) that has work;
// none when current is not a member.
CMessageSet* NextWithWork(CMessageSetList& list, CMessageSetBase* current, bool nzbOnly)
{
    // List indexes run from 1, and GetIndexOf answers 0 for a set that is not in the list. With
    // current at index 3 of 5, the search looks at 4 and 5 and does not wrap round to 1.
    ArrayIndexT start = 1;
    if (current != nullptr) {
        const ArrayIndexT index = list.GetIndexOf(current);
        if (index == 0)
            return nullptr;
        start = index + 1;
    }
    for (ArrayIndexT i = start; i <= list.GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(list.GetSet(i));
        if (set == nullptr || set->IsDeleted())
            continue;
        const std::int16_t type = set->GetType();
        // With nzbOnly just NZB sets pass; without it, subscriptions, searches and NZB sets do.
        if (nzbOnly ? type != kSetTypeNZB : !IsDownloadingKind(type))
            continue;
        if (set->IsPaused())
            continue;
        // An NZB set counts as work while it still has queued bytes, even with nothing marked; the
        // other kinds need marked articles, or expired ones that are marked, which the next test
        // covers.
        if (set->GetMarked() > 0 || (type == kSetTypeNZB && set->GetQueuedSize() > 0))
            return set;
        if (HasExpiredMarked(set))
            return set;
    }
    return nullptr;
}

}  // namespace

CMessageSet* CMessageSetList::GetNextSet(CMessageSetBase* current)
{
    return NextWithWork(*this, current, false);
}

CMessageSet* CMessageSetList::GetNextNZB(CMessageSetBase* current)
{
    return NextWithWork(*this, current, true);
}

bool CMessageSetList::InitiateDownload()
{
    // The total over the list spares the walk when nothing is marked anywhere.
    if (fMarkedTotal.load() == 0)
        return false;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(GetSet(i));
        if (set == nullptr || !IsDownloadingKind(set->GetType()) || set->GetMarked() <= 0)
            continue;
        SetDownloadRole* role = DownloadRoleOf(set);
        if (role == nullptr)
            continue;   // a kind that cannot download here
        // Starts the first set that qualifies and stops there, so one call starts at most one set.
        // True means that DownloadSelf was called, not that anything has arrived.
        role->DownloadSelf(false, false);
        return true;
    }
    return false;
}

bool CMessageSetList::AllDone(bool)
{
    // Looks for a reason to say no: a set counts only if it is a downloading kind, open and shown
    // in the browser. With no such set, as in an empty list, the answer is true. The parameter is
    // not used.
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(GetSet(i));
        if (set == nullptr || !IsDownloadingKind(set->GetType()) || !set->IsOpen() || !set->ShownInCocoaBrowser())
            continue;
        // A set with nothing queued, marked or expired while marked is done,
        // whatever it completed: quitting when done must not wait on it.
        if (set->IsInUse() || set->GetQueuedSize() > 0 || set->GetMarked() > 0 || HasExpiredMarked(set))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Totals

namespace {

struct StatusSums {
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    std::int32_t files = 0;
};

// Adds up the sets that the predicate wants and whose status is queued or downloading. The public
// totals below differ just in the predicate and in how they treat negative values.
template <typename Wanted>
StatusSums SumStatus(CMessageSetList& list, Wanted wanted, bool skipNegative)
{
    StatusSums sums;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(list.GetSet(i));
        if (set == nullptr || !wanted(set) || !TakesPart(set))
            continue;
        ++sums.count;
        const std::int64_t queued = set->GetQueuedSize();
        const std::int32_t marked = set->GetMarked();
        // A negative size or count is left out of its sum, but the set itself stays in count.
        // Sizes of 100 and -5 give 100 bytes in 2 sets with skipNegative, and 95 without it.
        if (!skipNegative || queued >= 0)
            sums.bytes += queued;
        if (!skipNegative || marked >= 0)
            sums.files += marked;
    }
    return sums;
}

}  // namespace

void CMessageSetList::GetQueuedStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files)
{
    const StatusSums sums = SumStatus(
        *this,
        [](CMessageSet* set) { return set->GetType() == kSetTypeSubscription || set->GetType() == kSetTypeNZB; },
        true);
    count = sums.count;
    bytes = sums.bytes;
    files = sums.files;
}

void CMessageSetList::GetQueuedSubStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files)
{
    const StatusSums sums =
        SumStatus(*this, [](CMessageSet* set) { return set->GetType() == kSetTypeSubscription; }, false);
    count = sums.count;
    bytes = sums.bytes;
    files = sums.files;
}

void CMessageSetList::GetQueuedNZBStatus(std::int32_t& count, std::int64_t& bytes, std::int32_t& files)
{
    const StatusSums sums = SumStatus(*this, [](CMessageSet* set) { return set->GetType() == kSetTypeNZB; }, false);
    count = sums.count;
    bytes = sums.bytes;
    files = sums.files;
}

void CMessageSetList::GetBadgedQueuedStatus(std::int32_t& count, std::int64_t& bytes)
{
    const StatusSums sums = SumStatus(
        *this,
        [](CMessageSet* set) {
            if (set->GetType() == kSetTypeNZB)
                return true;
            if (set->GetType() != kSetTypeSubscription)
                return false;
            std::int16_t display = 0;
            // A subscription takes part only if the property can be read and equals 1; one without
            // the property is left out, while NZB sets need no property.
            return set->getValue(kPropCountDisplayType, 'shor', &display, sizeof display) && display == 1;
        },
        true);
    count = sums.count;
    bytes = sums.bytes;
}

void CMessageSetList::TotalQueuedForCurrentDownload(std::int64_t& queued, std::int64_t& complete,
                                                    std::int32_t& files)
{
    // The results are cleared first because the loop adds to them, so whatever the caller had in
    // them is lost.
    queued = 0;
    complete = 0;
    files = 0;
    SetListNetwork& network = GetSetListNetwork();
    std::int32_t wholeSets = 0;
    std::int32_t setLists = 0;
    std::int32_t headerLists = 0;
    std::int32_t fileSetLists = 0;
    network.connectionTypes(wholeSets, setLists, headerLists, fileSetLists);
    std::int32_t normalSubs = 0;
    std::int32_t normalNZBs = 0;
    network.normalConnectionTypes(normalSubs, normalNZBs);
    const bool advanceNZB = UserDefault(kAutoAdvanceNextNZBKey);
    const bool advanceSub = UserDefault(kAutoAdvanceNextSubKey);
    const std::int32_t subscriptions = GetTypeCount(kSetTypeSubscription);
    const std::int32_t nzbSets = GetTypeCount(kSetTypeNZB);

    bool allInFull = false;
    bool nzbInFull = false;
    bool subsInFull = false;
    // Decides which kinds count with their whole queue because downloading will advance through
    // them. All kinds do if both advance settings are on, or if one is on and the list has no sets
    // of the other kind. With NZB advance alone and 3 subscriptions present, just NZB sets count
    // in full, and only if normalNZBs is above 0.
    if (wholeSets > 0) {
        if ((advanceNZB && (subscriptions == 0 || advanceSub)) || (advanceSub && nzbSets == 0)) {
            allInFull = true;
        } else {
            nzbInFull = advanceNZB && normalNZBs > 0;
            subsInFull = advanceSub && normalSubs > 0;
        }
    }

    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(GetSet(i));
        if (set == nullptr || !IsDownloadingKind(set->GetType()))
            continue;
        const std::int64_t setQueued = set->GetQueuedSize();
        if (setQueued == 0)
            continue;
        const std::int32_t marked = set->GetMarked();
        // Search sets follow subsInFull, since everything that is not an NZB set takes that
        // branch.
        const bool inFull = allInFull || (set->GetType() == kSetTypeNZB ? nzbInFull : subsInFull);
        // The network is asked about a single set only when it reports set lists, and only if the
        // set is not already counted in full.
        if (inFull || (setLists > 0 && network.messageSetIsQueued(set))) {
            queued += setQueued;
            files += marked;
            continue;
        }
        SetDownloadRole* role = DownloadRoleOf(set);
        if (role == nullptr || !role->DownloadInProgress())
            continue;
        // Without the selection flag the running download covers the whole set, so its full queue
        // is added.
        if (!set->GetSelectionFlag()) {
            queued += setQueued;
            files += marked;
            continue;
        }
        std::int32_t selectedFiles = 0;
        std::int64_t selectedBytes = 0;
        std::int32_t doneFiles = 0;
        std::int64_t doneBytes = 0;
        // With a selection, just the selected part counts. This is the one path that adds to
        // complete; the others leave it as it is.
        role->SelectedForCurrentDownload(selectedFiles, selectedBytes, doneFiles, doneBytes);
        queued += selectedBytes;
        complete += doneBytes;
        files += selectedFiles;
    }
}

// ---------------------------------------------------------------------------
// Passes over the downloading kinds

void CMessageSetList::AbortBackgroundLoading(bool onlyQuiet)
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(GetSet(i));
        // The role is taken before the null test, which is fine because DownloadRoleOf passes null
        // through; the next line then tests both.
        SetDownloadRole* role = DownloadRoleOf(set);
        if (set == nullptr || role == nullptr || set->GetType() != kSetTypeSubscription)
            continue;
        // The try block sits inside the loop, so a set that throws is logged and the sets after it
        // are still handled.
        try {
            if (!role->UpdateInProgress() || !set->IsLoading())
                continue;
            // With onlyQuiet, an update that is not a quiet one keeps running.
            if (onlyQuiet && !role->UpdatingQuietly())
                continue;
            set->AbortLoading(false);
        } catch (...) {
            LogCurrentException("The loading of a set could not be stopped", {}, set->GetID());
        }
    }
}

void CMessageSetList::AbortAllLoading()
{
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(GetSet(i));
        if (set == nullptr || set->GetType() != kSetTypeSubscription)
            continue;
        try {
            set->AbortLoading(false);
        } catch (...) {
            LogCurrentException("The loading of a set could not be stopped", {}, set->GetID());
        }
    }
}

void CMessageSetList::SyncAccounts()
{
    // Here one try block covers the whole pass: the first failure ends it, the sets after it are
    // not synced, and CommitChanges is not reached.
    try {
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            CMessageSetBase* set = GetSet(i);
            SetDownloadRole* role = DownloadRoleOf(set);
            if (set->GetType() != kSetTypeNZB || role == nullptr)
                continue;
            role->SyncAccounts();
            // Marked dirty after the sync, so that the single commit after the loop covers all the
            // sets changed by this pass.
            set->SetDirty();
        }
        CommitChanges(true);
    } catch (...) {
        LogCurrentException("The accounts of the NZB sets could not be brought up to date");
    }
}

namespace {

// Calls each for every subscription and NZB set whose header list is open
// (and, with shownOnly, that the browser window shows).
template <typename Each>
void ForEachOpenDownloadSet(CMessageSetList& list, bool shownOnly, Each each)
{
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSet*>(list.GetSet(i));
        if (set == nullptr || (set->GetType() != kSetTypeSubscription && set->GetType() != kSetTypeNZB))
            continue;
        if (!set->IsOpen() || (shownOnly && !set->ShownInCocoaBrowser()))
            continue;
        each(set);
    }
}

}  // namespace

void CMessageSetList::ConnectionsAllStopped()
{
    // Sets that are open but not shown are included, since each must learn that its connections
    // stopped; just the shown ones have their toolbar and view refreshed.
    ForEachOpenDownloadSet(*this, false, [](CMessageSet* set) {
        set->BeenStopped();
        if (set->ShownInCocoaBrowser()) {
            set->UpdateToolbar();
            set->RefreshView();
        }
    });
    if (fApplication != nullptr)
        fApplication->establishProgress();
}

void CMessageSetList::RedrawCounts()
{
    ForEachOpenDownloadSet(*this, true, [](CMessageSet* set) { set->RedrawCounts(true, true, true, false); });
}

void CMessageSetList::UpdateToolbars()
{
    ForEachOpenDownloadSet(*this, true, [](CMessageSet* set) { set->UpdateToolbar(); });
}

void CMessageSetList::UpdateDownloads(bool forced)
{
    const std::int64_t now = network::NowTicks();
    // With the last post at tick 1000, an unforced call at 1044 returns and one at 1045 posts. A
    // forced call skips the test but still sets the time, so it also holds back the unforced calls
    // that follow.
    if (!forced && now - sLastDownloadsTicks.load() < kDownloadsRefreshTicks)
        return;
    sLastDownloadsTicks = now;
    platform::NotificationCenter::Default().Post(kInvalidateDownloadsNotification);
}

void CMessageSetList::UpdateGlobalProgressTotals(bool forced)
{
    if (!forced && GetSetListNetwork().downloadsInProgress() <= 0)
        return;
    // Delivered through the main thread, so the caller may be on another one.
    platform::NotificationCenter::Default().PostOnMainThread(kResetGlobalProgressNotification);
}

// ---------------------------------------------------------------------------
// The Dock badge

namespace {

struct BadgeFiles {
    bool filesInDock = false;
    bool newInDock = false;
    bool withProgress = false;
    bool downloading = false;
    std::int32_t newCount = 0;
    std::int64_t remaining = 0;
};

// Steps 2 to 4 of a badge refresh: the defaults, the new count and the
// remaining bytes.  recountAtZero: the totals are recounted when the global
// sizes leave 0 or less (the bandwidth refresh), else when below 0.
BadgeFiles ReadBadgeFiles(CMessageSetList& list, bool recountAtZero)
{
    BadgeFiles files;
    files.filesInDock = UserDefault(kFilesInDockKey);
    files.newInDock = UserDefault(kNewInDockKey);
    files.withProgress = UserDefault(kBadgeDockWithProgressKey);
    // The new count is worked out only when the badge shows it; otherwise it stays 0.
    files.newCount = files.newInDock ? list.GetBadgeTotal() : 0;
    SetListNetwork& network = GetSetListNetwork();
    files.downloading = network.downloadsInProgress() > 0;
    if (!files.filesInDock)
        return files;
    if (files.downloading) {
        files.remaining = network.globalQueuedSize() - network.globalCompleteSize();
        // If 500 bytes are queued and 500 complete, the remainder is 0: the bandwidth refresh
        // recounts from the sets, while UpdateBadge shows 0. A remainder below 0 is recounted in
        // both cases.
        if (files.remaining < 0 || (recountAtZero && files.remaining == 0)) {
            std::int64_t queued = 0;
            std::int64_t complete = 0;
            std::int32_t count = 0;
            list.TotalQueuedForCurrentDownload(queued, complete, count);
            // Just the queued bytes of the recount are used, and they are held at 0 or more;
            // complete and count are dropped.
            files.remaining = std::max<std::int64_t>(queued, 0);
        }
    } else {
        std::int32_t count = 0;
        // With no download running, the badge shows what waits in the queue. The bytes go straight
        // into remaining and the set count is not used.
        list.GetBadgedQueuedStatus(count, files.remaining);
    }
    return files;
}

bool ErrorsUnread()
{
    CErrorSet* errors = CErrorSet::sErrorSet.load();
    return errors != nullptr && errors->GetUnread() > 0;
}

void ApplyBadge(SetListApplication* application, const BadgeFiles& files, bool showSpeed, std::uint32_t speed,
                bool showProgress, float progress)
{
    if (application == nullptr)
        return;
    // The three update calls hand over the state and applyBadge comes last, so the badge is
    // applied once with files, progress and warning together.
    application->updateBadgeFiles(files.newInDock, files.newCount, files.filesInDock, files.remaining);
    application->updateBadgeProgress(showSpeed, speed, showProgress, progress);
    application->updateBadgeWarning(ErrorsUnread());
    application->applyBadge();
}

}  // namespace

void CMessageSetList::UpdateBadge(bool forced, bool bandwidth)
{
    try {
        const std::int64_t now = network::NowTicks();
        if (!forced) {
            const bool againstBandwidth = bandwidth || sSuppressFileBadgeCount.load() <= 0;
            const std::int64_t last = againstBandwidth ? sLastBandwidthTicks.load() : sLastFileTicks.load();
            // With the last refresh at tick 1000, an unforced call at 1119 returns and one at 1120
            // goes on.
            if (now - last < kBadgeRefreshTicks)
                return;
        }
        const BadgeFiles files = ReadBadgeFiles(*this, false);
        // Without downloads, a badge of queued files shows neither speed nor
        // progress.
        const bool speedAllowed = files.withProgress && !(files.filesInDock && !files.downloading);
        bool showSpeed = false;
        if (speedAllowed) {
            // An unforced file refresh reuses the last speed if it is not 0. Forced and bandwidth
            // refreshes, or a stored 0, ask the network, and if it has no answer the speed is not
            // shown.
            if (!forced && !bandwidth && fLastDownloadSpeed.load() != 0) {
                showSpeed = true;
            } else {
                std::int32_t speed = 0;
                if (GetSetListNetwork().getDownloadSpeed(speed)) {
                    // The limit at 0 comes before the conversion to unsigned; a speed of -1 would
                    // otherwise become 4294967295.
                    fLastDownloadSpeed = std::uint32_t(std::max(speed, 0));
                    showSpeed = true;
                }
            }
        }
        (bandwidth ? sLastBandwidthTicks : sLastFileTicks) = now;
        float progress = 0.0f;
        // The pie value is asked for only when it will be shown; otherwise progress stays 0. The
        // argument is true when there is an application whose browser window is not visible.
        if (showSpeed)
            progress = GetSetListNetwork().globalPieValue(fApplication != nullptr && !fApplication->browserVisible());
        ApplyBadge(fApplication, files, showSpeed, fLastDownloadSpeed.load(), showSpeed && files.withProgress,
                   progress);
    } catch (...) {
        DebugMessage("CMessageSetList::UpdateBadge: the badge was not refreshed");
    }
}

// Takes the speed from the caller instead of asking the network, and has no time limit of its own.
// Does nothing unless the badge is set to show progress. The first parameter is not used.
void CMessageSetList::UpdateBadgeBandwidth(bool, std::uint32_t speed)
{
    try {
        if (!UserDefault(kBadgeDockWithProgressKey))
            return;
        const BadgeFiles files = ReadBadgeFiles(*this, true);
        const bool shown = !(files.filesInDock && !files.downloading);
        // Kept for UpdateBadge, whose unforced file refreshes show this speed again while it is
        // not 0.
        fLastDownloadSpeed = speed;
        // A speed of 0 is still shown while downloads run, so a stalled download reads as 0;
        // without downloads a 0 is hidden.
        const bool showSpeed = shown && (speed != 0 || files.downloading);
        // Shares its time with UpdateBadge, so unforced bandwidth refreshes there wait 120 ticks
        // from this one.
        sLastBandwidthTicks = network::NowTicks();
        float progress = 0.0f;
        if (shown)
            progress = GetSetListNetwork().globalPieValue(fApplication != nullptr && !fApplication->browserVisible());
        ApplyBadge(fApplication, files, showSpeed, speed, shown, progress);
    } catch (...) {
        DebugMessage("CMessageSetList::UpdateBadgeBandwidth: the badge was not refreshed");
    }
}

}  // namespace varn
