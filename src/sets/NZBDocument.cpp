/*
 * Turns NZB XML into flat tables with libxml2's push parser. Read and ReadBytes supply chunks to
 * RunParser, whose callbacks find the NZBSaxState through the parser context and move it from
 * element to element. Files refer to a run of the shared segment table, and segments to their
 * Message-ID by offset in one text arena. Both readers clear the document before they start and
 * again when parsing fails, so a failed read leaves no partial tables.
 */
#include "sets/NZBDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace {

constexpr std::size_t kReadChunkBytes = 256 * 1024;
// NONET keeps libxml2 from fetching anything over the network. The other two silence its messages;
// the last error stays on the context, where RunParser reads it.
constexpr int kParserOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Element names match in any letter case, so FILE counts as file. Attribute names are compared
// exactly by the callbacks.
bool NameIs(const xmlChar* name, const char* wanted)
{
    return name != nullptr && strcasecmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

void AppendCapped(std::string& text, const char* bytes, std::size_t length)
{
    // One text may arrive in several callbacks, so the cap applies to the sum. This test also
    // keeps the subtraction below from wrapping.
    if (text.size() >= kNZBMaxTextBytes)
        return;
    text.append(bytes, std::min(length, kNZBMaxTextBytes - text.size()));
}

// Decimal number with optional sign and surrounding blanks; false when it
// is none or does not fit.  Only the kept (capped) text counts.
bool ParseDecimal(std::string_view text, std::int64_t& value)
{
    text = text.substr(0, kNZBMaxTextBytes);
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    const std::size_t digitsStart = pos;
    std::int64_t result = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Tested before multiplying: a result that passes, times 10 plus 9, still fits. The bound
        // is 922337203685477579, so 9223372036854775799 is the largest number accepted and the few
        // above it are refused although they would fit.
        if (result > (INT64_MAX - 9) / 10)
            return false;
        result = result * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == digitsStart)
        return false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    if (pos != text.size())
        return false;
    // Written only on success, so a caller's initial value survives a failure. The text " +42 "
    // gives 42; "42x" and a lone "-" fail.
    value = negative ? -result : result;
    return true;
}

// A number held to 32 bits: the walk caps byte counts and part numbers far
// below that, so a larger value answers the same there.
std::int32_t HeldTo32Bits(std::int64_t value)
{
    // For example, 5000000000 becomes 2147483647 instead of wrapping to an unrelated number.
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// An attribute's value as the parser hands it over (not yet capped).
std::string_view AttributeText(const xmlChar** attributes, int index)
{
    // Each attribute: localname, prefix, URI, value start, value end.
    const char* start = reinterpret_cast<const char*>(attributes[index * 5 + 3]);
    // The value is not zero-terminated, so its end must come from the parser. The view points into
    // parser memory and holds only during the callback; AttributeValue makes a copy for what is
    // kept.
    const char* end = reinterpret_cast<const char*>(attributes[index * 5 + 4]);
    if (start == nullptr || end == nullptr || end < start)
        return {};
    return std::string_view(start, std::size_t(end - start));
}

std::string AttributeValue(const xmlChar** attributes, int index)
{
    const std::string_view text = AttributeText(attributes, index);
    return std::string(text.substr(0, kNZBMaxTextBytes));
}

}  // namespace

void NZBDocument::Arena::reserve(std::size_t bytes)
{
    // After Release the block belongs to the receiver, so replacing it here is refused.
    if (!fOwned)
        throw std::logic_error("NZB text arena handed over");
    if (bytes <= fCapacity)
        return;
    char* grown = static_cast<char*>(AllocateLargeBlock(bytes));
    if (fSize > 0)
        std::memcpy(grown, fData, fSize);
    Free();
    fData = grown;
    fCapacity = bytes;
}

void NZBDocument::Arena::append(const char* bytes, std::size_t length)
{
    // Comparing the free room avoids a sum that could overflow. The step at least doubles the
    // capacity: from 0 it asks for 4096 bytes, from 4096 for 12288, or for more when the text
    // needs it.
    if (fCapacity - fSize < length)
        reserve(std::max(fSize + length, fCapacity * 2 + 4096));
    std::memcpy(fData + fSize, bytes, length);
    fSize += length;
}

