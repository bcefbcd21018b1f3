#include "headers/HeaderListRegistry.h"

#include "headers/CArticleHeaderList.h"

#include "foundation/TMutex.h"

#include <mutex>
#include <new>
#include <vector>

namespace varn {

namespace headerlists {

namespace {

Entry gListRegistryFirstChunk[kChunkSize];

// The numbers handed out so far and those given back.  Its mutex is only
// taken to hand out or take back a number, never to read one.  Never
// destroyed: a list may go away while the program exits.
struct ListRegistryState {
    TMutex mutex;
    std::uint32_t next = 1;  // 0 stays "no list"
    std::vector<std::uint32_t> free;
};

ListRegistryState& ListRegistry()
{
    static ListRegistryState* state = new ListRegistryState;
    return *state;
}

}  // namespace

std::atomic<Entry*> gChunks[kChunkCount] = {gListRegistryFirstChunk};

std::uint32_t Enter(CArticleHeaderList* list)
{
    ListRegistryState& state = ListRegistry();
    std::lock_guard<TMutex> lock(state.mutex);
    std::uint32_t number;
    if (!state.free.empty()) {
        number = state.free.back();
        state.free.pop_back();
    } else {
        if (state.next >= kChunkSize * kChunkCount)
            throw std::bad_alloc();
        number = state.next++;
        std::atomic<Entry*>& chunk = gChunks[number >> kChunkBits];
        if (!chunk.load(std::memory_order_relaxed))
            chunk.store(new Entry[kChunkSize](), std::memory_order_release);
    }
    gChunks[number >> kChunkBits].load(std::memory_order_relaxed)[number & (kChunkSize - 1)].store(
        list, std::memory_order_release);
    return number;
}

void Leave(std::uint32_t number)
{
    if (number == 0)
        return;
    ListRegistryState& state = ListRegistry();
    std::lock_guard<TMutex> lock(state.mutex);
    gChunks[number >> kChunkBits].load(std::memory_order_relaxed)[number & (kChunkSize - 1)].store(
        nullptr, std::memory_order_release);
    state.free.push_back(number);
}

}  // namespace headerlists

HeaderListRef::HeaderListRef(CArticleHeaderList* list) : fNumber(list ? list->GetListNumber() : 0) {}

}  // namespace varn
