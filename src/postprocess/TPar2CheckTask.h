// The PAR2 step: verifies a collection's files against its PAR2 index
// with the par2 tool ("par2 r") and lets the tool repair them.  The tool's
// report goes line by line into the set's log; its markers decide the
// result recorded in the index header's content (8 all correct, 9 repair
// needed, 10 invalid index, 11 repaired, 12 failed, 14 missing files
// ignored, 15 index missing).  Files the tool recognised under a wrong name
// get their wanted name and the check runs once more; when targets are
// missing and other files than split pieces exist, the check is repeated
// once with every data file.  The collection then learns the outcome and
// how many recovery blocks it still needs.
#pragma once

#include "headers/HeaderTypes.h"
#include "postprocess/TPostProcessingTask.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

class TPar2CheckTask : public TPostProcessingTask {
public:
    // A check of the collection against par2File (its index header is the
    // collection's PAR2 index when the task runs).  Every check repairs;
    // verifyOnly is kept for the callers' sake.
    TPar2CheckTask(CFileSet* collection, const std::filesystem::path& par2File, bool verifyOnly);
    // The user's check of one PAR2 header: runs even with PAR2 switched off
    // and does not go on with the collection's chain.
    TPar2CheckTask(CArticleHeader* header, const std::filesystem::path& par2File);

    // The par2 program (the found one by default).
    void SetToolPath(const std::string& path) { fToolPath = path; }

    // Zeroes the counters of a run.
    void ResetForRetry();
    // Whether a missing target may be ignored: not a RAR file or split
    // piece, and its name holds one of the comma-separated fragments of the
    // exclusion list.
    static bool OKToIgnoreMissing(const char* name);

    // The outcome of the last run.
    bool Succeeded() const { return fSuccess; }
    std::int32_t GetBlocksNeeded() const { return fBlocksNeeded; }
    // How often the tool ran.
    int GetRunCount() const { return fRunCount; }

protected:
    OSErr RunStep() override;
    std::int16_t FinalTextIndex() const override;

private:
    enum class Next { kComplete, kRunAgain, kAbandon };

    // One run of the tool; answers what comes next (error: a pipe or start
    // failure to return).
    Next RunOnce(OSErr& error);
    std::vector<std::string> DataFiles() const;
    // One report line; answers false after a success marker.
    bool ReadLine(std::string_view line);
    void CountTarget(std::string_view line);
    void NoteMatch(std::string_view line);
    void SetIndexContent(HeaderContentState content);
    // After the run: renames the files the tool found under wrong names.
    void HandleMatches();
    // After a repair: removes the copies the tool kept of the files it
    // repaired or moved ("name.1"), those that were not there before.
    void RemoveRepairBackups(const std::filesystem::path& folder, const std::vector<std::string>& before);
    Next Outcome(bool passedDataFiles);
    void Complete();

    std::filesystem::path fPar2File;
    CArticleHeader* fIndexHeader = nullptr;
    bool fSingleHeader = false;
    std::string fToolPath;

    bool fPassAllFiles = false;
    bool fRetried = false;
    bool fRerunAfterRenames = false;
    bool fRecoveryFileMissing = false;
    bool fIgnoring = false;
    std::int16_t fTargetCount = 0, fFoundCount = 0, fDamagedCount = 0, fMissingCount = 0, fIgnorableCount = 0,
                 fMatchCount = 0, fRenameCount = 0;

    // Values of one run.
    bool fSuccess = false;
    std::int32_t fBlocksNeeded = 0;
    std::int32_t fMissingSummary = 0, fOkSummary = 0;
    bool fFirstLine = true, fRepairReported = false, fCountingSummary = false, fContentSet = false;
    bool fReading = true;
    // (found, wanted) names of the files under wrong names.
    std::vector<std::pair<std::string, std::string>> fMatches;
    // The names of the files the tool reported as targets.
    std::vector<std::string> fTargets;
    int fRunCount = 0;
};

}  // namespace varn
