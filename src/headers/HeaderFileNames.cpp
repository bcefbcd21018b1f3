/*
 * Turns outside text into file names and checks the paths built from them. ValidSequenceLength
 * does the byte-level work for both IsValidUtf8, which stops at the first bad sequence, and
 * MakeSafeFileComponent, which replaces bad bytes and goes on. PathStaysUnder is independent of
 * them and compares paths as text only, so symbolic links are not followed.
 */
#include "headers/HeaderFileNames.h"

#include "foundation/TextUtilities.h"

namespace varn {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the bytes
// there do not form one (overlong forms and surrogates are invalid).
std::size_t ValidSequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte has a narrower range after some leads. E0 80 80 fails because 80 is
        // below A0, and F4 90 fails because it would pass U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, since indexing a string_view checks no bounds.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = ValidSequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string MakeSafeFileComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = ValidSequenceLength(text, i);
        // A bad sequence is skipped one byte at a time, so a cut-off E2 82 at the end gives "__".
        if (length == 0 || c < 0x20 || c == 0x7F) {
            out += '_';
            ++i;
        } else if (c == '/') {
            out += '-';
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out.resize(Utf8CutLength(out.data(), out.size(), kMaxFileComponentBytes));
    if (out == "." || out == "..")
        out = "_";
    return out;
}

bool PathStaysUnder(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    const std::filesystem::path base = folder.lexically_normal();
    const std::filesystem::path target = path.lexically_normal();
    const std::filesystem::path relative = target.lexically_relative(base);
    // Empty when one path is absolute and the other relative. For folder /a, the path /a gives
    // ".", /a/b gives "b" and /ab gives "../ab", which is refused.
    if (relative.empty())
        return false;
    const auto first = *relative.begin();
    return first != ".." && !relative.is_absolute();
}

}  // namespace varn