std::pair<char*, std::size_t> NZBDocument::Arena::Release()
{
    if (!fOwned || fData == nullptr)
        return {nullptr, 0};
    // Only the duty to free passes on; fData stays set, so text can still be read through the
    // arena while the receiver keeps the block. The capacity goes along because FreeLargeBlock
    // needs it.
    fOwned = false;
    return {fData, fCapacity};
}

void NZBDocument::Arena::Free() noexcept
{
    // A block handed over by Release is forgotten here, not freed. The arena then counts as owner
    // again and can be used anew.
    if (fOwned && fData != nullptr)
        FreeLargeBlock(fData, fCapacity);
    fData = nullptr;
    fSize = 0;
    fCapacity = 0;
    fOwned = true;
}

void NZBDocument::Arena::Swap(Arena& other) noexcept
{
    std::swap(fData, other.fData);
    std::swap(fSize, other.fSize);
    std::swap(fCapacity, other.fCapacity);
    // Ownership moves with its block; otherwise a block could be freed twice or not at all.
    std::swap(fOwned, other.fOwned);
}

// What the SAX callbacks need while a document is read.
struct NZBSaxState {
    // The innermost element the reader recognises. Unknown elements leave it unchanged and only
    // alter depth, which is why each transition checks the depth too.
    enum class Where { kOutside, kHead, kMeta, kFile, kGroups, kGroup, kSegments, kSegment };

    // Both pointers are borrowed: the reader sets document before parsing, and RunParser sets
    // context before the first chunk.
    NZBDocument::Data* document = nullptr;
    xmlParserCtxtPtr context = nullptr;
    int depth = 0;
    Where where = Where::kOutside;
    std::string text;
    std::string capError;  // a cap or a refused construct stopped the parse
    std::int64_t elements = 0;
    // The parser keeps one copy of each name: once a segment element was
    // seen, the others have the same name pointer (and need no compare).
    const xmlChar* segmentName = nullptr;

    void Refuse(const char* why)
    {
        // The first reason is kept. Stopping the parser does not leave the running callback, so
        // callers return right after Refuse.
        if (capError.empty())
            capError = why;
        xmlStopParser(context);
    }
};

