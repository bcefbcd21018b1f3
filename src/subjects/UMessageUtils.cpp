/*
 * Reduces subjects and senders to comparable forms, picks addresses and names out of header
 * values, tests references and addresses, and re-wraps quoted text. The extracting functions write
 * through one copy routine that cuts to the buffer size. Both wrapping functions split the text
 * into lines, have AnalyzeLine separate the quote marks from the words, write a prefix built from
 * the depth, and share the same line breaking. One handles each input line by itself, while the
 * other first joins neighbouring lines of equal depth into paragraphs.
 */
#include "subjects/UMessageUtils.h"

#include "foundation/TextUtilities.h"
#include "foundation/VarnTypes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace varn {

namespace {

constexpr std::size_t kSubjectCopyChars = 511;
constexpr std::size_t kSenderCopyChars = 255;
constexpr std::size_t kAddressCopyBytes = 2048;
// The longest line a reply keeps (with the signature separator's width).
constexpr int kQuoteColumn = 78;
constexpr int kUnwrappedColumn = 996;
constexpr int kUnwrappedWidth = 998;
constexpr int kDefaultFlowWidth = 80;
// How far back a wrap looks for a blank.
constexpr long kWrapLookBack = 71;
// Deeply quoted lines still carry this much text per line (or half the
// column, when that is less), so that a long prefix never makes a line that
// holds no text.
constexpr long kMinimumRoom = 20;

bool IsPunctuation(char c)
{
    // ASCII alone counts: bytes from 0x80 up are not punctuation, so the code that strips leading
    // punctuation leaves UTF-8 letters in place. The cast keeps such bytes from comparing as
    // negative where char is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    return u > ' ' && u < 0x7F && !(u >= '0' && u <= '9') && !(u >= 'a' && u <= 'z') &&
           !(u >= 'A' && u <= 'Z');
}

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies text into buffer, cut to size - 1 bytes.
void CopyTo(char* buffer, std::size_t size, std::string_view text)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    const std::size_t n = std::min(text.size(), size - 1);
    std::memmove(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string_view Bounded(const char* text, std::size_t limit)
{
    return std::string_view(text, strnlen(text, limit));
}

// Drops leading punctuation and white space, stopping at '=' or '?' so that
// an encoded word keeps its "=?".
std::string_view SkipLeadingDecoration(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] != '=' && s[i] != '?' && (IsPunctuation(s[i]) || IsWhite(s[i]))) {
        ++i;
    }
    return s.substr(i);
}

std::string WithoutQuotes(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

bool IsValidEmail(const char* text, bool refusePlaceholder)
{
    if (text == nullptr) {
        return false;
    }
    const std::size_t n = std::strlen(text);
    if (n <= 5) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c >= 0x7F || std::strchr("(),:;<>[\\]", c) != nullptr) {
            return false;
        }
    }
    if (text[n - 1] == '.') {
        return false;
    }
    if (refusePlaceholder && stricmp(text, kPlaceholderAddress) == 0) {
        return false;
    }
    const char* at = std::strchr(text, '@');
    if (at == nullptr || std::strlen(at + 1) < 3 || at[1] == '.') {
        return false;
    }
    // The search starts two bytes after the '@', so at least one character stands between it and
    // the dot.
    return std::strchr(at + 2, '.') != nullptr;
}

// The prefix written for a quote depth: that many '>' and a blank.
std::string QuotePrefix(int depth)
{
    return depth > 0 ? std::string(std::size_t(depth), '>') + ' ' : std::string();
}

// The input lines of a quotation: split at LF, a CR before the LF dropped.
template <class Visit>
void ForEachLine(const char* text, long length, Visit visit)
{
    if (text == nullptr) {
        return;
    }
    // A negative length means up to the NUL; otherwise the text ends at the NUL or at length,
    // whichever comes first. "a\r\nb" gives "a" with a line end and "b" without one, and a final
    // LF adds no empty line after it. visit returns false to stop.
    const std::size_t n = length < 0 ? std::strlen(text) : strnlen(text, std::size_t(length));
    std::size_t start = 0;
    while (start < n) {
        const char* lf = static_cast<const char*>(std::memchr(text + start, '\n', n - start));
        const std::size_t end = lf != nullptr ? std::size_t(lf - text) : n;
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        if (!visit(std::string_view(text + start, lineEnd - start), lf != nullptr)) {
            return;
        }
        start = end + 1;
    }
}

}  // namespace

