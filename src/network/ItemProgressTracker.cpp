/*
 * Workers report events as tracker messages, which become small numeric marks; UpdateState later
 * turns the marks into phase flags, recomputed totals and redraws, then clears them. Amounts and
 * speeds are the exception: they are stored as the message arrives, and the mark just asks for a
 * redraw. The hooks a derived tracker supplies do the recomputing and drawing. Two text helpers
 * format sizes and speeds, and the scope records at the end send paired begin and end messages to
 * a collection's and an article's tracker.
 */
#include "network/ItemProgressTracker.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/NetworkClock.h"
#include "foundation/UThreadUIUpdate.h"
#include "network/NetworkServices.h"
#include "network/TrackerViews.h"
#include "platform/MainThreadQueue.h"

#include <cstdio>

namespace varn {

namespace {

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kSmallMBLimit = 1048576;
constexpr std::int64_t kLargeMBLimit = 104857600;
constexpr std::int64_t kGBLimit = 1073741824;
constexpr int kCollectionTextList = 6214;
constexpr int kConnectionsSpeedIndex = 16;

// The overloads differ by argument type, so integer callers cast to long long: a plain int would
// be ambiguous, and the cast also matches %lld.
std::string Formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Formatted(const char* format, long long value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void PostItemUpdate(std::int32_t setID, std::int32_t headerID, std::int32_t fileSetID,
                    std::initializer_list<std::int16_t> codes, std::int32_t column, std::uint32_t packed)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.headerID = headerID;
    update.fileSetID = fileSetID;
    int i = 0;
    // Codes past the fourth are dropped silently.
    for (std::int16_t code : codes)
        if (i < 4)
            update.codes[i++] = code;
    update.column = column;
    update.packed.SetValue(packed);
    UThreadUIUpdate::DoUIUpdate(update, 2);
}

// The limits are inclusive and the whole-number forms round down: 1,048,576 bytes give "1024 KB".
// With unitOf the amount follows its total: 52,428,800 bytes alone give "50.0 MB", but "0.05 GB"
// when unitOf is 2,147,483,648.
std::string ProgressSizeText(std::int64_t bytes, std::int64_t unitOf)
{
    const std::int64_t unit = unitOf < 0 ? bytes : unitOf;
    if (unit <= kSmallMBLimit)
        return Formatted("%lld KB", static_cast<long long>(bytes / kKB));
    if (unit <= kLargeMBLimit)
        return Formatted("%.1f MB", double(bytes) / double(kSmallMBLimit));
    if (unit <= kGBLimit)
        return Formatted("%lld MB", static_cast<long long>(bytes / kSmallMBLimit));
    return Formatted("%.2f GB", double(bytes) / double(kGBLimit));
}

// The limits are in bytes while the division is by 1024, so 98,999 gives "96.7 KB/s" and 99,000
// gives "96 KB/s".
std::string ProgressSpeedText(std::int32_t bytesPerSecond, std::int32_t jobs)
{
    std::string speed;
    if (bytesPerSecond < 1000)
        speed = Formatted("%lld bytes/s", static_cast<long long>(bytesPerSecond));
    else if (bytesPerSecond > 98999)
        speed = Formatted("%lld KB/s", static_cast<long long>(bytesPerSecond / kKB));
    else
        speed = Formatted("%.1f KB/s", double(bytesPerSecond) / double(kKB));
    if (jobs <= 1)
        return speed;
    // The localized text serves as the format, so each translation must take an int first and a
    // string second.
    const std::string format = GetLocalizedCText(kCollectionTextList, kConnectionsSpeedIndex);
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), int(jobs), speed.c_str());
    return text;
}

ItemProgressTracker::ItemProgressTracker() = default;

ItemProgressTracker::~ItemProgressTracker() = default;

void ItemProgressTracker::Mark(std::atomic<std::uint16_t>& state, std::uint16_t value)
{
    // The state goes in before the changed mark, so a pass that sees the mark set by this call
    // also finds the value.
    state.store(value);
    fChanged.store(1);
}

void ItemProgressTracker::RefreshSpeed(bool now)
{
    const std::int64_t time = network::NowMilliseconds();
    // With the last refresh at 10,000 ms, a message at 11,200 is ignored and one at 11,300 goes
    // through. A forced refresh restarts the interval too.
    if (!now && time - fLastSpeedTime.load() < kSpeedRefreshMs)
        return;
    fLastSpeedTime = time;
    fSpeed = ManagerSpeed();
    Mark(fSpeedPending, 1);
}