namespace {

NZBSaxState* StateOf(void* context)
{
    // The parser was created without user data, so libxml2 passes its own context to the
    // callbacks; RunParser puts the state into _private.
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    return static_cast<NZBSaxState*>(parser->_private);
}

void StartElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributeCount, int, const xmlChar** attributes)
{
    NZBSaxState& state = *StateOf(ctx);
    ++state.depth;
    ++state.elements;
    NZBDocument::Data& doc = *state.document;
    using Where = NZBSaxState::Where;
    switch (state.where) {
    case Where::kOutside:
        // The root element has depth 1 whatever its name, so only its direct children are
        // considered here.
        if (state.depth != 2)
            return;
        if (NameIs(localname, "head")) {
            state.where = Where::kHead;
            doc.items.push_back({false, std::uint32_t(doc.metas.size()), 0});
        } else if (NameIs(localname, "file")) {
            if (doc.files.size() >= kNZBMaxFiles)
                return state.Refuse("The NZB file lists too many files.");
            state.where = Where::kFile;
            NZBDocument::File file;
            file.hasAttributes = attributeCount > 0;
            for (int i = 0; i < attributeCount; ++i) {
                const char* name = reinterpret_cast<const char*>(attributes[i * 5]);
                if (std::strcmp(name, "poster") == 0) {
                    file.poster = AttributeValue(attributes, i);
                    file.hasPoster = true;
                } else if (std::strcmp(name, "subject") == 0) {
                    file.subject = AttributeValue(attributes, i);
                    file.hasSubject = true;
                } else if (std::strcmp(name, "date") == 0) {
                    file.date = AttributeValue(attributes, i);
                    file.hasDate = true;
                }
            }
            // Files cannot nest in this state machine, so the segments of one file lie together in
            // the table: firstSegment and segmentCount describe them completely.
            file.firstSegment = std::uint32_t(doc.segments.size());
            // The items keep heads and files in document order; each holds an index into its own
            // table.
            doc.items.push_back({true, std::uint32_t(doc.files.size()), 0});
            doc.files.push_back(std::move(file));
        }
        return;
    case Where::kHead:
        if (state.depth == 3 && NameIs(localname, "meta")) {
            state.where = Where::kMeta;
            NZBDocument::Meta meta;
            meta.hasAttributes = attributeCount > 0;
            for (int i = 0; i < attributeCount; ++i)
                if (std::strcmp(reinterpret_cast<const char*>(attributes[i * 5]), "type") == 0)
                    meta.type = AttributeValue(attributes, i);
            doc.metas.push_back(std::move(meta));
            state.text.clear();
        }
        return;
    case Where::kFile:
        if (state.depth != 3)
            return;
        // Set for a child of any name, so a file with only unknown children still differs from an
        // empty one.
        doc.files.back().hasChildren = true;
        if (NameIs(localname, "groups"))
            state.where = Where::kGroups;
        else if (NameIs(localname, "segments"))
            state.where = Where::kSegments;
        return;
    case Where::kGroups:
        if (state.depth == 4 && NameIs(localname, "group")) {
            state.where = Where::kGroup;
            state.text.clear();
        }
        return;
    case Where::kSegments: {
        if (state.depth != 4)
            return;
        if (localname != state.segmentName) {
            if (!NameIs(localname, "segment"))
                return;
            // A name in another letter case has another pointer: it passes through NameIs once and
            // then becomes the remembered one.
            state.segmentName = localname;
        }
        NZBDocument::File& file = doc.files.back();
        if (file.segmentCount >= kNZBMaxSegmentsPerFile)
            return state.Refuse("A file of the NZB file has more than 32767 segments.");
        if (doc.segments.size() >= kNZBMaxSegments)
            return state.Refuse("The NZB file lists too many segments.");
        state.where = Where::kSegment;
        NZBDocument::Segment segment;
        segment.hasAttributes = attributeCount > 0;
        for (int i = 0; i < attributeCount; ++i) {
            const char* name = reinterpret_cast<const char*>(attributes[i * 5]);
            // An attribute that is present but no number leaves 0 here, with its has flag true and
            // its valid flag false.
            std::int64_t value = 0;
            if (std::strcmp(name, "bytes") == 0) {
                segment.hasBytes = true;
                segment.bytesValid = ParseDecimal(AttributeText(attributes, i), value);
                segment.bytes = HeldTo32Bits(value);
            } else if (std::strcmp(name, "number") == 0) {
                segment.hasNumber = true;
                segment.numberValid = ParseDecimal(AttributeText(attributes, i), value);
                segment.number = HeldTo32Bits(value);
            }
        }
        // The Message-ID goes straight into the arena, behind its free
        // byte.
        doc.arena.push_back('\0');
        // Taken after the free byte. In an empty arena the ID "a@b" starts at offset 1 and has
        // length 3; its two trailing bytes are 4 and 5, the next free byte is 6 and the next ID
        // starts at 7.
        segment.idOffset = std::uint32_t(doc.arena.size());
        doc.segments.push_back(segment);
        ++file.segmentCount;
        return;
    }
    // Inside meta, group and segment a nested element changes only the depth; its text still joins
    // that of the enclosing element.
    default:
        return;
    }
}

