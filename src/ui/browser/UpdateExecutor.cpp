/*
 * Turns a posted record into calls on the model and the windows. execute passes it to
 * executeRecord, which sends set ID 0 to runGlobal and runs the codes of other records in order
 * through runSetCode. With timers given, fPending spaces the reloads of a set's list: deferView
 * merges a view code that comes too early, and fireViewUpdate or flushViewUpdate later runs the
 * merged result through runMergedView, which re-enters executeRecord with pacing off. viewRan must
 * follow a finished reload, since it sets the earliest time of the next. The timers must outlive
 * the executor, whose destructor cancels what still waits.
 */
#include "ui/browser/UpdateExecutor.h"

#include "foundation/UThreadUIUpdate.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "sets/TransferCounters.h"

#include <algorithm>
#include <filesystem>


namespace varn::ui::browser {

UpdateModel::~UpdateModel() = default;
BrowserPanes::~BrowserPanes() = default;

namespace {

// Indexed by code - 51 in runGlobal, so the order is fixed: code 51 posts MailCheckStart, 55
// MailSendStart and 58 MailSendDoneWithErrors.
constexpr const char* kMailNotifications[] = {
    "MailCheckStart", "MailCheckFailed", "MailCheckDoneNoErrors", "MailCheckDoneWithErrors",
    "MailSendStart",  "MailSendFailed",  "MailSendDoneNoErrors",  "MailSendDoneWithErrors",
};

// IDs for which findRecordSet falls back to the model's own outbox and sent box when the set list
// has no such set.
constexpr std::int32_t kOutboxID = 2;
constexpr std::int32_t kSentBoxID = 3;

// Holds a set open for one record; holds nothing when given no set.
class OpenGuard {
public:
    OpenGuard(UpdateModel& model, CMessageSet* set) : fModel(model), fSet(set)
    {
        if (fSet != nullptr)
            fModel.openSet(fSet);
    }
    ~OpenGuard()
    {
        if (fSet != nullptr)
            fModel.closeSet(fSet);
    }
    // A copy would close the set a second time for one opening.
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

private:
    UpdateModel& fModel;
    CMessageSet* fSet;
};

// Records the list state for one operation and restores it, or drops it
// when the operation ends any other way.
class StateRecord {
public:
    // When recordState returns false there is nothing to give back, and both restore and the
    // destructor do nothing.
    StateRecord(BrowserPanes& panes, int action) : fPanes(panes), fRecorded(panes.recordState(action, true)) {}
    ~StateRecord()
    {
        if (fRecorded)
            fPanes.ignoreState();
    }
    StateRecord(const StateRecord&) = delete;
    StateRecord& operator=(const StateRecord&) = delete;
    void restore()
    {
        if (fRecorded) {
            // Cleared before the call, so a restoreState that throws is not followed by
            // ignoreState in the destructor.
            fRecorded = false;
            fPanes.restoreState(true);
        }
    }

private:
    BrowserPanes& fPanes;
    bool fRecorded;
};

bool IsDownloadKind(SetKind kind) { return kind == SetKind::kNZB || kind == SetKind::kNews; }

// The first code lets a record find its header and collection in a set
// that is not loaded: these codes load or download the set themselves.
bool LoadsOnItsOwn(std::int16_t code) { return code == 16 || code == 28 || code == 40; }

bool IsViewCode(std::int16_t code) { return code == 1 || code == 2 || code == 3; }

// Codes that neither read nor change the set's list: counts, the set pane,
// progress, the toolbar.  Every other code of a set first lets a waiting
// view update run.
bool LeavesListAlone(std::int16_t code)
{
    switch (code) {
    // Code 0 does nothing but must be listed: a record with codes {1, 0, 0, 0} would otherwise
    // flush the view update its first code has just merged.
    case 0:
    case 6:
    case 9:
    case 10:
    case 14:
    case 20:
    case 22:
    case 26:
    case 29:
    case 31:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 41:
    case 44:
    case 65:
    case 66:
    case 67: return true;
    // A code not listed counts as touching the list. That costs at most an early reload, while a
    // code listed wrongly would work on an outdated list.
    default: return false;
    }
}

}  // namespace

// The timer callbacks capture this, so one left running would call into a destroyed object. Merged
// updates still waiting are dropped, not run.
UpdateExecutor::~UpdateExecutor()
{
    if (fPacing.timers == nullptr)
        return;
    for (auto& [setID, pending] : fPending)
        if (pending.timer != 0)
            fPacing.timers->Cancel(pending.timer);
}

void UpdateExecutor::beginBackgroundProgress(const std::string& text)
{
    platform::NotificationCenter::Default().Post("BeginBackgroundProgress", nullptr, {{"ProgressString", text}});
}

void UpdateExecutor::endBackgroundProgress()
{
    platform::NotificationCenter::Default().Post("EndBackgroundProgress");
}

void UpdateExecutor::execute(const UIUpdate& update) { executeRecord(update, fPacing.timers != nullptr); }

bool UpdateExecutor::viewUpdateWaiting(std::int32_t setID) const
{
    const auto found = fPending.find(setID);
    // An entry stays in the map after its update ran, because it holds nextAllowed; the timer, not
    // the entry, tells whether something waits.
    return found != fPending.end() && found->second.timer != 0;
}

bool UpdateExecutor::deferView(std::int16_t code, const UIUpdate& update)
{
    const auto now = fPacing.timers->Now();
    PendingView& pending = fPending[update.setID];
    // A new entry's nextAllowed is the clock's epoch, so a set's first view code runs at once.
    // While a timer is set, later codes merge even if the time has come, so that one reload serves
    // them all.
    if (pending.timer == 0 && now >= pending.nextAllowed)
        return false;
    pending.update = pending.update || code == 1;
    pending.noCommit = pending.noCommit || code == 2;
    pending.recorded = pending.recorded || code == 3;
    // One record that wants the set held open is enough to open it for the merged run.
    pending.open = pending.open || update.keepClosed != 1;
    if (pending.timer == 0) {
        // Rounded up, because rounding down could start the reload a fraction of a millisecond
        // early: with 249.3 ms left the timer gets 250 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.nextAllowed - now);
        const std::int32_t setID = update.setID;
        pending.timer = fPacing.timers->Schedule(std::max(wait, std::chrono::milliseconds(0)),
                                                 [this, setID] { fireViewUpdate(setID); });
    }
    return true;
}

void UpdateExecutor::viewRan(std::int32_t setID, std::chrono::steady_clock::time_point start)
{
    const auto end = fPacing.timers->Now();
    const auto took = end - start;
    // The wait counts from the end of the reload. With an interval of 250 ms, a reload from 1000
    // to 1100 ms allows the next at 1350 ms; one from 1000 to 1400 ms took 400 ms and allows it at
    // 1800 ms.
    fPending[setID].nextAllowed =
        end + std::max<std::chrono::steady_clock::duration>(fPacing.interval, took);
}

void UpdateExecutor::fireViewUpdate(std::int32_t setID)
{
    const auto found = fPending.find(setID);
    if (found == fPending.end() || found->second.timer == 0)
        return;
    // The timer is spent. Zeroing it before the run keeps a view code that arrives meanwhile from
    // merging into a timer that will not fire again.
    found->second.timer = 0;
    if (fPacing.run)
        fPacing.run([this, setID] { runMergedView(setID); });
    else
        runMergedView(setID);
}

// Does not look at nextAllowed: the caller needs the list up to date now. Without a waiting timer
// it does nothing, so callers need not ask first.
void UpdateExecutor::flushViewUpdate(std::int32_t setID)
{
    const auto found = fPending.find(setID);
    if (found == fPending.end() || found->second.timer == 0)
        return;
    fPacing.timers->Cancel(found->second.timer);
    found->second.timer = 0;
    // Run here, where what it throws reaches the caller of the record that
    // needed it.
    runMergedView(setID);
}

void UpdateExecutor::runMergedView(std::int32_t setID)
{
    const auto start = fPacing.timers->Now();
    PendingView& pending = fPending[setID];
    UIUpdate record;
    record.setID = setID;
    record.keepClosed = pending.open ? 0 : 1;
    CMessageSet* set = findRecordSet(setID);
    // Checked now rather than at merging, as another set may be displayed by this time. Codes 1
    // and 3 merged give 3 while the set is shown and 1 once it is not.
    const bool shown = set != nullptr && set == fPanes.displayedSet();
    // Code 3 runs the update of code 1 for a displayed set, and either runs
    // the update without a commit.
    record.codes[0] = pending.recorded && shown ? 3 : pending.update ? 1 : pending.noCommit ? 2 : 0;
    // Cleared before the run, so codes arriving during it start a new merge, and a run that throws
    // is not repeated by the next one.
    pending.update = pending.noCommit = pending.recorded = pending.open = false;
    // Reached when only code 3 waited and the set is no longer shown. Nothing was reloaded, so
    // nextAllowed stays as it was.
    if (record.codes[0] == 0)
        return;
    // Pacing must be off: a flush can come before nextAllowed, and deferView would then put the
    // merged code back to wait.
    executeRecord(record, false);
    viewRan(setID, start);
}

CMessageSet* UpdateExecutor::findRecordSet(std::int32_t setID)
{
    if (setID < 0 || !fModel.hasSetList())
        return nullptr;
    CMessageSet* set = fModel.findSet(setID);
    if (set == nullptr && setID == kSentBoxID)
        set = fModel.sentBox();
    if (set == nullptr && setID == kOutboxID)
        set = fModel.outbox();
    return set;
}

void UpdateExecutor::executeRecord(const UIUpdate& update, bool paced)
{
    if (update.setID == 0) {
        runGlobal(update);
        return;
    }
    CMessageSet* set = findRecordSet(update.setID);
    if (set == nullptr)
        return;

    // Only the first code is asked. For a set not loaded, codes {16, 8, 0, 0} still look up the
    // collection, but with {8, 16, 0, 0} header and collection stay null: code 8 does nothing and
    // code 16 ends the record.
    const bool usable = fModel.isLoaded(set) || LoadsOnItsOwn(update.codes[0]);
    // Declared before the look-ups so that the set is open for them and for the codes. It is
    // closed on each return below and when a call throws.
    OpenGuard guard(fModel, update.keepClosed != 1 && usable ? set : nullptr);

    const SetKind kind = fModel.kindOf(set);
    if (kind == SetKind::kMismatch)
        return;
    CArticleHeader* header = nullptr;
    CFileSet* collection = nullptr;
    if (usable) {
        if (update.headerID > 0)
            header = fModel.findHeader(set, update.headerID);
        if (update.fileSetID > 0)
            collection = fModel.findFileSet(set, update.fileSetID);
    }
    for (std::int16_t code : update.codes) {
        // Code 3 of a set that is not shown reloads nothing, so it neither waits nor makes later
        // updates wait.
        if (paced && IsViewCode(code) && (code != 3 || set == fPanes.displayedSet())) {
            if (deferView(code, update))
                continue;
            const auto start = fPacing.timers->Now();
            // The result can be ignored, as codes 1, 2 and 3 never end a record.
            runSetCode(code, update, set, kind, header, collection);
            // Not reached when the reload throws; nextAllowed then stays in the past and the next
            // view code is not held back.
            viewRan(update.setID, start);
            continue;
        }
        // This also keeps the order within one record: with {1, 8, 0, 0}, a deferred code 1 runs
        // here before code 8 updates the header.
        if (paced && !LeavesListAlone(code))
            flushViewUpdate(update.setID);
        if (!runSetCode(code, update, set, kind, header, collection))
            return;
    }
}

bool UpdateExecutor::runSetCode(std::int16_t code, const UIUpdate& update, CMessageSet* set, SetKind kind,
                                CArticleHeader* header, CFileSet* collection)
{
    const UIUpdatePacked& packed = update.packed;
    const bool displayed = set == fPanes.displayedSet();
    switch (code) {
    case 1: fModel.updateView(set); break;
    case 2: fModel.updateViewNoCommit(set); break;
    case 3:
        if (displayed) {
            // A failing update drops the record, so later records are
            // still taken.
            StateRecord record(fPanes, 8);
            fModel.updateView(set);
            record.restore();
            fPanes.updateToolbarStatus();
        }
        break;
    case 4: fModel.updateViewForDeletions(set); break;
    case 5: fModel.refreshView(set); break;
    case 6:
        fModel.redrawCounts(set, packed.Byte(0) != 0, packed.Byte(1) != 0, packed.Byte(2) != 0,
                            packed.Byte(3) != 0);
        break;
    case 7:
        if (header != nullptr && update.column != 0)
            fModel.updateColumnForArticle(set, header, update.column);
        if (collection != nullptr && update.column != 0)
            fModel.updateColumnForFileSet(set, collection, update.column);
        break;
    case 8:
        if (header != nullptr)
            fModel.updateHeader(set, header);
        if (collection != nullptr)
            fModel.updateFileSet(set, collection);
        break;
    case 9: fModel.refreshSetRow(set); break;
    case 10:
        fModel.syncObjectCount(set);
        fModel.recalculateCounts(set);
        break;
    case 11:
        fModel.updateViewForDeletions(set);
        fPanes.refreshSetTable();
        break;
    case 14: fModel.updateBadge(true, false); break;
    case 15: {
        // The thread index is the value's low 16 bits read unsigned, so a
        // negative 16-bit index is out of range too.
        const int index = static_cast<std::uint16_t>(update.value & 0xFFFF);
        // Bits above the low 16 are dropped: a value of 65541 (0x10005) gives index 5, while -1
        // gives 65535 and is refused.
        if (header != nullptr && index <= kMaxThreadIndex && IsDownloadKind(kind))
            fModel.downloadArticleOnThread(set, kind, header, index);
        break;
    }
    case 16:
        // Without its collection the record ends and its later codes do not run; a set of the
        // wrong kind only skips the download.
        if (collection == nullptr)
            return false;
        if (IsDownloadKind(kind))
            fModel.downloadFileSet(set, kind, collection);
        break;
    case 19:
        if (header != nullptr)
            fModel.fileComplete(set, header);
        break;
    case kSetCompleteCode:
        // Announced by the shell's own observer of the record.
        break;
    case 23:
        if (displayed)
            beginBackgroundProgress("Loading...");
        break;
    case 24:
        if (displayed)
            endBackgroundProgress();
        break;
    case 25:
        if (displayed) {
            endBackgroundProgress();
            fPanes.backgroundLoadComplete();
            fPanes.initializeForRestore(false);
            fPanes.restoreState(true);
            // The list state is restored even when loading failed. The error is logged before the
            // errors window is asked to open.
            if (update.value > 0) {
                fModel.logError("Loading subscription headers failed", update.setID, update.value);
                fModel.showErrors(1);
            }
        }
        break;
    case 26:
    case 31: fModel.startProgress(set); break;
    case 28:
        if (IsDownloadKind(kind))
            fModel.downloadSelf(set, kind);
        break;
    case 29: fModel.logFileAppended(set); break;
    case 33: fModel.decrementOpenCount(set); break;
    case 34:
        if (update.value > 0)
            SGlobalDownloadData::sCompleteSize += update.value;
        break;
    case 35:
        if (update.value > 0 && SGlobalDownloadData::sIdle.load() == 0) {
            // The total after this addition. With 1000 queued and 900 complete, 150 more makes
            // 1050 and resets the progress, while 100 more makes exactly 1000 and does not.
            const std::int64_t parts = SGlobalDownloadData::sCompletePartSize += update.value;
            if (parts > SGlobalDownloadData::sQueuedSize.load())
                SGlobalDownloadData::ResetProgress();
        }
        break;
    case 36:
        fModel.recalculateCounts(set);
        fModel.redrawCounts(set, true, true, false, false);
        break;
    case 37:
        if (IsDownloadKind(kind))
            fModel.startRelentlessTimer(set, kind);
        // Runs for other kinds of sets too, unlike the relentless timer.
        fPanes.startHeaderProgressTimer();
        break;
    case 38:
        if (IsDownloadKind(kind))
            fModel.setDownloadingNow(set, kind, update.value != 0);
        break;
    case 39: fModel.refreshSetColumn(set, update.column); break;
    case 40:
        if (IsDownloadKind(kind))
            fModel.keepSetOpenForDownloads(set, kind, packed.Byte(0));
        break;
    case 41: fModel.updateGlobalProgressTotals(packed.Byte(0)); break;
    case 42:
        if (header != nullptr)
            fModel.openFile(header);
        break;
    case 43: {
        if (header == nullptr)
            break;
        // Only a regular file reaches the NZB reader: a FIFO would block
        // the loop, and a folder or dangling link holds no NZB.
        const std::string nzb = fModel.nzbFileOf(header);
        std::error_code error;
        // With an error code passed in, a file that cannot be examined gives false instead of
        // throwing. The record then ends, whereas a missing header only skips this code.
        if (nzb.empty() || !std::filesystem::is_regular_file(nzb, error))
            return false;
        fPanes.openNZBFile(nzb, -1, 0);
        break;
    }
    case 59:
        if (header != nullptr)
            fModel.removeDraftIfDone(set, header);
        break;
    case 62:
        // A header ID the set does not know also leaves header null, so it leads to the full
        // rebuild as well.
        if (header != nullptr)
            fPanes.refreshThreadTreeEntry(header);
        else
            fPanes.rebuildThreadTreeForSet(set);
        break;
    case 65: fPanes.showNoNewNews(packed.Byte(0) != 0); break;
    case 66: platform::NotificationCenter::Default().Post("HeaderCountsChanged"); break;
    case 67: fPanes.updateToolbarStatus(); break;
    default: break;
    }
    return true;
}

void UpdateExecutor::runGlobal(const UIUpdate& update)
{
    const UIUpdatePacked& packed = update.packed;
    const std::int16_t code = update.codes[0];
    switch (code) {
    case 12:
        if (!fModel.errorSetExists())
            break;
        if (fPanes.errorsWindowVisible()) {
            UThreadUIUpdate::DoPostNotification(packed.Byte(0) != 0 ? 2 : 3, fPanes.applicationDelegate());
        } else {
            // The errors window failing to open must not become another
            // error to show.
            try {
                fModel.showErrors(0);
            } catch (...) {
            }
        }
        break;
    // The byte is inverted: 0 in the record passes true for offerToStopChecking.
    case 13: fPanes.newVersionAvailable(packed.Byte(0) == 0, false); break;
    case 60: fPanes.newVersionAvailable(packed.Byte(0) == 0, true); break;
    case 14: fModel.updateBadge(true, false); break;
    case 17: fModel.threadShowError(update.value); break;
    case 18: fPanes.establishProgress(); break;
    case 22: fModel.updateNetworkProgress(); break;
    case 27:
        fModel.updateBadge(true, false);
        if (!fModel.connectionRunning())
            fModel.redrawAllCounts();
        break;
    case 30: fModel.updateDownloads(); break;
    case 41: fModel.updateGlobalProgressTotals(packed.Byte(0)); break;
    case kOpenNZBFileCode:
        // Opened by the shell's own observer of the record.
        break;
    case 45:
        fModel.stopAllConnections();
        fModel.connectionsAllStopped();
        break;
    case 46: fModel.initiateDownload(); break;
    case 47:
        fModel.pauseAllConnections();
        fModel.updateToolbars();
        fModel.updateBadge(true, true);
        break;
    case 48:
        fModel.resumeAllConnections();
        fModel.updateToolbars();
        // Asked after resuming, so a download is initiated only if that left no connection
        // running.
        if (!fModel.connectionRunning())
            fModel.initiateDownload();
        break;
    case 49:
        fPanes.chooseBandwidth(200, true);
        fPanes.chooseBandwidth(300, false);
        break;
    case 50:
        fPanes.chooseBandwidth(201, true);
        fPanes.chooseBandwidth(301, false);
        break;
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    // Only these eight labels lead here, which keeps the index within 0 to 7.
    case 58: platform::NotificationCenter::Default().Post(kMailNotifications[code - 51]); break;
    case 61:
        if (update.groupTaskID > 0)
            fPanes.groupTaskComplete(update.groupTaskID, packed.Byte(0) != 0, packed.Byte(1) != 0);
        break;
    default: break;
    }
}

}  // namespace varn::ui::browser
