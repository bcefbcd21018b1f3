#include "subjects/SubjectNames.h"

#include "foundation/TextUtilities.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A subject read with bounds: positions before the start or at and past the
// end read as NUL, so look-arounds never leave the text.
class Text {
public:
    Text(const char* s, long n) : fS(s), fN(n) {}
    char operator[](long i) const { return i >= 0 && i < fN ? fS[i] : '\0'; }
    const char* Ptr(long i) const { return fS + i; }
    long Size() const { return fN; }
    // Whether the text at i begins with word (exact bytes).
    bool At(long i, const char* word) const
    {
        if (i < 0) {
            return false;
        }
        for (long k = 0; word[k] != '\0'; ++k) {
            if ((*this)[i + k] != word[k]) {
                return false;
            }
        }
        return true;
    }
    // The same without regard to ASCII letter case.
    bool AtNoCase(long i, const char* word) const
    {
        if (i < 0) {
            return false;
        }
        for (long k = 0; word[k] != '\0'; ++k) {
            if (fasttolower(static_cast<unsigned char>((*this)[i + k])) !=
                fasttolower(static_cast<unsigned char>(word[k]))) {
                return false;
            }
        }
        return true;
    }
    // "File" or "file" ending right before position end.
    bool FileWordBefore(long end) const { return At(end - 4, "File") || At(end - 4, "file"); }

private:
    const char* fS;
    long fN;
};

void CopyOut(char* out, const char* from, std::size_t length)
{
    length = std::min(length, kSubjectNameChars);
    std::memcpy(out, from, length);
    out[length] = '\0';
}

bool IsClearedSeries(const char* series)
{
    return std::strcmp(series, "yEnc") == 0 || std::strcmp(series, "yEnc (1/1)") == 0 ||
           std::strcmp(series, "yEnc4 (1/1)") == 0;
}

// ---- Name span --------------------------------------------------------------

constexpr long kUnset = -1;

// Content of a bracketed counter such as (12/40), (3 of 12) or [File 1/5].
bool IsCounterChar(char c)
{
    if (IsDigit(c) || c == ' ' || c == '/') {
        return true;
    }
    if (!IsAsciiLetter(c)) {
        return false;
    }
    switch (c | 0x20) {
    case 'a':
    case 'd':
    case 'e':
    case 'f':
    case 'i':
    case 'l':
    case 'o':
    case 'y':
        return true;
    default:
        return false;
    }
}

// The opening bracket of a counter group closed at close, or kUnset.  A
// group of exactly four digits is a year, not a counter.
long CounterGroupStart(const Text& t, long close)
{
    const char open = t[close] == ')' ? '(' : '[';
    long digits = 0;
    bool other = false;
    for (long j = close - 1; j >= 0; --j) {
        char c = t[j];
        if (c == open) {
            if (digits == 0 || (digits == 4 && !other)) {
                return kUnset;
            }
            return j;
        }
        if (!IsCounterChar(c)) {
            return kUnset;
        }
        if (IsDigit(c)) {
            ++digits;
        } else {
            other = true;
        }
    }
    return kUnset;
}

// The marks the backward scan keeps (positions in the subject; kUnset when
// not met).  Fields are the stretches between hyphens, counted from the
// name leftwards: field 1 lies between the first and second hyphen met.
struct NameScan {
    long blanks = 0;
    long lastWordStart = kUnset;
    long hyphens = 0;
    long spacedHyphen = kUnset;
    long field[5] = {kUnset, kUnset, kUnset, kUnset, kUnset};
    bool fieldDecided[5] = {};
    bool fieldAtHyphen[5] = {};  // the field starts right after its hyphen
    long counterPos = kUnset;
    long counterInner = kUnset;
    long bracketEnd = kUnset;
    long yearEnd = kUnset;
    long cdEnd = kUnset;
    long numberMark = kUnset;
    long directStart = kUnset;  // a quote or the fifth hyphen fixed the start
};