void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    NZBSaxState& state = *StateOf(ctx);
    NZBDocument::Data& doc = *state.document;
    using Where = NZBSaxState::Where;
    // This is the depth of the element being closed, the same value StartElement saw when it
    // opened. A nested element therefore cannot end the state of an outer one.
    const int depth = state.depth--;
    switch (state.where) {
    case Where::kHead:
        if (depth == 2) {
            NZBDocument::Item& head = doc.items.back();
            // No other item is added while a head is open, so the last item is this head. With
            // index 3 and five metas in the table its count is 2.
            head.count = std::uint32_t(doc.metas.size()) - head.index;
            state.where = Where::kOutside;
        }
        break;
    case Where::kMeta:
        if (depth == 3) {
            doc.metas.back().text = std::move(state.text);
            state.text.clear();
            state.where = Where::kHead;
        }
        break;
    case Where::kFile:
        if (depth == 2)
            state.where = Where::kOutside;
        break;
    case Where::kGroups:
        if (depth == 3)
            state.where = Where::kFile;
        break;
    case Where::kGroup:
        if (depth == 4) {
            doc.files.back().groups.push_back(std::move(state.text));
            // A moved-from string has unspecified contents, so it is cleared before the next text
            // is gathered.
            state.text.clear();
            state.where = Where::kGroups;
        }
        break;
    case Where::kSegments:
        if (depth == 3)
            state.where = Where::kFile;
        break;
    case Where::kSegment:
        if (depth == 4) {
            NZBDocument::Segment& segment = doc.segments.back();
            // Must be computed before the trailing bytes are added, or they would count as part of
            // the ID.
            segment.idLength = std::uint16_t(doc.arena.size() - segment.idOffset);
            doc.arena.append("\0\0", 2);  // the two free bytes after it
            state.where = Where::kSegments;
        }
        break;
    default:
        break;
    }
}

// Appends to the text being read: a segment's straight into the arena
// (behind its start), the others into the state's text; both capped.
void AppendText(NZBSaxState& state, const char* bytes, std::size_t length)
{
    using Where = NZBSaxState::Where;
    if (state.where == Where::kSegment) {
        NZBDocument::Arena& arena = state.document->arena;
        // What this segment already has, since its text is the last in the arena; the cap thus
        // covers all callbacks for one ID.
        const std::size_t kept = arena.size() - state.document->segments.back().idOffset;
        if (kept < kNZBMaxTextBytes)
            arena.append(bytes, std::min(length, kNZBMaxTextBytes - kept));
    } else if (state.where == Where::kMeta || state.where == Where::kGroup) {
        AppendCapped(state.text, bytes, length);
    }
}

void Characters(void* ctx, const xmlChar* bytes, int length)
{
    AppendText(*StateOf(ctx), reinterpret_cast<const char*>(bytes), std::size_t(length));
}

// An entity the document does not declare (none may be declared): written
// back as it stood, for the walk's own entity decoding.
void Reference(void* ctx, const xmlChar* name)
{
    NZBSaxState& state = *StateOf(ctx);
    using Where = NZBSaxState::Where;
    if (state.where != Where::kMeta && state.where != Where::kSegment && state.where != Where::kGroup)
        return;
    // The reference "&nbsp;" arrives as the name nbsp and is stored as the six characters it had.
    const std::string written = std::string("&") + reinterpret_cast<const char*>(name) + ";";
    AppendText(state, written.data(), written.size());
}

void EntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    // Stopping at the first declaration means no declared entity is ever expanded, so nested
    // entities cannot blow up the text.
    StateOf(ctx)->Refuse("The NZB file declares entities, which are not accepted.");
}

xmlEntityPtr GetEntity(void*, const xmlChar* name)
{
    // Knows only lt, gt, amp, quot and apos; the answer is null for other names.
    return xmlGetPredefinedEntity(name);
}

