// A worker thread that works for one message set or collection at a time:
// the kind of the post-processing and background threads.  The tasks tell
// the thread what they work on; the network manager asks it to queue work
// of one set on the same thread.
#pragma once

#include "foundation/TJobThread.h"

#include <atomic>

namespace varn {

class CFileSet;
class HeaderMessageSet;

class TSetWorkerThread : public TJobThread {
public:
    TSetWorkerThread() = default;
    ~TSetWorkerThread() override;

    virtual HeaderMessageSet* GetWorkingSet() const { return fWorkingSet.load(); }
    virtual CFileSet* GetWorkingFileSet() const { return fWorkingFileSet.load(); }
    void SetWorkingSet(HeaderMessageSet* set) { fWorkingSet = set; }
    void SetWorkingFileSet(CFileSet* fileSet) { fWorkingFileSet = fileSet; }

    // Main thread: applies the progress updates of the thread's trackers.
    virtual void UpdateProgress() {}

private:
    std::atomic<HeaderMessageSet*> fWorkingSet{nullptr};
    std::atomic<CFileSet*> fWorkingFileSet{nullptr};
};

}  // namespace varn
