/*
 * Ties ownership or a lock to a guard object through a flag beside the block pointer. The
 * destructors act only when that flag is set, so a released guard leaves its block alone.
 */
#include "foundation/MemoryGuards.h"

#include <cstring>
#include <new>

namespace varn {

StPointerBlock::StPointerBlock(std::size_t size, bool /*throwOnFail*/, bool clear)
{
    try {
        fBlock = ::operator new(size);
    } catch (const std::bad_alloc&) {
        throw kMemFullErr;
    }
    fOwns = true;
    if (clear)
        std::memset(fBlock, 0, size);
}

StPointerBlock::~StPointerBlock()
{
    if (fOwns)
        ::operator delete(fBlock);
}

void StPointerBlock::Adopt(void* block)
{
    // Adopting the block already held frees nothing, and takes ownership back after a Release.
    if (fOwns && fBlock != block)
        ::operator delete(fBlock);
    fBlock = block;
    fOwns = block != nullptr;
}

void* StPointerBlock::Release()
{
    fOwns = false;
    return fBlock;
}

StHandleBlock::StHandleBlock(std::size_t size, bool throwOnFail, bool useTempMem)
{
    fBlock = NewHandle(size);
    // Read at once, before another handle call on this thread replaces the code.
    OSErr err = MemError();
    if (!fBlock && useTempMem)
        fBlock = TempNewHandle(size, err);
    if (!fBlock) {
        if (throwOnFail)
            throw err != kNoErr ? err : kMemFullErr;
        return;
    }
    fOwns = true;
}

Handle StHandleBlock::Release()
{
    fOwns = false;
    return fBlock;
}

void StHandleBlock::Dispose()
{
    if (fOwns) {
        DisposeHandle(fBlock);
        fBlock = nullptr;
        fOwns = false;
    }
}

StHandleLocker::StHandleLocker(Handle block) : fBlock(block)
{
    if (!block)
        throw kNilPointerErr;
    if (!block->IsLocked()) {
        // Of two nested guards on an unlocked block, only the outer sets fLockedHere, so the block
        // stays locked when the inner ends.
        block->Lock();
        fLockedHere = true;
    }
}

StHandleLocker::~StHandleLocker()
{
    Release();
}

Handle StHandleLocker::Release()
{
    Handle block = fBlock;
    if (block && fLockedHere)
        block->Unlock();
    fLockedHere = false;
    fBlock = nullptr;
    return block;
}

}  // namespace varn
