/*
 * Scans mail header and body text byte by byte, keeping no state between calls. Field lookup walks
 * the header line by line and reports a byte range, which a second form copies out and hands to
 * THeaderField. The start of the body is sought in memory or through a stream, whose marker is put
 * back afterwards. The rest steps over lines, turns address text into fixed-size list items and
 * back, and computes a digest, a line check and the local time offset.
 */
#include "subjects/UInternet.h"

#include "subjects/THeaderField.h"

#include "foundation/LArray.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"
#include "foundation/TextUtilities.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace varn {

namespace {

constexpr std::size_t kFieldCompareChars = 255;
constexpr std::size_t kSMTPLineLimit = 1000;

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The length of the field starting at line: its line, its continuation lines
// (those starting with a blank or tab) and the final line end.
long FieldLength(const char* line)
{
    // For "Subject: a\r\n b\r\nTo: x" the first pass takes 12 bytes, the blank after them starts a
    // second pass of 4, and the T ends the field at 16. A pass takes at most one line end, so a
    // blank line stays outside the field.
    const char* p = line;
    for (;;) {
        while (*p != '\0' && !IsLineEnd(*p)) {
            ++p;
        }
        if (*p == '\r') {
            ++p;
        }
        if (*p == '\n') {
            ++p;
        }
        if (*p != ' ' && *p != '\t') {
            return long(p - line);
        }
    }
}

}  // namespace

bool UInternet::FindField(const char* name, const char* header, long* offset, long* length)
{
    if (name == nullptr || header == nullptr) {
        return false;
    }
    std::string key(name);
    key += ": ";
    // The limit counts the added ": ", so a name of more than 253 bytes is reported as absent.
    if (key.size() > kFieldCompareChars) {
        return false;
    }
    for (const char* line = header; *line != '\0';) {
        if (strnicmp(line, key.c_str(), key.size()) == 0) {
            if (offset != nullptr) {
                *offset = long(line - header);
            }
            if (length != nullptr) {
                *length = FieldLength(line);
            }
            return true;
        }
        // The next line that starts a field: after a line end, not white.
        const char* p = line;
        // Continuation lines are passed over, so a name inside folded text is not taken for a
        // field. Blank lines are skipped as well: the search runs on to the NUL, not to the end of
        // the header.
        for (;;) {
            while (*p != '\0' && !IsLineEnd(*p)) {
                ++p;
            }
            while (IsLineEnd(*p)) {
                ++p;
            }
            if (*p != ' ' && *p != '\t') {
                break;
            }
        }
        line = p;
    }
    return false;
}

bool UInternet::FindField(const char* name, const char* header, THeaderField& field)
{
    long offset = 0;
    long length = 0;
    if (!FindField(name, header, &offset, &length)) {
        return false;
    }
    const std::string text(header + offset, std::size_t(length));
    field.SetField(text.c_str());
    return true;
}

const char* UInternet::FindBodyStarts(const char* text, long length)
{
    if (text == nullptr) {
        return text;
    }
    const std::size_t n = length > 0 ? strnlen(text, std::size_t(length)) : std::strlen(text);
    if (n >= 1 && text[0] == '\n') {
        return text + 1;
    }
    if (n >= 2 && text[0] == '\r' && text[1] == '\n') {
        return text + 2;
    }
    const std::string_view view(text, n);
    // CR LF CR LF is looked for through the whole text first; LF LF counts when there is none. In
    // "A: b\r\n\r\n\r\nhi" the separator is at 4, the body provisionally at 8, and the loop below
    // moves it to 10.
    std::size_t separator = view.find("\r\n\r\n");
    std::size_t separatorLength = 4;
    if (separator == std::string_view::npos) {
        separator = view.find("\n\n");
        separatorLength = 2;
    }
    if (separator == std::string_view::npos) {
        return text;
    }
    std::size_t body = separator + separatorLength;
    while (body < n && IsLineEnd(text[body])) {
        ++body;
    }
    return text + body;
}

std::int64_t UInternet::FindBodyStarts(TStream* stream, std::int64_t length)
{
    if (stream == nullptr) {
        return 0;
    }
    const std::int64_t marker = stream->GetMarker();
    if (length < 0) {
        stream->SetMarker(0, streamFrom_Start);
        length = stream->GetLength();
    }
    const std::int64_t start = stream->GetMarker();
    std::int64_t result = 0;
    unsigned char window[4] = {};  // the last four bytes, newest last
    std::int64_t count = 0;
    unsigned char c = 0;
    while (count < length && stream->ReadData(&c, 1) == 1) {
        ++count;
        // Shifts the window by one byte, so a separator is recognised on its last LF: "A:
        // b\r\n\r\n" gives start + 8. Unlike the text form, this stops at the first blank line of
        // either kind and leaves further line ends in the body.
        std::memmove(window, window + 1, 3);
        window[3] = c;
        if (count == 1 && c == '\n') {
            result = start + 1;
            break;
        }
        if (count == 2 && window[2] == '\r' && c == '\n') {
            result = start + 2;
            break;
        }
        if (c != '\n') {
            continue;
        }
        const bool lfLf = count >= 2 && window[2] == '\n';
        const bool crLfCrLf = count >= 4 && std::memcmp(window, "\r\n\r\n", 4) == 0;
        if (lfLf || crLfCrLf) {
            result = start + count;
            break;
        }
    }
    stream->SetMarker(marker, streamFrom_Start);
    return result;
}

