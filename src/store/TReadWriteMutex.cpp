#include "store/TReadWriteMutex.h"

#include "store/DebugLog.h"

namespace varn {

void TReadWriteMutex::LockShared()
{
    const std::thread::id self = std::this_thread::get_id();
    NoteLockWanted(fRank, this);
    std::unique_lock<std::mutex> lock(fMutex);
    if (fWriter == self) {
        ++fWriterDepth;
    } else if (auto it = fReaderDepth.find(self); it != fReaderDepth.end()) {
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
                if (--fReaderThreads == 0)
                    fChanged.notify_all();
            }
        }
    }
    NoteLockReleased(this);
}

void TReadWriteMutex::LockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    NoteLockWanted(fRank, this);
    std::unique_lock<std::mutex> lock(fMutex);
    if (fWriter == self) {
        ++fWriterDepth;
        NoteLockTaken(fRank, this);
        return;
    }
    if (fReaderDepth.count(self) != 0) {
        lock.unlock();
        DebugMessage("TReadWriteMutex::LockExclusive: the list is already held shared by this thread");
        throw OSErr(kAssertErr);
    }
    ++fWritersWaiting;
    fChanged.wait(lock, [&] { return fWriter == std::thread::id() && fReaderThreads == 0; });
    --fWritersWaiting;
    fWriter = self;
    fWriterDepth = 1;
    lock.unlock();
    NoteLockTaken(fRank, this);
}

void TReadWriteMutex::UnlockExclusive()
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fWriter != std::this_thread::get_id())
            return;
        if (--fWriterDepth == 0) {
            fWriter = std::thread::id();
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
    return fWriter == self || fReaderDepth.count(self) != 0;
}

}  // namespace varn
