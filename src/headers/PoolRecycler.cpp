#include "headers/PoolRecycler.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeaderList.h"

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
}

}  // namespace varn