std::int64_t UInternet::FindBodyStarts(TDynamicBuffer* buffer)
{
    if (buffer == nullptr) {
        return 0;
    }
    return FindBodyStarts(buffer->GetBufferStream(), -1);
}

const char* UInternet::PointToNextLine(const char* text)
{
    if (text == nullptr) {
        return text;
    }
    const char* p = text;
    while (*p != '\0' && !IsLineEnd(*p)) {
        ++p;
    }
    if (*p == '\r') {
        ++p;
        if (*p == '\n') {
            ++p;
        }
    } else if (*p == '\n') {
        ++p;
    }
    return p;
}

void UInternet::PointToNextLine(TStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    unsigned char c = 0;
    while (stream->ReadData(&c, 1) == 1) {
        if (c == '\n') {
            return;
        }
        if (c == '\r') {
            // A CR may stand alone or begin CR LF, which the next byte tells. When that byte is
            // not LF it belongs to the next line, so the marker goes back over it.
            if (stream->ReadData(&c, 1) == 1 && c != '\n') {
                stream->SetMarker(-1, streamFrom_Marker);
            }
            return;
        }
    }
}

void UInternet::CommaStringToList(const char* text, LArray& list)
{
    if (text == nullptr) {
        return;
    }
    const char* p = text;
    while (*p != '\0') {
        // Runs of separators are skipped together, so "a,, b" gives two items and trailing commas
        // give none.
        while (*p == ',' || *p == ' ' || *p == '\t') {
            ++p;
        }
        const char* start = p;
        while (*p != '\0' && *p != ',' && *p != ' ' && *p != '\t') {
            ++p;
        }
        if (p > start) {
            char item[kAddressItemSize] = {};
            std::size_t n = std::min(std::size_t(p - start), std::size_t(kAddressItemSize - 1));
            n = Utf8CutLength(start, std::size_t(p - start), n);
            std::memcpy(item, start, n);
            list.InsertItemsAt(1, IndexLast, item, kAddressItemSize);
        }
    }
}

void UInternet::ListToCommaString(const LArray& list, std::string& text)
{
    text.clear();
    char item[kAddressItemSize];
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        std::uint32_t size = sizeof item;
        if (!list.FetchItemAt(i, item, size)) {
            continue;
        }
        if (i > 1) {
            text += ", ";
        }
        text.append(item, strnlen(item, size));
    }
}

bool UInternet::MD5String(const char* text, char* buffer)
{
    if (buffer == nullptr) {
        return false;
    }
    buffer[0] = '\0';
    if (text == nullptr) {
        return false;
    }
    // Looking one byte past the limit tells a text of exactly 65535 bytes from a longer one
    // without measuring the rest of it.
    const std::size_t length = strnlen(text, kMD5MaxTextLength + 1);
    if (length > kMD5MaxTextLength) {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(text, length, digest, &digestLength, EVP_md5(), nullptr) != 1 || digestLength != 16) {
        return false;
    }
    for (unsigned int i = 0; i < digestLength; ++i) {
        // Writes two digits and a NUL; the next round overwrites that NUL, and the last one lands
        // at offset 32.
        std::snprintf(buffer + 2 * i, 3, "%02x", digest[i]);
    }
    return true;
}

bool UInternet::CheckSMTPValid(const char* text)
{
    return text != nullptr && CheckSMTPValid(text, std::strlen(text));
}

bool UInternet::CheckSMTPValid(const char* text, std::size_t length)
{
    if (text == nullptr) {
        return length == 0;
    }
    std::size_t lineLength = 0;
    bool dotLine = false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            lineLength = 0;
            continue;
        }
        if (c >= 0x80) {
            return false;
        }
        // Set on the first character of a line and kept until the next line. A line that starts
        // with '.' gets one character less because SMTP sends that dot doubled: 999 characters
        // pass, 1,000 do not.
        if (lineLength == 0) {
            dotLine = c == '.';
        }
        ++lineLength;
        if (lineLength > (dotLine ? kSMTPLineLimit - 1 : kSMTPLineLimit)) {
            return false;
        }
    }
    return true;
}

long UInternet::GetGMTOffset()
{
    // The offset is taken for the present moment, so it includes daylight saving time when that is
    // in force; two hours east gives 7200. It is 0 when the time cannot be converted.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    return long(local.tm_gmtoff);
}

}  // namespace varn