// Collects errors silently (the caller reads the context's last error).
void IgnoreMessage(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

xmlSAXHandler MakeHandler()
{
    xmlSAXHandler handler;
    // Callbacks left null are skipped by libxml2, so no document tree is built from the elements.
    std::memset(&handler, 0, sizeof handler);
    // Without this mark libxml2 would use the older element callbacks, which are null here, and
    // StartElement and EndElement would never run.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = StartElement;
    handler.endElementNs = EndElement;
    handler.characters = Characters;
    handler.cdataBlock = Characters;
    handler.reference = Reference;
    handler.entityDecl = EntityDecl;
    handler.getEntity = GetEntity;
    handler.warning = IgnoreMessage;
    handler.error = IgnoreMessage;
    handler.serror = IgnoreStructuredError;
    return handler;
}

struct ContextDeleter {
    void operator()(xmlParserCtxt* context) const
    {
        // xmlFreeParserCtxt does not free a document attached to the context, so that must go
        // first, while the context can still be read.
        if (context->myDoc != nullptr)
            xmlFreeDoc(context->myDoc);
        xmlFreeParserCtxt(context);
    }
};
using ContextPtr = std::unique_ptr<xmlParserCtxt, ContextDeleter>;

// Feeds chunks from next() into a push parser with the reader's handler;
// fills error and answers false on failure.
template <typename NextChunk>
bool RunParser(NZBSaxState& state, NextChunk next, NZBReadError& error)
{
    xmlSAXHandler handler = MakeHandler();
    ContextPtr context(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
    if (!context) {
        error.message = "The XML reader could not be made.";
        return false;
    }
    xmlCtxtUseOptions(context.get(), kParserOptions);
    // Must be set before the first xmlParseChunk, because the callbacks fetch their state through
    // it.
    context->_private = &state;
    state.context = context.get();
    std::string_view chunk;
    bool more = true;
    int result = 0;
    while (result == 0 && state.capError.empty()) {
        more = next(chunk);
        // The closing flag goes with the last chunk and makes libxml2 report a document that ends
        // too early. The cast to int fits because both sources hand over at most 256 KiB at a
        // time.
        result = xmlParseChunk(context.get(), chunk.data(), int(chunk.size()), more ? 0 : 1);
        if (!more)
            break;
    }
    if (!state.capError.empty() || result != 0 || !context->wellFormed) {
        const xmlError* last = xmlCtxtGetLastError(context.get());
        error.position = std::int64_t(xmlByteConsumed(context.get()));
        // A refusal is reported with its own text and status 0, ahead of the error libxml2 may
        // have recorded when it was stopped.
        if (!state.capError.empty()) {
            error.status = 0;
            error.message = state.capError;
            error.line = last != nullptr ? last->line : 0;
        } else {
            error.status = last != nullptr ? last->code : result;
            error.line = last != nullptr ? last->line : 0;
            error.message = last != nullptr && last->message != nullptr ? last->message : "";
            // libxml2 ends its messages with a newline, which is removed for display.
            while (!error.message.empty() && (error.message.back() == '\n' || error.message.back() == ' '))
                error.message.pop_back();
        }
        // xmlByteConsumed answers -1 when it cannot tell the position.
        if (error.position < 0)
            error.position = 0;
        return false;
    }
    return true;
}

// Room for what a file of this size will hold, so that the segment table
// and the arena grow without copies: a segment element with its
// Message-ID takes well over 64 bytes of a file, and its text with the
// arena's three free bytes fewer bytes than the element itself.  Pages
// reserved past what is read are never touched.
void ReserveFor(NZBDocument::Data& doc, std::uint64_t fileBytes)
{
    fileBytes = std::min<std::uint64_t>(fileBytes, std::uint64_t(kNZBMaxFileBytes));
    // Before the caps, a file of 6,400,000 bytes asks for 100,000 segment entries and an arena of
    // 6,404,096 bytes.
    doc.segments.reserve(std::min<std::size_t>(std::size_t(fileBytes / 64), kNZBMaxSegments));
    doc.arena.reserve(std::size_t(fileBytes) + 4096);
}

}  // namespace

void NZBDocument::Clear()
{
    fData = Data();
}

bool NZBDocument::ReadBytes(std::string_view bytes, NZBReadError& error)
{
    Clear();
    if (std::int64_t(bytes.size()) > kNZBMaxFileBytes) {
        error = {0, 0, 0, "The NZB file is larger than the program accepts."};
        return false;
    }
    ReserveFor(fData, bytes.size());
    NZBSaxState state;
    state.document = &fData;
    std::size_t offset = 0;
    auto next = [&](std::string_view& chunk) {
        const std::size_t length = std::min(kReadChunkBytes, bytes.size() - offset);
        chunk = bytes.substr(offset, length);
        offset += length;
        // False marks the chunk just handed out as the last. 300,000 bytes go out as 262,144 and
        // then 37,856; empty input gives one empty last chunk, which the parser reports as an
        // error.
        return offset < bytes.size();
    };
    if (!RunParser(state, next, error)) {
        Clear();
        return false;
    }
    return true;
}

bool NZBDocument::Read(const std::filesystem::path& path, NZBReadError& error)
{
    Clear();
    // Opened without blocking and checked on the open file: a FIFO or a
    // device put in the file's place would otherwise wait for a writer or
    // never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = {0, 0, 0, std::string("The file could not be opened: ") + std::strerror(errno)};
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = {0, 0, 0, "The NZB file is not a regular file."};
        return false;
    }
    // From here on fclose also closes the descriptor, so the returns below need no close of their
    // own.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), std::fclose);
    if (!file) {
        ::close(fd);
        error = {0, 0, 0, std::string("The file could not be opened: ") + std::strerror(errno)};
        return false;
    }
    if (std::int64_t(info.st_size) > kNZBMaxFileBytes) {
        error = {0, 0, 0, "The NZB file is larger than the program accepts."};
        return false;
    }
    ReserveFor(fData, std::size_t(info.st_size));
    NZBSaxState state;
    state.document = &fData;
    std::vector<char> buffer(kReadChunkBytes);
    std::int64_t total = 0;
    bool readFailed = false;
    auto next = [&](std::string_view& chunk) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A short read is either the end of the file or an error; only ferror tells them apart.
        if (got < buffer.size() && std::ferror(file.get()))
            readFailed = true;
        total += std::int64_t(got);
        // Checked again while reading, since the file may have grown after fstat.
        if (total > kNZBMaxFileBytes)
            state.capError = "The NZB file is larger than the program accepts.";
        // The view holds only until the next call refills the buffer; xmlParseChunk has taken its
        // bytes by then.
        chunk = std::string_view(buffer.data(), got);
        // A file whose size is an exact multiple of the buffer gets one more, empty chunk as its
        // last.
        return got == buffer.size() && !readFailed && state.capError.empty();
    };
    const bool read = RunParser(state, next, error);
    // Looked at first: a read that breaks off usually leaves malformed XML as well, and the
    // parser's complaint would hide the real cause.
    if (readFailed) {
        error = {0, total, 0, "The file could not be read."};
        Clear();
        return false;
    }
    if (!read || !state.capError.empty()) {
        if (read)
            error = {0, total, 0, state.capError};
        Clear();
        return false;
    }
    return true;
}

