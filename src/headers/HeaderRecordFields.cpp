#include "headers/HeaderRecordFields.h"

#include "foundation/TextUtilities.h"
#include "headers/HeaderTypes.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varn {

char* RecordCursor::Field()
{
    char* tab = std::strchr(fPos, '\t');
    if (!tab)
        ThrowCorrupt();
    *tab = 0;
    char* field = fPos;
    fPos = tab + 1;
    return field;
}

std::uint64_t RecordCursor::Hex(std::size_t maxDigits)
{
    // One pass over the digits up to the tab: a field without its tab, an
    // empty one, one with more than maxDigits (or 16) digits or with any
    // other character is corrupt.
    static constexpr auto kValues = [] {
        std::array<std::int8_t, 256> values{};
        values.fill(-1);
        for (int c = 0; c < 10; ++c)
            values[std::size_t('0' + c)] = std::int8_t(c);
        for (int c = 0; c < 6; ++c) {
            values[std::size_t('A' + c)] = std::int8_t(10 + c);
            values[std::size_t('a' + c)] = std::int8_t(10 + c);
        }
        return values;
    }();
    const std::size_t limit = maxDigits < 16 ? maxDigits : 16;
    char* at = fPos;
    std::uint64_t value = 0;
    for (;; ++at) {
        const std::int8_t digit = kValues[static_cast<unsigned char>(*at)];
        if (digit < 0)
            break;
        value = (value << 4) | std::uint64_t(digit);
    }
    const std::size_t length = std::size_t(at - fPos);
    if (*at != '\t' || length == 0 || length > limit)
        ThrowCorrupt();
    *at = 0;
    fPos = at + 1;
    return value;
}

unsigned char RecordCursor::Char()
{
    char* field = Field();
    if (field[0] == 0)
        ThrowCorrupt();
    return static_cast<unsigned char>(field[0]);
}

namespace {

// The field widths of the current version: each fixed field and its TAB
// add up to kRecordFixedLength.
static_assert(9 + 17 + 8 * 9 + 3 * 5 + 8 * 2 == 129);
// Where the one-character fields start; the last TAB is the 129th byte.
constexpr std::size_t kFlagsAt = 9 + 17 + 8 * 9 + 3 * 5;

#if defined(__SSE2__)

// What each of the first 128 bytes of such a record holds: a digit, a TAB
// or a one-character field (0xFF where it does).
struct PrefixLayout {
    alignas(16) std::uint8_t digit[128] = {};
    alignas(16) std::uint8_t tab[128] = {};
    alignas(16) std::uint8_t flag[128] = {};
};

constexpr PrefixLayout kPrefixLayout = [] {
    PrefixLayout layout;
    std::size_t at = 0;
    auto field = [&](std::size_t digits) {
        for (std::size_t i = 0; i < digits; ++i)
            layout.digit[at++] = 0xFF;
        layout.tab[at++] = 0xFF;
    };
    field(8);
    field(16);
    for (int i = 0; i < 8; ++i)
        field(8);
    for (int i = 0; i < 3; ++i)
        field(4);
    while (at < 128) {
        layout.flag[at++] = 0xFF;
        if (at < 128)
            layout.tab[at++] = 0xFF;
    }
    return layout;
}();

// The value of digits hexadecimal digits given as one value a byte (the
// first the most significant): the pairs of digits, then the pairs of
// those, gathered in a few steps.
inline std::uint32_t EightDigits(const std::uint8_t* values)
{
    std::uint64_t v;
    std::memcpy(&v, values, sizeof v);
    v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = ((v << 8) | (v >> 16)) & 0x0000FFFF0000FFFFull;
    return std::uint32_t((v << 16) | (v >> 32));
}

inline std::uint16_t FourDigits(const std::uint8_t* values)
{
    std::uint32_t v;
    std::memcpy(&v, values, sizeof v);
    v = ((v << 4) | (v >> 8)) & 0x00FF00FFu;
    return std::uint16_t(((v << 8) | (v >> 16)) & 0xFFFFu);
}

#else

// The values of the hexadecimal digits (either case); 0xFF for every other
// byte.
constexpr std::array<std::uint8_t, 256> kFixedHexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int c = 0; c < 10; ++c)
        values[std::size_t('0' + c)] = std::uint8_t(c);
    for (int c = 0; c < 6; ++c) {
        values[std::size_t('A' + c)] = std::uint8_t(10 + c);
        values[std::size_t('a' + c)] = std::uint8_t(10 + c);
    }
    return values;
}();

// digits hexadecimal digits at text followed by a TAB; bad collects a
// high bit from any byte that is not a digit, and from a missing TAB.
template <int digits>
inline std::uint64_t FixedHexField(const char* text, unsigned& bad)
{
    std::uint64_t value = 0;
    unsigned seen = 0;
    for (int i = 0; i < digits; ++i) {
        const std::uint8_t digit = kFixedHexValues[static_cast<unsigned char>(text[i])];
        seen |= digit;
        // Each digit goes to its own place: no chain from digit to digit.
        value |= std::uint64_t(digit & 0xF) << (4 * (digits - 1 - i));
    }
    bad |= seen | (text[digits] == '\t' ? 0u : 0x100u);
    return value;
}

