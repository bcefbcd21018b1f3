/*
 * Turns the state of one article header into progress totals, the stop and resume decisions and
 * the texts of its row. Totals and progress are measured in lines of 130 bytes, while the
 * downloaded amount stays in bytes. The protected overrides are hooks for the base class: the
 * recompute methods feed SetTotals and SetBytesDownloaded, and the refresh methods post item
 * updates addressed by set ID and header ID. A cancel passes through the tracker, the network
 * manager and the header, in that order.
 */
#include "network/CArticleProgressTracker.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"

#include <algorithm>
#include <cstdio>

namespace varn {

namespace {

constexpr int kPostProcessTextList = 6216;
constexpr int kPar2CheckIndex = 1;
constexpr int kPar2RepairIndex = 2;
constexpr int kUnArchiveFirstIndex = 11;
constexpr int kActionTextList = 6100;
constexpr int kAssemblingIndex = 29;
// The content state of an article whose PAR2 step repairs.
constexpr HeaderContentState kContentPar2Repair = 9;
constexpr std::int64_t kLineBytes = 130;
constexpr std::int64_t kSmallestShownSize = 1024;

// The cast yields null when the header has no set or its set is not a CMessageSet, so callers test
// the result before asking it for a column.
CMessageSet* SetOf(CArticleHeader* header)
{
    return dynamic_cast<CMessageSet*>(header->GetMessageSet());
}

}  // namespace

CArticleProgressTracker::CArticleProgressTracker(CArticleHeader* header) : fHeader(header)
{
    if (!header)
        throw OSErr(kNilPointerErr);
    fHeaderHold.reset(header);
    // Reads fHeader at once, which is why the null check comes first. During construction the call
    // resolves to this class's override.
    RecomputeProgress();
}

void CArticleProgressTracker::RecomputeProgress()
{
    const std::int64_t total64 = fHeader->GetNZBFileSize() / kLineBytes;
    // The line count is capped before narrowing to 32 bits. A file of 13,000 bytes gives a total
    // of 100 lines.
    const std::int32_t total = std::int32_t(std::min<std::int64_t>(total64, INT32_MAX));
    const HeaderContentState content = fHeader->GetContent();
    std::int64_t bytes = 0;
    std::int32_t progress = 0;
    // Content 1 takes its progress from what has arrived; content above kContentComplete counts as
    // the whole total, and there the call serves only to fill in the bytes.
    if (content == 1) {
        progress = fHeader->GetAmountDownloaded(bytes);
    } else if (content > kContentComplete) {
        fHeader->GetAmountDownloaded(bytes);
        progress = total;
    }
    SetTotals(total, progress, bytes);
}

void CArticleProgressTracker::RecomputeBytesDownloaded()
{
    std::int64_t bytes = 0;
    fHeader->GetAmountDownloaded(bytes);
    SetBytesDownloaded(bytes);
}

std::int32_t CArticleProgressTracker::ManagerSpeed() const
{
    return NetworkManager::sharedNetworkManager().articleSpeed(fHeader);
}

void CArticleProgressTracker::RefreshPhaseColumn()
{
    if (CMessageSet* set = SetOf(fHeader))
        PostItemUpdate(set->GetID(), fHeader->GetID(), 0, {kUpdateRedrawColumn}, set->GetSubjectColumn());
}

void CArticleProgressTracker::RefreshRow()
{
    if (HeaderMessageSet* set = fHeader->GetMessageSet())
        PostItemUpdate(set->GetID(), fHeader->GetID(), 0, {kUpdateRefreshItem});
}

void CArticleProgressTracker::JobBegan(bool first)
{
    CMessageSet* set = SetOf(fHeader);
    if (!first || !set)
        return;
    PostItemUpdate(set->GetID(), fHeader->GetID(), 0, {kUpdateRedrawColumn}, set->GetStateColumn());
    const HeaderReadState state = fHeader->GetState();
    // The content column is redrawn as well when the header's state lies in the expired range,
    // both ends included.
    if (state >= kStateExpiredUnread && state <= kStateExpiredRead)
        PostItemUpdate(set->GetID(), fHeader->GetID(), 0, {kUpdateRedrawColumn}, set->GetContentColumn());
}

void CArticleProgressTracker::JobEnded()
{
    RefreshRow();
}

bool CArticleProgressTracker::NeedsStop() const
{
    return StopAllowed() && GetJobCount() > 0 && !IsStopped() && !IsBusyInPhase() &&
           fHeader->GetStatus() == kStatusDownloading;
}

bool CArticleProgressTracker::NeedsResume() const
{
    return IsStopped() && !IsBusyInPhase() && fHeader->GetContent() <= kContentComplete;
}

bool CArticleProgressTracker::NeedsSpeed() const
{
    return GetJobCount() > 0 && fHeader->GetContent() <= kContentComplete &&
           fHeader->GetStatus() == kStatusDownloading;
}

void CArticleProgressTracker::DoCancel()
{
    if (!CanCancel())
        return;
    // The tracker gets its cancel message before the work is stopped, and the header is told last,
    // once the network manager has been asked to stop.
    MessageFromThread(kItemMsgCancel, nullptr);
    NetworkManager::sharedNetworkManager().stopAllForArticle(fHeader);
    fHeader->DownloadCancelled();
}

std::string CArticleProgressTracker::GetStatusString()
{
    // The first phase that applies wins, in the order PAR2, extraction, assembling, and its text
    // is returned without sizes.
    if (ShowsPar2Phase())
        return GetLocalizedCText(kPostProcessTextList,
                                 fHeader->GetContent() == kContentPar2Repair ? kPar2RepairIndex : kPar2CheckIndex);
    // The extraction texts are consecutive from index 11, so a kind of 2 selects text 13.
    if (ShowsUnArchivePhase())
        return GetLocalizedCText(kPostProcessTextList, kUnArchiveFirstIndex + UnArchiveKind());
    if (IsAssembling())
        return GetLocalizedCText(kActionTextList, kAssemblingIndex);
    const std::string status = fHeader->GetStatusString();
    // An article of 300 bytes is shown with a size of 1024, so a size of zero is not shown either.
    const std::int64_t size = std::max<std::int64_t>(fHeader->GetEstimatedFileSize(), kSmallestShownSize);
    const HeaderContentState content = fHeader->GetContent();
    const bool incomplete =
        content != kContentComplete && !IsBusyInPhase() && fHeader->GetStatus() != kStatusComplete;
    // The downloaded amount appears for an unfinished article below kContentBody, and from
    // kContentBody on when a part has expired.
    const bool showDownloaded = (incomplete && content < kContentBody) ||
                                (content >= kContentBody && fHeader->HasExpiredPart());
    if (showDownloaded)
        return status + ", " + ProgressSizeText(GetBytesDownloaded(), size) + " of " + ProgressSizeText(size);
    return status + ", " + ProgressSizeText(size);
}

std::string CArticleProgressTracker::GetSpeedString()
{
    if (!NeedsSpeed() || IsBusyInPhase())
        return {};
    // Shows the speed last taken over by SpeedApplied, not a fresh reading from the network
    // manager.
    return ProgressSpeedText(fSpeedShown, GetJobCount());
}

}  // namespace varn
