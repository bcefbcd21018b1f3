/*
 * A recursive read/write lock: fMutex guards the counts and the writer's identity, and fChanged
 * wakes those waiting for them. A thread may take the lock again in the mode it holds, and the
 * writer may also take it shared, but a reader cannot become the writer. Shared holds taken inside
 * an exclusive one are given back before the last UnlockExclusive, which is what clears fWriter.
 */
#include "store/TReadWriteMutex.h"

#include "store/DebugLog.h"

namespace varn {

void TReadWriteMutex::LockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    NoteLockWanted(fRank, this);
    std::unique_lock<std::mutex> lock(fMutex);
    if (fWriter == self) {
        // The writer's shared holds count in fWriterDepth, not as a reader, so UnlockShared has to
        // make the same distinction.
        ++fWriterDepth;
    } else if (auto it = fReaderDepth.find(self); it != fReaderDepth.end()) {
        // A repeated shared lock does not wait, even with a writer waiting: that writer is waiting
        // for this very thread, and both would stand still.
        ++it->second;
    } else {
        // New readers let waiting writers go first, so a stream of walks
        // cannot starve a change.
        fChanged.wait(lock, [&] { return fWriter == std::thread::id() && fWritersWaiting == 0; });
        fReaderDepth.emplace(self, 1);
        ++fReaderThreads;
    }
    NoteLockTaken(fRank, this);
}

void TReadWriteMutex::UnlockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fWriter == self) {
            --fWriterDepth;
        } else {
            auto it = fReaderDepth.find(self);
            if (it == fReaderDepth.end())
                return;
            if (--it->second == 0) {
                fReaderDepth.erase(it);
                // Only the last reader thread leaving can let a writer in, so earlier departures
                // wake nobody.
                if (--fReaderThreads == 0)
                    fChanged.notify_all();
            }
        }
    }
    NoteLockReleased(this);
}

void TReadWriteMutex::LockExclusive()
{
    LockExclusiveUntil(nullptr);
}

bool TReadWriteMutex::TryLockExclusiveFor(std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return LockExclusiveUntil(&deadline);
}

bool TReadWriteMutex::LockExclusiveUntil(const std::chrono::steady_clock::time_point* deadline)
{
    const std::thread::id self = std::this_thread::get_id();
    NoteLockWanted(fRank, this);
    std::unique_lock<std::mutex> lock(fMutex);
    if (fWriter == self) {
        ++fWriterDepth;
        NoteLockTaken(fRank, this);
        return true;
    }
    // Waiting here would never end, since the thread would be waiting for its own shared hold to
    // go.
    if (fReaderDepth.count(self) != 0) {
        lock.unlock();
        DebugMessage("TReadWriteMutex::LockExclusive: the list is already held shared by this thread");
        throw OSErr(kAssertErr);
    }
    // Counted before the wait, because this is what holds new readers back in LockShared.
    ++fWritersWaiting;
    const auto free = [&] { return fWriter == std::thread::id() && fReaderThreads == 0; };
    bool taken = true;
    if (deadline == nullptr)
        fChanged.wait(lock, free);
    else
        taken = fChanged.wait_until(lock, *deadline, free);
    --fWritersWaiting;
    if (!taken) {
        // Readers held back for this writer may go on.
        fChanged.notify_all();
        return false;
    }
    fWriter = self;
    fWriterDepth = 1;
    lock.unlock();
    NoteLockTaken(fRank, this);
    return true;
}

void TReadWriteMutex::UnlockExclusive()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fWriter != std::this_thread::get_id())
            return;
        if (--fWriterDepth == 0) {
            fWriter = std::thread::id();
            // Wakes all, as both readers and writers may be waiting; each checks its own condition
            // again.
            fChanged.notify_all();
        }
    }
    NoteLockReleased(this);
}

bool TReadWriteMutex::HeldExclusivelyByCaller() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fWriter == std::this_thread::get_id();
}

bool TReadWriteMutex::HeldByCaller() const
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(fMutex);
    // True for either mode, while HeldExclusivelyByCaller ignores shared holds.
    return fWriter == self || fReaderDepth.count(self) != 0;
}

}  // namespace varn
