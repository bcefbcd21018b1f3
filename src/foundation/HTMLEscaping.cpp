/*
 * Escapes byte strings in two ways: URIEscapeStr writes to a separate buffer that the caller
 * sizes, while the two HTML functions share one in-place rewriter and differ only in their
 * replacement tables.
 */
#include "foundation/HTMLEscaping.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace varn {

namespace {

bool CopiedAsIs(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating NUL, hence the separate test for it.
    return c != '\0' && std::strchr("@!'()*-._~", c) != nullptr;
}

// Rewrites text in place with each byte replaced by what replace answers
// (nullptr keeps the byte), cut to size - 1 bytes.
template <typename Replace>
void RewriteInPlace(char* text, std::size_t size, Replace replace)
{
    if (!text || size == 0)
        return;
    // Replacements are longer than the byte they replace, so the result is built apart and copied
    // back. size is the buffer's capacity, not the text's length: "a<b" needs 7 bytes, and with 5
    // it ends as "a&lt".
    std::string result;
    for (const char* p = text; *p; ++p) {
        if (const char* with = replace(*p))
            result += with;
        else
            result += *p;
    }
    std::size_t n = std::min(result.size(), size - 1);
    std::memcpy(text, result.data(), n);
    text[n] = '\0';
}

}  // namespace

// out must not overlap text, as the output can run ahead of the reading position.
void URIEscapeStr(const char* text, char* out, const char* keep)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!out)
        return;
    std::size_t o = 0;
    for (const char* p = text; p && *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (CopiedAsIs(c) || (keep && std::strchr(keep, c))) {
            out[o++] = char(c);
        } else {
            out[o++] = '%';
            out[o++] = kHex[c >> 4];
            out[o++] = kHex[c & 15];
        }
    }
    out[o] = '\0';
}

void SanitizeStringForHTML(char* text, std::size_t size)
{
    // Each source byte is looked at once, so the '&' of an inserted "&lt;" is not escaped again.
    RewriteInPlace(text, size, [](char c) -> const char* {
        switch (c) {
        case '&': return "&amp;";
        case '>': return "&gt;";
        case '<': return "&lt;";
        default: return nullptr;
        }
    });
}

void EncodePathForHTML(char* text, std::size_t size)
{
    RewriteInPlace(text, size, [](char c) -> const char* {
        switch (c) {
        case '?': return "%3F";
        case ' ': return "%20";
        default: return nullptr;
        }
    });
}

}  // namespace varn
