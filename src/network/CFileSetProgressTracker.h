// The progress tracker of one collection (CFileSet): the download of its
// files and its PAR2 and extraction phases, with the texts of its row
// (status, speed and the content lines).  Made by the collection on first
// need (through FileSetServices' MakeFileSetTracker) and owned by it; see
// ItemProgressTracker for the threading rules.
#pragma once

#include "network/ItemProgressTracker.h"

namespace varn {

class CFileSet;
class HeaderMessageSet;

class CFileSetProgressTracker : public ItemProgressTracker {
public:
    // Throws 'nilP' without a collection.
    explicit CFileSetProgressTracker(CFileSet* fileSet);

    void MessageFromThread(std::int32_t message, void* data) override;
    void Dispose() override;

    bool NeedsStop() const override;
    bool NeedsResume() const override;
    std::string GetStatusString() override;
    std::string GetSpeedString() override;
    // The content lines of the row.
    std::string GetPar2String() const;
    std::string GetArchiveString() const;
    std::string GetOtherString() const;
    // The texts the collection chooses for its PAR2 and extraction states.
    std::string GetPar2StatusString() const;
    std::string GetArchiveStatusString() const;
    HeaderMessageSet* GetMessageSet() const;
    std::int64_t GetTotalSize() const { return fTotalSize; }

    void SetPar2ProgressIndicator(void* view) { fPar2Indicator = view; }
    void* GetPar2ProgressIndicator() const { return fPar2Indicator; }
    void SetUnArchiveProgressIndicator(void* view) { fUnArchiveIndicator = view; }
    void* GetUnArchiveProgressIndicator() const { return fUnArchiveIndicator; }
    void KillPar2ProgressIndicator() { RemoveView(fPar2Indicator); }
    void KillUnArchiveProgressIndicator() { RemoveView(fUnArchiveIndicator); }

protected:
    void RecomputeProgress() override;
    void RecomputeBytesDownloaded() override;
    std::int32_t ManagerSpeed() const override;
    void RefreshPhaseColumn() override;
    void RefreshRow() override;
    void JobBegan(bool first) override;
    void JobEnded() override;

private:
    CFileSet* fFileSet;
    std::int64_t fTotalSize = 0;
    void* fPar2Indicator = nullptr;
    void* fUnArchiveIndicator = nullptr;
};

}  // namespace varn