// Parses the bytes with the reader's options and chunk size but stores nothing, and answers the
// number of elements, or -1 when the parser cannot be made or the text is not well formed. The
// reader's caps and its refusal of entity declarations do not apply here.
std::int64_t NZBBareSaxPass(std::string_view bytes)
{
    struct Counter {
        std::int64_t elements = 0;
    } counter;
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                                int, const xmlChar**) {
        // The lambda must capture nothing to serve as a C callback, so the counter is reached
        // through _private.
        ++static_cast<Counter*>(static_cast<xmlParserCtxtPtr>(ctx)->_private)->elements;
    };
    handler.getEntity = GetEntity;
    handler.serror = IgnoreStructuredError;
    ContextPtr context(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
    if (!context)
        return -1;
    xmlCtxtUseOptions(context.get(), kParserOptions);
    context->_private = &counter;
    std::size_t offset = 0;
    int result = 0;
    while (result == 0) {
        const std::size_t length = std::min(kReadChunkBytes, bytes.size() - offset);
        // True at once for empty input, so the parser still gets its closing call.
        const bool last = offset + length >= bytes.size();
        result = xmlParseChunk(context.get(), bytes.data() + offset, int(length), last ? 1 : 0);
        offset += length;
        if (last)
            break;
    }
    return result == 0 && context->wellFormed ? counter.elements : -1;
}

}  // namespace varn
