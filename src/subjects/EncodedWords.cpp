/*
 * Decodes the encoded words in header text, in two ways. DecodeHeaderText works on any bytes and
 * answers UTF-8: for each word it tries StringWithMimeEncodedWord, which converts through iconv,
 * then DecodeWordBuiltIn, and keeps the word as text when both decline. ProcessMIMEString works in
 * place on a C string and leaves the decoded bytes in their own charset. Text outside the words
 * goes through DecodeWhole in the first way and is copied unchanged in the second.
 */
#include "subjects/EncodedWords.h"

#include "foundation/Base64.h"
#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "subjects/Base64Decoder.h"
#include "subjects/QPDecoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include <iconv.h>
#include <strings.h>

namespace varn {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes in the charset as UTF-8; nothing for an unknown charset or
// bytes that are not text in it.
std::optional<std::string> ToUTF8(const std::string& charset, const std::string& bytes)
{
    // GB 18030 contains all of GB 2312, so text labelled with the smaller set but using characters
    // beyond it still converts.
    const std::string from = strcasecmp(charset.c_str(), "gb2312") == 0 ? "GB18030" : charset;
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::string out;
    // The added 16 leave room for the final shift even when bytes is empty.
    std::vector<char> chunk(4 * bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    bool ok = true;
    while (inLeft > 0) {
        char* o = chunk.data();
        std::size_t oLeft = chunk.size();
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(chunk.data(), std::size_t(o - chunk.data()));
        // E2BIG only says that chunk is full: iconv has moved in and inLeft past what it used, and
        // the next round goes on from there. An invalid sequence, or one cut off at the end,
        // refuses the whole text.
        if (r == std::size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* o = chunk.data();
        std::size_t oLeft = chunk.size();
        iconv(cd, nullptr, nullptr, &o, &oLeft);  // a stateful charset's final shift
        out.append(chunk.data(), std::size_t(o - chunk.data()));
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

// Text without encoded words: kept when it is UTF-8, else read as Latin-1
// (what such servers most often send), byte by byte when even that fails
// (a NUL inside).
std::string DecodeWhole(std::string_view text)
{
    if (IsAllAscii(text))
        return std::string(text);
    const std::string copy(text);
    if (copy.find('\0') == std::string::npos)
        if (auto decoded = stringWithCStringGuessEncoding(copy.c_str(), StringEncoding::kUTF8))
            return *decoded;
    return Latin1AsUTF8(text);
}

// The bytes of a "Q" encoded word's text: "_" is a blank, "=XX" a byte in
// hex; anything else stands for itself.
std::string QWordBytes(std::string_view payload)
{
    std::string bytes;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const char c = payload[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < payload.size() && HexDigitValue(payload[i + 1]) >= 0 &&
                   HexDigitValue(payload[i + 2]) >= 0) {
            // "=E9" gives 14 * 16 + 9 = 233. A '=' without two hex digits after it, such as "=4"
            // at the end, is kept as it stands.
            bytes += static_cast<char>(HexDigitValue(payload[i + 1]) * 16 + HexDigitValue(payload[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The built-in decoding of one encoded word "=?charset?X?text?=", for a
// charset the platform does not convert; nothing when it is no word.
std::optional<std::string> DecodeWordBuiltIn(std::string_view word)
{
    if (word.size() < 8)
        return std::nullopt;
    const std::string_view inner = word.substr(2, word.size() - 4);
    const std::size_t q1 = inner.find('?');
    // For "=?x?Q?a?=" inner is "x?Q?a": q1 is 1, the letter stands at 2, its '?' at 3, and the
    // payload starts at 4.
    if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?')
        return std::nullopt;
    const std::string charset(inner.substr(0, q1));
    const char encoding = inner[q1 + 1];
    const std::string_view payload = inner.substr(q1 + 3);
    std::string bytes;
    if (encoding == 'B' || encoding == 'b') {
        std::string in(payload);
        // Four characters make at most three bytes; the extra 4 cover a group that is not full.
        std::vector<unsigned char> out(in.size() * 3 / 4 + 4);
        std::size_t length = 0;
        if (!base64dec(out.data(), in.c_str(), &length))
            return std::nullopt;
        bytes.assign(reinterpret_cast<const char*>(out.data()), std::min(length, out.size()));
    } else if (encoding == 'Q' || encoding == 'q') {
        bytes = QWordBytes(payload);
    } else {
        return std::nullopt;
    }
    // The table conversions take a C string, which ends at a NUL, so bytes with a NUL go on to
    // DecodeWhole, which knows their length.
    if (bytes.find('\0') == std::string::npos) {
        if (strcasecmp(charset.c_str(), "iso-8859-1") == 0 || strcasecmp(charset.c_str(), "isolatin1") == 0) {
            if (auto text = stringWithCString(bytes.c_str(), StringEncoding::kISOLatin1))
                return text;
        } else if (strcasecmp(charset.c_str(), "macintosh") == 0) {
            if (auto text = stringWithCString(bytes.c_str(), StringEncoding::kMacOSRoman))
                return text;
        }
    }
    return DecodeWhole(bytes);
}

bool AllBlank(std::string_view text)
{
    for (char c : text)
        if (!IsBlank(c))
            return false;
    return true;
}

}  // namespace

std::string Latin1AsUTF8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into
            // the second.
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string DecodeHeaderText(std::string_view text)
{
    if (text.find("?=") == std::string_view::npos)
        return DecodeWhole(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    bool afterWord = false;  // the text so far ends with a decoded word
    while (at < text.size()) {
        const std::size_t start = text.find("=?", at);
        const std::size_t charsetEnd = start == std::string_view::npos ? start : text.find('?', start + 2);
        // The search for the end starts past the letter and its '?'. In "=?utf-8?Q?=41?=" the '?'
        // before the payload and the '=' that begins it would otherwise pass for the closing "?=".
        const std::size_t wordEnd = charsetEnd == std::string_view::npos || charsetEnd + 3 > text.size()
                                        ? std::string_view::npos
                                        : text.find("?=", charsetEnd + 3);
        if (wordEnd == std::string_view::npos) {
            // No complete word follows, so the rest is plain text.
            out += DecodeWhole(text.substr(at));
            break;
        }
        const std::string_view word = text.substr(start, wordEnd + 2 - start);
        std::optional<std::string> decoded = StringWithMimeEncodedWord(word);
        if (!decoded)
            decoded = DecodeWordBuiltIn(word);
        const std::string_view before = text.substr(at, start - at);
        // White space between two encoded words only separates them.
        if (!(afterWord && decoded && AllBlank(before)))
            out += DecodeWhole(before);
        out += decoded ? *decoded : DecodeWhole(word);
        // A word that stayed undecoded counts as plain text, so the blanks after it are kept.
        afterWord = decoded.has_value();
        at = wordEnd + 2;
    }
    return out;
}

void DecodeHeaderWords(std::string& text)
{
    text = DecodeHeaderText(text);
    if (text.size() > kHeaderTextMax)
        text.resize(Utf8CutLength(text.data(), text.size(), kHeaderTextMax));
}

void ProcessMIMEString(char* text)
{
    if (!text || !std::strstr(text, "?="))
        return;
    const std::size_t length = std::strlen(text);
    std::string result;
    result.reserve(length);
    const char* p = text;
    while (*p) {
        // An "=?" with no "?=" anywhere after it is copied as plain text. Past this test a
        // malformed word returns early; because text is written only at the very end, those
        // returns leave it untouched.
        if (!(p[0] == '=' && p[1] == '?' && std::strstr(p + 2, "?="))) {
            result += *p++;
            continue;
        }
        const char* charsetEnd = std::strchr(p + 2, '?');
        if (!charsetEnd || !charsetEnd[1] || charsetEnd[2] != '?')
            return;  // no '?' after the charset or the encoding letter
        const char letter = charsetEnd[1];
        const char* encoded = charsetEnd + 3;
        const char* close = std::strstr(encoded, "?=");
        // An empty payload counts as malformed too.
        if (!close || close == encoded)
            return;
        const std::size_t n = std::size_t(close - encoded);
        std::vector<char> decoded(n + 1);
        std::size_t got = 0;
        if (letter == 'B' || letter == 'b') {
            Base64Decoder d(decoded.data(), decoded.size());
            d.Decode(encoded, n);
            got = d.GetActualLength();
        } else if (letter == 'Q' || letter == 'q') {
            QPDecoder d(decoded.data(), decoded.size(), true);
            d.Decode(encoded, n);
            got = d.GetActualLength();
        } else {
            return;
        }
        // NUL bytes would cut the C string short.
        for (std::size_t i = 0; i < got; ++i)
            if (decoded[i] != 0)
                result += decoded[i];
        p = close + 2;
        // The blanks are dropped only if "=?" follows them; otherwise p stays and they are copied.
        const char* q = p;
        while (IsBlank(*q))
            ++q;
        if (q != p && q[0] == '=' && q[1] == '?')
            p = q;
    }
    // This fits: the marks of a word, "=?", "?", the letter, "?" and "?=", alone take seven
    // characters, while its buffer holds just one byte more than the payload. The + 1 copies the
    // final NUL.
    std::memcpy(text, result.c_str(), result.size() + 1);
}

std::optional<std::string> StringWithMimeEncodedWord(std::string_view word)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // i runs to size() itself so that the last piece is stored as well. "=?utf-8?Q?abc?=" gives
    // "=", "utf-8", "Q", "abc" and "=".
    for (std::size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || word[i] == '?') {
            pieces.push_back(word.substr(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() < 5)
        return std::nullopt;
    const std::string charset(pieces[1]);
    const std::string_view payload = pieces[3];
    if (pieces[2].size() != 1)
        return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(pieces[2][0])));
    std::string bytes;
    if (letter == 'B') {
        auto decoded = Base64Strings::decodeBase64WithString(payload);
        if (!decoded)
            return std::nullopt;
        bytes.assign(decoded->begin(), decoded->end());
    } else if (letter == 'Q') {
        bytes = QWordBytes(payload);
    } else {
        return std::nullopt;
    }
    return ToUTF8(charset, bytes);
}

void ReplaceControlBytes(char* text)
{
    if (!text)
        return;
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, hence
    // below 0x20, and UTF-8 text would be blanked out.
    for (char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            *p = ' ';
}

bool IsMimeEncodedWord(std::string_view text)
{
    // At least four characters, since in "=?=" the one '?' would serve both ends.
    return text.size() >= 4 && text.substr(0, 2) == "=?" && text.substr(text.size() - 2) == "?=";
}

}  // namespace varn
