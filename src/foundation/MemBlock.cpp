/*
 * Gives out resizable byte blocks, each a small header pointing to separately allocated bytes, so
 * a Handle stays the same while the bytes move. Header and bytes come either both from the heap or
 * both from one MemBlockStore; fStore, null for heap blocks, decides which path resizing and
 * disposal take. Most of the free functions wrap these methods and leave a result in a per-thread
 * error code, which MemError reads.
 */
#include "foundation/MemBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varn {

namespace {
thread_local OSErr tLastMemError = kNoErr;
}

MemBlock* MemBlock::New(std::size_t size, bool clear)
{
    MemBlock* block = new (std::nothrow) MemBlock;
    if (!block)
        return nullptr;
    if (size > 0) {
        block->fData = static_cast<char*>(clear ? std::calloc(size, 1) : std::malloc(size));
        if (!block->fData) {
            delete block;
            return nullptr;
        }
    }
    block->fSize = block->fCapacity = size;
    return block;
}

MemBlock* MemBlock::NewIn(MemBlockStore& store, std::size_t size)
{
    std::size_t headerRoom = 0;
    char* header = store.TakeRoom(sizeof(MemBlock), headerRoom);
    if (!header)
        return nullptr;
    MemBlock* block = ::new (header) MemBlock;
    // Set before the bytes are requested, so that the destructor never passes store room to
    // std::free.
    block->fStore = &store;
    if (size > 0) {
        std::size_t capacity = 0;
        block->fData = store.TakeRoom(size, capacity);
        if (!block->fData) {
            block->~MemBlock();
            store.GiveRoom(header, headerRoom);
            return nullptr;
        }
        block->fCapacity = capacity;
    }
    block->fSize = size;
    return block;
}

void MemBlock::Dispose(MemBlock* block)
{
    if (!block)
        return;
    // Read first, because the header holding fStore is gone once the destructor has run.
    MemBlockStore* store = block->fStore;
    if (!store) {
        delete block;
        return;
    }
    if (block->fData)
        store->GiveRoom(block->fData, block->fCapacity);
    block->fData = nullptr;
    block->~MemBlock();
    // Given back by the size asked for.
    store->GiveRoom(reinterpret_cast<char*>(block), sizeof(MemBlock));
}

MemBlock::~MemBlock()
{
    if (!fStore)
        std::free(fData);
}

OSErr MemBlock::Resize(std::size_t newSize)
{
    // With size and capacity both 100, a resize to 50 stays in place since 50 * 2 >= 100, while 49
    // goes on to reallocate. Growing from 50 to 90 afterwards also stays in place, as the capacity
    // is still 100.
    if (newSize <= fCapacity && (fLocked || newSize >= fSize || newSize * 2 >= fCapacity)) {
        // Fits where it is (growing into reserved room, or shrinking by
        // less than half); a locked block never moves.
        fSize = newSize;
        return kNoErr;
    }
    if (fLocked)
        return kMemFullErr;
    if (fStore)
        return ResizeInStore(newSize);
    // Zero is kept away from realloc, whose result for it may be null and would read as a failure.
    if (newSize == 0) {
        std::free(fData);
        fData = nullptr;
        fSize = fCapacity = 0;
        return kNoErr;
    }
    // Held apart from fData, since a failed realloc leaves the old bytes valid and still owned by
    // the block.
    char* grown = static_cast<char*>(std::realloc(fData, newSize));
    if (!grown)
        return kMemFullErr;
    fData = grown;
    fSize = fCapacity = newSize;
    return kNoErr;
}

OSErr MemBlock::Reserve(std::size_t capacity)
{
    if (fStore || fLocked || capacity <= fCapacity)
        return kNoErr;
    char* grown = static_cast<char*>(std::realloc(fData, capacity));
    if (!grown)
        return kMemFullErr;
    fData = grown;
    fCapacity = capacity;
    return kNoErr;
}

OSErr MemBlock::ResizeInStore(std::size_t newSize)
{
    if (newSize == 0) {
        char* old = fData;
        const std::size_t oldCapacity = fCapacity;
        fData = nullptr;
        fSize = fCapacity = 0;
        if (old)
            fStore->GiveRoom(old, oldCapacity);
        return kNoErr;
    }
    std::size_t capacity = 0;
    // Old and new room are held at the same time, so a refusal leaves the block as it was.
    char* moved = fStore->TakeRoom(newSize, capacity);
    if (!moved)
        return kMemFullErr;
    char* old = fData;
    const std::size_t oldCapacity = fCapacity;
    if (old)
        std::memcpy(moved, old, std::min(fSize, newSize));
    // The block is whole again before the old room goes back.
    fData = moved;
    fSize = newSize;
    fCapacity = capacity;
    if (old)
        fStore->GiveRoom(old, oldCapacity);
    return kNoErr;
}

MemBlock* MemBlock::Copy() const
{
    // The copy is on the heap even when this block lives in a store, and its capacity is just the
    // size.
    MemBlock* copy = New(fSize);
    if (copy && fSize > 0)
        std::memcpy(copy->fData, fData, fSize);
    return copy;
}

Handle NewHandle(std::size_t size)
{
    Handle h = MemBlock::New(size);
    tLastMemError = h ? kNoErr : kMemFullErr;
    return h;
}

Handle NewHandleClear(std::size_t size)
{
    Handle h = MemBlock::New(size, true);
    tLastMemError = h ? kNoErr : kMemFullErr;
    return h;
}

Handle TempNewHandle(std::size_t size, OSErr& err)
{
    Handle h = NewHandle(size);
    err = tLastMemError;
    return h;
}

void DisposeHandle(Handle h)
{
    MemBlock::Dispose(h);
    tLastMemError = kNoErr;
}

std::size_t GetHandleSize(Handle h)
{
    if (!h) {
        tLastMemError = kNilPointerErr;
        return 0;
    }
    tLastMemError = kNoErr;
    return h->Size();
}

void SetHandleSize(Handle h, std::size_t size)
{
    tLastMemError = h ? h->Resize(size) : kNilPointerErr;
}

void HLock(Handle h)
{
    if (h)
        h->Lock();
}

void HUnlock(Handle h)
{
    if (h)
        h->Unlock();
}

bool HIsLocked(Handle h)
{
    return h && h->IsLocked();
}

OSErr HandToHand(Handle& h)
{
    if (!h)
        return tLastMemError = kNilPointerErr;
    Handle copy = h->Copy();
    if (!copy)
        return tLastMemError = kMemFullErr;
    // The former block is not freed here; a caller that needs it keeps its own handle.
    h = copy;
    return tLastMemError = kNoErr;
}

OSErr PtrToHand(const void* src, Handle& h, std::size_t size)
{
    // Whatever h held before is overwritten, not disposed, and h is null after a failure.
    h = MemBlock::New(size);
    if (!h)
        return tLastMemError = kMemFullErr;
    if (size > 0)
        std::memcpy(h->Data(), src, size);
    return tLastMemError = kNoErr;
}

OSErr MemError()
{
    return tLastMemError;
}

}  // namespace varn
