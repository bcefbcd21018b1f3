// The group list task ('groL'): fetches a news account's full list of
// newsgroups (LIST) or the groups made since a date (NEWGROUPS, sent in UTC
// with the "GMT" token) into the account's group list.
//
// Progress: the thread's tracker shows the account's name, the task's text
// and "Newsgroups retrieved: %d" while the reply arrives, and gets 1000 with
// 5,000 at every 5,000 stored lines while the list is built.  The reply is
// read in chunks of at most 32,768 bytes cut at line ends and split into
// lines of at most 1,024 bytes; up to 21 unreadable lines per chunk are
// skipped, the 22nd ends the task with 0x10000065.
//
// Outcome: the interface always hears of the end through global update
// code 61 (the account's ID as group-task ID; packed byte 0 the full-list
// flag, byte 1 success), exactly once per run.  A failure is logged once
// ("Retrieve group list failed" or "Check for new groups failed", with the
// error's text) and followed by code 12; a full list keeps its old contents.
// The list's retrieving flag is cleared in every outcome.
#pragma once

#include "foundation/ProgramDate.h"
#include "network/TNNTPTask.h"

#include <cstdint>
#include <string>

namespace varn {

class GroupListTarget;
class ThreadProgressTracker;

class TGroupsTask : public TNNTPTask {
public:
    static constexpr OSType kClassID = 'groL';
    static constexpr std::int16_t kGroupTaskDoneUpdateCode = 61;
    static constexpr std::int16_t kErrorsChangedUpdateCode = 12;
    static constexpr std::int64_t kChunkSize = 32768;
    static constexpr long kLineSize = 1024;
    static constexpr int kProgressLines = 5000;
    static constexpr int kSkippedLinesPerChunk = 21;

    // The full list.
    explicit TGroupsTask(GroupListTarget* list);
    // The groups made since the date.
    TGroupsTask(ProgramDate since, GroupListTarget* list);

    void SetController(void* controller) { fController = controller; }
    bool IsFullList() const { return fFullList; }
    ProgramDate GetDate() const { return fDate; }

    OSErr PerformTask() override;
    void ProcessResponse() override;
    void DoProgress(std::int32_t amount) override;
    void CancelProgress() override;

private:
    OSErr Retrieve();
    void BuildList();
    void ClearNewGroupsOnMainThread();
    // Posts code 61 once per run.
    void PostOutcome(bool success);
    std::string ProgressText(std::int32_t total) const;

    GroupListTarget* fList;
    bool fFullList;
    ProgramDate fDate;
    std::int32_t fTotal = 0;
    ThreadProgressTracker* fTracker = nullptr;
    void* fController = nullptr;
    std::string fProgressFormat;
    bool fReported = false;
    bool fOutcomePosted = false;
};

}  // namespace varn