// Notes a counter "n of m" or "n/m" whose number starts at numberStart after
// a blank at blank; answers where the scan goes on (the blank, or before a
// word "File" in front of it).
long NoteCounter(NameScan& m, const Text& t, long numberStart, long blank)
{
    m.counterInner = numberStart;
    if (m.counterPos == kUnset) {
        m.counterPos = blank;
    }
    return t.FileWordBefore(blank) ? blank - 5 : blank;
}

// Characters none of the steps of ScanBackward reacts to but the choice of
// a field's start (letters other than 'C' and 'o', most punctuation, bytes
// of other characters).
struct PlainCharacters {
    bool plain[256];
    constexpr PlainCharacters() : plain()
    {
        for (int c = 1; c < 256; ++c)
            plain[c] = !(c == ' ' || c == '"' || c == ')' || c == ']' || c == '-' || c == '/' ||
                         (c >= '0' && c <= '9') || c == 'C' || c == 'o');
    }
};
constexpr PlainCharacters kPlainCharacters;

void ScanBackward(NameScan& m, const Text& t, long dot, bool quoted)
{
    long i = dot - 1;
    // The scan's own positions (i from dot - 1 down to 1, and i + 1 up to
    // dot, at most the text's terminating NUL) are read without the range
    // check of t[].
    const unsigned char* const text = reinterpret_cast<const unsigned char*>(t.Ptr(0));
    // The subject's first character is never examined.  Every branch moves
    // i left by at least one.
    while (i >= 1) {
        const char c = char(text[i]);
        const char next = char(text[i + 1]);

        // 0. A run of plain characters once no field waits for its start:
        //    none of them changes a mark, so the run is passed in one go.
        if (kPlainCharacters.plain[static_cast<unsigned char>(c)] &&
            (m.blanks == 0 || m.hyphens < 1 || m.hyphens > 4 || m.fieldDecided[m.hyphens])) {
            do {
                --i;
            } while (i >= 1 && kPlainCharacters.plain[text[i]]);
            continue;
        }

        // 1. Blanks.
        if (c == ' ') {
            ++m.blanks;
            if (m.lastWordStart == kUnset) {
                m.lastWordStart = i + 1;
            }
            --i;
            continue;
        }
        // 2. Double quotes: the opening quote of a quoted name.
        if (c == '"') {
            if (quoted) {
                m.directStart = i + 1;
                return;
            }
            --i;
            continue;
        }
        // 3. Counters in brackets.
        if (c == ')' || c == ']') {
            long open = CounterGroupStart(t, i);
            if (open != kUnset) {
                m.counterPos = open;
                m.counterInner = open;
                m.bracketEnd = i;
                i = open - 1;
                continue;
            }
        }
        // 4. Hyphens: runs, hyphens inside words, dates and field separators.
        if (c == '-') {
            const char prev = t[i - 1];
            if (prev == '-') {
                while (i >= 1 && t[i - 1] == '-') {
                    --i;
                }
                --i;
                continue;
            }
            if (!IsDigit(prev) && prev != ' ' && !IsDigit(next) && next != ' ' && next != '\0') {
                --i;
                continue;
            }
            long k = i - 1;
            while (k >= 0 && (IsDigit(t[k]) || t[k] == '-')) {
                --k;
            }
            const long runStart = k + 1;
            std::int16_t dateLength = 0;
            if (i - runStart >= 5 &&
                UMessageUtils::LooksLikeADate(t.Ptr(runStart), std::size_t(i - runStart), &dateLength)) {
                if (m.yearEnd == kUnset) {
                    m.yearEnd = runStart;
                }
                i = runStart - 1;
                continue;
            }
            if (!quoted && m.hyphens >= 4) {
                m.directStart = i + 1;
                return;
            }
            ++m.hyphens;
            // The field on the right of this hyphen may have asked to start
            // right after it.
            const long closed = m.hyphens - 1;
            if (closed >= 1 && closed <= 4 && m.fieldAtHyphen[closed] && m.field[closed] == kUnset) {
                m.field[closed] = i + 1;
            }
            if (m.spacedHyphen == kUnset && prev == ' ' && next == ' ') {
                m.spacedHyphen = i + 1;
            }
            --i;
            continue;
        }
        // 5. A counter written n/m.
        if (c == '/' && IsDigit(t[i - 1]) && IsDigit(next)) {
            long k = i - 1;
            while (k >= 0 && IsDigit(t[k])) {
                --k;
            }
            if (k >= 0 && t[k] == ' ') {
                i = NoteCounter(m, t, k + 1, k);
            } else {
                i = k;
            }
            continue;
        }
        // 6. Digits: years, leading track numbers.
        if (IsDigit(c)) {
            if (m.yearEnd == kUnset && !IsDigit(next) && IsDigit(t[i - 1]) && IsDigit(t[i - 2]) &&
                IsDigit(t[i - 3]) && !IsDigit(t[i - 4]) &&
                (next == ' ' || (next == ')' && t[i + 2] != '.'))) {
                int year = (t[i - 3] - '0') * 1000 + (t[i - 2] - '0') * 100 + (t[i - 1] - '0') * 10 +
                           (c - '0');
                if (year >= 1800 && year <= 2100) {
                    m.yearEnd = next == ')' ? i + 2 : i + 1;
                }
            }
            if (m.numberMark == kUnset) {
                if (i == 1) {
                    long lead = 0;
                    while (lead < 4 && IsDigit(t[lead])) {
                        ++lead;
                    }
                    if ((lead == 2 || lead == 3) && (t[lead] == '-' || t[lead] == ' ')) {
                        m.numberMark = 0;
                        --i;
                        continue;
                    }
                }
                if (!IsDigit(next)) {
                    long j = i;
                    while (j >= 1 && IsDigit(t[j - 1])) {
                        --j;
                    }
                    const long length = i - j + 1;
                    if (length <= 3) {
                        const bool blankAfter = next == ' ' || (next == '.' && t[i + 2] == ' ');
                        if (blankAfter && j >= 1 && t[j - 1] == ' ') {
                            m.numberMark = j - 1;
                            i = j - 2;
                            continue;
                        }
                        if (j == 0) {
                            m.numberMark = 0;
                            return;
                        }
                    }
                }
            }
            --i;
            continue;
        }
        // 7. CD numbers: "CD1", "CD 2 of 3".
        if (c == 'C' && next == 'D' && (IsDigit(t[i + 2]) || (t[i + 2] == ' ' && IsDigit(t[i + 3])))) {
            if (m.cdEnd == kUnset) {
                long p = i + 2;
                while (IsDigit(t[p]) || t[p] == ' ') {
                    ++p;
                }
                if (t.At(p, "of")) {
                    long q = p + 2;
                    while (t[q] == ' ') {
                        ++q;
                    }
                    if (IsDigit(t[q])) {
                        while (IsDigit(t[q])) {
                            ++q;
                        }
                        p = q;
                    }
                }
                m.cdEnd = p;
            }
            --i;
            continue;
        }
        // 8. Other characters once a blank was met: "n of m" counters and
        //    the candidate starts of the fields.
        if (m.blanks > 0) {
            if (c == 'o' && next == 'f' && t[i + 2] == ' ' && t[i - 1] == ' ' && IsDigit(t[i - 2])) {
                long k = i - 2;
                while (k >= 1 && IsDigit(t[k - 1])) {
                    --k;
                }
                if (k >= 1 && t[k - 1] == ' ') {
                    const long blank = k - 1;
                    if (m.hyphens >= 1 && m.hyphens <= 4 && !m.fieldDecided[m.hyphens]) {
                        m.fieldDecided[m.hyphens] = true;
                        m.field[m.hyphens] = blank;
                    }
                    i = NoteCounter(m, t, k, blank);
                    continue;
                }
            }
            if (m.hyphens >= 1 && m.hyphens <= 4 && !m.fieldDecided[m.hyphens]) {
                m.fieldDecided[m.hyphens] = true;
                long p = i + 1;
                while (t[p] == ' ') {
                    ++p;
                }
                long q = p;
                while (IsDigit(t[q])) {
                    ++q;
                }
                const long digits = q - p;
                while (t[q] == ' ') {
                    ++q;
                }
                if (digits >= 1 && digits <= 3 && (t[q] == '-' || t[q] == '\0')) {
                    m.field[m.hyphens] = i + 1;
                } else {
                    m.fieldAtHyphen[m.hyphens] = true;
                }
            }
        }
        --i;
    }
    // The first character takes part only as the opening quote of a quoted
    // name, so that a subject starting with one gives the name without it.
    if (quoted && i == 0 && t[0] == '"') {
        m.directStart = 1;
    }
}

