/*
 * Turns the raw text of one header block into typed values that callers and rule predicates can
 * query. PreParse skips leading blank lines, keeps a copy of the block and runs Parse, which
 * fetches one line at a time into fLine and offers it to ReadField. ReadField matches the name and
 * stores the value, with ReadContentType and ReadDisposition handling the fields that carry
 * parameters. The fSeen flags make the first occurrence of a field win and are not reset, so an
 * object serves one block. The form and the body position are settled after the loop, so read them
 * after parsing.
 */
#include "bodies/CMIMEHeaders.h"

#include "bodies/LineReaders.h"
#include "foundation/TextUtilities.h"
#include "store/DebugLog.h"
#include "subjects/UInternet.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace varn {

namespace {

constexpr std::size_t kFieldLimit = 1023;

// tolower is undefined for negative values other than EOF, and a char above 0x7F may be negative,
// hence the unsigned cast.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A text shorter than the prefix is a mismatch and is not read past its NUL.
bool StartsNoCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Unlike IsSpace, this stops at CR and LF and so stays on the same line.
const char* SkipSpace(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The value of text up to the first white space.
std::string FirstWord(const char* value)
{
    const char* end = value;
    while (*end && !IsSpace(*end))
        ++end;
    return std::string(value, end);
}

// The whole value, cut to the field limit, without trailing white space.
std::string WholeValue(const char* value)
{
    std::string s(value, std::min(std::strlen(value), kFieldLimit));
    while (!s.empty() && IsSpace(s.back()))
        s.pop_back();
    return s;
}

std::string BareAddress(const char* value)
{
    char address[256];
    UMessageUtils::ExtractEmailAddress(value, address, sizeof address, 0);
    return address;
}

// A parameter value that may be quoted, with backslash escapes removed: it
// ends at an unescaped NUL, double quote, ';' or one of the extra stops.
std::string EscapedValue(const char* p, const char* stops, std::size_t limit)
{
    std::string s;
    while (*p && s.size() < limit) {
        // The escaped character is taken as it is, so \" does not end the value. A backslash right
        // before the NUL has nothing to escape and is kept as an ordinary character.
        if (*p == '\\' && p[1]) {
            s += p[1];
            p += 2;
            continue;
        }
        // strchr would also match the NUL that ends stops, but the loop condition has already
        // ruled out a NUL in *p, so an empty stops string adds no stop.
        if (*p == '"' || *p == ';' || std::strchr(stops, *p))
            break;
        s += *p++;
    }
    return s;
}

// After a parameter name: "=" or " =", then one blank and one double quote
// skipped.  Null when the name is not followed by '='.
const char* AfterEquals(const char* p)
{
    // For charset = "utf-8" the argument points at the blank after the name and the result at the
    // u. At most one blank is skipped on each side of the '='.
    if (*p == ' ')
        ++p;
    if (*p != '=')
        return nullptr;
    ++p;
    if (*p == ' ')
        ++p;
    if (*p == '"')
        ++p;
    return p;
}

// Reads at most eight hex digits, which is what 32 bits hold, and stops at the first other
// character: "1F;" gives 31, and no digits at all give 0.
std::uint32_t HexCode(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 8 && HexDigitValue(*p) >= 0; ++i, ++p)
        v = (v << 4) | std::uint32_t(HexDigitValue(*p));
    return v;
}

// Past the rest of a field cut at the line buffer's size: up to the line
// end that is not followed by a continuation line.
const char* SkipRestOfField(const char* p, const char* end)
{
    while (p < end) {
        const char c = *p++;
        if (c != '\r' && c != '\n')
            continue;
        // CR LF counts as one line end; otherwise the LF would be taken for the start of the next
        // line and a continuation after it would be missed.
        if (c == '\r' && p < end && *p == '\n')
            ++p;
        if (p >= end || (*p != ' ' && *p != '\t'))
            break;
    }
    return p;
}

// "major.minor" as major * 100 + minor, read as sscanf's "%d.%d" reads
// it; numbers too large for the field are held at its limits instead of
// overflowing.
std::int16_t ReadMIMEVersion(const char* text)
{
    // Holding both numbers to a million keeps major * 100 + minor within a 32-bit long; the final
    // clamp then fits it into 16 bits. "1.0" gives 100, "2.1" gives 201, and text without a number
    // gives 0.
    constexpr long kLimit = 1000000;
    char* after = nullptr;
    const long major = std::clamp(std::strtol(text, &after, 10), -kLimit, kLimit);
    long minor = 0;
    // strtol leaves after at text when it found no digits, so a minor number counts only behind a
    // real major one.
    if (after != text && *after == '.')
        minor = std::clamp(std::strtol(after + 1, nullptr, 10), -kLimit, kLimit);
    return static_cast<std::int16_t>(std::clamp<long>(major * 100 + minor, INT16_MIN, INT16_MAX));
}

}  // namespace

