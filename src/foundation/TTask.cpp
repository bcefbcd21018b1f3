/*
 * Carries one command from a task to its connection and hands the reply to ProcessResponse.
 * PerformTask needs a connection only when a command is set, and error codes thrown on the way
 * become its return value. The tracker links can be cleared from another thread while the task
 * runs, so each is read or changed in one atomic step.
 */
#include "foundation/TTask.h"

#include "foundation/TJob.h"
#include "foundation/TResponse.h"
#include "foundation/TextUtilities.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace varn {

namespace {

// Copies text into a buffer of limit + 1 bytes, cut on a character boundary.
void CopyCut(char* target, std::size_t limit, const char* text)
{
    std::size_t length = 0;
    if (text)
        length = Utf8CutLength(text, std::strlen(text), limit);
    std::memcpy(target, text ? text : "", length);
    target[length] = '\0';
}

}  // namespace

TTask::TTask(TJob* job, TResponse* response, OSType classID)
    : fJob(job), fClassID(classID), fResponse(response)
{
    fInfoString[0] = '\0';
    fCommand[0] = '\0';
}

TTask::~TTask() = default;

OSErr TTask::PerformTask()
{
    try {
        if (fJob)
            fJob->BroadcastInfoString(fInfoString);
        if (fCommand[0] == '\0')
            return kNoErr;
        // A command with nowhere to go is a missing object, not a crash.
        if (!fConnection)
            return kNilPointerErr;
        if (OSErr result = fConnection->SendCommandWithReply(fCommand, fResponse))
            return result;
        ProcessResponse();
        return kNoErr;
    } catch (OSErr code) {
        return code;
    }
}

void TTask::CheckForCancel()
{
    // The first tracker that throws ends the loop, so later ones are not asked.
    for (std::atomic<TTaskProgressTracker*>* link : {&fFileSetTracker, &fArticleTracker, &fThreadTracker})
        if (TTaskProgressTracker* tracker = link->load())
            tracker->CheckForCancel();
}

void TTask::CancelProgress()
{
    for (std::atomic<TTaskProgressTracker*>* link : {&fFileSetTracker, &fArticleTracker, &fThreadTracker}) {
        // Exchange takes the tracker out as it reads it, so a repeated or simultaneous cancel
        // cannot send the message twice for one link.
        if (TTaskProgressTracker* tracker = link->exchange(nullptr))
            tracker->MessageFromThread(kTaskCancelledMessage, nullptr);
    }
}

void TTask::TrackerGoingAway(const TTaskProgressTracker* tracker)
{
    if (tracker == nullptr)
        return;
    for (std::atomic<TTaskProgressTracker*>* link : {&fFileSetTracker, &fArticleTracker, &fThreadTracker}) {
        // Set anew for each link, because a failed exchange overwrites it with the link's current
        // value. A link that meanwhile holds another tracker stays untouched.
        TTaskProgressTracker* expected = const_cast<TTaskProgressTracker*>(tracker);
        link->compare_exchange_strong(expected, nullptr);
    }
}

void TTask::SetInfoString(const char* text)
{
    CopyCut(fInfoString, kInfoStringMax, text);
}

void TTask::SetCommand(const char* command)
{
    // Checked first because CopyCut would shorten silently: 511 bytes pass, 512 throw and leave
    // the old command in place.
    if (command && std::strlen(command) > kCommandMax)
        throw kAssertErr;
    CopyCut(fCommand, kCommandMax, command);
}

void TTask::ResetResponse()
{
    if (fResponse)
        fResponse->Reset();
}

}  // namespace varn