// ---- Subjects and senders ------------------------------------------------

void UMessageUtils::CanonizeSubject(const char* subject, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (subject == nullptr) {
        return;
    }
    // Working on a lower-cased copy lets the prefixes below be compared as plain bytes. What lies
    // beyond 511 bytes takes no part.
    char copy[kSubjectCopyChars + 1];
    CopyTo(copy, sizeof copy, Bounded(subject, kSubjectCopyChars));
    varn::strtolower(copy);

    std::string_view s(copy);
    // Each round removes one prefix or one run of punctuation and blanks, until a round finds
    // neither, so stacked prefixes go in whatever order they come. "Re: [Fwd: Hello]" loses "re:",
    // then " [", then "fwd:", then a blank, and leaves "hello]". Each repeat shortens s, so the
    // loop ends.
    for (;;) {
        auto drop = [&](const char* prefix) {
            const std::size_t n = std::strlen(prefix);
            if (s.substr(0, n) == prefix) {
                s.remove_prefix(n);
                return true;
            }
            return false;
        };
        if (drop("re:") || drop("re ") || drop("fwd:")) {
            continue;
        }
        if (!s.empty() && s[0] == 'r') {
            // "reposts" is tried before "repost", or its s would be left at the front of the
            // result.
            if (drop("repost:") || drop("rep:") || drop("rp") || drop("reposts") || drop("repost")) {
                continue;
            }
        } else if (!s.empty() && (IsPunctuation(s[0]) || IsWhite(s[0]))) {
            while (!s.empty() && (IsPunctuation(s[0]) || IsWhite(s[0]))) {
                s.remove_prefix(1);
            }
            continue;
        }
        break;
    }
    CopyTo(buffer, size, s);
}

bool UMessageUtils::IsReply(const char* subject)
{
    return subject != nullptr && strnicmp(subject, "re: ", 4) == 0;
}

void UMessageUtils::ExtractEmailAddress(const char* value, char* buffer, std::size_t size,
                                        std::uint8_t keepBrackets)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (value == nullptr) {
        return;
    }
    const std::string_view copy = Bounded(value, std::min(size, kAddressCopyBytes) - 1);

    const std::size_t lt = copy.find('<');
    if (lt != std::string_view::npos) {
        const std::size_t gt = copy.find('>', lt + 1);
        if (gt != std::string_view::npos && gt > lt + 1) {
            CopyTo(buffer, size, keepBrackets ? copy.substr(lt, gt - lt + 1) : copy.substr(lt + 1, gt - lt - 1));
            return;
        }
    } else {
        std::string_view word = copy;
        if (!word.empty() && word[0] == ' ') {
            word.remove_prefix(1);
        }
        word = word.substr(0, word.find(' '));
        word = word.substr(0, word.find_first_of("\r\n"));
        if (!word.empty()) {
            if (keepBrackets && word[0] != '<') {
                CopyTo(buffer, size, "<" + std::string(word) + ">");
            } else {
                CopyTo(buffer, size, word);
            }
            return;
        }
    }
    // Reached when '<' is not closed, when the brackets are empty or when there is no first word.
    // The value is then passed on whole, up to the size limit, and a leading '<' is not doubled.
    if (keepBrackets) {
        CopyTo(buffer, size, !copy.empty() && copy[0] == '<' ? std::string(copy) : "<" + std::string(copy) + ">");
    } else {
        CopyTo(buffer, size, Bounded(value, size - 1));
    }
}

