// Keeps blocks a tree gives back for reuse instead of returning them to the
// header list's pool.  The pool serves first fit across all its pools, so
// blocks that are given back one by one (the texts and entries of merged
// series, the collections that go with them) leave holes that every later
// allocation walks; blocks kept here are handed out again for the next
// request of the same size.  Everything kept belongs to the pool and goes
// with it: Forget before the pool is released.  Its own lock is innermost
// (only the pool's comes after it).
#pragma once

#include "foundation/TMutex.h"

#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varn {

class CArticleHeaderList;

class PoolRecycler {
public:
    explicit PoolRecycler(CArticleHeaderList* owner) : fOwner(owner) {}
    PoolRecycler(const PoolRecycler&) = delete;
    PoolRecycler& operator=(const PoolRecycler&) = delete;

    // A block of size bytes; throws 'nilP' when the pool has none.
    void* Allocate(std::size_t size);
    void Free(void* block, std::size_t size);
    // A copy of the first length bytes of text and a NUL.
    char* CopyString(const char* text, std::size_t length);
    // Gives back a string made by CopyString (its length read again).
    void FreeString(char* text);
    // A copy of the first length bytes of text and a NUL that is shared
    // with every other holder of an equal text made here (it must never be
    // written to); FreeSharedString gives back one holder's share.
    char* CopySharedString(const char* text, std::size_t length);
    void FreeSharedString(char* text);
    // Drops every kept block (the pool is about to be released).
    void Forget()
    {
        std::lock_guard lock(fMutex);
        fSpare.clear();
        fShared.clear();
    }

private:
    CArticleHeaderList* fOwner;
    TMutex fMutex{kLockRankPoolRecycler};
    std::unordered_map<std::size_t, std::vector<void*>> fSpare;
    struct SharedString {
        char* text;
        std::size_t users;
    };
    std::unordered_map<std::string_view, SharedString> fShared;
    void* AllocateLocked(std::size_t size);
};

}  // namespace varn