CMIMEHeaders::CMIMEHeaders(const char* text, std::size_t length) : fText(text), fLength(length)
{
    if (!text)
        throw OSErr(kNilPointerErr);
    fLine[0] = 0;
}

CMIMEHeaders::~CMIMEHeaders() = default;

void CMIMEHeaders::PreParse()
{
    const char* end = fText + fLength;
    // The min keeps the start pointer inside the text, whatever position an earlier parse left.
    const char* start = SkipBlanks(fText + std::min(fPosition, fLength), end);
    fPosition = std::size_t(start - fText);
    if (start >= end) {
        // Nothing but blank lines: an empty block (a length of 0 would
        // read as "up to the NUL" below).
        fBlockCopy = std::string();
        // Parse still runs, although its loop has nothing to read, so that the line count and the
        // position are settled as for any other block.
        Parse();
        return;
    }
    // When the body start comes back equal to the start of the block, the copy takes all the
    // remaining text.
    const char* body = UInternet::FindBodyStarts(start, long(end - start));
    fBlockCopy = std::string(start, body == start ? end : body);
    Parse();
}

void CMIMEHeaders::Parse()
{
    const char* end = fText + fLength;
    const char* pos = fText + fPosition;
    bool firstLine = true;
    while (pos < end) {
        const char* next = GetHeaderLineFromBuffer(fLine, long(sizeof fLine), pos, long(end - pos), true, true);
        if (!next)
            break;
        if (fLine[0] == 0) {
            pos = next;  // the blank line that ends the block
            break;
        }
        // A completely filled buffer without a line end behind it means the field was cut. Its
        // rest must be skipped, or the next round would read the tail as a line of its own and
        // could take it for a field.
        if (std::strlen(fLine) == sizeof fLine - 1 && next[-1] != '\n' && next[-1] != '\r')
            next = SkipRestOfField(next, end);
        ++fHeaderLines;
        // An mbox separator with a time such as 12:30:00 contains a colon and so passes this test;
        // ReadField then ignores it, because it looks for "from:" and not "from ".
        if (!std::strchr(fLine, ':')) {
            // A line that is no field ends the block, except the first
            // line and mbox separators of a top block.
            if (fTopBlock && (firstLine || StartsNoCase(fLine, "from "))) {
                pos = next;
                firstLine = false;
                continue;
            }
            // pos has not moved past this line, so the body begins with it.
            break;
        }
        // These are the first letters of the names ReadField knows. A new field there with another
        // first letter must be added here too, or it is never offered.
        if (std::strchr("cdfmrs", Lower(fLine[0])))
            ReadField(fLine);
        pos = next;
        firstLine = false;
    }
    fPosition = std::size_t(pos - fText);
    // The count kept is one below the lines counted in the loop: five lines leave 4, which
    // getValue subtracts from fLines for key 8800.
    --fHeaderLines;
    // Decided after the loop because Mime-Version may follow Content-Type; ReadField has already
    // set the MIME form if it met a version.
    if (fSeenType && !fSeenVersion)
        fForm = kMIMEFormContentTypeOnly;
}

