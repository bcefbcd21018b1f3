/*
 * Serves strings, arrays and objects from a list of memory pools, adding a pool when none has
 * room. Sizes are first rounded up to leave space for the chunk header, then Allocate finds the
 * chunk and returns the address just past that header. DeallocateObject steps back over the header
 * to learn the size, so callers need not remember it.
 */
#include "foundation/CPooledMemoryMgr.h"

#include "foundation/VarnTypes.h"

#include <algorithm>
#include <cstring>

namespace varn {

CPooledMemoryMgr* gDataFileMemory = nullptr;

namespace {

constexpr std::size_t kHeader = MemoryPoolList::kChunkHeaderSize;
// Beyond this no pool could hold the request; checked first so that the
// rounding arithmetic cannot overflow.
constexpr std::size_t kLargestRequest = CPooledMemoryMgr::kPoolSizes[0];

std::size_t Rounded(std::size_t n)
{
    if (n > kLargestRequest)
        throw kMemFullErr;
    // Gives a multiple of 4 that is 9 to 12 bytes above n, enough for the 8-byte header: 3 becomes
    // 12 and 4 becomes 16.
    return ((n + 8) & ~std::size_t(3)) + 4;
}

}  // namespace

CPooledMemoryMgr::CPooledMemoryMgr(PoolSource& source) : fPools(source) {}

CPooledMemoryMgr::~CPooledMemoryMgr() = default;

void CPooledMemoryMgr::ReleaseAll()
{
    fPools.ReleaseAll();
}

void* CPooledMemoryMgr::PreallocatePool(std::size_t size)
{
    return fPools.AddPool(size);
}

void* CPooledMemoryMgr::Allocate(std::size_t requestSize)
{
    if (requestSize > kLargestRequest)
        throw kMemFullErr;
    void* chunk = fPools.Allocate(requestSize);
    if (!chunk) {
        void* pool = nullptr;
        // A smaller size is tried only when the larger one was refused, so the pool obtained may
        // still be too small for the request.
        for (std::size_t size : kPoolSizes)
            if ((pool = fPools.AddPool(size)) != nullptr)
                break;
        if (!pool)
            throw kMemFullErr;
        chunk = fPools.AllocateFrom(pool, requestSize);
        if (!chunk) {
            // Too big even for the fresh pool: keep no empty pool behind.
            fPools.ReleasePool(pool);
            throw kMemFullErr;
        }
    }
    return static_cast<char*>(chunk) + kHeader;
}

void CPooledMemoryMgr::Deallocate(void* chunkStart, std::uint64_t chunkSize)
{
    if (chunkStart)
        fPools.Free(chunkStart, chunkSize);
}

std::size_t CPooledMemoryMgr::StringRequestSize(std::size_t bytes)
{
    // The floor of 24 gives all texts of up to 15 bytes, NUL included, the same chunk request; 16
    // bytes already need 28.
    return std::max<std::size_t>(24, Rounded(bytes));
}

std::size_t CPooledMemoryMgr::ArrayRequestSize(std::size_t count, std::size_t size)
{
    // Dividing avoids overflow in count * size: with 16-byte items, more than 65536 are refused.
    // The zero test keeps the division defined.
    if (size != 0 && count > kLargestRequest / size)
        throw kMemFullErr;
    return Rounded(count * size);
}

char* CPooledMemoryMgr::AllocateString(std::size_t bytes)
{
    return static_cast<char*>(Allocate(StringRequestSize(bytes)));
}

char* CPooledMemoryMgr::CopyString(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = AllocateString(length + 1);
    std::memcpy(copy, text, length + 1);
    return copy;
}

char* CPooledMemoryMgr::CopyString(const char* text, std::size_t count)
{
    if (!text)
        return nullptr;
    char* copy = AllocateString(count + 1);
    // The text needs no NUL within count bytes. The chunk is sized for count even when the text
    // turns out shorter.
    const std::size_t length = strnlen(text, count);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void* CPooledMemoryMgr::AllocateObjectArray(std::size_t count, std::size_t size)
{
    return Allocate(ArrayRequestSize(count, size));
}

void CPooledMemoryMgr::DeallocateObject(void* address)
{
    if (!address)
        return;
    char* chunk = static_cast<char*>(address) - kHeader;
    std::uint64_t size;
    // The size is the first field of the header, so the address must be one this arena handed out.
    std::memcpy(&size, chunk, sizeof size);
    fPools.Free(chunk, size);
}

}  // namespace varn