// A start K that lies right after a hyphen and at a number (" - 01 - ").
bool IsAfterHyphen(const Text& t, long k)
{
    return k > 2 && (IsDigit(t[k]) || (t[k] == ' ' && IsDigit(t[k + 1]))) &&
           (t[k - 1] == '-' || t[k - 2] == '-');
}

long ChooseStart(const NameScan& m, const Text& t, long dot)
{
    const bool dashBlank = t[0] == '-' && t[1] == ' ';
    const long* f = m.field;

    long k = kUnset;
    bool fromF4 = false;
    if (f[3] != kUnset) {
        k = f[3];
    } else if (f[4] != kUnset) {
        k = f[4];
        fromF4 = true;
    } else {
        k = f[1];
    }
    if (!fromF4 && f[2] != kUnset) {
        k = f[1] != kUnset ? f[1] : f[2];
    }
    const bool kAfterHyphen = k != kUnset && IsAfterHyphen(t, k);

    long w = k;
    if (m.spacedHyphen != kUnset && (k == kUnset || (k < m.spacedHyphen && !kAfterHyphen))) {
        w = m.spacedHyphen;
    }

    long start = w;
    if (start == kUnset) {
        start = m.numberMark != kUnset ? m.numberMark : m.lastWordStart;
    }

    if (m.lastWordStart != kUnset && start > m.lastWordStart && !dashBlank) {
        for (long candidate : {f[1], f[2], f[3], m.numberMark}) {
            if (candidate != kUnset && candidate < m.lastWordStart) {
                start = candidate;
                break;
            }
        }
    }

    if (m.lastWordStart != kUnset) {
        if ((start <= 0 && !dashBlank) || t.At(m.lastWordStart, "(flac).") ||
            t.At(m.lastWordStart, "COVER.")) {
            start = m.lastWordStart;
        }
    }
    if (start == kUnset) {
        start = 0;
    }

    if (m.counterPos != kUnset && (m.counterPos < start || w == start)) {
        const bool hyphenBefore = t[m.counterPos - 1] == '-' || t[m.counterPos - 2] == '-';
        long word = start;
        while (word < dot && t[word] == ' ') {
            ++word;
        }
        const bool followsBracketDash = m.bracketEnd != kUnset && word - 4 == m.bracketEnd &&
                                        t.At(word - 3, " - ");
        if ((m.spacedHyphen == kUnset || hyphenBefore) && m.counterInner < m.counterPos &&
            !followsBracketDash) {
            start = m.counterPos;
        }
    } else if (m.cdEnd != kUnset && m.cdEnd > start &&
               (m.numberMark == kUnset || m.numberMark >= start) &&
               (m.yearEnd == kUnset || kAfterHyphen || (w != start && m.yearEnd >= start))) {
        start = m.cdEnd;
    }

    if (dashBlank) {
        start = 1;
    }
    return start;
}

