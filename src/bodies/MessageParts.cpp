/*
 * Turns the raw text of a message into a flat list of decoded parts plus a few display headers.
 * ParseMessageParts splits off the top header block, decodes the shown values, then hands the
 * whole message to Walk. Walk splits each entity into header and content, descends into multipart
 * bodies and appends one MessagePart per leaf to a shared vector, whose size supplies the part
 * numbers. While walking, content is held as views into the caller's message, so that string must
 * stay alive and unchanged until ParseMessageParts returns. The mime functions work on single
 * values and hold no state.
 */
#include "bodies/MessageParts.h"

#include "foundation/Base64.h"
#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "subjects/EncodedWords.h"
#include "subjects/UInternet.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

namespace mime {

namespace {

// Converts byte by byte, so the result has the same length as the input. Parameter relies on this
// to use positions found in the lower-case copy on the original text.
std::string LowerText(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Reads a lead byte, derives how many continuation bytes must follow, and checks that each has the
// form 10xxxxxx. Lead bytes C0, C1 and F5 upwards, and a continuation byte where a lead is due,
// fail at once. Empty input is valid.
bool IsValidUTF8Text(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // A sequence cut off by the end is invalid, and the test also keeps the loop below within
        // bounds: a lone C3 gives 0 + 1 >= 1 and fails.
        if (extra > 0 && i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string FieldValue(const std::string& header, const char* name)
{
    long offset = 0;
    long length = 0;
    if (!UInternet::FindField(name, header.c_str(), &offset, &length))
        return std::string();
    // The range found still holds the field's name, so the value begins after the first colon.
    // Later colons, as in a time of day, stay in the value.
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

// Searches a lower-case copy but cuts the result from the original, so the value keeps its case; a
// boundary would no longer match its delimiter lines otherwise. The name must be passed in lower
// case.
std::string Parameter(const std::string& value, const char* name)
{
    const std::string lower = LowerText(value);
    const std::string key = std::string(name) + "=";
    std::size_t at = 0;
    // The key at the start of a parameter, not inside another one's name.
    for (;;) {
        at = lower.find(key, at);
        if (at == std::string::npos)
            return std::string();
        // With the key "name=", the text "filename=a" matches at offset 4, but the byte before it
        // is an "e", so the search goes on behind that match.
        if (at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t')
            break;
        at += key.size();
    }
    at += key.size();
    // A quoted value may hold blanks and semicolons and runs to the next quote, or to the end if
    // there is none. An unquoted one stops at the first semicolon or blank.
    if (at < value.size() && value[at] == '"') {
        const std::size_t end = value.find('"', at + 1);
        return value.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    const std::size_t end = value.find_first_of("; \t", at);
    return value.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Copies the text and acts on "=" alone: before a line end it is a soft break and both vanish,
// before two hex digits it becomes one byte. The output is never longer than the input, so the
// reservation suffices.
std::string DecodeQuotedPrintable(std::string_view text)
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
        } else if (i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            // "=41" gives 4 * 16 + 1 = 65, the letter A.
            out += char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            // A "=" that starts neither form is kept as text, and the characters after it are read
            // normally.
            out += c;
        }
    }
    return out;
}

// Removes line ends and other white space before decoding, since encoded bodies are broken into
// lines. Input that the decoder refuses gives an empty string.
std::string DecodeBase64(std::string_view text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    std::vector<unsigned char> out(compact.size() + 4);
    // Goes in as the number of encoded characters and comes back as the number of decoded bytes;
    // the minimum below keeps the result inside the buffer.
    std::size_t length = compact.size();
    if (!base64dec(out.data(), compact.c_str(), &length))
        return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), std::min(length, out.size()));
}

std::string TextAsUTF8(const std::string& bytes)
{
    if (IsValidUTF8Text(bytes))
        return bytes;
    return Latin1AsUTF8(bytes);
}

std::string DecodedHeaderText(const std::string& value)
{
    return DecodeHeaderText(value);
}

}  // namespace mime

namespace {

using mime::Parameter;

// The fields of a header block read in one pass: lower-case names and
// unfolded values, first occurrence wins.
struct MimeFields {
    std::vector<std::pair<std::string, std::string>> fields;

    explicit MimeFields(const std::string& header)
    {
        std::size_t at = 0;
        while (at < header.size()) {
            std::size_t end = header.find('\n', at);
            if (end == std::string::npos)
                end = header.size();
            std::string_view line(header.data() + at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
                // The continuation keeps its leading blank, which separates it from the text
                // before. Without a field to belong to, it is dropped.
                if (!fields.empty())
                    fields.back().second.append(line);   // a folded line
            } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
                std::string name(line.substr(0, colon));
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                fields.emplace_back(std::move(name), std::string(line.substr(colon + 1)));
            }
            at = end + 1;
        }
        // Trimming waits until all lines are joined, because a value may start on its folded line:
        // "Subject:" followed by " Hello" becomes "Hello".
        for (auto& field : fields) {
            const std::size_t start = field.second.find_first_not_of(" \t");
            field.second.erase(0, start == std::string::npos ? field.second.size() : start);
        }
    }

    // Compares exactly, so the name must be given in lower case. Searching from the front is what
    // makes the first occurrence win.
    std::string value(const char* name) const
    {
        for (const auto& field : fields)
            if (field.first == name)
                return field.second;
        return std::string();
    }
};

// An entity's header (copied: it is short) and its content (a view into
// the entity: a long body is never copied while walking).
struct MimeEntity {
    std::string header;
    std::string_view content;
};

// The content view points into the entity passed in and must not outlive it. An empty entity gives
// an empty header and content.
MimeEntity SplitEntity(std::string_view entity)
{
    if (entity.empty())
        return {};
    const char* start = entity.data();
    const char* body = UInternet::FindBodyStarts(start, long(entity.size()));
    // When no body start is found, or it lies at the very beginning, the header is empty and the
    // whole entity counts as content.
    std::size_t headerLength = body != nullptr && body != start ? std::size_t(body - start) : 0;
    headerLength = std::min(headerLength, entity.size());
    return {std::string(entity.substr(0, headerLength)), entity.substr(headerLength)};
}

// Returns views of the stretches between delimiter lines; text before the first delimiter is
// skipped. For boundary "b" and "--b\r\nA\r\n--b--", the part starts at offset 5, the next marker
// is at 8, and dropping the CR LF before it leaves "A".
std::vector<std::string_view> MultipartBodies(std::string_view content, const std::string& boundary)
{
    std::vector<std::string_view> bodies;
    const std::string marker = "--" + boundary;
    std::size_t at = content.find(marker);
    while (at != std::string::npos) {
        std::size_t partStart = content.find('\n', at);
        // The closing delimiter carries two more dashes and ends the list, so any text after it is
        // ignored. A last part without a closing delimiter runs to the end of the content.
        if (partStart == std::string::npos || content.compare(at + marker.size(), 2, "--") == 0)
            break;
        ++partStart;
        std::size_t next = content.find(marker, partStart);
        std::size_t partEnd = next == std::string::npos ? content.size() : next;
        // The line end before the next boundary belongs to the boundary.
        if (partEnd > partStart && content[partEnd - 1] == '\n')
            --partEnd;
        if (partEnd > partStart && content[partEnd - 1] == '\r')
            --partEnd;
        bodies.push_back(content.substr(partStart, partEnd - partStart));
        at = next;
    }
    return bodies;
}

void Walk(std::string_view entity, int depth, std::vector<MessagePart>& parts)
{
    MimeEntity split = SplitEntity(entity);
    const MimeFields fields(split.header);
    const std::string typeField = fields.value("content-type");
    std::string type = mime::LowerText(typeField.substr(0, typeField.find(';')));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    if (type.empty())
        type = "text/plain";
    // The depth limit bounds the recursion. A multipart found at depth 8 is not opened but falls
    // through to the code below and becomes one attachment with its raw content.
    if (depth < 8 && type.rfind("multipart/", 0) == 0) {
        const std::string boundary = Parameter(typeField, "boundary");
        if (boundary.empty())
            return;
        std::vector<std::string_view> bodies = MultipartBodies(split.content, boundary);
        if (type == "multipart/alternative") {
            // The richest text alternative: the last one the page can show.
            for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
                const MimeEntity alternative = SplitEntity(*it);
                const std::string altType = mime::LowerText(MimeFields(alternative.header).value("content-type"));
                if (altType.empty() || altType.rfind("text/plain", 0) == 0 || altType.rfind("text/html", 0) == 0 ||
                    altType.rfind("multipart/", 0) == 0) {
                    Walk(*it, depth + 1, parts);
                    return;
                }
            }
            return;
        }
        for (const std::string_view body : bodies)
            Walk(body, depth + 1, parts);
        return;
    }

    MessagePart part;
    part.mimeType = type;
    const std::string disposition = fields.value("content-disposition");
    part.filename = mime::DecodedHeaderText(Parameter(disposition, "filename"));
    if (part.filename.empty())
        part.filename = mime::DecodedHeaderText(Parameter(typeField, "name"));
    std::string contentID = fields.value("content-id");
    if (!contentID.empty() && contentID.front() == '<')
        contentID.erase(0, 1);
    if (!contentID.empty() && contentID.back() == '>')
        contentID.pop_back();
    part.contentID = contentID;
    const bool isText = type == "text/plain" || type == "text/html";
    // Types other than plain text and HTML are attachments whatever their disposition says; those
    // two become one when the disposition starts with "attachment".
    part.attachment = !isText || mime::LowerText(disposition).rfind("attachment", 0) == 0;

    const std::string encoding = mime::LowerText(fields.value("content-transfer-encoding"));
    if (encoding.rfind("quoted-printable", 0) == 0)
        part.data = mime::DecodeQuotedPrintable(split.content);
    else if (encoding.rfind("base64", 0) == 0)
        part.data = mime::DecodeBase64(split.content);
    else
        part.data = std::string(split.content);
    // Must follow the transfer decoding, as the check concerns the decoded bytes. Testing here
    // first spares valid text a copy.
    if (isText && !mime::IsValidUTF8Text(part.data))
        part.data = mime::TextAsUTF8(part.data);
    // Taken before the push, so the first part is "1". Appending without removing keeps the
    // numbers unique and in order.
    part.uniqueID = std::to_string(parts.size() + 1);
    parts.push_back(std::move(part));
}

}  // namespace

// The pointer refers to an element of parts and is valid as long as that vector is neither changed
// nor destroyed; the same holds for the two methods below.
const MessagePart* ParsedMessageParts::partForUniqueID(const std::string& id) const
{
    for (const MessagePart& part : parts)
        if (part.uniqueID == id)
            return &part;
    return nullptr;
}

const MessagePart* ParsedMessageParts::partForContentID(const std::string& id) const
{
    std::string key = id;
    if (!key.empty() && key.front() == '<')
        key.erase(0, 1);
    if (!key.empty() && key.back() == '>')
        key.pop_back();
    // Parts without a Content-ID store an empty one, so an empty key would match the first of
    // them.
    if (key.empty())
        return nullptr;
    for (const MessagePart& part : parts)
        if (part.contentID == key)
            return &part;
    return nullptr;
}

std::vector<const MessagePart*> ParsedMessageParts::attachments() const
{
    std::vector<const MessagePart*> found;
    for (const MessagePart& part : parts)
        if (part.attachment)
            found.push_back(&part);
    return found;
}

ParsedMessageParts ParseMessageParts(const std::string& message)
{
    ParsedMessageParts parsed;
    const MimeEntity top = SplitEntity(message);
    parsed.headerBlock = top.header;
    const MimeFields fields(top.header);
    // A page shows at most kShownHeaderBytes of a header value: a hostile
    // megabyte-long subject would otherwise stall the page's layout.
    const auto shown = [&](const char* name) {
        std::string raw = fields.value(name);
        // Limits the work of decoding, too. The allowance is four times the final limit, 16384
        // bytes, because encoded words take more room than the text they stand for.
        if (raw.size() > 4 * kShownHeaderBytes)
            raw.resize(4 * kShownHeaderBytes);
        std::string text = mime::DecodedHeaderText(raw);
        if (text.size() > kShownHeaderBytes) {
            std::size_t cut = kShownHeaderBytes;
            // Steps back to a character's first byte so that none is cut in half: if a two-byte
            // character occupies bytes 4095 and 4096, the cut moves from 4096 to 4095 and drops it
            // whole.
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text.resize(cut);
        }
        return text;
    };
    parsed.subject = shown("subject");
    parsed.from = shown("from");
    parsed.date = shown("date");
    Walk(message, 0, parsed.parts);
    return parsed;
}

}  // namespace varn
