// The process-wide totals of all downloads and all uploads that the progress
// area, the activity views, the dock badge and the e-mail status reply show.
// Every member is an atomic of its own: workers and the main thread change
// and read members one at a time without a lock, so a view may see one
// count a step behind another, never a torn value.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace varn {

// What ResetProgress takes from the set list for the current download.
struct DownloadTotals {
    std::int64_t queuedSize = 0;
    std::int64_t completeSize = 0;
    std::int32_t queuedCount = 0;
};

struct SGlobalDownloadData {
    static std::atomic<std::uint8_t> sIdle;
    static std::atomic<std::uint8_t> sPaused;
    static std::atomic<float> sPieValue;
    static std::atomic<std::int16_t> sNumConnections;
    static std::atomic<std::int32_t> sSpeed;
    static std::atomic<std::int32_t> sQueuedNum;
    static std::atomic<std::int32_t> sCompleteNum;
    static std::atomic<std::int64_t> sQueuedSize;
    static std::atomic<std::int64_t> sCompleteSize;
    static std::atomic<std::int64_t> sCompletePartSize;

    // Idle, not paused, everything else 0.
    static void Reset();
    // Recomputes the totals from the set list's totals for the current
    // download (taken from the installed source; all 0 without one).
    static void ResetProgress();
    // The completed share of the queued bytes (at most 1); unchanged while
    // nothing is queued.
    static void UpdateProgressPieValue();
    // One more file finished; past the queued count the totals are
    // recomputed, as soon as the calling thread holds no lock.
    static void CountCompletedDownload();

    // The message sets install the source of the set list's totals.
    static void SetTotalsSource(std::function<DownloadTotals()> source);
};

struct SGlobalUploadData {
    static std::atomic<std::uint8_t> sIdle;
    static std::atomic<std::uint8_t> sPaused;
    static std::atomic<float> sPieValue;
    static std::atomic<std::int16_t> sNumConnections;
    static std::atomic<std::int32_t> sSpeed;
    static std::atomic<std::int64_t> sQueuedSize;
    static std::atomic<std::int64_t> sCompleteSize;
    static std::atomic<std::int64_t> sCompletePartSize;
    static std::atomic<std::int32_t> sQueuedDrafts;
    static std::atomic<std::int32_t> sCompleteDrafts;
    static std::atomic<std::int32_t> sQueuedAttachments;
    static std::atomic<std::int32_t> sCompleteAttachments;
    static std::atomic<std::int32_t> sQueuedParts;
    static std::atomic<std::int32_t> sCompleteParts;

    static void Reset();
    // Uploads have no totals to recompute.
    static void ResetProgress() {}
    static void UpdateProgressPieValue();
    // One more draft sent.
    static void CountCompletedUpload();
};

}  // namespace varn