// ---- Series -------------------------------------------------------------

// Series of a subject that begins with "- " (the Macintosh posting style).
void GetMacSeriesName(const Text& t, char* series, long nameStart, long nameEnd)
{
    long leftmost = kUnset;
    for (long i = 0; i < nameEnd; ++i) {
        if (t[i] == '.') {
            leftmost = i;
            break;
        }
    }
    long cut = kUnset;
    if (leftmost != kUnset && leftmost > nameStart) {
        cut = leftmost;
    } else {
        for (long i = 0; i < nameEnd && cut == kUnset; ++i) {
            if (t[i] != '.') {
                continue;
            }
            for (long j = i + 1; j < nameEnd && t[j] != '.'; ++j) {
                if (IsDigit(t[j])) {
                    cut = i;
                    break;
                }
            }
        }
    }
    if (cut == kUnset) {
        CopyOut(series, t.Ptr(0), std::size_t(t.Size()));
        return;
    }
    if (cut >= 4 && IsDigit(t[cut - 1]) && t[cut - 2] == ' ') {
        cut -= 2;
    }
    char buffer[kSubjectNameBufferSize];
    CopyOut(buffer, t.Ptr(0), std::size_t(cut));
    if (cut < 6) {
        long after = nameEnd;
        bool withBlank = false;
        if (t[after] == ' ' && t[after + 1] == '(') {
            if (t.AtNoCase(after + 2, "yEnc + macBin)")) {
                after += 16;
                withBlank = true;
            } else {
                long k = after + 2;
                while (IsDigit(t[k]) || t[k] == '/') {
                    ++k;
                }
                if (k > after + 2 && t[k] == ')') {
                    after = k + 1;
                    withBlank = true;
                }
            }
        }
        std::size_t used = std::strlen(buffer);
        if (withBlank && used < kSubjectNameChars) {
            buffer[used++] = ' ';
        }
        std::size_t room = kSubjectNameChars - std::min(used, kSubjectNameChars);
        std::size_t tail = std::min(std::size_t(std::max(0L, t.Size() - after)), room);
        std::memcpy(buffer + used, t.Ptr(after), tail);
        buffer[used + tail] = '\0';
    }
    std::strcpy(series, buffer);
}

