#include "headers/PoolRecycler.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeaderList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varn {

void* PoolRecycler::Allocate(std::size_t size)
{
    std::lock_guard lock(fMutex);
    return AllocateLocked(size);
}

void* PoolRecycler::AllocateLocked(std::size_t size)
{
    auto found = fSpare.find(size);
    if (found != fSpare.end() && !found->second.empty()) {
        void* block = found->second.back();
        found->second.pop_back();
        fKeptBytes -= size;
        return block;
    }
    void* block = fOwner->Allocate(size);
    if (!block)
        throw OSErr(kNilPointerErr);
    return block;
}

void PoolRecycler::Free(void* block, std::size_t size)
{
    if (!block)
        return;
    std::lock_guard lock(fMutex);
    fSpare[size].push_back(block);
    fKeptSinceRelease += size;
    fKeptBytes += size;
}

char* PoolRecycler::CopyString(const char* text, std::size_t length)
{
    char* copy = static_cast<char*>(Allocate(length + 1));
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void PoolRecycler::FreeString(char* text)
{
    if (text)
        Free(text, std::strlen(text) + 1);
}

char* PoolRecycler::CopySharedString(const char* text, std::size_t length)
{
    const std::string_view key(text, length);
    std::lock_guard lock(fMutex);
    auto found = fShared.find(key);
    if (found != fShared.end()) {
        ++found->second.users;
        return found->second.text;
    }
    char* copy = static_cast<char*>(AllocateLocked(length + 1));
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    try {
        fShared.emplace(std::string_view(copy, length), SharedString{copy, 1});
    } catch (...) {
        fSpare[length + 1].push_back(copy);
        fKeptSinceRelease += length + 1;
        fKeptBytes += length + 1;
        throw;
    }
    return copy;
}

void PoolRecycler::FreeSharedString(char* text)
{
    if (!text)
        return;
    const std::size_t length = std::strlen(text);
    std::lock_guard lock(fMutex);
    auto found = fShared.find(std::string_view(text, length));
    if (found != fShared.end() && found->second.text == text && --found->second.users > 0)
        return;
    if (found != fShared.end() && found->second.text == text)
        fShared.erase(found);
    fSpare[length + 1].push_back(text);
    fKeptSinceRelease += length + 1;
    fKeptBytes += length + 1;
}

std::size_t PoolRecycler::ReleaseUnusedPages(std::size_t minimumBytes)
{
    std::lock_guard lock(fMutex);
    if (fKeptBytes < minimumBytes || fKeptSinceRelease == 0)
        return 0;
    fKeptSinceRelease = 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return 0;
    const std::uintptr_t page = std::uintptr_t(pageSize);
    // The pool cuts an object of n bytes from a block of objects of n
    // rounded up to 8: kept blocks of one rounded size that follow each
    // other without a gap cover every byte between their starts.  (Were
    // the pool to cut larger units, no two would follow each other so, and
    // nothing would be given back.)
    std::unordered_map<std::size_t, std::vector<std::uintptr_t>> byUnit;
    for (const auto& [size, blocks] : fSpare) {
        if (size == 0 || size > kLargestReleasedBlock || blocks.empty())
            continue;
        std::vector<std::uintptr_t>& starts = byUnit[(size + 7) & ~std::size_t(7)];
        for (void* block : blocks)
            starts.push_back(reinterpret_cast<std::uintptr_t>(block));
    }
    std::size_t released = 0;
    auto release = [&released, page](std::uintptr_t begin, std::uintptr_t end) {
        const std::uintptr_t first = (begin + page - 1) / page * page;
        const std::uintptr_t last = end / page * page;
        if (last > first && ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
            released += last - first;
    };
    for (auto& [unit, starts] : byUnit) {
        if (unit * starts.size() < page)
            continue;
        std::sort(starts.begin(), starts.end());
        std::uintptr_t runBegin = starts.front();
        std::uintptr_t runEnd = runBegin + unit;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            if (starts[i] == runEnd) {
                runEnd += unit;
                continue;
            }
            // A block kept twice would be a fault elsewhere; it ends the run.
            release(runBegin, runEnd);
            runBegin = starts[i];
            runEnd = runBegin + unit;
        }
        release(runBegin, runEnd);
    }
    return released;
}

}  // namespace varn
