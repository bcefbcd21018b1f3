// A task that runs on one of the sets' background threads
// (network/TBackgroundThread.h): it names its set, and while it runs that
// set is the thread's current set.  The code its PerformTask answers is
// ignored: only a thrown code fails it, and a failure posts no
// notification.
#pragma once

#include "foundation/TResponse.h"
#include "foundation/TTask.h"

namespace varn {

class HeaderMessageSet;

// Background tasks report no protocol errors.
class TBackgroundResponse : public TResponse {
public:
    void FailIfError() override {}
    OSErr GetError() override { return 0; }
};

// A task of a background thread on one set.
class TBackgroundSetTask : public TTask {
public:
    TBackgroundSetTask(HeaderMessageSet* set, OSType classID);
    void ProcessResponse() override {}
    HeaderMessageSet* GetWorkSet() const { return fWorkSet; }

private:
    HeaderMessageSet* fWorkSet;
    TBackgroundResponse fBackgroundResponse;
};

}  // namespace varn