// Series of a subject that starts with the file name: the text after it.
void GetFirstSeriesName(const Text& t, char* series, long nameEnd)
{
    long p = nameEnd;
    auto skipBlanksAndHyphens = [&] {
        while (t[p] == ' ' || t[p] == '-') {
            ++p;
        }
    };
    skipBlanksAndHyphens();
    if (t[p] == '(' || t[p] == '[') {
        const char close = t[p] == '(' ? ')' : ']';
        long k = p + 1;
        while (IsDigit(t[k]) || t[k] == '/') {
            ++k;
        }
        if (t[k] == close) {
            p = k + 1;
            skipBlanksAndHyphens();
        }
    }
    bool onlyNumbers = true;
    for (long k = p; k < t.Size(); ++k) {
        if (!IsDigit(t[k]) && t[k] != ' ') {
            onlyNumbers = false;
            break;
        }
    }
    if (onlyNumbers) {
        series[0] = '\0';
        return;
    }
    CopyOut(series, t.Ptr(p), std::size_t(t.Size() - p));
}

bool IsGroupChar(char c)
{
    return IsDigit(c) || c == ' ' || c == '(' || c == '-' || c == '/' || c == '[';
}

// Series of any other subject: the text before the name, without the
// separators, counters and decorations between the two.
void GetStandardSeriesName(const Text& t, char* series, long nameStart)
{
    long p = nameStart - 1;
    while (p >= 0) {
        const char c = t[p];
        if (c == ' ' || c == '"' || c == '-' || c == ':') {
            --p;
            continue;
        }
        if (c == ')' || c == ']') {
            const char open = c == ')' ? '(' : '[';
            long j = p - 1;
            while (j >= 0 && t[j] != open && IsGroupChar(t[j])) {
                --j;
            }
            if (j < 0 || t[j] != open) {
                break;  // not a counter group: the series ends here
            }
            if (IsDigit(t[p - 1]) && IsDigit(t[p - 2]) && IsDigit(t[p - 3]) && IsDigit(t[p - 4]) &&
                !IsDigit(t[p - 5])) {
                break;  // a year: the series ends with it
            }
            p = j - 1;
            // "Day 3 (1/5)", "of 12 [1/5]": the word and its number go too.
            long q = p;
            while (q >= 0 && t[q] == ' ') {
                --q;
            }
            long number = q;
            while (number >= 0 && IsDigit(t[number])) {
                --number;
            }
            long word = number;
            while (word >= 0 && t[word] == ' ') {
                --word;
            }
            if (t.AtNoCase(word - 2, "day") && !IsAsciiLetter(t[word - 3])) {
                p = word - 3;
            } else if (t.AtNoCase(word - 1, "of") && !IsAsciiLetter(t[word - 2])) {
                p = word - 2;
                while (p >= 0 && t[p] == ' ') {
                    --p;
                }
                while (p >= 0 && IsDigit(t[p])) {
                    --p;
                }
            }
            continue;
        }
        if (c == 'c' && t.At(p - 2, "Enc")) {
            if (t[p - 3] == 'y') {
                p -= 4;
                continue;
            }
            break;
        }
        if (IsDigit(c)) {
            long a = p;
            while (a >= 1 && IsDigit(t[a - 1])) {
                --a;
            }
            // A count "3 of 12", maybe "File 3 of 12": dropped.
            if (t.At(a - 4, " of ") && IsDigit(t[a - 5])) {
                long k = a - 5;
                while (k >= 1 && IsDigit(t[k - 1])) {
                    --k;
                }
                p = k - 1;
                if (t[p] == ' ' && t.FileWordBefore(p)) {
                    p -= 5;
                }
                continue;
            }
            break;
        }
        break;
    }
    CopyOut(series, t.Ptr(0), std::size_t(p + 1));
}

