/*
 * Cleans and cuts names byte by byte, trusting the input to be UTF-8: bytes from 0x80 up pass
 * unchanged.
 */
#include "sets/NZBNames.h"

namespace varn {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

// The longest prefix of at most maxBytes that does not split a character.
std::size_t CharacterBoundary(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    // text[end] is the first byte cut off; while it is a continuation byte, the cut moves back. A
    // three-byte character at 254 to 256 with maxBytes 255 gives 254.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

}  // namespace

std::string SanitizedUTF8(std::string_view text, std::size_t maxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), maxBytes + 4));
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\r' || c == '\n')
            out.push_back(' ');
        else if (byte >= 0x20 && byte != 0x7F)
            out.push_back(c);
        // A few bytes past the limit are enough for CharacterBoundary to see where the cut falls.
        if (out.size() > maxBytes + 4)
            break;
    }
    out.resize(CharacterBoundary(out, maxBytes));
    return out;
}

std::string NZBSetName(std::string_view fileName, const std::optional<std::string>& title)
{
    if (title && title->size() > 3)
        return SanitizedUTF8(*title, kMaxNameBytes);
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos)
        fileName = fileName.substr(0, dot);
    return SanitizedUTF8(fileName, kMaxNameBytes);
}

std::optional<std::string> PasswordFromName(std::string_view name)
{
    const std::size_t open = name.find("{{");
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t close = name.find("}}", open + 2);
    if (close == std::string_view::npos)
        return std::nullopt;
    // For "a{{b}}", open is 1 and close 4, which leaves one byte, "b"; "{{}}" gives an empty
    // password, not none.
    return std::string(name.substr(open + 2, close - open - 2));
}

}  // namespace varn