void ItemProgressTracker::MessageFromThread(std::int32_t message, void* data)
{
    switch (message) {
    case kItemMsgProgress:
        // A recomputation pending takes the amount from the owner anyway.
        if (fProgressPending.load() != 3) {
            // The amount is added here, on the worker's thread, so a later mark 1 overwriting an
            // earlier one loses no progress.
            const std::int32_t amount = data ? *static_cast<std::int32_t*>(data) : 0;
            fProgress += amount;
            Mark(fProgressPending, 1);
        }
        break;
    case kItemMsgSpeed: RefreshSpeed(false); break;
    case kItemMsgSpeedNow: RefreshSpeed(true); break;
    case kItemMsgHideSpeed: Mark(fSpeedPending, 2); break;
    case kItemMsgCancel:
        // A cancel that arrives while a phase forbids it is dropped, not kept for later.
        if (fCanCancel.load())
            fCancelRequested = 1;
        break;
    case kItemMsgAssemblingBegins: Mark(fAssemblyPending, 1); break;
    case kItemMsgAssemblingEnds: Mark(fAssemblyPending, 2); break;
    case kItemMsgArrowsOn: Mark(fArrowsPending, 1); break;
    case kItemMsgArrowsOff: Mark(fArrowsPending, 2); break;
    case kItemMsgPartRetrieved: Mark(fPartRetrievedPending, 1); break;
    case kItemMsgPar2Begins: Mark(fPar2Pending, 1); break;
    case kItemMsgPar2Ends: Mark(fPar2Pending, 2); break;
    case kItemMsgUnArchiveBegins:
    case kItemMsgUnArchiveEnds: {
        // Missing data becomes -1, which the range check rejects; the check also keeps kind within
        // the three-element array.
        const std::int32_t kind = data ? *static_cast<std::int32_t*>(data) : -1;
        if (kind < kUnArchiveRAR || kind > kUnArchiveJoin)
            break;
        Mark(fUnArchivePending[kind], message == kItemMsgUnArchiveBegins ? 1 : 2);
        // The article shows the kind it is extracting.
        if (message == kItemMsgUnArchiveBegins)
            fUnArchiveKind = kind;
        break;
    }
    case kItemMsgResetProgress: Mark(fProgressPending, 3); break;
    default: break;
    }
}

// A request accepted before a phase began stays set but does not throw until the phase ends and
// fCanCancel is 1 again.
void ItemProgressTracker::CheckForCancel()
{
    if (fCancelRequested.load() && fCanCancel.load())
        throw OSErr(kUserCanceledErr);
}

void ItemProgressTracker::BeginJob()
{
    // The old count is taken in the same atomic step as the increment, so of two workers starting
    // together just one is told it is first.
    JobBegan(fJobs++ == 0);
}

void ItemProgressTracker::EndJob()
{
    if (fJobs.load() > 0)
        --fJobs;
    JobEnded();
}

// Stop, cancel and busy are shared by all the phases, so the latest call decides them; flag alone
// belongs to the phase.
void ItemProgressTracker::EnterPhase(std::atomic<std::uint8_t>& flag, bool begin)
{
    flag = begin ? 1 : 0;
    fStopAllowed = begin ? 0 : 1;
    fCanCancel = begin ? 0 : 1;
    fBusy = begin ? 1 : 0;
    if (!begin)
        fArrowsPending = 0;
}

void ItemProgressTracker::UpdateState()
{
    if (!fChanged.load())
        return;
    // Mark 1 needs no work here, since its amount is already in fProgress; 3 asks the owner for
    // fresh totals.
    if (fProgressPending.load() == 3)
        RecomputeProgress();
    switch (fSpeedPending.load()) {
    case 1: SpeedApplied(); break;
    case 2: GetNetworkServices().BadgeBandwidthUpdate(fJobs.load() > 0, fSpeed.load()); break;
    default: break;
    }
    switch (fAssemblyPending.load()) {
    case 1:
        EnterPhase(fAssembling, true);
        RefreshPhaseColumn();
        break;
    case 2: EnterPhase(fAssembling, false); break;
    default: break;
    }
    if (fPartRetrievedPending.load())
        RecomputeBytesDownloaded();
    switch (fPar2Pending.load()) {
    case 1:
        EnterPhase(fInPar2, true);
        RefreshPhaseColumn();
        break;
    case 2:
        EnterPhase(fInPar2, false);
        RefreshPhaseColumn();
        break;
    default: break;
    }
    // The kinds share fInUnArchive and are applied in order of kind, not of arrival: with RAR
    // ended and ZIP begun in one pass, the flag goes to 0, then 1.
    for (auto& pending : fUnArchivePending) {
        const std::uint16_t state = pending.load();
        if (state == 1 || state == 2) {
            EnterPhase(fInUnArchive, state == 1);
            RefreshPhaseColumn();
        }
    }
    // Clearing comes before the redraw, so an UpdateState reached from RefreshRow finds no changed
    // mark and returns.
    ClearPending();
    RefreshRow();
}

