// Guards of a message set besides SMessageSetOpen and SMessageSetInUse
// (headers/HeaderMessageSet.h): one that only marks a set in use, and the
// member guard through which a set is opened by a background load.
#pragma once

#include <atomic>

namespace varn {

class CMessageSet;
class HeaderMessageSet;

// Marks a set in use (a worker relies on it) without opening it.
class SMessageSetInUseOnly {
public:
    explicit SMessageSetInUseOnly(HeaderMessageSet* set);
    virtual ~SMessageSetInUseOnly();
    SMessageSetInUseOnly(const SMessageSetInUseOnly&) = delete;
    SMessageSetInUseOnly& operator=(const SMessageSetInUseOnly&) = delete;
    // Moves the mark to set.
    virtual void SetMessageSet(HeaderMessageSet* set);

private:
    HeaderMessageSet* fSet;
};

// Holds a set while a background load opens it.  Given a set, it schedules
// the set's load task on the set's background thread (or, without one,
// opens the set at once).  Nothing happens when the set is the one held or
// the held set is still loading.  When the load ends the set lets go of the
// guard without lowering the count (Release); destroying the guard while it
// holds a set lowers that set's count.
class SMessageSetOpenBackground {
public:
    SMessageSetOpenBackground() = default;
    virtual ~SMessageSetOpenBackground();
    SMessageSetOpenBackground(const SMessageSetOpenBackground&) = delete;
    SMessageSetOpenBackground& operator=(const SMessageSetOpenBackground&) = delete;

    // Answers true when a load task was scheduled.
    virtual bool SetMessageSet(CMessageSet* set);
    void Release() { fSet.store(nullptr); }
    CMessageSet* GetMessageSet() const { return fSet.load(); }

private:
    std::atomic<CMessageSet*> fSet{nullptr};
};

}  // namespace varn
