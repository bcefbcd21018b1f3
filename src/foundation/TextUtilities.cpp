#include "foundation/TextUtilities.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace varn {

namespace {

// Byte classes.  Fixed ASCII classes instead of <cctype>: the text is UTF-8,
// so a locale that classifies bytes above 127 (Latin-1 and the like) would
// fold or split multi-byte sequences.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsAlpha(unsigned char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPunct(unsigned char c)
{
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126);
}
bool IsBlankOrPunct(unsigned char c) { return c == ' ' || IsPunct(c); }
unsigned char ToLower(unsigned char c) { return IsUpper(c) ? c + 32 : c; }

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte announces; 0 for bytes that cannot lead.
std::size_t SequenceLength(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 0;
}

// The part of a text the word tests look at: everything after the first
// character.
const unsigned char* Examined(const char* text)
{
    static const unsigned char kNothing[1] = {0};
    if (text == nullptr || text[0] == 0)
        return kNothing;
    return reinterpret_cast<const unsigned char*>(text) + 1;
}

template <typename Pred>
bool AllExamined(const char* text, Pred pred)
{
    for (const unsigned char* p = Examined(text); *p; ++p)
        if (!pred(*p))
            return false;
    return true;
}

template <typename Pred>
void RemoveAll(char* text, Pred pred)
{
    if (text == nullptr)
        return;
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (!pred(static_cast<unsigned char>(*in)))
            *out++ = *in;
    *out = 0;
}

template <typename Pred>
void StripTrailing(char* text, Pred pred)
{
    if (text == nullptr)
        return;
    std::size_t len = std::strlen(text);
    while (len > 0 && pred(static_cast<unsigned char>(text[len - 1])))
        --len;
    text[len] = 0;
}

// Moves the text from rest on to the front of text, at most 255 bytes.
void ReplaceWithRest(char* text, const char* rest)
{
    std::size_t len = std::strlen(rest);
    len = Utf8CutLength(rest, len, 255);
    std::memmove(text, rest, len);
    text[len] = 0;
}

bool IsReleaseSkip(unsigned char c) { return IsDigit(c) || c == ' ' || c == '-'; }

}  // namespace

// ---- UTF-8 boundaries ------------------------------------------------------

std::size_t Utf8CutLength(const void* text, std::size_t length, std::size_t limit)
{
    if (limit >= length)
        return length;
    const auto* s = static_cast<const unsigned char*>(text);
    if (!IsContinuation(s[limit]))
        return limit;
    // Find the lead byte of the sequence that position limit belongs to.
    std::size_t back = 1;
    while (back <= 3 && back <= limit && IsContinuation(s[limit - back]))
        ++back;
    if (back > 3 || back > limit)
        return limit;  // a stray continuation byte: a character of its own
    std::size_t lead = limit - back;
    std::size_t need = SequenceLength(s[lead]);
    if (need <= back || lead + need > length)
        return limit;  // the sequence before limit is complete or broken
    for (std::size_t i = lead + 1; i < lead + need; ++i)
        if (!IsContinuation(s[i]))
            return limit;
    return lead;
}

std::size_t Utf8NextBoundary(const void* text, std::size_t length, std::size_t pos)
{
    if (pos >= length)
        return length;
    std::size_t cut = Utf8CutLength(text, length, pos);
    if (cut == pos)
        return pos;
    return cut + SequenceLength(static_cast<const unsigned char*>(text)[cut]);
}

// ---- Case ----------------------------------------------------------------

namespace {
constexpr unsigned char LowerOf(int i)
{
    return static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
}
}  // namespace

// Constant-initialised, so it is right even for code that runs before
// InitUtoLMap (static initialisers of other files).
#define VARN_L4(i) LowerOf(i), LowerOf(i + 1), LowerOf(i + 2), LowerOf(i + 3)
#define VARN_L16(i) VARN_L4(i), VARN_L4(i + 4), VARN_L4(i + 8), VARN_L4(i + 12)
#define VARN_L64(i) VARN_L16(i), VARN_L16(i + 16), VARN_L16(i + 32), VARN_L16(i + 48)
unsigned char UtoL[256] = {VARN_L64(0), VARN_L64(64), VARN_L64(128), VARN_L64(192)};
#undef VARN_L64
#undef VARN_L16
#undef VARN_L4

