#include "foundation/MemBlock.h"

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

void MemBlock::Dispose(MemBlock* block)
{
    delete block;
}

MemBlock::~MemBlock()
{
    std::free(fData);
}

OSErr MemBlock::Resize(std::size_t newSize)
{
    if (newSize <= fCapacity && (fLocked || newSize * 2 >= fCapacity || newSize == fSize)) {
        // Fits where it is; a locked block never moves.
        fSize = newSize;
        return kNoErr;
    }
    if (fLocked)
        return kMemFullErr;
    if (newSize == 0) {
        std::free(fData);
        fData = nullptr;
        fSize = fCapacity = 0;
        return kNoErr;
    }
    char* grown = static_cast<char*>(std::realloc(fData, newSize));
    if (!grown)
        return kMemFullErr;
    fData = grown;
    fSize = fCapacity = newSize;
    return kNoErr;
}

MemBlock* MemBlock::Copy() const
{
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
    h = copy;
    return tLastMemError = kNoErr;
}

OSErr PtrToHand(const void* src, Handle& h, std::size_t size)
{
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
