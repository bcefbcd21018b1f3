#include "headers/PoolRecycler.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CSimpleHeaderList.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace varn {

void* PoolRecycler::Allocate(std::size_t size)
{
    Hold hold(*this);
    return AllocateLocked(size);
}

void* PoolRecycler::AllocateLocked(std::size_t size)
{
    SpareBlocks* spare = nullptr;
    if (size < kSmallBlockSizes) {
        if (fSmallSpare)
            spare = &fSmallSpare[size];
    } else if (auto found = fSpare.find(size); found != fSpare.end()) {
        spare = &found->second;
    }
    if (spare && !spare->empty()) {
        void* block = spare->back();
        spare->pop_back();
        fKeptBytes -= size;
        // Kept blocks lie where their objects were given back, long out of
        // the cache: the next one of this size is fetched while the caller
        // fills this one.
        if (!spare->empty())
            __builtin_prefetch(spare->back(), 1);
        return block;
    }
    if (size > 0 && size < kSmallBlockSizes)
        return AllocateFreshLocked(size);
    void* block = fOwner->Allocate(size);
    if (!block)
        throw OSErr(kNilPointerErr);
    return block;
}

void* PoolRecycler::AllocateFreshLocked(std::size_t size)
{
    if (!fSmallFresh)
        fSmallFresh = std::make_unique<FreshBlocks[]>(kSmallBlockSizes / 8);
    FreshBlocks& fresh = fSmallFresh[(size - 1) / 8];
    if (fresh.blocks.empty()) {
        const std::size_t unit = (size + 7) & ~std::size_t(7);
        fresh.blocks.resize(fresh.batch);
        const std::size_t made = fOwner->AllocateObjects(unit, fresh.blocks.data(), fresh.blocks.size());
        fresh.blocks.resize(made);
        if (made == 0)
            throw OSErr(kNilPointerErr);
        // Handed out from the back: the first made goes first.
        std::reverse(fresh.blocks.begin(), fresh.blocks.end());
        if (fresh.batch < kMostFreshBatch)
            fresh.batch *= 2;
    }
    void* block = fresh.blocks.back();
    fresh.blocks.pop_back();
    if (!fresh.blocks.empty())
        __builtin_prefetch(fresh.blocks.back(), 1);
    return block;
}

void PoolRecycler::Free(void* block, std::size_t size)
{
    if (!block)
        return;
    Hold hold(*this);
    KeepLocked(block, size);
}

void PoolRecycler::KeepLocked(void* block, std::size_t size)
{
    if (size < kSmallBlockSizes) {
        if (!fSmallSpare)
            fSmallSpare = std::make_unique<SpareBlocks[]>(kSmallBlockSizes);
        fSmallSpare[size].push_back(block);
    } else {
        fSpare[size].push_back(block);
    }
    fKeptSinceRelease += size;
    fKeptBytes += size;
}

template <class Visit>
void PoolRecycler::ForEachSpareLocked(Visit visit) const
{
    if (fSmallSpare)
        for (std::size_t size = 0; size < kSmallBlockSizes; ++size)
            if (!fSmallSpare[size].empty())
                visit(size, fSmallSpare[size]);
    for (const auto& [size, blocks] : fSpare)
        if (!blocks.empty())
            visit(size, blocks);
}

void PoolRecycler::Forget()
{
    std::vector<CSimpleHeaderList*> lists;
    {
        Hold hold(*this);
        fSpare.clear();
        fSmallSpare.reset();
        fSmallFresh.reset();
        fShared.clear();
        for (RecentShared& recent : fRecentShared)
            recent = RecentShared();
        fKeptSinceRelease = 0;
        fKeptBytes = 0;
        lists.swap(fSpareLists);
    }
    // Their blocks go with the pool; what they hold outside it goes now.
    for (CSimpleHeaderList* list : lists)
        CSimpleHeaderList::Destroy(list);
}

