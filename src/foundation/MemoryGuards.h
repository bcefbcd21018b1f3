// Scope guards that own or lock a block for the length of a scope.  They
// free or unlock what they hold at scope exit, exceptions included, and
// belong to one thread.
#pragma once

#include "foundation/MemBlock.h"

#include <cstddef>

namespace varn {

// Owns a block from the global operator new.
class StPointerBlock {
public:
    StPointerBlock() = default;
    // Allocates size bytes, zeroed when clear is set.  Exhausted memory
    // always throws kMemFullErr, whatever throwOnFail says.
    StPointerBlock(std::size_t size, bool throwOnFail = true, bool clear = false);
    ~StPointerBlock();

    StPointerBlock(const StPointerBlock&) = delete;
    StPointerBlock& operator=(const StPointerBlock&) = delete;

    // Frees the owned block when it differs from block, then takes block
    // (owned when not null).
    void Adopt(void* block);
    // Gives up ownership and returns the block.
    void* Release();

    void* Get() const { return fBlock; }
    bool IsOwner() const { return fOwns; }

private:
    void* fBlock = nullptr;
    bool fOwns = false;
};

// Owns a growable memory block.
class StHandleBlock {
public:
    // A block of size bytes.  When memory is refused and useTempMem is set,
    // temporary memory is tried; when there is still no block and
    // throwOnFail is set, the memory error code is thrown, otherwise the
    // guard holds null.
    StHandleBlock(std::size_t size, bool throwOnFail = true, bool useTempMem = false);
    ~StHandleBlock() { Dispose(); }

    StHandleBlock(const StHandleBlock&) = delete;
    StHandleBlock& operator=(const StHandleBlock&) = delete;

    // Gives up ownership and returns the block.
    Handle Release();
    // Frees the block when owned.
    void Dispose();

    Handle Get() const { return fBlock; }
    operator Handle() const { return fBlock; }

private:
    Handle fBlock = nullptr;
    bool fOwns = false;
};

// Locks a growable memory block in place unless it is already locked; only
// a lock taken by this guard is undone.
class StHandleLocker {
public:
    // A null block is thrown as kNilPointerErr.
    explicit StHandleLocker(Handle block);
    ~StHandleLocker();

    StHandleLocker(const StHandleLocker&) = delete;
    StHandleLocker& operator=(const StHandleLocker&) = delete;

    // Unlocks the block if this guard locked it, forgets it and returns it.
    Handle Release();

private:
    Handle fBlock;
    bool fLockedHere = false;
};

}  // namespace varn
