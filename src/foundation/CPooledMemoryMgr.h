// A private memory arena for a list that holds many small objects and
// strings: chunks are served first-fit from the arena's own pools (newest
// first) and the whole arena is released in one step when the list is
// closed or reloaded.  Chunks may also be returned one by one; a pool that
// becomes empty is released at once.
//
// The arena has no lock: the list that owns it serialises every call, and
// lists that share gDataFileMemory do the same.  Exhausted memory throws the
// integer kMemFullErr (-108).  Addresses handed out are 8 bytes past a
// 16-byte boundary, so only types with alignof <= 8 may live here.
#pragma once

#include "foundation/MemoryPoolList.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace varn {

class CPooledMemoryMgr {
public:
    // The sizes a new pool is tried with, largest first.
    static constexpr std::size_t kPoolSizes[] = {0x100000, 0x20000, 0x10000};

    explicit CPooledMemoryMgr(PoolSource& source = PoolSource::SystemHeap());
    // Returns every pool to the system heap; everything allocated from the
    // arena becomes invalid.
    virtual ~CPooledMemoryMgr();

    CPooledMemoryMgr(const CPooledMemoryMgr&) = delete;
    CPooledMemoryMgr& operator=(const CPooledMemoryMgr&) = delete;

    // Returns every pool at once, without visiting the chunks.
    void ReleaseAll();

    // Adds a pool of exactly size bytes at the head of the list; null when
    // the system heap refuses it.
    void* PreallocatePool(std::size_t size);

    // A chunk for a request size that the caller has already rounded and
    // that includes the 8-byte header; returns the caller's address.
    void* Allocate(std::size_t requestSize);
    // Returns a chunk (addressed by its header) of the given size.
    void Deallocate(void* chunkStart, std::uint64_t chunkSize);

    // Room for bytes bytes (a text's length + 1 for its NUL).
    char* AllocateString(std::size_t bytes);
    // A copy of the text and its NUL; null for a null text.
    char* CopyString(const char* text);
    // A copy of the first count bytes of the text (fewer when a NUL comes
    // first) followed by a NUL; null for a null text.
    char* CopyString(const char* text, std::size_t count);
    // Room for count items of size bytes.
    void* AllocateObjectArray(std::size_t count, std::size_t size);
    // Returns the chunk whose caller's address this is; null is ignored.
    void DeallocateObject(void* address);

    // Sum over the pools of pool size - bytes in use.
    std::uint64_t GetFreeSpace() const { return fPools.FreeSpace(); }

    // The request sizes of the string and array operations.
    static std::size_t StringRequestSize(std::size_t bytes);
    static std::size_t ArrayRequestSize(std::size_t count, std::size_t size);

    // Typed helpers.  Raw storage for count items (not constructed):
    template <typename T>
    T* AllocateArray(std::size_t count)
    {
        static_assert(alignof(T) <= 8, "arena chunks are only 8-byte aligned");
        return static_cast<T*>(AllocateObjectArray(count, sizeof(T)));
    }
    // One object built in the arena, and its counterpart.
    template <typename T, typename... Args>
    T* New(Args&&... args)
    {
        static_assert(alignof(T) <= 8, "arena chunks are only 8-byte aligned");
        void* place = AllocateObjectArray(1, sizeof(T));
        try {
            return ::new (place) T(std::forward<Args>(args)...);
        } catch (...) {
            DeallocateObject(place);
            throw;
        }
    }
    template <typename T>
    void Delete(T* object)
    {
        if (object) {
            object->~T();
            DeallocateObject(object);
        }
    }

    std::vector<MemoryPoolList::PoolInfo> Describe() const { return fPools.Describe(); }

private:
    MemoryPoolList fPools;
};

// The program-wide arena of the data files, made at start-up.
extern CPooledMemoryMgr* gDataFileMemory;

}  // namespace varn
