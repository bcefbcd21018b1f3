#include "subjects/PartInfo.h"

#include "foundation/TextUtilities.h"
#include "subjects/MimeTypes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace varn {

namespace {

constexpr std::uint32_t kMaxPartNumber = kMaxPartTotal - 1;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

const char* SkipBlanksAndTabs(const char* p)
{
    // Blanks and tabs lie below '!': one comparison passes over any byte
    // above it (the digits, slashes and brackets the parse expects).
    while (static_cast<unsigned char>(*p) <= ' ' && IsBlankOrTab(*p)) {
        ++p;
    }
    return p;
}

// The syntax of "n/m" and where the text after it (the text the checks
// below look at) begins.
struct IndicatorSyntax {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    const char* after = nullptr;  // handed back to the caller
    const char* rest = nullptr;   // the text after the indicator, for the checks
};

// The digits at p (there is one at least) read as GetNumFromString reads
// them, saturated at 0xFFFFFFFF; p moves past them.
std::uint32_t ReadDigits(const char*& p)
{
    std::uint64_t value = 0;
    do {
        value = std::min<std::uint64_t>(value * 10 + std::uint64_t(*p - '0'), 0xFFFFFFFFull);
        ++p;
    } while (IsDigit(*p));
    return std::uint32_t(value);
}

bool ParseIndicator(const char* text, char closing, bool loose, IndicatorSyntax& out)
{
    const char* p = SkipBlanksAndTabs(text);
    if (!IsDigit(*p)) {
        return false;
    }
    out.first = ReadDigits(p);
    p = SkipBlanksAndTabs(p);
    if (*p != '/' && *p != '\\' && *p != '|') {
        return false;
    }
    p = SkipBlanksAndTabs(p + 1);
    if (!IsDigit(*p)) {
        return false;
    }
    out.second = ReadDigits(p);
    if (out.second > kMaxPartTotal || out.second < out.first) {
        return false;
    }
    if (closing != '\0') {
        const char* q = SkipBlanksAndTabs(p);
        if (*q != closing) {
            return false;
        }
        out.after = q[1] != '\0' ? q + 1 : nullptr;
        out.rest = q;
    } else {
        out.after = *p != '\0' ? p + 1 : nullptr;
        const char* q = SkipBlanksAndTabs(p);
        // Three numbers in a row, as in a date 1/2/2003.
        if (*q == '/' && IsDigit(q[1])) {
            return false;
        }
        out.rest = q;
    }
    if (loose && out.second >= 90 && out.second <= 101) {
        return false;
    }
    return true;
}

// ParseIndicator for an indicator in parentheses, with the usual "n/m)"
// (no blanks, a slash) read straight through; any other text takes the
// general parse.  The checks are the general parse's, in its order.
bool ParseParenthesisedIndicator(const char* text, IndicatorSyntax& out)
{
    const char* p = text;
    if (IsDigit(*p)) {
        const std::uint32_t first = ReadDigits(p);
        if (p[0] == '/' && IsDigit(p[1])) {
            ++p;
            const std::uint32_t second = ReadDigits(p);
            if (*p == ')') {
                if (second > kMaxPartTotal || second < first) {
                    return false;
                }
                out.first = first;
                out.second = second;
                out.after = p[1] != '\0' ? p + 1 : nullptr;
                out.rest = p;
                return true;
            }
        }
    }
    return ParseIndicator(text, ')', false, out);
}

// The text after an indicator shows that a later counter follows: then the
// indicator is not the subject's last one.  (The test for a complete later
// indicator in brackets is made separately.)
bool LaterCounterFollows(const char* rest)
{
    // Every later counter found below holds a slash: text without one (as
    // the ")" or ") yEnc" that ends most subjects) has none.
    if (std::strchr(rest, '/') == nullptr) {
        return false;
    }
    const char* lastDot = std::strrchr(rest, '.');
    MimeSubtypeCode kind = GetFileTypeFromName(rest);
    if (kind != kKindNone && kind != kKindGenericBinary && lastDot != nullptr) {
        // "(1/5) - name.jpg (2/3)": a bracket group with a slash after the
        // file's suffix.
        const char* bracket = std::strpbrk(lastDot + 1, "([{<");
        return bracket != nullptr && std::strchr(bracket, '/') != nullptr;
    }
    if (kind == kKindNone || kind == kKindGenericBinary) {
        if (lastDot != nullptr && IsDigit(lastDot[1])) {
            const char* paren = std::strchr(lastDot, '(');
            if (paren != nullptr && std::strchr(paren, '/') != nullptr) {
                return true;
            }
        }
    }
    // "yEnc (1/2)" after the indicator.
    for (const char* y = CIstrstr(rest, "yenc"); y != nullptr; y = CIstrstr(y + 4, "yenc")) {
        const char* word = y + 4;
        if (*word == '4') {
            ++word;
        }
        if (*word != ' ') {
            continue;
        }
        const char* paren = std::strchr(word, '(');
        if (paren == nullptr) {
            break;
        }
        const char* slash = std::strchr(paren, '/');
        if (slash == nullptr) {
            break;
        }
        const char* c = slash + 1;
        if (*c == ' ') {
            ++c;
        }
        if (IsDigit(*c)) {
            return true;
        }
    }
    return false;
}

// Whether a slash lies from text up to end.  The text after the last
// parenthesis is mostly a byte or a few: a plain walk is cheaper than a call.
bool HasSlash(const char* text, const char* end)
{
    for (; text != end; ++text) {
        if (*text == '/') {
            return true;
        }
    }
    return false;
}

// One analysis of one text.  An indicator counts only when no complete
// indicator in parentheses follows it; whether one does is the same question
// for every indicator of the text, answered once: a later parenthesised
// indicator that passes the checks has, by construction, none after it
// itself when it is the rightmost such one.  This keeps the analysis linear
// in the number of brackets instead of exponential.
class IndicatorScan {
public:
    explicit IndicatorScan(const char* text) : fText(text) {}

