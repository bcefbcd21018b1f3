/*
 * Derives the progress, the stop and resume decisions and the row texts of one collection from its
 * file set. Messages from threads are filtered or translated here before the base class sees them.
 * RecomputeProgress feeds the base totals and also caches the total size, which the status text
 * then uses until the next recompute. Updates are posted with the file set ID, with 0 in the place
 * an article's ID would take. The archive line and the line for other files share one order of
 * precedence, RAR, ZIP, split, and must be changed together.
 */
#include "network/CFileSetProgressTracker.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"

#include <algorithm>
#include <cstdio>

namespace varn {

namespace {

constexpr int kCollectionTextList = 6214;
constexpr int kPar2FilesIndex = 25;
constexpr int kRARFilesIndex = 26;
constexpr int kZIPFilesIndex = 27;
constexpr int kSplitFilesIndex = 28;
constexpr int kOtherFilesIndex = 29;
constexpr int kAllFilesIndex = 31;
constexpr int kStepTextList = 6217;
constexpr std::int64_t kSmallestShownSize = 1024;

// Text index of list 6214 with the count; a count of exactly 1 drops the
// text's last character (the plural "s").
std::string CountLine(int index, int count)
{
    std::string format = GetLocalizedCText(kCollectionTextList, index);
    // The cut is made on the format, before the number goes in: a format "%d files" with a count
    // of 1 gives "1 file".
    if (count == 1 && !format.empty())
        format.pop_back();
    // A longer text is truncated to 127 characters and the terminating null.
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), count);
    return text;
}

}  // namespace

CFileSetProgressTracker::CFileSetProgressTracker(CFileSet* fileSet) : fFileSet(fileSet)
{
    if (!fileSet)
        throw OSErr(kNilPointerErr);
    // Fills the totals and fTotalSize straight away, so the tracker has values before its first
    // message. It needs fFileSet, hence the check above.
    RecomputeProgress();
}

void CFileSetProgressTracker::MessageFromThread(std::int32_t message, void* data)
{
    switch (message) {
    case kItemMsgAssemblingBegins:
    case kItemMsgAssemblingEnds:
        return;  // only articles are assembled
    // A finished file is to a collection what a finished part is to an article, so the base class
    // gets the part message with the same data.
    case kItemMsgFileRetrieved:
        ItemProgressTracker::MessageFromThread(kItemMsgPartRetrieved, data);
        return;
    default:
        ItemProgressTracker::MessageFromThread(message, data);
    }
}

void CFileSetProgressTracker::Dispose()
{
    // The base class is disposed of first; then both phase indicators are taken away.
    ItemProgressTracker::Dispose();
    KillPar2ProgressIndicator();
    KillUnArchiveProgressIndicator();
}

HeaderMessageSet* CFileSetProgressTracker::GetMessageSet() const
{
    return fFileSet->GetMessageSet();
}

void CFileSetProgressTracker::RecomputeProgress()
{
    std::int64_t lines = 0, linesDone = 0, bytesDone = 0;
    fFileSet->GetProgressSizes(false, lines, linesDone, bytesDone);
    // Both line counts are capped at INT32_MAX before narrowing; the bytes keep 64 bits.
    SetTotals(std::int32_t(std::min<std::int64_t>(lines, INT32_MAX)),
              std::int32_t(std::min<std::int64_t>(linesDone, INT32_MAX)), bytesDone);
    fTotalSize = fFileSet->GetTotalSize();
}

void CFileSetProgressTracker::RecomputeBytesDownloaded()
{
    std::int64_t lines = 0, linesDone = 0, bytesDone = 0;
    // The collection reports all three sizes together; only the bytes are used, so the line totals
    // and fTotalSize stay as they were.
    fFileSet->GetProgressSizes(false, lines, linesDone, bytesDone);
    SetBytesDownloaded(bytesDone);
}

std::int32_t CFileSetProgressTracker::ManagerSpeed() const
{
    return NetworkManager::sharedNetworkManager().fileSetSpeed(fFileSet);
}

void CFileSetProgressTracker::RefreshPhaseColumn()
{
    if (auto* set = dynamic_cast<CMessageSet*>(GetMessageSet()))
        PostItemUpdate(set->GetID(), 0, fFileSet->GetFileSetID(), {kUpdateRedrawColumn},
                       set->GetCollectionColumn());
}

void CFileSetProgressTracker::RefreshRow()
{
    if (HeaderMessageSet* set = GetMessageSet())
        PostItemUpdate(set->GetID(), 0, fFileSet->GetFileSetID(), {kUpdateRefreshItem});
}