// Answers whether the line was stored. A repeated field fails its fSeen test, falls through the
// others and answers false. The numbers passed to value are the lengths of the names with their
// colon, such as 13 for "mime-version:", and must change along with the name.
bool CMIMEHeaders::ReadField(const char* line)
{
    auto value = [line](std::size_t nameLength) {
        const char* p = line + nameLength;
        // Line ends are skipped as well, so a value that begins on a continuation line is found.
        while (IsSpace(*p))
            ++p;
        return p;
    };
    if (!fSeenVersion && StartsNoCase(line, "mime-version:")) {
        fSeenVersion = true;
        fForm = kMIMEFormMIME;
        fMIMEVersion = ReadMIMEVersion(value(13));
        return true;
    }
    if (!fSeenType && StartsNoCase(line, "content-type:")) {
        fSeenType = true;
        ReadContentType(value(13), line);
        return true;
    }
    if (!fSeenEncoding && StartsNoCase(line, "content-transfer-encoding:")) {
        fSeenEncoding = true;
        // Nineteen characters are enough for the longest name in the table, "quoted-printable"
        // with 16. Only the beginning is compared, so trailing blanks or a comment after the name
        // do no harm.
        char code[20];
        std::size_t n = 0;
        for (const char* p = value(26); *p && n < sizeof code - 1; ++p)
            code[n++] = Lower(*p);
        code[n] = 0;
        struct Name {
            const char* name;
            TransferEncodingCode code;
        } static const kNames[] = {
            {"7bit", kTransfer7Bit},      {"8bit", kTransfer8Bit},
            {"binary", kTransferBinary},  {"base64", kTransferBase64},
            {"quoted-printable", kTransferQuotedPrintable}, {"binhex", kTransferBinHex},
            {"uuencode", kTransferUUEncode}, {"x-uuencode", kTransferUUEncode},
            {"yenc", kTransferYEnc},      {"x-yenc", kTransferYEnc},
        };
        fEncoding = kTransferOther;
        for (const Name& entry : kNames)
            if (std::strncmp(code, entry.name, std::strlen(entry.name)) == 0) {
                fEncoding = entry.code;
                break;
            }
        return true;
    }
    if (!fSeenMessageID && StartsNoCase(line, "message-id:")) {
        fSeenMessageID = true;
        fMessageID = FirstWord(value(11));
        return true;
    }
    if (!fSeenReplyTo && StartsNoCase(line, "reply-to:")) {
        fSeenReplyTo = true;
        // Reply-To overwrites whatever is there, while From fills in only when nothing is there,
        // so Reply-To wins in either order.
        fReplyAddress = BareAddress(value(9));
        return true;
    }
    if (!fSeenFrom && StartsNoCase(line, "from:")) {
        fSeenFrom = true;
        fFrom = WholeValue(value(5));
        if (!fReplyAddress)
            fReplyAddress = BareAddress(fFrom->c_str());
        return true;
    }
    if (!fSeenSubject && StartsNoCase(line, "subject:")) {
        fSeenSubject = true;
        fSubject = WholeValue(value(8));
        return true;
    }
    if (!fSeenDate && StartsNoCase(line, "date:")) {
        fSeenDate = true;
        fDate = MsgDateToDate(SkipSpace(line + 5));
        return true;
    }
    if (!fSeenDisposition && StartsNoCase(line, "content-disposition:")) {
        fSeenDisposition = true;
        ReadDisposition(value(20));
        return true;
    }
    if (!fSeenMD5 && StartsNoCase(line, "content-md5:")) {
        fSeenMD5 = true;
        fContentMD5 = FirstWord(value(12));
        return true;
    }
    return false;
}

void CMIMEHeaders::ReadContentType(const char* value, const char* line)
{
    char type[64];
    std::size_t n = 0;
    for (const char* p = value; *p && !std::strchr("\r\n\";", *p) && n < sizeof type - 1; ++p)
        type[n++] = Lower(*p);
    // "text/plain ; charset=x" stops at the ';' and leaves a trailing blank that would defeat the
    // table lookup.
    while (n > 0 && IsSpace(type[n - 1]))
        --n;
    type[n] = 0;
    // Only a listed type sets the file kind; the other branches leave it at 0.
    if (const MimeEntry* entry = FindByMimeString(type)) {
        fMajorType = entry->majorType;
        fFileKind = entry->subtype;
    } else if (value[0] == 'x') {
        fMajorType = kMimeMajorInternal;
    } else {
        // Unlisted types get a major type from their family, as written.
        static const struct {
            const char* prefix;
            MimeMajorType major;
        } kFamilies[] = {
            {"text/", kMimeMajorText},   {"image/", kMimeMajorImage},
            {"application/", kMimeMajorApplication}, {"message/", kMimeMajorMessage},
            {"audio/", kMimeMajorAudio}, {"video/", kMimeMajorVideo},
        };
        fMajorType = 0;
        for (const auto& family : kFamilies)
            if (std::strncmp(value, family.prefix, std::strlen(family.prefix)) == 0) {
                fMajorType = family.major;
                break;
            }
    }
    ReadParameters(line);
}

