// A growable memory block: a heap block reached through a stable reference
// (Handle) that can be resized, measured and locked.  Arrays, memory streams
// and spill buffers keep their bytes in one.  A pointer into the block stays
// valid only while its size does not change; while the block is locked its
// address never changes, so growing a locked block fails.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>

namespace varn {

// Where a block keeps its bytes when they do not come from the heap: a
// store hands out room in sizes of its own choosing and takes it back.
// Both calls may come from any thread.  A store outlives the room it gave.
class MemBlockStore {
public:
    // Room for at least size bytes (size > 0); capacity is set to the room
    // given.  Null when none is to be had.
    virtual char* TakeRoom(std::size_t size, std::size_t& capacity) noexcept = 0;
    // Gives back room TakeRoom gave; capacity is the capacity it set or the
    // size asked for (a store gives the same room for both).
    virtual void GiveRoom(char* room, std::size_t capacity) noexcept = 0;

protected:
    ~MemBlockStore() = default;
};

class MemBlock {
public:
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    // A new block of size bytes (contents undefined unless clear);
    // null when memory is exhausted.
    static MemBlock* New(std::size_t size, bool clear = false);
    // The same with the block and its bytes kept in the store's room
    // (contents undefined); a resize moves the bytes to other room of the
    // store, and Dispose gives both back to it.
    static MemBlock* NewIn(MemBlockStore& store, std::size_t size);
    // Frees the block; null is ignored.
    static void Dispose(MemBlock* block);

    char* Data() { return fData; }
    const char* Data() const { return fData; }
    std::size_t Size() const { return fSize; }

    // Changes the size, keeping the first min(old, new) bytes.  A locked
    // block keeps its address: it may shrink but it cannot grow beyond what
    // it already holds.  Returns kNoErr, or kMemFullErr when refused.
    OSErr Resize(std::size_t newSize);
    // Makes room for capacity bytes without changing the size, so that the
    // block grows to that size in place (a block of a store keeps its room).
    OSErr Reserve(std::size_t capacity);

    void Lock() { fLocked = true; }
    void Unlock() { fLocked = false; }
    bool IsLocked() const { return fLocked; }

    // A new unlocked block with the same bytes; null when memory is exhausted.
    MemBlock* Copy() const;

private:
    MemBlock() = default;
    ~MemBlock();

    // Resize for a block kept in a store.
    OSErr ResizeInStore(std::size_t newSize);

    char* fData = nullptr;
    std::size_t fSize = 0;
    std::size_t fCapacity = 0;
    MemBlockStore* fStore = nullptr;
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
