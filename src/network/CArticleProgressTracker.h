// The progress tracker of one article header (a single file): its download,
// the assembly of its parts and the PAR2 and extraction phases that follow.
// Made by the header on first need (through HeaderDownloads'
// MakeProgressTracker, which NetworkHeaderDownloads answers) and owned by
// it; see ItemProgressTracker for the threading rules.
//
// A thread that reports to the tracker may hold it (HeldObjects) past the
// header's deletion, and the tracker reads its header when it refreshes:
// so the tracker holds the header too, whose memory goes back only once the
// tracker is deleted.
#pragma once

#include "foundation/HeldObjects.h"
#include "network/ItemProgressTracker.h"

namespace varn {

class CArticleHeader;

class CArticleProgressTracker : public ItemProgressTracker {
public:
    // Throws 'nilP' without a header.
    explicit CArticleProgressTracker(CArticleHeader* header);

    bool NeedsStop() const override;
    bool NeedsResume() const override;
    // At least one job, content 2 or lower and the header downloading.
    bool NeedsSpeed() const;
    // The row's cancel button: the network manager stops all work for the
    // header and the header hears its download was cancelled.
    void DoCancel();
    std::string GetStatusString() override;
    std::string GetSpeedString() override;
    std::int32_t GetShownSpeed() const { return fSpeedShown; }
    CArticleHeader* GetHeader() const { return fHeader; }

protected:
    void RecomputeProgress() override;
    void RecomputeBytesDownloaded() override;
    std::int32_t ManagerSpeed() const override;
    void RefreshPhaseColumn() override;
    void RefreshRow() override;
    void JobBegan(bool first) override;
    void JobEnded() override;
    void SpeedApplied() override { fSpeedShown = GetLatestSpeed(); }

private:
    CArticleHeader* fHeader;
    HeldObjects::Hold fHeaderHold;
    std::int32_t fSpeedShown = 0;
};

}  // namespace varn
