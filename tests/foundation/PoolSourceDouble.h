// A stand-in for the system heap that records what pools are asked for and
// refuses every block of refuseFrom bytes or more.  Single-threaded.
#pragma once

#include "foundation/MemoryPoolList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varn::test {

class PoolSourceDouble final : public PoolSource {
public:
    void* Get(std::size_t size) noexcept override
    {
        requests.push_back(size);
        if (size >= refuseFrom)
            return nullptr;
        ++outstanding;
        return SystemHeap().Get(size);
    }
    void Put(void* block) noexcept override
    {
        --outstanding;
        SystemHeap().Put(block);
    }

    std::size_t refuseFrom = SIZE_MAX;
    std::vector<std::size_t> requests;
    int outstanding = 0;   // blocks handed out and not yet returned
};

}  // namespace varn::test