void ItemProgressTracker::ClearPending()
{
    fPartRetrievedPending = 0;
    fProgressPending = 0;
    fSpeedPending = 0;
    fArrowsPending = 0;
    fAssemblyPending = 0;
    fPar2Pending = 0;
    for (auto& pending : fUnArchivePending)
        pending = 0;
    fChanged = 0;
}

// Each state is loaded separately, so a worker may change one between two loads.
ItemProgressTracker::ProgressState ItemProgressTracker::GetState() const
{
    ProgressState state;
    state.changed = fChanged.load();
    state.partRetrieved = fPartRetrievedPending.load();
    state.progress = fProgressPending.load();
    state.speed = fSpeedPending.load();
    state.arrows = fArrowsPending.load();
    state.assembly = fAssemblyPending.load();
    state.par2 = fPar2Pending.load();
    for (int i = 0; i < 3; ++i)
        state.unArchive[i] = fUnArchivePending[i].load();
    return state;
}

void ItemProgressTracker::Reset()
{
    // Pending marks go first, as the recomputation replaces what they would have applied. Phase
    // flags, the job count and the stopped flag are not touched here.
    ClearPending();
    fSpeed = 0;
    RecomputeProgress();
}

void ItemProgressTracker::ResetProgress()
{
    RecomputeProgress();
}

void ItemProgressTracker::Stop()
{
    if (!fStopAllowed.load() || fStopped.load())
        return;
    // The flag is set before the recomputation, so RecomputeProgress already sees the item as
    // stopped.
    fStopped = 1;
    RecomputeProgress();
    fSpeed = 0;
}

void ItemProgressTracker::Resume()
{
    fStopped = 0;
}

void ItemProgressTracker::BeginAssembling()
{
    // The phase itself starts at the next UpdateState.
    Mark(fAssemblyPending, 1);
}

void ItemProgressTracker::EndAssembling()
{
    Mark(fAssemblyPending, 2);
}

void ItemProgressTracker::RemoveView(void*& view)
{
    // The caller's pointer is cleared before the removal, so a repeated call finds null and
    // removes nothing twice. The call returns after the main thread has run the removal.
    void* gone = view;
    view = nullptr;
    if (!gone)
        return;
    platform::MainThreadQueue::Shared().PostAndWait([gone] { GetTrackerViews().RemoveIndicator(gone); });
}

void ItemProgressTracker::KillProgressIndicator()
{
    RemoveView(fIndicator);
}

void ItemProgressTracker::Dispose()
{
    KillProgressIndicator();
}

void ItemProgressTracker::WindowClosed()
{
    Dispose();
}

void ItemProgressTracker::NoLongerDisplayed()
{
    KillProgressIndicator();
}

// ---- scope records -----------------------------------------------------------------------

namespace {

void Send(TTaskProgressTracker* tracker, std::int32_t message, std::int32_t argument = 0)
{
    // The tracker gets the address of a parameter, valid only during the call, so it must read the
    // value before returning.
    if (tracker)
        tracker->MessageFromThread(message, &argument);
}

}  // namespace

void SProgressPar2Check::SetFileSetProgress(TTaskProgressTracker* tracker)
{
    fFileSet = tracker;
    Send(fFileSet, kItemMsgPar2Begins);
}

void SProgressPar2Check::SetArticleProgress(TTaskProgressTracker* tracker)
{
    fArticle = tracker;
    Send(fArticle, kItemMsgPar2Begins);
}

void SProgressPar2Check::EndProgress()
{
    Send(fFileSet, kItemMsgPar2Ends);
    Send(fArticle, kItemMsgPar2Ends);
    // Detaching makes a second call, such as the destructor's after an explicit end, send nothing.
    fFileSet = nullptr;
    fArticle = nullptr;
}

SProgressUnArchive::~SProgressUnArchive()
{
    // The end carries the same kind as the begin and so lands in the same pending slot: if both
    // arrive between two passes, just the end is applied.
    Send(fFileSet, kItemMsgUnArchiveEnds, fKind);
    Send(fArticle, kItemMsgUnArchiveEnds, fKind);
}

void SProgressUnArchive::SetFileSetProgress(TTaskProgressTracker* tracker)
{
    fFileSet = tracker;
    Send(fFileSet, kItemMsgUnArchiveBegins, fKind);
}

void SProgressUnArchive::SetArticleProgress(TTaskProgressTracker* tracker)
{
    fArticle = tracker;
    Send(fArticle, kItemMsgUnArchiveBegins, fKind);
}

}  // namespace varn