// The suffix of one dot of a NUL-terminated buffer.
const MimeEntry* SuffixAt(const char* text, long dot)
{
    return FindBySuffix(text + dot);
}

}  // namespace

const MimeEntry* GetSuffixFromSubject(const char* subject, std::uint16_t* offset)
{
    if (offset != nullptr) {
        *offset = 0;
    }
    if (subject == nullptr || std::strchr(subject, '.') == nullptr) {
        return nullptr;
    }
    char copy[kSubjectNameBufferSize];
    CopyOut(copy, subject, strnlen(subject, kSubjectNameChars));
    const long n = long(std::strlen(copy));
    auto answer = [&](const MimeEntry* row, long dot) {
        if (offset != nullptr) {
            *offset = std::uint16_t(std::max(0L, dot));
        }
        return row;
    };

    // After a " - " separator the file name usually follows.
    const char* separator = std::strstr(copy, " - ");
    if (copy[0] != '-' && copy[1] != '-' && separator != nullptr) {
        const long from = long(separator - copy) + 3;
        for (long dot = n - 1; dot >= from; --dot) {
            if (copy[dot] == '.') {
                if (const MimeEntry* row = SuffixAt(copy, dot)) {
                    return answer(row, dot);
                }
            }
        }
    }
    const char* lastDot = std::strrchr(copy, '.');
    if (lastDot == nullptr) {
        // The only dots lie beyond the part that is looked at.
        return answer(nullptr, 0);
    }
    const long last = long(lastDot - copy);
    if (const MimeEntry* row = SuffixAt(copy, last)) {
        return answer(row, last);
    }
    // Earlier dots, each suffix ending at the next dot.
    for (long end = last; end > 0;) {
        copy[end] = '\0';
        const char* dot = std::strrchr(copy, '.');
        if (dot == nullptr) {
            break;
        }
        if (const MimeEntry* row = SuffixAt(copy, long(dot - copy))) {
            return answer(row, long(dot - copy));
        }
        end = long(dot - copy);
    }
    return answer(nullptr, last);
}

