// Small memories of the latest results of a costly function of a text: the
// segments of one file, and often the files of one release, ask about the
// same names one after the other, so the last few answers are compared as
// they stand before anything is worked out again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace varn {

// Whether two texts are the same.  Texts of one release often differ only
// near their ends (a part or volume number), so the last bytes are compared
// first.
inline bool SameTextEndFirst(std::string_view a, std::string_view b)
{
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    if (size < 8)
        return std::memcmp(a.data(), b.data(), size) == 0;
    // The last eight bytes as one number each, without a call.
    std::uint64_t endA = 0;
    std::uint64_t endB = 0;
    std::memcpy(&endA, a.data() + size - 8, 8);
    std::memcpy(&endB, b.data() + size - 8, 8);
    return endA == endB && std::memcmp(a.data(), b.data(), size - 8) == 0;
}

// The answers for the latest Count texts; a new text takes the place of the
// one kept longest.
template <typename Value, std::size_t Count>
class RecentByText {
public:
    // The answer kept for text, else the one work() gives, kept for text.
    // A work that throws leaves nothing kept in the place it was to take.
    template <typename Work>
    const Value& Get(const std::string& text, Work&& work)
    {
        for (const Slot& slot : fSlots)
            if (slot.valid && SameTextEndFirst(slot.text, text))
                return slot.value;
        Slot& slot = fSlots[fNext];
        fNext = (fNext + 1) % Count;
        slot.valid = false;
        slot.value = work();
        slot.text.assign(text);
        slot.valid = true;
        return slot.value;
    }

    // The answer kept for text, else null (nothing is worked out or kept).
    const Value* Find(const std::string& text) const
    {
        for (const Slot& slot : fSlots)
            if (slot.valid && SameTextEndFirst(slot.text, text))
                return &slot.value;
        return nullptr;
    }

private:
    struct Slot {
        bool valid = false;
        std::string text;
        Value value{};
    };
    std::array<Slot, Count> fSlots;
    std::size_t fNext = 0;
};

}  // namespace varn
