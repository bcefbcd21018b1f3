/*
 * Turns a text file into lines ending in CR LF, wrapped to a width and, where asked, converted to
 * ISO Latin 1 or written as quoted-printable. SetTextEncoding chooses the character set, and
 * PreEncode may then narrow Latin 1 to us-ascii after scanning the file, so the labels are final
 * only after it. Encode repeatedly has EmitLine build one line in fLine, with MapChars doing the
 * conversion. Input is consumed only once a finished line has been copied out, which lets a line
 * that does not fit be built again.
 */
#include "bodies/CTextEncoder.h"

#include "foundation/TextUtilities.h"
#include "subjects/PartInfo.h"

#include <iconv.h>

#include <cstring>

namespace varn {

namespace {

// The byte count of the UTF-8 character starting at text[0] when it is
// whole and well formed within length, else 0; *code gets its code point.
std::size_t DecodeCharacter(const unsigned char* text, std::size_t length, std::uint32_t* code)
{
    // The bytes C3 A9 show the path: the lead gives size 2 and value 3, and the second byte adds
    // 0x29, which makes 0xE9.
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    std::size_t size;
    std::uint32_t value;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF decodes
    // to 0x2F, which is below 0x80 and is refused.
    std::uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // The character is cut off by the end of the data; this also keeps the loop below from reading
    // past it.
    if (size > length)
        return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Besides overlong forms this refuses values beyond Unicode's last code point and the
    // surrogates, which are not characters.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return size;
}

bool IsUtf8(const unsigned char* text, std::size_t length)
{
    std::uint32_t code;
    for (std::size_t i = 0; i < length;) {
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t size = DecodeCharacter(text + i, length - i, &code);
        if (size == 0)
            return false;
        i += size;
    }
    return true;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Whether quoted-printable copies the byte as it is.
inline bool QPPlain(unsigned char c)
{
    // Everything else is escaped: '=', tab and other control characters, and bytes from 0x80.
    // CountQPChars holds the same rule the other way round, so the two must change together.
    return c == '\r' || c == '\n' || (c >= ' ' && c <= '<') || (c >= '>' && c <= 0x7F);
}

}  // namespace

// Characters above U+00FF go to ISO Latin 1 through iconv's
// transliteration; the converter is opened once, on first need.
struct CTextEncoder::Transliterator {
    // The value iconv_open returns on failure also stands for "not opened", so one test covers
    // both cases.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    bool tried = false;
    ~Transliterator()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    // Converts one character into out (room bytes); 0 when it cannot.
    std::size_t Convert(const unsigned char* text, std::size_t length, unsigned char* out, std::size_t room)
    {
        // tried is set before the open, so a failed open is not repeated for each character.
        if (!tried) {
            tried = true;
            cd = iconv_open("ISO-8859-1//TRANSLIT", "UTF-8");
        }
        if (cd == reinterpret_cast<iconv_t>(-1))
            return 0;
        // Puts the converter back into its initial state, so that a character that failed before
        // cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
        std::size_t inLeft = length;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = room;
        // Input left over counts as failure too. out may then hold partial output, so the caller
        // must not use it.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return 0;
        return room - outLeft;
    }
};

CTextEncoder::CTextEncoder(std::filesystem::path file) : CEncoder(std::move(file)) {}

// Defined here because destroying the owned Transliterator needs its full definition, which only
// this file has.
CTextEncoder::~CTextEncoder() = default;

// 1 is Latin 1, 2 is Latin 1 in quoted-printable, and any other setting is UTF-8. This must come
// before PreEncode, which decides between Latin 1 and us-ascii.
void CTextEncoder::SetTextEncoding(std::int16_t setting)
{
    fCharSet = setting == 1 || setting == 2 ? kCharSetLatin1 : kCharSetUTF8;
    fQuotedPrintable = setting == 2;
}

void CTextEncoder::PreEncode()
{
    CEncoder::PreEncode();
    // MapChars writes at most four bytes for each input byte; the 16 more leave room for a soft
    // break and the line end.
    if (!fLine)
        fLine = std::make_unique<char[]>(4 * kMaxLine + 16);
    // UTF-8 is labelled as such even when the text is pure ASCII, so no scan is needed.
    if (fCharSet == kCharSetUTF8)
        return;
    // The whole text decides: an accented letter on the last line must not
    // go out labelled us-ascii.
    fCharSet = kCharSetASCII;
    for (;;) {
        const std::size_t got = Fill(kChunk);
        if (got == 0)
            break;
        const unsigned char* data = Data();
        bool high = false;
        for (std::size_t i = 0; i < got && !high; ++i)
            high = data[i] >= 0x80;
        if (high) {
            fCharSet = kCharSetLatin1;
            break;
        }
        Consume(got);
    }
    // The scan has consumed input; this second call sets the file back to its beginning for
    // Encode.
    CEncoder::PreEncode();
}

const char* CTextEncoder::GetCharSet() const
{
    switch (fCharSet) {
    case kCharSetLatin1: return "iso-8859-1";
    case kCharSetUTF8: return "utf-8";
    default: return "us-ascii";
    }
}

const char* CTextEncoder::GetContentTransferEncoding() const
{
    if (fCharSet == kCharSetASCII)
        return "7bit";
    if (fCharSet != kCharSetUTF8 && fQuotedPrintable)
        return "quoted-printable";
    return "8bit";
}

std::uint64_t CTextEncoder::GetEncodedSize()
{
    // Before PreEncode the length is not measured yet, so the size from the file system stands in.
    const std::uint64_t n = IsOpen() ? fBytesToEncode : GetKnownFileSize();
    // Adds a tenth for extra breaks and two bytes per started 80 for line ends. For 8000 bytes
    // this is 8000 + 800 + 200 + 80 = 9080, or 13620 with the quoted-printable half, before the
    // final 1024.
    std::uint64_t size = n + n / 10 + 2 * ((n + 79) / 80) + 80;
    if (fCharSet == kCharSetLatin1 && fQuotedPrintable)
        size += size / 2;
    return size + 1024;
}

std::size_t CTextEncoder::CountQPChars(const unsigned char* text, std::size_t length)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        count += c >= 0x80 || c == '=' || (c < ' ' && c != '\r' && c != '\n');
    }
    return count;
}

