/*
 * Opens and closes message sets as background tasks. A load raises the set's open count, brings
 * its counts up to date, tells the set that loading has ended and then posts the result to the
 * interface; a purge only lowers the open count.
 */
#include "sets/TLoadSetTask.h"

#include "foundation/UThreadUIUpdate.h"
#include "sets/CMessageSet.h"
#include "sets/SetListInterfaces.h"

namespace varn {

TMessageSetTask::TMessageSetTask(CMessageSet* set, OSType classID) : TBackgroundSetTask(set, classID), fSet(set) {}

bool ScheduleSetTaskInBackground(TMessageSetTask* task)
{
    return GetSetListNetwork().scheduleInBackground(task, task->GetMessageSet());
}

OSErr TLoadSetTask::PerformTask()
{
    if (fSet == nullptr)
        return 0;
    const bool large = std::int32_t(fSet->GetHeaderCount()) > kMinHeadersForLoadProgress;
    UIUpdate update;
    if (large) {
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.setID = fSet->GetID();
        update.codes[0] = kUpdateCodeLoadStarted;
        UThreadUIUpdate::DoUIUpdate(update, 0);
    }
    OSErr error = 0;
    bool opened = false;
    bool succeeded = false;
    try {
        fSet->IncrementOpenCount();
        // Set only once the open count was raised, so LoadComplete learns of the raise even when a
        // later step throws.
        opened = true;
        fSet->RecalculateCounts();
        fSet->SyncObjectCount();
        succeeded = true;
    } catch (OSErr code) {
        error = code;
    } catch (...) {
        // An exception without a code reports 0, so only keepClosed, which stays 0, shows the
        // failure.
        error = 0;
    }
    fSet->LoadComplete(opened);
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = fSet->GetID();
    update.codes[0] = kUpdateCodeLoadEnded;
    update.packed.SetValue(std::uint32_t(error));
    update.keepClosed = succeeded ? 1 : 0;
    // Tells the receiver whether a start update was posted earlier.
    update.afterKeepClosed = large ? 1 : 0;
    UThreadUIUpdate::DoUIUpdate(update, 0);
    return 0;
}

OSErr TPurgeHeadersTask::PerformTask()
{
    if (fSet == nullptr)
        return 0;
    try {
        fSet->DecrementOpenCount();
    } catch (...) {
        // A failed close leaves the count as it was; nobody is told.
    }
    return 0;
}

}  // namespace varn