// Tries the text behind each ';' against the known names. Reading a value does not move the scan,
// which goes on from the same ';', so the branches need not report where their value ended.
void CMIMEHeaders::ReadParameters(const char* line)
{
    for (const char* semi = std::strchr(line, ';'); semi; semi = std::strchr(semi + 1, ';')) {
        const char* p = semi + 1;
        while (IsSpace(*p))
            ++p;
        // The name must be followed by '=', with at most one blank between, so "name*=" or
        // "names=" is not taken for "name".
        auto named = [&p](const char* name) -> const char* {
            if (!StartsNoCase(p, name))
                return nullptr;
            return AfterEquals(p + std::strlen(name));
        };
        if (const char* v = named("charset")) {
            if (*v == 'x' || *v == 'X') {
                fCharset = kMIMECharsetPrivate;
                continue;
            }
            char name[15];
            std::size_t n = 0;
            for (; v[n] && n < sizeof name - 1; ++n)
                name[n] = Lower(v[n]);
            name[n] = 0;
            static const struct {
                const char* name;
                std::int16_t code;
            } kCharsets[] = {
                {"us-ascii", kMIMECharsetUSASCII}, {"iso-8859-1", kMIMECharsetLatin1},
                {"iso-8859-2", kMIMECharsetLatin2}, {"utf-8", kMIMECharsetUTF8},
                {"iso-2022-j", kMIMECharsetISO2022JP}, {"macintosh", kMIMECharsetMacintosh},
            };
            fCharset = kMIMECharsetOther;
            // Comparing only the beginning ignores a closing quote or ';' that was copied along,
            // and lets "iso-2022-j" match iso-2022-jp.
            for (const auto& c : kCharsets)
                if (std::strncmp(name, c.name, std::strlen(c.name)) == 0) {
                    fCharset = c.code;
                    break;
                }
        } else if (const char* b = named("boundary")) {
            std::string s;
            // The boundary is stored in lower case, so a comparison with the body text has to
            // ignore case.
            for (; *b && !IsSpace(*b) && *b != '"' && *b != ';' && s.size() < 254; ++b)
                s += Lower(*b);
            fBoundary = s;
        } else if (const char* num = named("number")) {
            // Text without digits gives 0, whereas a missing parameter leaves the initial -1. The
            // same holds for the total.
            fPartNumber = static_cast<std::int16_t>(std::atoi(num));
        } else if (const char* total = named("total")) {
            fPartTotal = static_cast<std::int16_t>(std::atoi(total));
        } else if (const char* nm = named("name")) {
            fName = EscapedValue(nm, "", 254);
        } else if (const char* creator = named("x-mac-creator")) {
            fCreator = HexCode(creator);
        } else if (const char* type = named("x-mac-type")) {
            fType = HexCode(type);
        }
    }
}

void CMIMEHeaders::ReadDisposition(const char* value)
{
    if (StartsNoCase(value, "inline"))
        fDisposition = 1;
    else if (StartsNoCase(value, "attachment"))
        fDisposition = 2;
    else
        fDisposition = 0;
    // Only the first parameter is looked at for the file name.
    const char* semi = std::strchr(value, ';');
    // Without a file name fFileName stays unset and GetFileName answers null; filename="" sets it
    // to an empty string instead.
    if (!semi)
        return;
    const char* p = semi + 1;
    while (IsSpace(*p))
        ++p;
    if (!StartsNoCase(p, "filename"))
        return;
    p += 8;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '=')
        return;
    ++p;
    if (*p == ' ')
        ++p;
    if (*p == '"')
        ++p;
    // CR and LF are extra stops here, so a value whose closing quote is missing ends with its
    // line.
    std::string name = EscapedValue(p, "\r\n", 254);
    while (!name.empty() && IsSpace(name.back()))
        name.pop_back();
    fFileName = name;
}

bool CMIMEHeaders::getValue(std::int32_t key, OSType type, void* value)
{
    auto wrongTag = [] {
        DebugMessage("CMIMEHeaders::getValue: Wrong tag");
        return false;
    };
    // Hands out a pointer into the stored string, valid only while this object lives and the
    // string is unchanged. A field the block lacks answers false and leaves *value untouched.
    auto text = [&](const std::optional<std::string>& s) {
        if (type != 'strp')
            return wrongTag();
        if (!s)
            return false;
        *static_cast<const char**>(value) = s->c_str();
        return true;
    };
    switch (key) {
    case 8800:
        if (type != 'long')
            return wrongTag();
        *static_cast<std::int32_t*>(value) = std::int32_t(fLines) - fHeaderLines;
        return true;
    case 8808:
        if (type != 'magn')
            return wrongTag();
        *static_cast<std::uint32_t*>(value) = fDate;
        return true;
    // A known key without a value: it answers false but, unlike an unsupported one, writes no
    // debug message.
    case 8815:
        return false;
    case 8816: return text(fFrom);
    case 8817:
    case 8818: return text(fSubject);
    case 8828: return text(fBlockCopy);
    default:
        DebugMessage("CMIMEHeaders::getValue: Unsupported tag");
        return false;
    }
}

}  // namespace varn