// Writes all bytes of one character or none. The need is added up first, so a false answer leaves
// written unchanged and no escape is split between lines. The byte E9 becomes "=E9" and needs
// three places.
bool CTextEncoder::EncodeQP(const unsigned char* bytes, std::size_t count, unsigned char* dst, std::size_t& written)
{
    std::size_t need = 0;
    for (std::size_t i = 0; i < count; ++i)
        need += QPPlain(bytes[i]) ? 1 : 3;
    if (written + need > kQPLine)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (QPPlain(bytes[i])) {
            dst[written++] = bytes[i];
        } else {
            dst[written++] = '=';
            dst[written++] = static_cast<unsigned char>(kHex[bytes[i] >> 4]);
            dst[written++] = static_cast<unsigned char>(kHex[bytes[i] & 15]);
        }
    }
    return true;
}

// On entry *count is the input length, on return the bytes actually taken, which can be fewer when
// a quoted-printable line is full. The result is the number of bytes written to dst.
std::size_t CTextEncoder::MapChars(const unsigned char* src, unsigned char* dst, std::size_t* count,
                                   CharSetCode charset, bool qp)
{
    const std::size_t length = *count;
    if (charset != kCharSetASCII && charset != kCharSetLatin1 && charset != kCharSetUTF8) {
        *count = 0;
        return 0;
    }
    // Checked for the whole piece: text that is not valid UTF-8, such as a file already in Latin
    // 1, passes through byte by byte. The check also guarantees that DecodeCharacter below never
    // answers 0, which would stall the loop.
    const bool convert = charset == kCharSetLatin1 && IsUtf8(src, length);
    std::size_t written = 0;
    std::size_t taken = 0;
    while (taken < length) {
        // One input character at a time, so a line never ends inside one.
        unsigned char bytes[16];
        std::size_t size = 1;
        std::size_t converted = 1;
        bytes[0] = src[taken];
        if (convert && src[taken] >= 0x80) {
            std::uint32_t code = 0;
            size = DecodeCharacter(src + taken, length - taken, &code);
            // Latin 1 codes equal the first 256 code points, so the two bytes C3 A9 become the
            // single byte E9.
            if (code <= 0xFF) {
                bytes[0] = static_cast<unsigned char>(code);
            } else {
                if (!fTransliterator)
                    fTransliterator = std::make_unique<Transliterator>();
                // At most four bytes per input byte, so a line stays within
                // its buffer.
                converted = fTransliterator->Convert(src + taken, size, bytes, std::min(sizeof bytes, 4 * size));
                // A character that cannot be converted keeps its UTF-8 bytes instead of vanishing.
                if (converted == 0) {
                    converted = size;
                    std::memcpy(bytes, src + taken, size);
                }
            }
        }
        if (!qp) {
            std::memcpy(dst + written, bytes, converted);
            written += converted;
        } else if (!EncodeQP(bytes, converted, dst, written)) {
            break;
        }
        taken += size;
    }
    *count = taken;
    return written;
}