void InitUtoLMap()
{
    for (int i = 0; i < 256; ++i)
        UtoL[i] = LowerOf(i);
}

int fasttolower(int c)
{
    if (c >= 0 && c <= 128)
        return UtoL[c];
    if (c > 128 && c <= 255)
        return ToLower(static_cast<unsigned char>(c));
    return c;
}

void strtolower(char* text)
{
    if (text == nullptr)
        return;
    for (; *text; ++text)
        *text = static_cast<char>(ToLower(static_cast<unsigned char>(*text)));
}

void strtolower(char* text, std::size_t size)
{
    if (text == nullptr || size == 0)
        return;
    for (std::size_t i = 0; i + 1 < size && text[i]; ++i)
        text[i] = static_cast<char>(ToLower(static_cast<unsigned char>(text[i])));
}

// ---- Word tests -----------------------------------------------------------

bool IsNumber(const char* text) { return AllExamined(text, IsDigit); }

bool IsPuncOnly(const char* text) { return AllExamined(text, IsBlankOrPunct); }

bool IsNumberOrPuncOnly(const char* text)
{
    return AllExamined(text, [](unsigned char c) { return IsDigit(c) || IsBlankOrPunct(c); });
}

bool StartsWithDistinctNumber(const char* text)
{
    const unsigned char* p = Examined(text);
    if (!IsDigit(*p))
        return false;
    while (IsDigit(*p))
        ++p;
    return IsBlankOrPunct(*p);
}

bool HasDistinctNumber(const char* text)
{
    if (IsNumber(text) || StartsWithDistinctNumber(text))
        return true;
    bool inWord = false;
    bool inNumber = false;
    for (const unsigned char* p = Examined(text); *p; ++p) {
        if (IsDigit(*p)) {
            if (!inWord)
                inNumber = true;
        } else if (IsBlankOrPunct(*p)) {
            if (!inWord && inNumber)
                return true;
            inWord = false;
            inNumber = false;
        } else if (!inWord) {
            inWord = true;
            inNumber = false;
        }
    }
    return false;  // a number at the very end does not count
}

bool MoreThanXDigits(const char* text, int x)
{
    int count = 0;
    for (const unsigned char* p = Examined(text); *p; ++p)
        if (IsDigit(*p) && ++count > x)
            return true;
    return count > x;
}

bool IsAllAscii(const char* text)
{
    if (text == nullptr)
        return true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p > 127)
            return false;
    return true;
}

bool IsAllAscii(std::string_view text)
{
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t high = 0;
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        high |= word;
    }
    for (; left > 0; ++at, --left)
        high |= static_cast<unsigned char>(*at);
    return (high & 0x8080808080808080ull) == 0;
}

bool IsNumberChar(std::uint16_t c) { return c >= '0' && c <= '9'; }

bool IsBreakingChar(unsigned char c)
{
    if (IsAlnum(c))
        return false;
    return !(c == '"' || c == '\'' || c == '(' || c == '<' || c == '[');
}

bool IsQuotedLine(const char* text, bool strictOnly)
{
    if (text == nullptr)
        return false;
    switch (text[0]) {
    case ':':
    case '>':
    case ']':
    case '|':
        return true;
    case ')':
    case '~':
        return !strictOnly;
    default:
        return false;
    }
}

// ---- Comparison and search ------------------------------------------------

