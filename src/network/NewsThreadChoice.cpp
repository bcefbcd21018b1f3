#include "network/NewsThreadChoice.h"

namespace varn {

namespace {

using Action = NewsThreadChoice::Action;

// The first empty slot, or the size when every slot is filled.
std::size_t FirstEmpty(const std::vector<NewsSlotView>& slots)
{
    std::size_t i = 0;
    while (i < slots.size() && slots[i].filled)
        ++i;
    return i;
}

}  // namespace

NewsThreadChoice ChooseNewsThread(const std::vector<NewsSlotView>& slots, bool newThread)
{
    // The scans of steps 1, 2 and 4 end at the first empty slot.
    const std::size_t end = FirstEmpty(slots);

    for (std::size_t i = 0; i < end; ++i)
        if (slots[i].servesAccount && slots[i].freeForReuse)
            return {Action::kReuse, i};
    for (std::size_t i = 0; i < end; ++i)
        if (slots[i].freeForReuse)
            return {slots[i].servesAccount ? Action::kReuse : Action::kSwitch, i};

    const bool slotFree = end < slots.size();
    if (newThread && slotFree)
        return {Action::kCreate, end};

    for (std::size_t i = 0; i < end; ++i)
        if (slots[i].servesAccount)
            return {Action::kQueue, i};

    if (newThread) {
        // No slot free: any idle thread of the whole table, else slot 0.
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i].filled && slots[i].freeForReuse)
                return {Action::kSwitch, i};
        if (!slots.empty() && slots[0].filled)
            return {Action::kQueue, 0};
        return {};
    }
    // No thread serves the account: its first thread is made when a slot
    // is free.
    return ChooseNewsThread(slots, true);
}

}  // namespace varn
