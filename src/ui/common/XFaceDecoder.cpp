// The only file that includes compface.h: the header declares the library's
// global state and defines macros (WIDTH, BLACK, WORD...) that clash with
// other headers, and it has no C++ linkage block of its own.
#include "ui/common/XFaceDecoder.h"

extern "C" {
#include <compface.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace varn::ui {

namespace {

// compface keeps its whole state in globals: one face at a time.
std::mutex gCompfaceMutex;

// The library works in place in one buffer that must also hold the
// uncompressed face as text (about 1,100 bytes).
std::vector<char> WorkBuffer(std::string_view text)
{
    std::vector<char> buffer(std::max<std::size_t>(text.size() + 1, 4096), '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    return buffer;
}

}  // namespace

std::optional<XFaceBits> DecodeXFace(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::nullopt;
    std::vector<char> buffer = WorkBuffer(text);
    std::lock_guard<std::mutex> lock(gCompfaceMutex);
    if (uncompface(buffer.data()) < 0)
        return std::nullopt;
    XFaceBits face;
    for (int i = 0; i < kXFaceSize * kXFaceSize; ++i)
        face[std::size_t(i)] = F[i] != 0;
    return face;
}

std::optional<std::string> EncodeXFace(const XFaceBits& face)
{
    // compface reads the face as hexadecimal words of 16 pixels.
    std::string hex;
    for (int y = 0; y < kXFaceSize; ++y) {
        for (int word = 0; word < kXFaceSize / 16; ++word) {
            unsigned value = 0;
            for (int bit = 0; bit < 16; ++bit)
                value = (value << 1) | (face[std::size_t(y * kXFaceSize + word * 16 + bit)] ? 1u : 0u);
            char text[8];
            std::snprintf(text, sizeof text, "0x%04X,", value);
            hex += text;
        }
        hex += '\n';
    }
    std::vector<char> buffer = WorkBuffer(hex);
    std::lock_guard<std::mutex> lock(gCompfaceMutex);
    if (compface(buffer.data()) < 0)
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace varn::ui