int strnicmp(const char* a, const char* b, std::size_t n)
{
    if (a == nullptr || b == nullptr)
        return (a != nullptr) - (b != nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = ToLower(static_cast<unsigned char>(a[i]));
        unsigned char cb = ToLower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}

int stricmp(const char* a, const char* b) { return strnicmp(a, b, static_cast<std::size_t>(-1)); }

const char* CIstrstr(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    const std::size_t plen = std::strlen(pattern);
    if (plen == 0)
        return text;
    // Only where the first character matches (in either case) is the rest
    // compared.
    const unsigned char first = ToLower(static_cast<unsigned char>(pattern[0]));
    const char firsts[3] = {char(first), first >= 'a' && first <= 'z' ? char(first - 32) : '\0', '\0'};
    for (const char* t = std::strpbrk(text, firsts); t; t = std::strpbrk(t + 1, firsts))
        if (strnicmp(t + 1, pattern + 1, plen - 1) == 0)
            return t;
    return nullptr;
}

char* CIstrstr(char* text, const char* pattern)
{
    return const_cast<char*>(CIstrstr(static_cast<const char*>(text), pattern));
}

bool common_prefix(const char* a, const char* b, char* out)
{
    if (out == nullptr)
        return false;
    if (a == nullptr || b == nullptr) {
        out[0] = 0;
        return false;
    }
    std::size_t n = 0;
    while (a[n] != 0 && a[n] == b[n])
        ++n;
    // Never end the prefix inside a character: "é" and "è" share a lead byte.
    std::size_t cutA = Utf8CutLength(a, n + (a[n] != 0), n);
    std::size_t cutB = Utf8CutLength(b, n + (b[n] != 0), n);
    n = cutA < cutB ? cutA : cutB;
    std::memmove(out, a, n);
    out[n] = 0;
    return n > 0;
}

const char* strnchr(const char* text, int c, std::size_t n)
{
    if (text == nullptr)
        return nullptr;
    if (c == 0)
        return text + strnlen(text, n);
    for (std::size_t i = 0; i < n && text[i] != 0; ++i)
        if (text[i] == static_cast<char>(c))
            return text + i;
    return nullptr;
}

char* strnchr(char* text, int c, std::size_t n)
{
    return const_cast<char*>(strnchr(static_cast<const char*>(text), c, n));
}

int CountChars(const char* text, char c)
{
    // A NUL ends the text: it is never counted.
    if (text == nullptr || c == 0)
        return 0;
    int count = 0;
    const char* const end = text + std::strlen(text);
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, c, std::size_t(end - at)))); ++at)
        ++count;
    return count;
}

std::uint16_t HashString(const char* text)
{
    if (text == nullptr)
        return 0;
    std::uint16_t sum = 0;
    std::uint16_t pos = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        sum = static_cast<std::uint16_t>(sum + *p * ++pos);
    return sum;
}

// ---- In-place editing -------------------------------------------------------

// The ellipsis is the UTF-8 "…" (three bytes).  It counts as ONE character of
// the limit n: the head keeps k = (n - 1) / 2 bytes and the tail n - 1 - k
// bytes, so ASCII text comes out as exactly n characters (n + 2 bytes), and
// the byte arithmetic bounds the length of any text.  Head and tail never
// split a UTF-8 sequence (the head shrinks, the tail starts at the next
// character).  The text is edited in place in a buffer whose size the
// function does not know, so the result never grows beyond the original
// length: a text only one byte over the limit loses one more tail byte.
bool TruncateString(char* text, std::size_t n)
{
    static const char kEllipsis[] = "\xE2\x80\xA6";
    constexpr std::size_t kEllipsisLen = sizeof kEllipsis - 1;
    if (text == nullptr)
        return false;
    const std::size_t len = std::strlen(text);
    if (len <= n)
        return false;
    if (n == 0) {
        text[0] = 0;
        return true;
    }
    const std::size_t k = (n - 1) / 2;
    std::size_t head = Utf8CutLength(text, len, k);
    std::size_t tailStart = Utf8NextBoundary(text, len, len - (n - 1 - k));
    while (head + kEllipsisLen + (len - tailStart) > len) {
        if (tailStart < len) {
            tailStart = Utf8NextBoundary(text, len, tailStart + 1);
        } else if (head > 0) {
            head = Utf8CutLength(text, len, head - 1);
        } else {
            // Not even the ellipsis fits where the text was: plain cut.
            text[Utf8CutLength(text, len, n)] = 0;
            return true;
        }
    }
    std::size_t tailLen = len - tailStart;
    std::memmove(text + head + kEllipsisLen, text + tailStart, tailLen);
    std::memcpy(text + head, kEllipsis, kEllipsisLen);
    text[head + kEllipsisLen + tailLen] = 0;
    return true;
}

void SanitizeString(char* text)
{
    if (text == nullptr)
        return;
    for (; *text; ++text)
        if (*text == '\t' || *text == '\n' || *text == '\r')
            *text = ' ';
}