void UMessageUtils::ExtractNameAndAddress(const char* value, char* address, char* name,
                                          std::size_t size)
{
    if (value == nullptr || address == nullptr || name == nullptr || size == 0) {
        return;
    }
    const std::string_view v(value);
    const std::size_t lt = v.find('<');
    const std::size_t gt = lt != std::string_view::npos ? v.find('>', lt + 1) : std::string_view::npos;
    if (gt != std::string_view::npos && gt > lt + 1) {
        CopyTo(address, size, v.substr(lt + 1, gt - lt - 1));
        if (lt >= 2) {
            CopyTo(name, size, v.substr(0, lt - 1));  // without the separating blank
        }
        return;
    }
    if (lt == std::string_view::npos) {
        std::string_view s = v;
        if (!s.empty() && s[0] == ' ') {
            s.remove_prefix(1);
        }
        const std::size_t wordEnd = std::min(s.find_first_of(" \r\n"), s.size());
        CopyTo(address, size, s.substr(0, wordEnd));
        std::string_view rest = s.substr(wordEnd);
        while (!rest.empty() && (IsPunctuation(rest[0]) || IsWhite(rest[0]))) {
            rest.remove_prefix(1);
        }
        CopyTo(name, size, rest.substr(0, rest.find(')')));
        return;
    }
    CopyTo(address, size, v);
}

void UMessageUtils::CanonizeSender(const char* value, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (value == nullptr) {
        return;
    }
    const std::string_view copy = Bounded(value, kSenderCopyChars);
    const std::size_t lt = copy.find('<');

    if (lt == 0) {
        std::string_view s = copy;
        while (!s.empty() && (IsPunctuation(s[0]) || IsWhite(s[0]))) {
            s.remove_prefix(1);
        }
        s = s.substr(0, s.find('>'));
        if (!s.empty()) {
            CopyTo(buffer, size, s);
            return;
        }
    } else if (lt != std::string_view::npos) {
        std::string_view before = copy.substr(0, lt);
        while (!before.empty() && before.back() == ' ') {
            before.remove_suffix(1);
        }
        std::string name = WithoutQuotes(SkipLeadingDecoration(before));
        if (name.empty()) {
            std::string_view inside = copy.substr(lt + 1);
            name = std::string(inside.substr(0, inside.find('>')));
        }
        CopyTo(buffer, size, name);
        return;
    } else if (const std::size_t paren = copy.find('('); paren != std::string_view::npos) {
        std::string_view inside = copy.substr(paren + 1);
        inside = inside.substr(0, inside.find(')'));
        std::string name = WithoutQuotes(SkipLeadingDecoration(inside));
        if (!name.empty()) {
            CopyTo(buffer, size, name);
            return;
        }
    }
    CopyTo(buffer, size, WithoutQuotes(copy));
}

// ---- Checks --------------------------------------------------------------

bool UMessageUtils::IsValidReference(const char* text)
{
    if (text == nullptr || std::strlen(text) < 5 || std::strchr(text, '@') == nullptr) {
        return false;
    }
    const char* p = text;
    while (IsWhite(*p)) {
        ++p;
    }
    if (*p != '<') {
        return false;
    }
    const char* gt = std::strchr(p, '>');
    if (gt == nullptr || gt - p <= 3) {
        // At least three characters must stand between the brackets: "<a@b>" has a distance of 4
        // and passes.
        return false;
    }
    return std::memchr(p, ' ', std::size_t(gt - p)) == nullptr;
}

bool UMessageUtils::IsValidEmailAddress(const char* text)
{
    return IsValidEmail(text, true);
}

bool UMessageUtils::IsValidEmailForHeader(const char* text)
{
    return IsValidEmail(text, false);
}

// ---- Quoting ---------------------------------------------------------------