void CFileSetProgressTracker::JobBegan(bool first)
{
    if (!first)
        return;
    if (auto* set = dynamic_cast<CMessageSet*>(GetMessageSet()))
        PostItemUpdate(set->GetID(), 0, fFileSet->GetFileSetID(), {kUpdateRedrawColumn}, set->GetStateColumn());
}

void CFileSetProgressTracker::JobEnded()
{
    RefreshRow();
}

bool CFileSetProgressTracker::NeedsStop() const
{
    // Unlike the article tracker, this does not ask for a downloading status: a running job is
    // enough, provided stopping is allowed and no phase is busy.
    return StopAllowed() && GetJobCount() > 0 && !IsStopped() && !IsBusyInPhase();
}

bool CFileSetProgressTracker::NeedsResume() const
{
    const FileSetStatus status = fFileSet->GetStatus();
    // A stopped collection that has completed or failed has nothing to resume.
    return IsStopped() && !IsBusyInPhase() && status != kStatusComplete && status != kStatusFailed;
}

std::string CFileSetProgressTracker::GetStatusString()
{
    const FileSetStatus status = fFileSet->GetStatus();
    // The status texts start at index 1, so status 0 takes the first text.
    const std::string text = GetLocalizedCText(kCollectionTextList, status + 1);
    // Asking for the text has a side effect here: a complete collection has its progress raised to
    // the total.
    if (status == kStatusComplete)
        RaiseProgressToTotal();
    std::string size;
    // Zero is handled apart because the minimum of 1024 would otherwise turn an empty collection
    // into a size that is not there.
    if (fTotalSize == 0)
        size = "0 KB";
    else
        size = ProgressSizeText(std::max(fTotalSize, kSmallestShownSize));
    // The downloaded amount is formatted against the same raised size that is shown after "of".
    const std::int64_t unit = std::max(fTotalSize, kSmallestShownSize);
    if (fFileSet->GetContent() != kContentComplete && status != kStatusComplete)
        return text + ", " + ProgressSizeText(GetBytesDownloaded(), unit) + " of " + size;
    return text + ", " + size;
}

std::string CFileSetProgressTracker::GetSpeedString()
{
    if (GetJobCount() < 1 || ShowsPar2Phase() || ShowsUnArchivePhase())
        return {};
    return ProgressSpeedText(GetLatestSpeed(), GetJobCount());
}

std::string CFileSetProgressTracker::GetPar2String() const
{
    return CountLine(kPar2FilesIndex, fFileSet->GetPar2Count());
}

std::string CFileSetProgressTracker::GetArchiveString() const
{
    // One kind of archive is shown. With 3 RAR and 2 ZIP files the line counts 3, and
    // GetOtherString adds the 2. The split line is the fallback, even for a count of 0.
    if (fFileSet->GetRARCount() > 0)
        return CountLine(kRARFilesIndex, fFileSet->GetRARCount());
    if (fFileSet->GetZIPCount() > 0)
        return CountLine(kZIPFilesIndex, fFileSet->GetZIPCount());
    return CountLine(kSplitFilesIndex, fFileSet->GetSplitCount());
}

std::string CFileSetProgressTracker::GetOtherString() const
{
    const int rar = fFileSet->GetRARCount();
    const int zip = fFileSet->GetZIPCount();
    const int split = fFileSet->GetSplitCount();
    int others = fFileSet->GetOtherCount();
    // Without archives the text for all files is used instead of the one for other files.
    if (rar + zip + split == 0)
        return CountLine(kAllFilesIndex, others);
    // The archive files the archive line does not show.
    if (rar > 0)
        others += zip + split;
    else if (zip > 0)
        others += split;
    // With 3 RAR, 2 ZIP, 1 split and 4 other files the count is 4 + 2 + 1 = 7; with no RAR files
    // it is 4 + 1 = 5.
    return CountLine(kOtherFilesIndex, others);
}

std::string CFileSetProgressTracker::GetPar2StatusString() const
{
    std::int16_t index = 0, mark = 0;
    // The call fills both values, but only the text index is used here.
    fFileSet->GetPar2StatusInfo(index, mark, ShowsPar2Phase());
    return GetLocalizedCText(kStepTextList, index);
}

std::string CFileSetProgressTracker::GetArchiveStatusString() const
{
    std::int16_t index = 0, mark = 0;
    fFileSet->GetUnArchiveStatusInfo(index, mark, ShowsUnArchivePhase());
    return GetLocalizedCText(kStepTextList, index);
}

}  // namespace varn
