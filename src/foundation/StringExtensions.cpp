/*
 * Converts byte strings of several encodings to UTF-8, splits UTF-8 text at separator characters
 * and turns web addresses in HTML into links, with ICU doing the decoding and matching. Decoding
 * is strict, and the encoding guess depends on that: a failed attempt is the signal to try the
 * next encoding. The link code shares one compiled pattern between calls, gives each call its own
 * matcher, and falls back to the unchanged text when ICU reports an error during setup.
 */
#include "foundation/StringExtensions.h"

#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace varn {

namespace {

const char* ConverterName(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::kASCII: return "US-ASCII";
    case StringEncoding::kUTF8: return "UTF-8";
    case StringEncoding::kISOLatin1: return "ISO-8859-1";
    case StringEncoding::kMacOSRoman: return "macintosh";
    case StringEncoding::kWindowsLatin1: return "windows-1252";
    }
    return "UTF-8";
}

// Decodes UTF-8 into code points. U8_NEXT moves i past what it read even when the bytes are
// ill-formed, so the loop ends; such bytes are stored as a negative value.
std::vector<UChar32> CodePoints(std::string_view text)
{
    std::vector<UChar32> points;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        points.push_back(c);
    }
    return points;
}

// The web-address pattern: scheme, host, optional port, path and query.
// The look-behind skips addresses that already stand in an href="...".
constexpr char16_t kLinkPattern[] =
    uR"re(((?<!\=\")\b((?:http|https|ftp):\/\/)((?:(?:\w)+\.)+(?:\w)+)(:\d+)?((?:\/[\~\w\%\-\@]+)*[.\w\~]*\/?)((?:[\~\?\w\=\_\-\%\+\!\$\^\*\/\\\@\#\;\:\.]|(?:&(?!gt\;)|(?:[\'\"](?=[\w\"\'\&\#\,]))))*)))re";

const icu::RegexPattern* LinkPattern()
{
    // Compiled on the first call and kept for the life of the program. A failed compilation is
    // kept too, as null, and is not tried again, so callers must test the result.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(kLinkPattern), 0, parseError, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

// Checks the form only: a name is not looked up, so "&foo;" counts as a reference. At least one
// letter or digit and the closing semicolon are required, which makes "&b=2" and "&#;" plain text.
bool StartsCharacterReference(std::string_view s)
{
    // s starts at '&': "&name;", "&#digits;" or "&#xhex;".
    std::size_t i = 1;
    if (i < s.size() && s[i] == '#') {
        ++i;
        bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex)
            ++i;
        std::size_t start = i;
        while (i < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[i])) != 0
                                    : std::isdigit(static_cast<unsigned char>(s[i])) != 0))
            ++i;
        return i > start && i < s.size() && s[i] == ';';
    }
    std::size_t start = i;
    while (i < s.size() && std::isalnum(static_cast<unsigned char>(s[i])))
        ++i;
    return i > start && i < s.size() && s[i] == ';';
}

// The address as it may stand in a double-quoted attribute and in text.  The
// text around it is HTML already, so a character reference stays as it is.
std::string EscapeForAttribute(std::string_view url)
{
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // "&amp;b=2" is kept, while "&b=2" becomes "&amp;b=2"; escaping each ampersand blindly
        // would turn the first into "&amp;amp;b=2".
        case '&': out += StartsCharacterReference(url.substr(i)) ? "&" : "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

// Gives nothing for null, for a converter that cannot be opened and for bytes that are invalid in
// the encoding. The input ends at its first NUL.
std::optional<std::string> stringWithCString(const char* bytes, StringEncoding encoding)
{
    if (!bytes)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(ConverterName(encoding), &status),
                                                                 ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // ICU's default callback would put substitute characters in place of invalid bytes and report
    // success; stopping makes the conversion fail instead, which stringWithCStringGuessEncoding
    // needs in order to move on.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text(bytes, int32_t(std::strlen(bytes)), converter.get(), status);
    if (U_FAILURE(status) || text.isBogus())
        return std::nullopt;
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// Returns the first strict decoding that succeeds, starting with the preferred encoding. UTF-8
// stands ahead of the other fallbacks because it rejects most text that is not UTF-8, whereas
// ISO-8859-1 has a character for every byte. With UTF-8 preferred, a lone byte E9 fails there and
// is then read as Latin-1 "é".
std::optional<std::string> stringWithCStringGuessEncoding(const char* bytes, StringEncoding preferred)
{
    using E = StringEncoding;
    std::vector<E> order{preferred};
    switch (preferred) {
    case E::kUTF8: order.push_back(E::kISOLatin1); break;
    case E::kISOLatin1: order.insert(order.end(), {E::kUTF8, E::kMacOSRoman}); break;
    default: order.insert(order.end(), {E::kUTF8, E::kISOLatin1, E::kMacOSRoman}); break;
    }
    for (E encoding : order)
        if (auto text = stringWithCString(bytes, encoding))
            return text;
    return std::nullopt;
}

// Splits at whole code points, so a separator of several bytes is never matched in part. Empty
// pieces are dropped: "a, b" with the separators comma and space gives "a" and "b", and text made
// of separators alone gives an empty list.
std::vector<std::string> betterComponentsSeparatedByCharactersInSet(std::string_view text,
                                                                    std::string_view separators)
{
    std::vector<UChar32> set = CodePoints(separators);
    std::vector<std::string> parts;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t partStart = 0;
    for (int32_t i = 0; i < length;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (std::find(set.begin(), set.end(), c) != set.end()) {
            // Here at is where the separator starts and i is just past it. They bound the piece
            // before it and the start of the next one; two separators in a row leave at equal to
            // partStart.
            if (at > partStart)
                parts.emplace_back(text.substr(std::size_t(partStart), std::size_t(at - partStart)));
            partStart = i;
        }
    }
    if (length > partStart)
        parts.emplace_back(text.substr(std::size_t(partStart)));
    return parts;
}

std::string stringByLinkifyingURLsAlt(std::string_view html)
{
    const icu::RegexPattern* pattern = LinkPattern();
    if (!pattern)
        return std::string(html);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> input(
        utext_openUTF8(nullptr, html.data(), int64_t(html.size()), &status), utext_close);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    // One test covers both calls above, since ICU functions do nothing once status holds a
    // failure.
    if (U_FAILURE(status))
        return std::string(html);
    // The matcher reads the caller's bytes through input, so html must stay alive and unchanged
    // until the loop ends.
    matcher->reset(input.get());

    // Match positions are byte offsets into the UTF-8 text, so everything
    // between the addresses is copied byte for byte.
    std::string out;
    std::size_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Group 1 spans the whole address, from the scheme to the end of the query.
        auto start = std::size_t(matcher->start64(1, status));
        auto end = std::size_t(matcher->end64(1, status));
        // The order check keeps start - copied from wrapping below zero. Leaving the loop early
        // loses nothing, because the rest of the text is appended after it.
        if (U_FAILURE(status) || start < copied || end > html.size())
            break;
        // The pattern lets quotes and ampersands into an address, so it is escaped once and that
        // form serves as both the href value and the visible text.
        std::string url = EscapeForAttribute(html.substr(start, end - start));
        out.append(html.substr(copied, start - copied));
        out += "<a href=\"" + url + "\" class=\"linkified\">" + url + "</a>";
        copied = end;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace varn