#endif

}  // namespace

bool ReadFixedRecordPrefix(const char* line, FixedRecordPrefix& out)
{
    // A shorter line is read field by field; a longer one holds every byte
    // read below.
    if (::strnlen(line, 129) < 129)
        return false;
#if defined(__SSE2__)
    static_assert(std::endian::native == std::endian::little);
    // Sixteen bytes at a time: each byte checked against what its place
    // holds (a digit of either case, a TAB, a one-character field other
    // than TAB; none is NUL, the line being longer), and each digit's value
    // kept, from which the numbers are then gathered.
    alignas(16) std::uint8_t values[128];
    __m128i bad = _mm_setzero_si128();
    for (std::size_t at = 0; at < 128; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
        // Bytes from 0x80 on count as negative: neither digits nor letters.
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
        const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
        const __m128i tab = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
        const auto layout = [at](const std::uint8_t* kind) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(kind + at));
        };
        bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(digit, letter), layout(kPrefixLayout.digit)));
        bad = _mm_or_si128(bad, _mm_andnot_si128(tab, layout(kPrefixLayout.tab)));
        bad = _mm_or_si128(bad, _mm_and_si128(tab, layout(kPrefixLayout.flag)));
        // A digit's low four bits are its value, a letter's (1 to 6) plus 9.
        const __m128i value = _mm_add_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)),
                                           _mm_and_si128(letter, _mm_set1_epi8(9)));
        _mm_store_si128(reinterpret_cast<__m128i*>(values + at), value);
    }
    if (_mm_movemask_epi8(bad) != 0 || line[128] != '\t')
        return false;
    out.id = EightDigits(values);
    out.articleNumber = (std::uint64_t(EightDigits(values + 9)) << 32) | EightDigits(values + 17);
    for (std::size_t i = 0; i < 8; ++i)
        out.numbers[i] = EightDigits(values + 26 + 9 * i);
    out.score = FourDigits(values + 98);
    out.partCount = FourDigits(values + 103);
    out.refsLength = FourDigits(values + 108);
    for (std::size_t i = 0; i < 8; ++i)
        out.flags[i] = static_cast<unsigned char>(line[kFlagsAt + 2 * i]);
    return true;
#else
    unsigned bad = 0;
    const char* at = line;
    out.id = std::uint32_t(FixedHexField<8>(at, bad));
    at += 9;
    out.articleNumber = FixedHexField<16>(at, bad);
    at += 17;
    for (std::uint32_t& number : out.numbers) {
        number = std::uint32_t(FixedHexField<8>(at, bad));
        at += 9;
    }
    out.score = std::uint16_t(FixedHexField<4>(at, bad));
    at += 5;
    out.partCount = std::uint16_t(FixedHexField<4>(at, bad));
    at += 5;
    out.refsLength = std::uint16_t(FixedHexField<4>(at, bad));
    at += 5;
    if ((bad & 0x1F0) != 0)
        return false;
    // Every one-character field holds a byte other than NUL and TAB.
    for (unsigned char& flag : out.flags) {
        if (at[0] == 0 || at[0] == '\t' || at[1] != '\t')
            return false;
        flag = static_cast<unsigned char>(at[0]);
        at += 2;
    }
    return true;
#endif
}

bool ParseHexDigits(const char* text, std::size_t length, std::size_t maxDigits, std::uint64_t& value)
{
    if (length == 0 || length > maxDigits || length > 16)
        return false;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < length; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0)
            return false;
        result = (result << 4) | std::uint64_t(digit);
    }
    value = result;
    return true;
}

void AppendHex(std::string& out, std::uint64_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char buffer[16];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    out.append(buffer, std::size_t(digits));
}

bool FixedPrefixAsRead(const char* line, std::size_t readable, std::string_view prefix)
{
    if (prefix.size() != kRecordFixedLength)
        return false;
    auto same = [&](std::size_t i) { return line[i] == prefix[i] || (line[i] == 0 && prefix[i] == '\t'); };
    std::size_t i = 0;
    if (readable >= prefix.size()) {
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        constexpr std::uint64_t kTabs = 0x0909090909090909ull;
        for (; i + 8 <= prefix.size(); i += 8) {
            std::uint64_t read, written;
            std::memcpy(&read, line + i, 8);
            std::memcpy(&written, prefix.data() + i, 8);
            // 0x80 in exactly the bytes that are NUL, then those read as
            // TABs.
            const std::uint64_t nuls = ~(((read & kLow7) + kLow7) | read | kLow7);
            if ((read | ((nuls >> 7) * 0xFF & kTabs)) == written)
                continue;
            for (std::size_t j = i; j < i + 8; ++j)
                if (!same(j))
                    return false;
        }
    }
    for (; i < prefix.size(); ++i)
        if (!same(i))
            return false;
    return true;
}

}  // namespace varn