// The conversion of MapChars for a string in memory, without quoted-printable or a line limit. Any
// other character set and text that is not valid UTF-8 come back unchanged.
std::string CTextEncoder::MapText(std::string_view text, CharSetCode charset)
{
    if (charset != kCharSetLatin1)
        return std::string(text);
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    if (!IsUtf8(src, text.size()))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    Transliterator transliterator;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (src[i] < 0x80) {
            out.push_back(static_cast<char>(src[i++]));
            continue;
        }
        const std::size_t size = DecodeCharacter(src + i, text.size() - i, &code);
        if (code <= 0xFF) {
            out.push_back(static_cast<char>(code));
        } else {
            unsigned char bytes[16];
            const std::size_t converted = transliterator.Convert(src + i, size, bytes, sizeof bytes);
            if (converted > 0)
                out.append(reinterpret_cast<const char*>(bytes), converted);
            else
                out.append(text.substr(i, size));
        }
        i += size;
    }
    return out;
}

// Builds one output line in out and reports in *consumed how much input it covers, including the
// source line end. It leaves the input in place, so the caller can drop the result and call again
// with another width.
std::size_t CTextEncoder::EmitLine(char* out, std::size_t width, std::size_t* consumed, bool quoteAllowance)
{
    *consumed = 0;
    std::size_t read = std::min(width, kMaxLine);
    // Two bytes beyond the width show a line end right after a line of
    // exactly the width.
    std::size_t got = Fill(read + 2);
    const unsigned char* data = Data();
    // data and got are captured by reference, so the search follows each later Fill.
    auto findEnd = [&](std::size_t limit) -> std::size_t {
        for (std::size_t i = 0; i < limit && i < got; ++i)
            if (data[i] == '\r' || data[i] == '\n')
                return i;
        return SIZE_MAX;
    };
    if (quoteAllowance && width <= 997 && got > 0 && IsQuotedLine(reinterpret_cast<const char*>(data), true)) {
        // The quote markers do not count against the width.
        const int depth = GetQuoteDepth(reinterpret_cast<const char*>(data), static_cast<long>(std::min(read, got)),
                                        false);
        // With width 76 and depth 2 the line may have 79 bytes. If no line end shows up by then,
        // 80 more are allowed, so that a moderately long quoted line stays whole.
        read = std::min(read + static_cast<std::size_t>(depth) + 1, kMaxLine);
        got = Fill(read + 2);
        data = Data();
        if (findEnd(std::min(read, got) + 1) == SIZE_MAX) {
            read = std::min(read + 80, kMaxLine);
            got = Fill(read + 2);
            data = Data();
        }
    }
    std::size_t chunk = std::min(read, got);
    const std::size_t end = findEnd(chunk + 1);
    const bool hasEnd = end != SIZE_MAX;
    std::size_t endLength = 0;
    // CR LF is a line end of two bytes, a lone CR or LF one of one byte. Without a line end, the
    // cut is moved so that it does not fall inside a UTF-8 character.
    if (hasEnd)
        endLength = data[end] == '\r' && end + 1 < got && data[end + 1] == '\n' ? 2 : 1;
    else if (chunk < got)
        chunk = Utf8CutLength(data, got, chunk);
    if (chunk == 0 && !hasEnd && got > 0) {
        // A width below one character: take the whole character.
        std::uint32_t code;
        chunk = std::max<std::size_t>(1, DecodeCharacter(data, got, &code));
    }
    const std::size_t lineLength = hasEnd ? end : chunk;
    // Each escape turns one byte into three, so 70 bytes with 4 escapes count as 78. The count
    // uses the input bytes before conversion, so an accented letter of two UTF-8 bytes counts as 6
    // although Latin 1 writes 3.
    const bool tooLong =
        fQuotedPrintable && lineLength + 2 * CountQPChars(data, lineLength) > width;
    // The rest of the data fits into the width: no break is needed.
    const bool atEndOfData = !hasEnd && got <= read && !tooLong;

    std::size_t piece = lineLength;
    // A break is needed when no line end was found or the escapes make the line too long, unless
    // the rest of the data fits.
    if (!(hasEnd && !tooLong) && !atEndOfData) {
        // Break at the last blank, else at the last '-', unless only white
        // space precedes it; the break character ends the output line.
        std::size_t breakAt = SIZE_MAX;
        for (std::size_t i = lineLength; i-- > 0;)
            if (data[i] == ' ') {
                breakAt = i;
                break;
            }
        if (breakAt == SIZE_MAX)
            for (std::size_t i = lineLength; i-- > 0;)
                if (data[i] == '-') {
                    breakAt = i;
                    break;
                }
        if (breakAt != SIZE_MAX) {
            // A break inside the indentation would put out a blank line; the piece then keeps its
            // full length.
            bool onlyWhite = true;
            for (std::size_t i = 0; i < breakAt && onlyWhite; ++i)
                onlyWhite = data[i] == ' ' || data[i] == '\t';
            if (!onlyWhite)
                piece = breakAt + 1;
        }
    }
    std::size_t taken = piece;
    std::size_t written =
        MapChars(data, reinterpret_cast<unsigned char*>(out), &taken, fCharSet, fQuotedPrintable);
    if (taken == 0 && piece > 0) {
        // Nothing fit (cannot happen for real characters); never stall.
        taken = 1;
        out[written++] = static_cast<char>(data[0]);
    }
    // The source line end is consumed only when its whole line was taken; otherwise it stays for
    // the line that carries the rest.
    const bool lineDone = hasEnd && taken == lineLength;
    const bool broken = !lineDone && !(atEndOfData && taken == lineLength);
    // The '=' makes this a soft break, which decoding removes. With widths below 81 the break
    // remains a real line end for the reader.
    if (broken && fQuotedPrintable && fCharSet != kCharSetASCII && width >= 81)
        out[written++] = '=';
    out[written++] = '\r';
    out[written++] = '\n';
    *consumed = taken + (lineDone ? endLength : 0);
    return written;
}