bool GetFilenameOffsets(const char* subject, const char* dot, const char** nameStart,
                        const char** nameEnd)
{
    if (subject == nullptr || dot == nullptr || dot < subject) {
        return false;
    }
    const long n = long(std::strlen(subject));
    const long d = long(dot - subject);
    if (d > n) {
        return false;
    }
    const Text t(subject, n);

    // The end: the first double quote or blank after the dot.
    long e = d;
    while (e < n && t[e] != '"' && t[e] != ' ') {
        ++e;
    }
    bool quoted = t[e] == '"';
    if (!quoted && t[e] == ' ' && t[e + 1] == '(') {
        const char* close = std::strchr(t.Ptr(e + 1), ')');
        quoted = close != nullptr && close[1] == '"';
    }

    NameScan m;
    ScanBackward(m, t, d, quoted);
    long start = m.directStart != kUnset ? m.directStart : ChooseStart(m, t, d);
    while (start < d && t[start] == ' ') {
        ++start;
    }
    if (nameStart != nullptr) {
        *nameStart = subject + start;
    }
    if (nameEnd != nullptr) {
        *nameEnd = subject + e;
    }
    return true;
}

namespace {

// The span of the file name of a subject and its row; false when none.
bool FindNameSpan(const char* subject, const MimeEntry** row, const char** start, const char** end)
{
    std::uint16_t offset = 0;
    *row = GetSuffixFromSubject(subject, &offset);
    const char* dot = offset != 0 ? subject + offset : subject + std::strlen(subject);
    return GetFilenameOffsets(subject, dot, start, end) && *end > *start;
}

}  // namespace

MimeSubtypeCode ExtractFilenameFromSubject(const char* subject, char* name, std::uint8_t fromStart)
{
    if (name != nullptr) {
        name[0] = '\0';
    }
    if (subject == nullptr || name == nullptr) {
        return kKindNone;
    }
    const MimeEntry* row = nullptr;
    const char* start = nullptr;
    const char* end = nullptr;
    if (!FindNameSpan(subject, &row, &start, &end)) {
        return kKindNone;
    }
    if (fromStart == 1) {
        start = subject;
    }
    if (std::size_t(end - start) <= kSubjectNameChars) {
        CopyOut(name, start, std::size_t(end - start));
    }
    return row != nullptr ? row->subtype : kKindNone;
}

MimeSubtypeCode ExtractFileInfoFromSubject(const char* subject, char* name, char* series)
{
    if (name != nullptr) {
        name[0] = '\0';
    }
    if (series != nullptr) {
        series[0] = '\0';
    }
    if (subject == nullptr || name == nullptr || series == nullptr) {
        return kKindNone;
    }
    const MimeEntry* row = nullptr;
    const char* start = nullptr;
    const char* end = nullptr;
    if (!FindNameSpan(subject, &row, &start, &end)) {
        return kKindNone;
    }
    if (std::size_t(end - start) <= kSubjectNameChars) {
        CopyOut(name, start, std::size_t(end - start));
    }
    GetSeriesName(subject, series, start, end);
    if (IsClearedSeries(series) ||
        (std::strlen(series) <= 9 && IsNumberOrPunctuationOnly(series))) {
        series[0] = '\0';
    }
    return row != nullptr ? row->subtype : kKindNone;
}

MimeSubtypeCode ExtractSeriesFromFilename(const char* fileName, char* series)
{
    if (series != nullptr) {
        series[0] = '\0';
    }
    if (fileName == nullptr || series == nullptr) {
        return kKindNone;
    }
    std::uint16_t offset = 0;
    const MimeEntry* row = GetSuffixFromSubject(fileName, &offset);
    if (row == nullptr || row->subtype == kKindNone || offset < 1 || offset > kSubjectNameChars) {
        return kKindNone;
    }
    const char* start = nullptr;
    const char* end = nullptr;
    if (GetFilenameOffsets(fileName, fileName + offset, &start, &end) && end > start) {
        GetSeriesName(fileName, series, start, end);
        if (IsClearedSeries(series)) {
            series[0] = '\0';
        }
    }
    return row->subtype;
}