CSimpleHeaderList* PoolRecycler::TakeSpareList()
{
    Hold hold(*this);
    if (fSpareLists.empty())
        return nullptr;
    CSimpleHeaderList* list = fSpareLists.back();
    fSpareLists.pop_back();
    // Kept lists lie where their collections left them, long out of the
    // cache, and reusing one reads its fields, then its storage handle,
    // then its storage, each found through the one before.  The next lists
    // to go out are fetched a step ahead each: the fields of the third, the
    // handle of the second (its fields fetched at the take before) and the
    // storage of the next (its handle fetched so).
    const std::size_t left = fSpareLists.size();
    if (left >= 1)
        fSpareLists[left - 1]->Prefetch(2);
    if (left >= 2)
        fSpareLists[left - 2]->Prefetch(1);
    if (left >= 3)
        fSpareLists[left - 3]->Prefetch(0);
    return list;
}

bool PoolRecycler::KeepSpareList(CSimpleHeaderList* list)
{
    Hold hold(*this);
    if (fSpareLists.size() >= kMostSpareLists)
        return false;
    fSpareLists.push_back(list);
    return true;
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

void PoolRecycler::NoteRecentSharedLocked(SharedString* entry, std::size_t length)
{
    for (const RecentShared& recent : fRecentShared)
        if (recent.entry == entry)
            return;
    fRecentShared[fNextRecentShared] = RecentShared{entry, length};
    fNextRecentShared = (fNextRecentShared + 1) % kRecentShared;
}

void PoolRecycler::ForgetRecentSharedLocked(const SharedString* entry)
{
    for (RecentShared& recent : fRecentShared)
        if (recent.entry == entry)
            recent = RecentShared();
}

char* PoolRecycler::CopySharedString(const char* text, std::size_t length)
{
    const std::string_view key(text, length);
    Hold hold(*this);
    for (const RecentShared& recent : fRecentShared)
        if (recent.entry && recent.length == length && std::memcmp(recent.entry->text, text, length) == 0) {
            ++recent.entry->users;
            return recent.entry->text;
        }
    auto found = fShared.find(key);
    if (found != fShared.end()) {
        ++found->second.users;
        NoteRecentSharedLocked(&found->second, length);
        return found->second.text;
    }
    char* copy = static_cast<char*>(AllocateLocked(length + 1));
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    try {
        auto made = fShared.emplace(std::string_view(copy, length), SharedString{copy, 1}).first;
        NoteRecentSharedLocked(&made->second, length);
    } catch (...) {
        // The copy is kept for the next block of its size; the failure
        // goes on to the caller.
        KeepLocked(copy, length + 1);
        throw;
    }
    return copy;
}

void PoolRecycler::FreeSharedString(char* text)
{
    if (!text)
        return;
    Hold hold(*this);
    for (const RecentShared& recent : fRecentShared)
        if (recent.entry && recent.entry->text == text && recent.entry->users > 1) {
            --recent.entry->users;
            return;
        }
    const std::size_t length = std::strlen(text);
    auto found = fShared.find(std::string_view(text, length));
    if (found != fShared.end() && found->second.text == text && --found->second.users > 0) {
        NoteRecentSharedLocked(&found->second, length);
        return;
    }
    if (found != fShared.end() && found->second.text == text) {
        ForgetRecentSharedLocked(&found->second);
        fShared.erase(found);
    }
    KeepLocked(text, length + 1);
}

std::size_t PoolRecycler::ReleaseUnusedPages(std::size_t minimumBytes)
{
    Hold hold(*this);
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
    ForEachSpareLocked([&byUnit](std::size_t size, const SpareBlocks& blocks) {
        if (size == 0 || size > kLargestReleasedBlock)
            return;
        std::vector<std::uintptr_t>& starts = byUnit[(size + 7) & ~std::size_t(7)];
        for (void* block : blocks)
            starts.push_back(reinterpret_cast<std::uintptr_t>(block));
    });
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
