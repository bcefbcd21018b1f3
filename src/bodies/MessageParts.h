// A message split into what its page shows: the header values the page
// names (subject, sender, date) and the body's parts in order, each with
// its type, names and decoded bytes.  Multipart bodies are walked (at most
// eight levels); of the alternatives of "multipart/alternative" the last
// text one is kept.  Text is converted to UTF-8 (a text that is not UTF-8
// is read as ISO Latin-1).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

struct MessagePart {
    std::string uniqueID;      // "1", "2", ... in body order
    std::string mimeType;      // lower-case, "text/plain" when the part names none
    std::string filename;      // from Content-Disposition or Content-Type, may be empty
    std::string contentID;     // without its angle brackets
    bool attachment = false;   // a part that is not body text
    std::string data;          // decoded (UTF-8 for text parts)

    bool isText() const { return !attachment && (mimeType == "text/plain" || mimeType == "text/html"); }
};

// The most of a header value (subject, sender, date) a page shows.
inline constexpr std::size_t kShownHeaderBytes = 4096;

struct ParsedMessageParts {
    std::string headerBlock;   // the top header block as it was
    std::string subject;       // encoded words decoded, UTF-8, at most kShownHeaderBytes
    std::string from;
    std::string date;
    std::vector<MessagePart> parts;

    const MessagePart* partForUniqueID(const std::string& id) const;
    const MessagePart* partForContentID(const std::string& id) const;
    // The parts that are attachments (not body text).
    std::vector<const MessagePart*> attachments() const;
};

ParsedMessageParts ParseMessageParts(const std::string& message);

namespace mime {
// The unfolded value of a field of a header block; empty when absent.
std::string FieldValue(const std::string& header, const char* name);
// A parameter of a field value (boundary="x"); empty when absent.
std::string Parameter(const std::string& value, const char* name);
std::string DecodeQuotedPrintable(std::string_view text);
std::string DecodeBase64(std::string_view text);
// A header value with its encoded words decoded, as UTF-8.
std::string DecodedHeaderText(const std::string& value);
// Bytes as UTF-8: as they are when valid, else read as ISO Latin-1.
std::string TextAsUTF8(const std::string& bytes);
}  // namespace mime

}  // namespace varn
