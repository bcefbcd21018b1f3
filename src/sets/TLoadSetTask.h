// The message sets' background tasks: reading a large set's header list
// (TLoadSetTask) and the last close of a very large one (TPurgeHeadersTask).
// They run on the thread registry's background threads
// (network/TBackgroundThread.h), the thread chosen for their set, through
// the set list's network (SetListNetwork::scheduleInBackground).
#pragma once

#include "sets/TBackgroundSetTask.h"

namespace varn {

class CMessageSet;

// A background task on one message set.
class TMessageSetTask : public TBackgroundSetTask {
public:
    TMessageSetTask(CMessageSet* set, OSType classID);
    CMessageSet* GetMessageSet() const { return fSet; }

protected:
    CMessageSet* fSet;
};

// Opens a set on a background thread and reports codes 23 and 25.
class TLoadSetTask : public TMessageSetTask {
public:
    static constexpr OSType kClassID = 'lseT';
    explicit TLoadSetTask(CMessageSet* set) : TMessageSetTask(set, kClassID) {}
    OSErr PerformTask() override;
};

// Runs a set's last close on a background thread.
class TPurgeHeadersTask : public TMessageSetTask {
public:
    static constexpr OSType kClassID = 'pHsT';
    explicit TPurgeHeadersTask(CMessageSet* set) : TMessageSetTask(set, kClassID) {}
    OSErr PerformTask() override;
};

// Queues a task of set on the background thread the registry gives for the
// set; false (the task deleted) when there is none.
bool ScheduleSetTaskInBackground(TMessageSetTask* task);

}  // namespace varn
