// X-Face pictures: 48 x 48 one-bit faces packed as base-94 digits in a mail
// or news header, decoded with the compface library.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace varn::ui {

inline constexpr int kXFaceSize = 48;

// One bit per pixel, row by row from the top left; a set bit is black.
using XFaceBits = std::bitset<kXFaceSize * kXFaceSize>;

// Every character from '!' to '~' is a digit of one large number, most
// significant first; everything else is skipped.  Nothing for an empty text
// or one the decoder rejects.
std::optional<XFaceBits> DecodeXFace(std::string_view text);

// The header text of a face (for outgoing articles and for tests).
std::optional<std::string> EncodeXFace(const XFaceBits& face);

}  // namespace varn::ui
