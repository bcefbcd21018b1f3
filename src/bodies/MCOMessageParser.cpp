/*
 * Turns the raw text of a message into its plain text. Render splits an entity into header and
 * body, descends into multipart bodies and appends the decoded text parts to one output string.
 * The parser runs it on first demand and keeps the result, from which the trimmed form is cut. The
 * builder's methods hold a single body, HTML or plain, and work out its text anew at every call.
 */
#include "bodies/MCOMessageParser.h"

#include "bodies/HTMLFlatten.h"
#include "bodies/MCOMessageBuilder.h"
#include "bodies/MessageParts.h"
#include "subjects/UInternet.h"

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

using mime::DecodeBase64;
using mime::DecodeQuotedPrintable;
using mime::FieldValue;
using mime::Parameter;

// Appends to out without clearing it, so the parts come out in message order across the recursion.
// When no header block is found, the header is empty and the whole entity counts as content.
void Render(const std::string& entity, int depth, std::string& out)
{
    const char* start = entity.c_str();
    const char* body = UInternet::FindBodyStarts(start, long(entity.size()));
    const std::size_t headerLength = body != nullptr && body != start ? std::size_t(body - start) : 0;
    const std::string header = entity.substr(0, headerLength);
    const std::string content = entity.substr(headerLength);
    const std::string type = Lower(FieldValue(header, "Content-Type"));
    // The depth limit bounds the recursion: a multipart entity at depth 8 falls through to the
    // text test below and adds nothing.
    if (depth < 8 && type.rfind("multipart/", 0) == 0) {
        // Read from the original field, not from the lowered type, because boundaries are
        // case-sensitive.
        const std::string boundary = Parameter(FieldValue(header, "Content-Type"), "boundary");
        if (boundary.empty())
            return;
        const std::string marker = "--" + boundary;
        std::size_t at = content.find(marker);
        while (at != std::string::npos) {
            // Text before the first marker is skipped. A marker followed by "--" closes the
            // multipart, so anything after it is ignored.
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
    // An entity without a Content-Type counts as text.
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
    // The flag, not an empty fPlain, tells whether rendering was done, so a message without text
    // is not rendered again.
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
    // Both modes trim the ends: " a \r\n b " gives "a \r\n b" here, but "a b" with
    // stripWhitespace.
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

// ---- MCOMessageBuilder ---------------------------------------------------------------

void MCOMessageBuilder::setHTMLBody(std::string html)
{
    fHTML = std::move(html);
    fText.clear();
    fIsHTML = true;
}

void MCOMessageBuilder::setTextBody(std::string text)
{
    fText = std::move(text);
    fHTML.clear();
    fIsHTML = false;
}

std::string MCOMessageBuilder::plainTextRendering() const
{
    return fIsHTML ? FlattenHTMLShowingQuotes(fHTML) : fText;
}

}  // namespace varn
