#include "bodies/MCOMessageParser.h"

#include "bodies/UInternet.h"
#include "foundation/Base64.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace varn {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The unfolded value of a field of a header block; empty when absent.
std::string FieldValue(const std::string& header, const char* name)
{
    long offset = 0;
    long length = 0;
    if (!UInternet::FindField(name, header.c_str(), &offset, &length))
        return std::string();
    std::string field = header.substr(std::size_t(offset), std::size_t(length));
    const std::size_t colon = field.find(':');
    std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
    std::string unfolded;
    for (char c : value)
        if (c != '\r' && c != '\n')
            unfolded += c;
    const std::size_t start = unfolded.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : unfolded.substr(start);
}

// The value of a parameter of a field value (boundary="x"); empty when absent.
std::string Parameter(const std::string& value, const char* name)
{
    const std::string lower = Lower(value);
    const std::string key = std::string(name) + "=";
    std::size_t at = lower.find(key);
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    if (at < value.size() && value[at] == '"') {
        const std::size_t end = value.find('"', at + 1);
        return value.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    const std::size_t end = value.find_first_of("; \t", at);
    return value.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string DecodeQuotedPrintable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\n') {
            i += 1;
        } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string DecodeBase64(const std::string& text)
{
    std::string compact;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    std::vector<unsigned char> out(compact.size() + 4);
    std::size_t length = compact.size();
    if (!base64dec(out.data(), compact.c_str(), &length))
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), std::min(length, out.size()));
}

void Render(const std::string& entity, int depth, std::string& out)
{
    const char* start = entity.c_str();
    const char* body = UInternet::FindBodyStarts(start, long(entity.size()));
    const std::size_t headerLength = body != nullptr && body != start ? std::size_t(body - start) : 0;
    const std::string header = entity.substr(0, headerLength);
    const std::string content = entity.substr(headerLength);
    const std::string type = Lower(FieldValue(header, "Content-Type"));
    if (depth < 8 && type.rfind("multipart/", 0) == 0) {
        const std::string boundary = Parameter(FieldValue(header, "Content-Type"), "boundary");
        if (boundary.empty())
            return;
        const std::string marker = "--" + boundary;
        std::size_t at = content.find(marker);
        while (at != std::string::npos) {
            std::size_t partStart = content.find('\n', at);
            if (partStart == std::string::npos || content.compare(at + marker.size(), 2, "--") == 0)
                break;
            ++partStart;
            const std::size_t next = content.find(marker, partStart);
            std::string part = content.substr(partStart, next == std::string::npos ? std::string::npos : next - partStart);
            Render(part, depth + 1, out);
            at = next;
        }
        return;
    }
    if (!type.empty() && type.rfind("text/", 0) != 0)
        return;
    const std::string encoding = Lower(FieldValue(header, "Content-Transfer-Encoding"));
    if (encoding.rfind("quoted-printable", 0) == 0)
        out += DecodeQuotedPrintable(content);
    else if (encoding.rfind("base64", 0) == 0)
        out += DecodeBase64(content);
    else
        out += content;
}

}  // namespace

MCOMessageParser::MCOMessageParser(std::string text) : fText(std::move(text)) {}

const std::string& MCOMessageParser::plainTextRendering() const
{
    if (!fRendered) {
        fPlain.clear();
        Render(fText, 0, fPlain);
        fRendered = true;
    }
    return fPlain;
}

std::string MCOMessageParser::plainTextBodyRenderingAndStripWhitespace(bool stripWhitespace) const
{
    const std::string& text = plainTextRendering();
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && white(text[start]))
        ++start;
    while (end > start && white(text[end - 1]))
        --end;
    if (!stripWhitespace)
        return text.substr(start, end - start);
    std::string out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (white(text[i])) {
            if (out.empty() || out.back() != ' ')
                out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace varn
