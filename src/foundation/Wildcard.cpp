#include "foundation/Wildcard.h"

#include <cstddef>

namespace varn {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes outside a valid sequence decode to values above every code point, so
// they only ever equal the very same byte.
constexpr char32_t kInvalidBase = 0x110000;

// Decodes the character at p (not the terminator) and moves p past it.
// Overlong forms, surrogates and values above U+10FFFF are invalid.
char32_t Decode(const unsigned char*& p)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        ++p;
        return c;
    }
    std::size_t len = 0;
    char32_t value = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        value = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        value = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    }
    if (len == 0 || p[1] < lo || p[1] > hi) {
        ++p;
        return kInvalidBase + c;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (!IsContinuation(p[i])) {
            ++p;
            return kInvalidBase + c;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    p += len;
    return value;
}

char32_t CharMapCaseSensitive(char32_t c) { return c; }

char32_t CharMapCaseInsensitive(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)  // À..Þ except ×
        return c + 32;
    return c;
}

// Iterative matcher: on a mismatch only the most recent '*' is widened by one
// character, which finds a match whenever one exists and takes at most
// text length x pattern length steps (no exponential blow-up on patterns
// such as "*a*a*a*a*b").  Results equal those of the plain recursive
// definition: before the first '*' a mismatch orders by the two characters,
// a pattern that runs out first orders the text after it, a text that runs
// out first orders it before; once a '*' has been passed, no match is -1.
// A run of '*' acts as one, so "abc**" matches "abc".
template <char32_t (*Fold)(char32_t)>
int Match(const char* textArg, const char* patternArg)
{
    static const unsigned char kEmpty[1] = {0};
    const auto* t = textArg ? reinterpret_cast<const unsigned char*>(textArg) : kEmpty;
    const auto* p = patternArg ? reinterpret_cast<const unsigned char*>(patternArg) : kEmpty;
    const unsigned char* starPattern = nullptr;  // the pattern after the last '*'
    const unsigned char* starText = nullptr;     // where that '*' stopped swallowing
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (*p == 0)
                return 0;
            if (*t == 0)
                return -1;
            starPattern = p;
            starText = t;
            continue;
        }
        if (*t == 0)
            return *p == 0 ? 0 : -1;
        if (*p != 0) {
            const unsigned char* nextT = t;
            const unsigned char* nextP = p;
            const char32_t tc = Fold(Decode(nextT));
            const char32_t pc = Decode(nextP);
            if (pc == '?' || pc == '%' || Fold(pc) == tc) {
                t = nextT;
                p = nextP;
                continue;
            }
            if (starPattern == nullptr)
                return tc < Fold(pc) ? -1 : 1;
        } else if (starPattern == nullptr) {
            return 1;
        }
        // Let the last '*' swallow one more character and try again.
        Decode(starText);
        if (*starText == 0)
            return -1;
        t = starText;
        p = starPattern;
    }
}

}  // namespace

int Strcasewildcmp(const char* text, const char* pattern) { return Match<CharMapCaseInsensitive>(text, pattern); }

int Strwildcmp(const char* text, const char* pattern) { return Match<CharMapCaseSensitive>(text, pattern); }

}  // namespace varn