    bool Check(const char* start, char closing, bool loose, IndicatorSyntax& out)
    {
        if (!ParseIndicator(start, closing, loose, out)) {
            return false;
        }
        if (*out.rest == '\0') {
            return true;
        }
        if (LaterCounterFollows(out.rest)) {
            return false;
        }
        const char* later = RightmostParenthesisedIndicator();
        return later == nullptr || later < out.rest;
    }

private:
    const char* RightmostParenthesisedIndicator()
    {
        if (!fRightmostKnown) {
            fRightmostKnown = true;
            for (const char* p = fText + std::strlen(fText); p > fText; --p) {
                if (p[-1] != '(') {
                    continue;
                }
                IndicatorSyntax s;
                if (ParseIndicator(p, ')', false, s) && !LaterCounterFollows(s.rest)) {
                    fRightmost = p - 1;
                    break;
                }
            }
        }
        return fRightmost;
    }

    const char* fText;
    bool fRightmostKnown = false;
    const char* fRightmost = nullptr;
};

// The bytes that end MightContainPart's walk: a digit, an opening
// bracket of an indicator, and the terminator.
constexpr auto kPartStops = [] {
    std::array<bool, 256> stops{};
    for (char c = '0'; c <= '9'; ++c) {
        stops[static_cast<unsigned char>(c)] = true;
    }
    for (char c : {'(', '[', '{', '<', '\0'}) {
        stops[static_cast<unsigned char>(c)] = true;
    }
    return stops;
}();

// What InitPartInfo clears, inline for GetPartInfo, which clears on every
// call.
inline void ClearPartInfo(PartInfo& info)
{
    info.part = 0;
    info.total = 0;
    info.totalAsWritten = 0;
    info.loose = 0;
    info.zeroBased = 0;
    info.baseSubject[0] = '\0';
}

char ClosingFor(char open)
{
    switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return '\0';
    }
}

}  // namespace

void InitPartInfo(PartInfo* info)
{
    if (info == nullptr) {
        return;
    }
    ClearPartInfo(*info);
}

bool MightContainPart(const char* subject)
{
    if (subject == nullptr) {
        return false;
    }
    // One table read per byte; the terminator stops the walk as well, and
    // each byte is read only once the one before it was found not to be the
    // terminator.
    const auto* p = reinterpret_cast<const unsigned char*>(subject);
    for (;; p += 4) {
        if (kPartStops[p[0]]) {
            return p[0] != 0;
        }
        if (kPartStops[p[1]]) {
            return p[1] != 0;
        }
        if (kPartStops[p[2]]) {
            return p[2] != 0;
        }
        if (kPartStops[p[3]]) {
            return p[3] != 0;
        }
    }
}

