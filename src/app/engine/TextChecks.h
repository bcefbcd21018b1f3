// Small checks of text handed in from outside (other processes, the
// desktop's notifications).
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace varn {

// Whether the bytes are well-formed UTF-8.
inline bool IsValidUTF8(std::string_view text)
{
    std::int32_t i = 0;
    const auto length = std::int32_t(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

}  // namespace varn
