// The answer of every line decoder.
#pragma once

#include <cstdint>

namespace varn {

using DecodeLineResult = std::int16_t;
inline constexpr DecodeLineResult kDecodeGoOn = 0;
inline constexpr DecodeLineResult kDecodeError = 1;          // not this encoding, or no room
inline constexpr DecodeLineResult kDecodeEnd = 3;            // end of the data reached
inline constexpr DecodeLineResult kDecodeSizeMismatch = 4;   // yEnc end size differs
inline constexpr DecodeLineResult kDecodeCRCMismatch = 5;    // yEnc CRC differs
inline constexpr DecodeLineResult kDecodeEscapeAtEnd = 6;    // yEnc escape ends a line

}  // namespace varn
