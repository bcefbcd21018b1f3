// A growable memory block: a heap block reached through a stable reference
// (Handle) that can be resized, measured and locked.  Arrays, memory streams
// and spill buffers keep their bytes in one.  A pointer into the block stays
// valid only while its size does not change; while the block is locked its
// address never changes, so growing a locked block fails.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>

namespace varn {

class MemBlock {
public:
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    // A new block of size bytes (contents undefined unless clear);
    // null when memory is exhausted.
    static MemBlock* New(std::size_t size, bool clear = false);
    // Frees the block; null is ignored.
    static void Dispose(MemBlock* block);

    char* Data() { return fData; }
    const char* Data() const { return fData; }
    std::size_t Size() const { return fSize; }

    // Changes the size, keeping the first min(old, new) bytes.  A locked
    // block keeps its address: it may shrink but it cannot grow beyond what
    // it already holds.  Returns kNoErr, or kMemFullErr when refused.
    OSErr Resize(std::size_t newSize);

    void Lock() { fLocked = true; }
    void Unlock() { fLocked = false; }
    bool IsLocked() const { return fLocked; }

    // A new unlocked block with the same bytes; null when memory is exhausted.
    MemBlock* Copy() const;

private:
    MemBlock() = default;
    ~MemBlock();

    char* fData = nullptr;
    std::size_t fSize = 0;
    std::size_t fCapacity = 0;
    bool fLocked = false;
};

using Handle = MemBlock*;

// The classic calls over a block, for code that is written in their terms.
// Each records its result for MemError() on the calling thread.
Handle NewHandle(std::size_t size);
Handle NewHandleClear(std::size_t size);
Handle TempNewHandle(std::size_t size, OSErr& err);
void DisposeHandle(Handle h);
std::size_t GetHandleSize(Handle h);   // 0 for null
void SetHandleSize(Handle h, std::size_t size);
void HLock(Handle h);
void HUnlock(Handle h);
bool HIsLocked(Handle h);
OSErr HandToHand(Handle& h);          // replaces h by a copy of it
OSErr PtrToHand(const void* src, Handle& h, std::size_t size);
OSErr MemError();

}  // namespace varn