std::size_t CTextEncoder::Encode(char* buffer, std::size_t room)
{
    if (!IsOpen() || buffer == nullptr)
        return 0;
    std::size_t written = 0;
    // The 3 covers a possible '=' and the CR LF. A room smaller than that yields 0 even though
    // text is left.
    while (fBytesRemaining > 0 && room - written >= std::size_t(fLineWidth) + 3) {
        std::size_t consumed = 0;
        std::size_t length = EmitLine(fLine.get(), fLineWidth, &consumed);
        if (length > room - written && written == 0) {
            // A line longer than the whole buffer (a quoted line with its
            // allowance, escapes) is built narrower rather than answering 0
            // while text is left, which would end the body early.
            for (std::size_t width = std::min<std::size_t>(fLineWidth, room - 3) / 2;
                 width >= 8 && length > room; width /= 2)
                length = EmitLine(fLine.get(), width, &consumed, false);
        }
        // Nothing consumed means the data ended early, as after a read error, and going on would
        // loop forever. A line that does not fit behind earlier ones is left unconsumed and built
        // again by the next call.
        if (consumed == 0 || length > room - written)
            break;
        std::memcpy(buffer + written, fLine.get(), length);
        written += length;
        Consume(consumed);
    }
    return written;
}

}  // namespace varn