void UMessageUtils::AnalyzeLine(const char* line, long length, const char** textStart, int* depth)
{
    int levels = 0;
    long i = 0;
    if (line != nullptr) {
        while (i < length) {
            const char c = line[i];
            // Each mark is one level, "=>" included, and the blanks after a mark are skipped, so
            // ">> | hi" has depth 3 and its text starts at the h. A blank before the first mark
            // stops the scan, which makes " > hi" plain text of depth 0.
            if (c == '>' || c == ')' || c == ':' || c == ']' || c == '~' || c == '|') {
                ++i;
            } else if (c == '=' && i + 1 < length && line[i + 1] == '>') {
                i += 2;
            } else {
                break;
            }
            ++levels;
            while (i < length && line[i] == ' ') {
                ++i;
            }
        }
    }
    if (textStart != nullptr) {
        *textStart = line != nullptr ? line + i : nullptr;
    }
    if (depth != nullptr) {
        *depth = levels;
    }
}

namespace {

// Appends text after prefix, breaking it into lines of at most column
// characters; only a prefix that leaves less than the minimum room makes
// longer lines.  Each break consumes at least one character of text.
void AppendWrapped(std::string& out, const std::string& prefix, std::string_view text, long column,
                   const char* lineEnd)
{
    // At column 78 the prefix ">> " leaves 75. A prefix of 70 would leave 8, so the minimum of 20
    // applies and the line grows to 90. The inner max keeps room at 1 or more for a tiny column,
    // without which the loop could not advance.
    const long room = std::max(column - long(prefix.size()), std::min(kMinimumRoom, std::max(column / 2, 1L)));
    out += prefix;
    std::size_t pos = 0;
    while (long(text.size() - pos) > room) {
        const std::size_t limit = pos + std::size_t(room);
        std::size_t blank = std::string_view::npos;
        // The search starts at the character just past the room, since a blank there lets the line
        // be filled exactly. k stays above pos, so a break takes at least one character before the
        // blank. The blank itself is dropped, while a word with no blank in reach is cut and loses
        // nothing.
        for (std::size_t k = limit; k > pos && long(limit - k) <= kWrapLookBack; --k) {
            if (text[k] == ' ') {
                blank = k;
                break;
            }
        }
        if (blank != std::string_view::npos) {
            out.append(text.substr(pos, blank - pos));
            pos = blank + 1;
        } else {
            out.append(text.substr(pos, std::size_t(room)));
            pos = limit;
        }
        out += lineEnd;
        out += prefix;
    }
    out.append(text.substr(pos));
}

bool IsSignatureSeparator(std::string_view line)
{
    return line == "--" || line == "-- ";
}

bool IsBlankText(std::string_view text)
{
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

void UMessageUtils::WrapQuotedText(const char* text, long length, std::string& out, int width,
                                   std::uint8_t crlf, bool optionKey)
{
    try {
        out.clear();
        out.reserve(length > 0 ? std::size_t(length) * 3 / 2 : 0);
        const long column = (width == kUnwrappedWidth || optionKey) ? kUnwrappedColumn : kQuoteColumn;
        const char* lineEnd = crlf ? "\r\n" : "\n";
        const std::size_t endLength = std::strlen(lineEnd);
        int previousDepth = -1;

        ForEachLine(text, length, [&](std::string_view line, bool) {
            // The separator and what follows it are not copied; returning false ends the walk.
            if (IsSignatureSeparator(line)) {
                out += lineEnd;
                return false;
            }
            const char* start = nullptr;
            int depth = 0;
            AnalyzeLine(line.data(), long(line.size()), &start, &depth);
            const std::string_view body = line.substr(std::size_t(start - line.data()));
            const bool endsLine = out.size() >= endLength &&
                                  out.compare(out.size() - endLength, endLength, lineEnd) == 0;
            if (depth != previousDepth && !out.empty() && !endsLine) {
                out += lineEnd;
            }
            previousDepth = depth;
            // The prefix is rebuilt from the depth, so "> > hi" comes out as ">> hi", and a
            // wrapped line repeats it on each piece. A line with no text keeps its prefix, so the
            // gap between quoted paragraphs stays.
            const std::string prefix = QuotePrefix(depth);
            if (IsBlankText(body)) {
                out += prefix;
            } else {
                AppendWrapped(out, prefix, body, column, lineEnd);
            }
            out += lineEnd;
            return true;
        });
    } catch (const std::bad_alloc&) {
        throw OSErr(kNilPointerErr);
    }
}

void UMessageUtils::ForceWrapQuotedText(const char* text, long length, std::string& out, int width,
                                        bool optionKey)
{
    try {
        out.clear();
        out.reserve(length > 0 ? std::size_t(length) + std::size_t(length) / 8 : 0);
        if (width == kUnwrappedWidth && !optionKey) {
            width = kDefaultFlowWidth;
        }
        const bool wrap = width >= 1;
        bool inSignature = false;

        // The paragraph being built: its prefix and its text.
        bool open = false;
        int openDepth = 0;
        std::string prefix;
        std::string paragraph;
        bool endsWithLineEnd = false;

        // Writes the paragraph collected so far and closes it; without an open one it does
        // nothing, so it may be called at each boundary. The blank added after the last joined
        // line is removed first.
        auto flush = [&] {
            if (!open) {
                return;
            }
            while (!paragraph.empty() && paragraph.back() == ' ') {
                paragraph.pop_back();
            }
            if (wrap) {
                AppendWrapped(out, prefix, paragraph, width, "\n");
            } else {
                out += prefix;
                out += paragraph;
            }
            out += '\n';
            open = false;
            paragraph.clear();
        };

        ForEachLine(text, length, [&](std::string_view line, bool hadLineEnd) {
            endsWithLineEnd = hadLineEnd;
            // From the "-- " line on, lines are copied without joining or wrapping, which keeps
            // the line breaks of the signature. The open paragraph is flushed first to keep the
            // order.
            if (inSignature || line == "-- ") {
                flush();
                inSignature = true;
                out.append(line);
                if (hadLineEnd) {
                    out += '\n';
                }
                return true;
            }
            const char* start = nullptr;
            int depth = 0;
            AnalyzeLine(line.data(), long(line.size()), &start, &depth);
            const std::string_view body = line.substr(std::size_t(start - line.data()));
            if (IsBlankText(body)) {
                flush();
                out += QuotePrefix(depth);
                out += '\n';
                return true;
            }
            if (open && depth != openDepth) {
                flush();
            }
            if (!open) {
                open = true;
                openDepth = depth;
                prefix = QuotePrefix(depth);
            }
            // Joins lines with one blank: "> one" and "> two" become "> one two". body has text
            // here, so back() has a character to look at.
            paragraph.append(body);
            if (!IsWhite(paragraph.back())) {
                paragraph += ' ';
            }
            return true;
        });
        flush();
        // flush writes an LF after the last paragraph; it is taken off again when the input did
        // not end in one. Signature lines already follow the input in this.
        if (!endsWithLineEnd && !inSignature && !out.empty() && out.back() == '\n') {
            out.pop_back();
        }
    } catch (const std::bad_alloc&) {
        throw OSErr(kNilPointerErr);
    }
}

// ---- Small helpers -------------------------------------------------------------

void UMessageUtils::MakeMimeFileName(const char* name, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::size_t out = 0;
    if (name != nullptr) {
        for (const char* p = name; *p != '\0'; ++p) {
            const bool escape = *p == '\r' || *p == '"' || *p == '\\';
            // An escaped character needs two bytes and is written whole or not at all. With size
            // 4, a"b gives a\" and the b no longer fits.
            if (out + (escape ? 2 : 1) > size - 1) {
                break;
            }
            if (escape) {
                buffer[out++] = '\\';
            }
            buffer[out++] = *p;
        }
    }
    buffer[out] = '\0';
}

void UMessageUtils::strtolower(const char* text, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0) {
        return;
    }
    CopyTo(buffer, size, text != nullptr ? Bounded(text, size - 1) : std::string_view());
    // The qualified name picks the in-place function of the namespace; the plain one would find
    // this member.
    varn::strtolower(buffer);
}

}  // namespace varn