void stripquotes(char* text)
{
    RemoveAll(text, [](unsigned char c) { return c == '"'; });
}

void striptabspacenewline(char* text)
{
    RemoveAll(text, [](unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; });
}

void StripClosingWhitespace(char* text)
{
    StripTrailing(text, [](unsigned char c) { return c == ' '; });
}

void StripClosingCrap(char* text)
{
    StripTrailing(text, [](unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; });
}

void StripClosingNumbers(char* text) { StripTrailing(text, IsDigit); }

void StripClosingDelimiters(char* text)
{
    StripTrailing(text,
                  [](unsigned char c) { return c == ' ' || c == '(' || c == '-' || c == '[' || c == '_'; });
}

void StripReleaseInfo(char* text)
{
    if (text == nullptr)
        return;
    // "File 3 of 12 - name"
    const char* file = std::strstr(text, "File ");
    if (file == nullptr)
        file = std::strstr(text, "file ");
    if (file != nullptr) {
        const char* p = file + 5;
        if (IsDigit(*p)) {
            while (IsDigit(*p))
                ++p;
            if (std::strncmp(p, " of ", 4) == 0 && IsDigit(p[4])) {
                p += 4;
                while (IsReleaseSkip(*p))
                    ++p;
                ReplaceWithRest(text, p);
                return;
            }
        }
    }
    // "... 3 of 12 name": an " of " between digits, not at the start.
    for (const char* of = std::strstr(text, " of "); of != nullptr; of = std::strstr(of + 1, " of ")) {
        if (of > text && IsDigit(of[-1]) && IsDigit(of[4])) {
            const char* p = of + 4;
            while (IsReleaseSkip(*p))
                ++p;
            ReplaceWithRest(text, p);
            return;
        }
    }
}

const char* skipwhite(const char* text)
{
    if (text == nullptr)
        return nullptr;
    while (IsSpace(*text))
        ++text;
    return text;
}

char* skipwhite(char* text) { return const_cast<char*>(skipwhite(static_cast<const char*>(text))); }

const char* skippunctuation(const char* text)
{
    if (text == nullptr)
        return nullptr;
    for (;; ++text) {
        auto c = static_cast<unsigned char>(*text);
        if (!(IsSpace(c) || IsDigit(c) || IsPunct(c)))
            return text;
    }
}

char* skippunctuation(char* text)
{
    return const_cast<char*>(skippunctuation(static_cast<const char*>(text)));
}

char* str_insert(char* text, const char* insert, std::size_t capacity, bool withBlank)
{
    if (text == nullptr)
        return text;
    if (insert == nullptr)
        insert = "";
    const std::size_t textLen = std::strlen(text);
    const std::size_t insertLen = std::strlen(insert);
    const std::size_t blank = withBlank ? 1 : 0;
    // The capacity is the buffer size: the terminator needs room too.
    if (textLen + insertLen + blank + 1 > capacity)
        return text;
    std::string own;
    if (insert >= text && insert <= text + textLen) {
        own.assign(insert, insertLen);
        insert = own.c_str();
    }
    std::memmove(text + blank + insertLen, text, textLen + 1);
    if (withBlank)
        text[0] = ' ';
    std::memcpy(text + blank, insert, insertLen);
    return text;
}

char* copystr(const char* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t len = std::strlen(text);
    char* copy = new char[len + 1];
    std::memcpy(copy, text, len + 1);
    return copy;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLower(static_cast<unsigned char>(a[i])) != ToLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int hexCharString(const char* twoChars)
{
    auto digit = HexDigitValue;
    if (twoChars == nullptr)
        return -1;
    int hi = digit(twoChars[0]);
    if (hi < 0)
        return -1;
    int lo = digit(twoChars[1]);
    if (lo < 0)
        return -1;
    return hi * 16 + lo;
}

void NumToPString(std::int32_t number, StringPtr out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return;
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(number));
    std::size_t len = static_cast<std::size_t>(n);
    if (len > size - 1)
        len = size - 1;
    out[0] = static_cast<unsigned char>(len);
    std::memcpy(out + 1, digits, len);
}

}  // namespace varn
