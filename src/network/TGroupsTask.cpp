/*
 * Fetches a news server's group names, either the full list with LIST or the groups added since a
 * date with NEWGROUPS, and turns the reply lines into entries of a GroupListTarget. PerformTask
 * runs Retrieve, which ties the task to the thread's tracker, connects and hands the command to
 * the base class; ProcessResponse then reads the buffered reply through BuildList. Failures arrive
 * both as returned codes and as thrown OSErr values, and PerformTask joins them into one code.
 * Several paths may report the end of a run, but only the first report counts.
 */
#include "network/TGroupsTask.h"

#include "bodies/LineReaders.h"
#include "foundation/FileReaders.h"
#include "foundation/LString.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TMutex.h"
#include "foundation/ThreadProgressTracker.h"
#include "foundation/UThreadUIUpdate.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "sets/GroupListTarget.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace varn {

GroupListTarget::~GroupListTarget() = default;

TGroupsTask::TGroupsTask(GroupListTarget* list)
    : TNNTPTask(nullptr, kClassID), fList(list), fFullList(true), fDate(GetCurrentDate())
{
    fProgressFormat = GetLocalizedCText(6100, 19);
    SetCommand("LIST");
    FormatInfoString(2);
    try {
        CAccountObject::ResetErrorsSuppressed();
    } catch (OSErr) {
        // Without the program's accounts list no error is suppressed.
    }
}

TGroupsTask::TGroupsTask(ProgramDate since, GroupListTarget* list)
    : TNNTPTask(nullptr, kClassID), fList(list), fFullList(false), fDate(since)
{
    fProgressFormat = GetLocalizedCText(6100, 19);
    char date[32];
    DateToNNTPUTC(since, date, sizeof date);
    SetCommand((std::string("NEWGROUPS ") + date).c_str());
    FormatInfoString(3);
}

std::string TGroupsTask::ProgressText(std::int32_t total) const
{
    return FormatText(fProgressFormat, {total});
}

// The first outcome of a run wins. When BuildList throws, ProcessResponse posts failure and
// rethrows, and the call that PerformTask then makes through CancelProgress returns at the flag.
// The flag is set before the account is looked up, so a list without an account uses up its one
// report silently.
void TGroupsTask::PostOutcome(bool success)
{
    if (fOutcomePosted)
        return;
    fOutcomePosted = true;
    CAccountObject* account = fList ? fList->GetAccount() : nullptr;
    if (!account)
        return;
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.codes[0] = kGroupTaskDoneUpdateCode;
    update.groupTaskID = account->GetID();
    update.packed.SetByte(0, fFullList ? 1 : 0);
    update.packed.SetByte(1, success ? 1 : 0);
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

OSErr TGroupsTask::PerformTask()
{
    // Cleared at the start so that a task performed again can post a new outcome.
    fOutcomePosted = false;
    OSErr code = kNoErr;
    try {
        code = Retrieve();
    } catch (OSErr thrown) {
        code = thrown;
    }
    if (code == kNoErr)
        return kNoErr;
    CancelProgress();
    // The flag is not cleared at the start of a run, so a task that is performed again and fails
    // again adds no second log entry.
    if (!fReported) {
        CAccountObject* account = fList ? fList->GetAccount() : nullptr;
        const std::int32_t accountID = account ? account->GetID() : 0;
        CAccountObject::AllowAccountErrors(accountID);
        const LStr255 title(GetLocalizedCText(3222, fFullList ? 4 : 5).c_str());
        LogError(0, kErrorAreaNews, code, title.TextPtr(), 0, accountID, 0, FailureDetails(code).c_str());
        fReported = true;
        PostGlobalUpdate(kErrorsChangedUpdateCode);
    }
    return code;
}

OSErr TGroupsTask::Retrieve()
{
    TNNTPThread* thread = GetThread();
    if (!thread || !fList)
        return kNilPointerErr;
    fTracker = thread->GetProgressTracker();
    if (!fTracker)
        return kNilPointerErr;
    if (CAccountObject* account = fList->GetAccount()) {
        char name[256] = {};
        if (account->getValue(kPropName, 'cstr', name, sizeof name))
            fTracker->SetNameText(name);
    }
    fTracker->SetActionText(GetInfoString());
    UseProgressTracker(fTracker);
    fTracker->SetScopeText(ProgressText(0).c_str());
    fTracker->MessageFromThread(ThreadProgressTracker::kArrowsOnMessage, nullptr);

    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection)
        return kNilPointerErr;
    connection->SetByteProgress(false);
    OSErr code = ConnectToServer(false);
    // A returned failure gets one more attempt, after the server state is cleared and the
    // connection dropped, so nothing of the failed attempt is reused. The code of the second
    // attempt stands.
    if (code != kNoErr) {
        connection->ClearServerState();
        connection->DropConnection();
        code = ConnectToServer(false);
    }
    if (code == kNoErr)
        code = TNNTPTask::PerformTask();
    if (!fTracker->IsTemporary()) {
        std::uint8_t how = 1;
        fTracker->MessageFromThread(ThreadProgressTracker::kResetProgressMessage, &how);
    }
    // Reached for returned errors as well as for success; when something above throws,
    // CancelProgress clears the state instead.
    fList->SetRetrieving(false);
    return code;
}

