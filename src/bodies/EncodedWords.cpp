/*
 * Decodes MIME encoded words in header text, either throughout a C string or one word at a time.
 * ProcessMIMEString builds the new text aside, keeps each word's bytes in their own charset and
 * copies the result back only after the last word. StringWithMimeEncodedWord splits a single word
 * at its question marks, decodes the payload and hands the bytes to ToUTF8, which converts them
 * with iconv. Decoding can bring control bytes into the text, and ReplaceControlBytes blanks them
 * as a separate step.
 */
#include "bodies/EncodedWords.h"

#include "bodies/Base64Decoder.h"
#include "bodies/QPDecoder.h"
#include "foundation/Base64.h"
#include "foundation/TextUtilities.h"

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
    const std::string from = strcasecmp(charset.c_str(), "gb2312") == 0 ? "GB18030" : charset;
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::string out;
    // The size is an estimate, not a limit: when the chunk fills, iconv reports E2BIG, and the
    // loop saves the output and goes on from the advanced input pointer.
    std::vector<char> chunk(4 * bytes.size() + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    bool ok = true;
    while (inLeft > 0) {
        char* o = chunk.data();
        std::size_t oLeft = chunk.size();
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(chunk.data(), std::size_t(o - chunk.data()));
        // Any other error, such as an invalid sequence or one cut off at the end, discards the
        // whole conversion, so callers never get partial text.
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

}  // namespace

void ProcessMIMEString(char* text)
{
    if (!text || !std::strstr(text, "?="))
        return;
    const std::size_t length = std::strlen(text);
    std::string result;
    result.reserve(length);
    const char* p = text;
    while (*p) {
        if (!(p[0] == '=' && p[1] == '?' && std::strstr(p + 2, "?="))) {
            result += *p++;
            continue;
        }
        const char* charsetEnd = std::strchr(p + 2, '?');
        // Testing charsetEnd[1] first keeps the next read from passing the terminating NUL.
        if (!charsetEnd || !charsetEnd[1] || charsetEnd[2] != '?')
            return;  // no '?' after the charset or the encoding letter
        const char letter = charsetEnd[1];
        const char* encoded = charsetEnd + 3;
        // The search starts at the payload, so in "?Q?=41" the separator and the first "=" are not
        // taken for the end mark.
        const char* close = std::strstr(encoded, "?=");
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
        const char* q = p;
        while (IsBlank(*q))
            ++q;
        // Blanks are skipped only if "=?" follows; otherwise p stays in front of them and the main
        // loop copies them.
        if (q != p && q[0] == '=' && q[1] == '?')
            p = q;
    }
    // This fits the caller's buffer because the framing alone takes at least seven characters:
    // "=?utf-8?B?SGk=?=" has 16 and becomes the two bytes "Hi".
    std::memcpy(text, result.c_str(), result.size() + 1);
}

std::optional<std::string> StringWithMimeEncodedWord(std::string_view word)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= word.size(); ++i) {
        // Running one step past the end stores the last piece too: "=?utf-8?Q?a?=" gives "=",
        // "utf-8", "Q", "a" and "=".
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
        for (std::size_t i = 0; i < payload.size(); ++i) {
            const char c = payload[i];
            if (c == '_') {
                bytes += ' ';
            } else if (c == '=' && i + 2 < payload.size() && HexDigitValue(payload[i + 1]) >= 0 &&
                       HexDigitValue(payload[i + 2]) >= 0) {
                bytes += static_cast<char>(HexDigitValue(payload[i + 1]) * 16 + HexDigitValue(payload[i + 2]));
                i += 2;
            } else {
                bytes += c;
            }
        }
    } else {
        return std::nullopt;
    }
    return ToUTF8(charset, bytes);
}

void ReplaceControlBytes(char* text)
{
    if (!text)
        return;
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // UTF-8 text would be blanked.
    for (char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F)
            *p = ' ';
}

bool IsMimeEncodedWord(std::string_view text)
{
    // Four characters are the minimum so that the two marks cannot share the "?" of "=?=".
    return text.size() >= 4 && text.substr(0, 2) == "=?" && text.substr(text.size() - 2) == "?=";
}

}  // namespace varn