std::uint32_t GetNumFromString(const char** position)
{
    if (position == nullptr || *position == nullptr) {
        return 0;
    }
    const char* p = SkipBlanksAndTabs(*position);
    std::uint64_t value = 0;
    while (IsDigit(*p)) {
        value = std::min<std::uint64_t>(value * 10 + std::uint64_t(*p - '0'), 0xFFFFFFFFull);
        ++p;
    }
    *position = p;
    return std::uint32_t(value);
}

bool IsPartIndicator(const char* text, const char** after, char closing, std::uint32_t* total,
                     std::uint32_t* part, bool loose)
{
    if (text == nullptr) {
        return false;
    }
    IndicatorScan scan(text);
    IndicatorSyntax s;
    if (!scan.Check(text, closing, loose, s)) {
        return false;
    }
    if (after != nullptr) {
        *after = s.after;
    }
    if (total != nullptr) {
        *total = s.second;
    }
    if (part != nullptr) {
        *part = s.first;
    }
    return true;
}

bool GetPartInfo(const char* subject, PartInfo* info)
{
    if (info == nullptr) {
        return false;
    }
    ClearPartInfo(*info);
    if (subject == nullptr) {
        return false;
    }
    // Measured once: the search for the last parenthesis runs back from the
    // end, and the text after the indicator needs no measuring of its own.
    const std::size_t length = std::strlen(subject);
    if (length <= 2) {
        return false;
    }
    IndicatorScan scan(subject);
    IndicatorSyntax s;
    const char* open = nullptr;
    bool loose = false;

    // The last parenthesis first, then every candidate from the start.  No
    // parenthesised indicator can follow the last parenthesis: once its own
    // indicator passes the checks it counts (the scan's search for a later
    // one would find just this one).
    const auto* lastParen = static_cast<const char*>(::memrchr(subject, '(', length));
    if (lastParen != nullptr && ParseParenthesisedIndicator(lastParen + 1, s) &&
        (!HasSlash(s.rest, subject + length) || !LaterCounterFollows(s.rest))) {
        open = lastParen;
    } else {
        for (const char* p = subject; *p != '\0'; ++p) {
            const char* start = nullptr;
            char closing = ClosingFor(*p);
            bool tryLoose = false;
            if (closing != '\0') {
                start = p + 1;
            } else if (*p == 'p' && std::strncmp(p, "part", 4) == 0) {
                start = p + 4;
            } else if (IsDigit(*p) && (p == subject || p[-1] == ' ')) {
                start = p;
                tryLoose = true;
            }
            if (start == nullptr) {
                continue;
            }
            if (scan.Check(start, closing, tryLoose, s)) {
                open = p;
                loose = tryLoose;
                break;
            }
            if (p[1] == '\0') {
                break;
            }
        }
    }
    if (open == nullptr || s.first > kMaxPartNumber) {
        return false;
    }

    info->part = s.first;
    info->totalAsWritten = std::int32_t(s.second);
    info->total = s.second + (s.first == 0 ? 1 : 0);
    info->zeroBased = s.first == 0 ? 1 : 0;
    info->loose = loose ? 1 : 0;

    std::size_t head = std::min<std::size_t>(std::size_t(open - subject), kBaseSubjectChars);
    std::memcpy(info->baseSubject, subject, head);
    std::size_t tail = 0;
    if (s.after != nullptr) {
        tail = std::min(length - std::size_t(s.after - subject), kBaseSubjectChars - head);
        std::memcpy(info->baseSubject + head, s.after, tail);
    }
    info->baseSubject[head + tail] = '\0';
    return true;
}

int GetQuoteDepth(const char* line, long length, bool strict)
{
    if (line == nullptr) {
        return 0;
    }
    int depth = 0;
    for (long i = 0; i < length; ++i) {
        switch (line[i]) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            break;
        case '>':
        case ']':
        case '|':
            ++depth;
            break;
        case ')':
        case ':':
        case '~':
            if (strict) {
                return depth;
            }
            ++depth;
            break;
        default:
            return depth;
        }
    }
    return depth;
}

bool IsBinariesGroup(const char* groupName)
{
    if (groupName == nullptr) {
        return false;
    }
    std::size_t n = std::strlen(groupName);
    if (n >= 2 && groupName[n - 2] == '.' && groupName[n - 1] == 'd') {
        return false;
    }
    return std::strstr(groupName, "binaries") != nullptr ||
           std::strstr(groupName, "pictures") != nullptr ||
           std::strstr(groupName, "sounds") != nullptr ||
           std::strstr(groupName, "multimedia") != nullptr;
}

}  // namespace varn