void TGroupsTask::DoProgress(std::int32_t amount)
{
    fTotal += amount;
    if (fTracker)
        fTracker->SetScopeText(ProgressText(fTotal).c_str());
    PostGlobalUpdate(22);
}

void TGroupsTask::CancelProgress()
{
    if (fList)
        fList->SetRetrieving(false);
    PostOutcome(false);
    TNNTPTask::CancelProgress();
}

void TGroupsTask::ProcessResponse()
{
    try {
        BuildList();
    } catch (OSErr) {
        fList->SetRetrieving(false);
        // Only a full list is cleaned up after an error; entries already made from a NEWGROUPS
        // reply are left in the list.
        if (fFullList)
            fList->CleanUpFromError();
        PostOutcome(false);
        throw;
    }
}

void TGroupsTask::BuildList()
{
    if (TNNTPConnection* connection = GetNNTPConnection())
        connection->ResetSpeed(true);
    if (fTracker)
        fTracker->SetActionText(GetLocalizedCText(6100, fFullList ? 20 : 22).c_str());

    // 1. The lines, chunk by chunk.
    if (TDynamicBuffer* data = Reply().GetData()) {
        TStream* stream = data->GetBufferStream();
        stream->SetMarker(0, streamFrom_Start);
        std::vector<char> chunk(std::size_t(kChunkSize) + 1);
        char line[kLineSize];
        std::int32_t stored = 0;
        std::int32_t announced = -1;   // the last multiple of 5,000 announced
        std::int64_t length = 0;
        while ((length = ReadChunkFromStream(chunk.data(), kChunkSize + 1, *stream, false)) > 0) {
            // Counts per chunk, so a long reply may hold more unreadable lines in total than one
            // chunk may.
            int skipped = 0;
            const char* position = chunk.data();
            const char* end = chunk.data() + length;
            while (position < end) {
                const char* next = GetLineFromBuffer(line, kLineSize, position, long(end - position), true);
                if (!next)
                    break;
                position = next;
                if (line[0] == '\0')
                    continue;
                // A skipped line leaves the stored count unchanged, so without the second test the
                // same multiple would be announced again. The amount is sent ahead of the lines it
                // covers: 12,000 stored lines give messages at 0, 5,000 and 10,000.
                if (stored % kProgressLines == 0 && stored != announced) {
                    announced = stored;
                    std::int32_t amount = kProgressLines;
                    if (fTracker)
                        fTracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &amount);
                }
                try {
                    fList->CreateEntry(line, fFullList);
                    ++stored;
                } catch (OSErr code) {
                    // Any other error ends the build at once. An unreadable line is passed over
                    // until the chunk exceeds its limit, and it does not add to the stored count.
                    if (code != GroupListTarget::kUnreadableLineErr || ++skipped > kSkippedLinesPerChunk)
                        throw;
                }
            }
        }
    }

    // 2. The list is complete.
    fList->SetRetrieving(false);
    ClearNewGroupsOnMainThread();
    ResetResponse();
    // For new groups the date still holds the time asked about, which the command has already
    // used, so the current time replaces it. A full list keeps the time at which the task was
    // made.
    if (!fFullList) {
        fDate = GetCurrentDate();
        fList->MarkChanged();
    }
    fList->ProcessList(fDate);
    fList->DisposeQuietly();
    if (fTracker)
        fTracker->MessageFromThread(ThreadProgressTracker::kArrowsOffMessage, nullptr);
    PostOutcome(true);
}

// The list's new groups are cleared on the main thread, and the task waits
// for it; a thread told to stop meanwhile stops waiting (the clearing still
// runs later, with what it copied).
void TGroupsTask::ClearNewGroupsOnMainThread()
{
    // Waiting here on the main thread would never end, because the posted work could not run until
    // this call returned.
    if (platform::MainThreadQueue::InMainThread()) {
        fList->ClearNewGroups(fController);
        return;
    }
    struct Done {
        TMutex mutex;
        std::condition_variable_any cleared;
        bool done = false;
    };
    // Shared with the posted work, which may run after the wait was given up; on this stack frame
    // the mutex and flag would be gone by then.
    auto done = std::make_shared<Done>();
    GroupListTarget* list = fList;
    void* controller = fController;
    platform::MainThreadQueue::Shared().Post([done, list, controller] {
        list->ClearNewGroups(controller);
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cleared.notify_all();
    });
    std::unique_lock lock(done->mutex);
    // Wakes at least about every 100 milliseconds to look at the thread's stop flags. The error
    // thrown then passes through ProcessResponse, which posts the failure.
    while (!done->cleared.wait_for(lock, std::chrono::milliseconds(100), [&] { return done->done; })) {
        TNNTPThread* thread = GetThread();
        if (thread && (thread->GetStopped() || thread->GetKilled()))
            throw OSErr(kNetAbortedErr);
    }
}

}  // namespace varn
