// The common ground of the article and collection progress trackers: a
// worker records what happened (a tracker message) as a pending state, and
// the main thread applies the pending states when the owner's row is drawn
// and asks for the texts and buttons of the row.
//
// Pending states are single atomic 16-bit stores and an atomic changed
// mark, without a lock: a state written twice between two update passes
// keeps its last value, and the update pass reads and clears them.  The
// phase and button flags are atomic bytes, read by workers (CheckForCancel)
// and written by the main thread.  The progress indicator view is touched
// on the main thread only.
//
// The scope records SProgressPar2Check and SProgressUnArchive mark the
// PAR2 and extraction phases of a collection and of an article for the
// length of a scope.
#pragma once

#include "foundation/VarnTypes.h"
#include "headers/HeaderArticleSeams.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace varn {

// The tracker messages the article and collection trackers answer.
enum ItemTrackerMessage : std::int32_t {
    kItemMsgProgress = 1000,
    kItemMsgSpeed = 1001,
    kItemMsgHideSpeed = 1002,
    kItemMsgCancel = 1003,
    kItemMsgAssemblingBegins = 1004,
    kItemMsgAssemblingEnds = 1005,
    kItemMsgArrowsOn = 1006,
    kItemMsgArrowsOff = 1007,
    kItemMsgPartRetrieved = 1008,
    kItemMsgSpeedNow = 1009,
    kItemMsgFileRetrieved = 1010,
    kItemMsgPar2Begins = 1011,
    kItemMsgPar2Ends = 1012,
    kItemMsgUnArchiveBegins = 1013,
    kItemMsgUnArchiveEnds = 1014,
    kItemMsgResetProgress = 1015,
};

// Kinds of extraction phase.
inline constexpr std::int32_t kUnArchiveRAR = 0;
inline constexpr std::int32_t kUnArchiveZIP = 1;
inline constexpr std::int32_t kUnArchiveJoin = 2;

// The size text of n bytes: up to 1,048,576 bytes "%d KB", up to
// 104,857,600 "%.1f MB", up to 1,073,741,824 "%d MB", above "%.2f GB".
// unitOf chooses the unit (a downloaded amount is shown in the unit of its
// total); a negative unitOf takes the unit of bytes itself.
std::string ProgressSizeText(std::int64_t bytes, std::int64_t unitOf = -1);
// The speed text: below 1,000 "%d bytes/s", above 98,999 "%d KB/s",
// otherwise "%.1f KB/s"; with more than one job "%d connections, %s".
std::string ProgressSpeedText(std::int32_t bytesPerSecond, std::int32_t jobs);

// Posts one per-set update record with up to four codes (run in order) for
// a set, and optionally one of its headers or collections; column and the
// packed flags are the codes' arguments.
void PostItemUpdate(std::int32_t setID, std::int32_t headerID, std::int32_t fileSetID,
                    std::initializer_list<std::int16_t> codes, std::int32_t column = 0, std::uint32_t packed = 0);
// The per-set update codes the trackers and download tasks post.
inline constexpr std::int16_t kUpdateRedrawFlags = 6;      // packed: four redraw flags
inline constexpr std::int16_t kUpdateRedrawColumn = 7;     // column: the column
inline constexpr std::int16_t kUpdateRefreshItem = 8;      // the header's or collection's row
inline constexpr std::int16_t kUpdateRecount = 10;
inline constexpr std::int16_t kUpdateFileComplete = 19;
inline constexpr std::int16_t kUpdateRefreshThreadTree = 62;
// All four redraw flags of code 6 set.
inline constexpr std::uint32_t kAllRedrawFlags = 0x01010101u;

class ItemProgressTracker : public HeaderProgressTracker {
public:
    // A speed refresh from message 1001 happens at most this often.
    static constexpr std::int64_t kSpeedRefreshMs = 1300;

    // A snapshot of the changed mark and the pending states.
    struct ProgressState {
        std::uint8_t changed = 0;
        std::uint16_t partRetrieved = 0, progress = 0, speed = 0, arrows = 0, assembly = 0, par2 = 0;
        std::uint16_t unArchive[3] = {};
    };

    ItemProgressTracker();
    ~ItemProgressTracker() override;

    // ---- worker side -------------------------------------------------------------------
    void MessageFromThread(std::int32_t message, void* data) override;
    void CheckForCancel() override;
    // Download jobs working on the item.
    void BeginJob();
    void EndJob();
    std::int32_t GetJobCount() const { return fJobs.load(); }

    // ---- main thread -------------------------------------------------------------------
    void UpdateState() override;
    void Reset() override;
    void ResetProgress() override;
    void Stop() override;
    void Resume() override;
    bool IsStopped() const override { return fStopped.load() != 0; }
    std::int32_t RunningTaskCount() const override { return fJobs.load(); }
    void BeginAssembling() override;
    void EndAssembling() override;
    bool ShowsPar2Phase() const override { return fInPar2.load() != 0; }
    bool ShowsUnArchivePhase() const override { return fInUnArchive.load() != 0; }
    void KillProgressIndicator() override;
    void Dispose() override;
    void WindowClosed() override;
    void NoLongerDisplayed() override;

    virtual bool NeedsStop() const = 0;
    virtual bool NeedsResume() const = 0;
    virtual std::string GetStatusString() = 0;
    virtual std::string GetSpeedString() = 0;

