#include "sets/TransferCounters.h"

#include "foundation/LockRank.h"
#include "foundation/TMutex.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace varn {

std::atomic<std::uint8_t> SGlobalDownloadData::sIdle{1};
std::atomic<std::uint8_t> SGlobalDownloadData::sPaused{0};
std::atomic<float> SGlobalDownloadData::sPieValue{0.0f};
std::atomic<std::int16_t> SGlobalDownloadData::sNumConnections{0};
std::atomic<std::int32_t> SGlobalDownloadData::sSpeed{0};
std::atomic<std::int32_t> SGlobalDownloadData::sQueuedNum{0};
std::atomic<std::int32_t> SGlobalDownloadData::sCompleteNum{0};
std::atomic<std::int64_t> SGlobalDownloadData::sQueuedSize{0};
std::atomic<std::int64_t> SGlobalDownloadData::sCompleteSize{0};
std::atomic<std::int64_t> SGlobalDownloadData::sCompletePartSize{0};

std::atomic<std::uint8_t> SGlobalUploadData::sIdle{1};
std::atomic<std::uint8_t> SGlobalUploadData::sPaused{0};
std::atomic<float> SGlobalUploadData::sPieValue{0.0f};
std::atomic<std::int16_t> SGlobalUploadData::sNumConnections{0};
std::atomic<std::int32_t> SGlobalUploadData::sSpeed{0};
std::atomic<std::int64_t> SGlobalUploadData::sQueuedSize{0};
std::atomic<std::int64_t> SGlobalUploadData::sCompleteSize{0};
std::atomic<std::int64_t> SGlobalUploadData::sCompletePartSize{0};
std::atomic<std::int32_t> SGlobalUploadData::sQueuedDrafts{0};
std::atomic<std::int32_t> SGlobalUploadData::sCompleteDrafts{0};
std::atomic<std::int32_t> SGlobalUploadData::sQueuedAttachments{0};
std::atomic<std::int32_t> SGlobalUploadData::sCompleteAttachments{0};
std::atomic<std::int32_t> SGlobalUploadData::sQueuedParts{0};
std::atomic<std::int32_t> SGlobalUploadData::sCompleteParts{0};

namespace {

// The source is installed once at start-up and called without this lock
// held (it reads the set list under the list's own locks).
TMutex gSourceMutex;
std::shared_ptr<std::function<DownloadTotals()>> gTotalsSource;

DownloadTotals CurrentTotals()
{
    std::shared_ptr<std::function<DownloadTotals()>> source;
    {
        std::lock_guard lock(gSourceMutex);
        source = gTotalsSource;
    }
    return source && *source ? (*source)() : DownloadTotals{};
}

float PieValue(std::int64_t complete, std::int64_t queued)
{
    return float(double(std::min(complete, queued)) / double(queued));
}

}  // namespace

void SGlobalDownloadData::Reset()
{
    sIdle = 1;
    sPaused = 0;
    sPieValue = 0.0f;
    sNumConnections = 0;
    sSpeed = 0;
    sQueuedNum = 0;
    sCompleteNum = 0;
    sQueuedSize = 0;
    sCompleteSize = 0;
    sCompletePartSize = 0;
}

void SGlobalDownloadData::SetTotalsSource(std::function<DownloadTotals()> source)
{
    std::lock_guard lock(gSourceMutex);
    gTotalsSource = source ? std::make_shared<std::function<DownloadTotals()>>(std::move(source)) : nullptr;
}

void SGlobalDownloadData::ResetProgress()
{
    const DownloadTotals totals = CurrentTotals();
    if (totals.completeSize > 0) {
        sCompleteSize = totals.completeSize;
        sCompletePartSize = totals.completeSize;
        sQueuedSize = totals.queuedSize;
        sQueuedNum = totals.queuedCount;
        sCompleteNum = 0;
    } else {
        // Nothing of the current download is complete yet: what this run
        // completed so far stays in the totals.
        sQueuedSize = sCompleteSize.load() + totals.queuedSize;
        sQueuedNum = sCompleteNum.load() + totals.queuedCount;
    }
    if (sQueuedSize.load() < sCompleteSize.load())
        sQueuedSize = sCompleteSize.load();
}

void SGlobalDownloadData::UpdateProgressPieValue()
{
    const std::int64_t queued = sQueuedSize.load();
    if (queued > 0)
        sPieValue = PieValue(sCompleteSize.load(), queued);
}

void SGlobalDownloadData::CountCompletedDownload()
{
    const std::int32_t complete = sCompleteNum.fetch_add(1) + 1;
    // A file is counted while its article's lock is held, and the totals
    // come from the set list, which asks the download jobs under their own
    // locks (ranked before the article's): the recount waits until the
    // thread holds no lock.
    if (complete > sQueuedNum.load())
        CallWhenThreadHoldsNoLock(&ResetProgress);
}

void SGlobalUploadData::Reset()
{
    sIdle = 1;
    sPaused = 0;
    sPieValue = 0.0f;
    sNumConnections = 0;
    sSpeed = 0;
    sQueuedSize = 0;
    sCompleteSize = 0;
    sCompletePartSize = 0;
    sQueuedDrafts = 0;
    sCompleteDrafts = 0;
    sQueuedAttachments = 0;
    sCompleteAttachments = 0;
    sQueuedParts = 0;
    sCompleteParts = 0;
}

void SGlobalUploadData::UpdateProgressPieValue()
{
    const std::int64_t queued = sQueuedSize.load();
    if (queued > 0)
        sPieValue = PieValue(sCompleteSize.load(), queued);
}

void SGlobalUploadData::CountCompletedUpload()
{
    sCompleteDrafts.fetch_add(1);
}

}  // namespace varn