void GetSeriesName(const char* subject, char* series, const char* nameStart, const char* nameEnd)
{
    if (subject == nullptr || series == nullptr || nameStart == nullptr || nameEnd == nullptr) {
        return;
    }
    const long n = long(std::strlen(subject));
    const long start = long(nameStart - subject);
    const long end = long(nameEnd - subject);
    if (start < 0 || end < start || end > n) {
        series[0] = '\0';
        return;
    }
    const Text t(subject, n);
    if (t[0] == '-' && t[1] == ' ') {
        GetMacSeriesName(t, series, start, end);
    } else if (start == 0) {
        GetFirstSeriesName(t, series, end);
    } else {
        GetStandardSeriesName(t, series, start);
    }
    StripClosingWhitespace(series);
}

void GetSeriesFromFileName(const char* fileName, char* series, MimeSubtypeCode kind)
{
    if (series == nullptr) {
        return;
    }
    series[0] = '\0';
    if (fileName == nullptr) {
        return;
    }
    char buffer[kSubjectNameBufferSize];
    CopyOut(buffer, fileName, strnlen(fileName, kSubjectNameChars));
    char* dot = std::strrchr(buffer, '.');
    if (dot == nullptr) {
        return;
    }
    *dot = '\0';

    // Further suffixes that belong to the file, not to the series.
    while ((dot = std::strrchr(buffer, '.')) != nullptr) {
        const char* suffix = dot + 1;
        const std::size_t length = std::strlen(suffix);
        bool drop = false;
        if (kind == kKindTransportStream && (length == 3 || length == 4)) {
            drop = std::all_of(suffix, suffix + length, IsDigit);
        }
        if (kind == kKindPAR2 && strnicmp(suffix, "vol", 3) == 0 && std::strchr(suffix, '+') != nullptr) {
            drop = true;
        }
        if (kind == kKindRAR && strnicmp(suffix, "part", 4) == 0 && IsDigit(suffix[4])) {
            drop = true;
        }
        // The suffix table is searched only when the kind has not already
        // dropped the suffix (volume numbers of RAR and PAR2 files).
        if (!drop && (stricmp(suffix, "sample") == 0 || stricmp(suffix, "cover") == 0 ||
                      stricmp(suffix, "accurip") == 0 || FindBySuffix(dot) != nullptr)) {
            drop = true;
        }
        if (!drop) {
            break;
        }
        *dot = '\0';
    }

    // Music: "Artist - Album 01 Title" keeps "Artist - Album".
    const MimeEntry* row = FindByMimeSubType(kind);
    if ((row != nullptr && row->majorType == kMimeMajorAudio) || CIstrstr(fileName, "Scans.rar") != nullptr) {
        if (char* separator = std::strstr(buffer, " - ")) {
            for (char* p = separator + 3; *p != '\0'; ++p) {
                if (p[0] == ' ' && IsDigit(p[1]) && IsDigit(p[2]) && p[3] == ' ') {
                    *p = '\0';
                    break;
                }
            }
        }
    }
    std::strcpy(series, buffer);
}

MimeSubtypeCode GetFileNameFromSubject(const char* subject, char* name)
{
    if (name != nullptr) {
        name[0] = '\0';
    }
    if (subject == nullptr || name == nullptr) {
        return kKindNone;
    }
    const char* lastDot = std::strrchr(subject, '.');
    if (lastDot == nullptr) {
        CopyOut(name, subject, strnlen(subject, kSubjectNameChars - 1));
    } else {
        const char* end = lastDot;
        while (*end != '\0' && *end != '\r' && *end != '\n' && *end != ' ') {
            ++end;
        }
        const std::size_t length = std::size_t(end - subject);
        if (length > kSubjectNameChars) {
            CopyOut(name, end - kSubjectNameChars, kSubjectNameChars);
        } else {
            CopyOut(name, subject, length);
        }
    }
    return GetFileTypeFromName(subject);
}

bool IsNumberOrPunctuationOnly(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsDigit(*p) && std::strchr(" ()-./[]_{}", *p) == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace varn
