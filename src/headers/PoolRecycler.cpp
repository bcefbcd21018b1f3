#include "headers/PoolRecycler.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeaderList.h"

#include <cstring>

namespace varn {

void* PoolRecycler::Allocate(std::size_t size)
{
    std::lock_guard lock(fMutex);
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

}  // namespace varn