    void SetProgressIndicator(void* view) { fIndicator = view; }
    void* GetProgressIndicator() const { return fIndicator; }
    ProgressState GetState() const;

    bool StopAllowed() const { return fStopAllowed.load() != 0; }
    bool CanCancel() const { return fCanCancel.load() != 0; }
    bool CancelRequested() const { return fCancelRequested.load() != 0; }
    bool IsBusyInPhase() const { return fBusy.load() != 0; }
    std::int32_t GetTotal() const { return fTotal.load(); }
    std::int32_t GetProgress() const { return fProgress.load(); }
    std::int64_t GetBytesDownloaded() const { return fBytesDownloaded.load(); }
    std::int32_t GetLatestSpeed() const { return fSpeed.load(); }

protected:
    // The owner's side: recompute total, progress and bytes downloaded;
    // recompute only the bytes downloaded; the network manager's speed of
    // the item; redraw the item's phase column and its row.
    virtual void RecomputeProgress() = 0;
    virtual void RecomputeBytesDownloaded() = 0;
    virtual std::int32_t ManagerSpeed() const = 0;
    virtual void RefreshPhaseColumn() = 0;
    virtual void RefreshRow() = 0;
    // A download job began (first: no other works on the item) or ended.
    virtual void JobBegan(bool first) = 0;
    virtual void JobEnded() = 0;
    // Speed pending 1 is applied (the article keeps the speed it shows).
    virtual void SpeedApplied() {}
    // The main-thread removal of a view (stop, hide, take off, release).
    void RemoveView(void*& view);

    void SetTotals(std::int32_t total, std::int32_t progress, std::int64_t bytes)
    {
        fTotal = total;
        fProgress = progress;
        fBytesDownloaded = bytes;
    }
    void SetBytesDownloaded(std::int64_t bytes) { fBytesDownloaded = bytes; }
    void RaiseProgressToTotal() { fProgress = fTotal.load(); }
    std::int32_t UnArchiveKind() const { return fUnArchiveKind.load(); }
    bool IsAssembling() const { return fAssembling.load() != 0; }

private:
    void Mark(std::atomic<std::uint16_t>& state, std::uint16_t value);
    // Clears every pending state and the changed mark.
    void ClearPending();
    void RefreshSpeed(bool now);
    // Enters (begin) or leaves a phase that offers neither stop nor cancel.
    void EnterPhase(std::atomic<std::uint8_t>& flag, bool begin);

    std::atomic<std::uint8_t> fChanged{0};
    std::atomic<std::uint16_t> fPartRetrievedPending{0};
    std::atomic<std::uint16_t> fProgressPending{0};
    std::atomic<std::uint16_t> fSpeedPending{0};
    std::atomic<std::uint16_t> fArrowsPending{0};
    std::atomic<std::uint16_t> fAssemblyPending{0};
    std::atomic<std::uint16_t> fPar2Pending{0};
    std::atomic<std::uint16_t> fUnArchivePending[3]{};

    std::atomic<std::uint8_t> fAssembling{0};
    std::atomic<std::uint8_t> fInPar2{0};
    std::atomic<std::uint8_t> fInUnArchive{0};
    std::atomic<std::int32_t> fUnArchiveKind{0};
    std::atomic<std::uint8_t> fBusy{0};
    std::atomic<std::uint8_t> fStopped{0};
    std::atomic<std::uint8_t> fStopAllowed{1};
    std::atomic<std::uint8_t> fCancelRequested{0};
    std::atomic<std::uint8_t> fCanCancel{1};

    std::atomic<std::int32_t> fTotal{0};
    std::atomic<std::int32_t> fProgress{0};
    std::atomic<std::int64_t> fBytesDownloaded{0};
    std::atomic<std::int16_t> fJobs{0};
    std::atomic<std::int32_t> fSpeed{0};
    std::atomic<std::int64_t> fLastSpeedTime{0};
    void* fIndicator = nullptr;
};

// The PAR2 phase of a collection and of an article for a scope.
class SProgressPar2Check {
public:
    SProgressPar2Check() = default;
    ~SProgressPar2Check() { EndProgress(); }
    SProgressPar2Check(const SProgressPar2Check&) = delete;
    SProgressPar2Check& operator=(const SProgressPar2Check&) = delete;

    void SetFileSetProgress(TTaskProgressTracker* tracker);
    void SetArticleProgress(TTaskProgressTracker* tracker);
    // Ends the phase on both trackers and detaches them.
    void EndProgress();

private:
    TTaskProgressTracker* fFileSet = nullptr;
    TTaskProgressTracker* fArticle = nullptr;
};

// An extraction phase (kind 0 RAR, 1 ZIP, 2 join) for a scope.
class SProgressUnArchive {
public:
    explicit SProgressUnArchive(std::int32_t kind) : fKind(kind) {}
    ~SProgressUnArchive();
    SProgressUnArchive(const SProgressUnArchive&) = delete;
    SProgressUnArchive& operator=(const SProgressUnArchive&) = delete;

    void SetFileSetProgress(TTaskProgressTracker* tracker);
    void SetArticleProgress(TTaskProgressTracker* tracker);

private:
    std::int32_t fKind;
    TTaskProgressTracker* fFileSet = nullptr;
    TTaskProgressTracker* fArticle = nullptr;
};

}  // namespace varn
