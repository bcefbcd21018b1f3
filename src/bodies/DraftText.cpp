/*
 * Turns a draft into the text of its file and back. Saving formats the attachment lines, the
 * header fields and the body into one string, then hands it to the atomic writer; when just the
 * attachments changed, the leading block of the stored text is replaced and the rest kept. Parsing
 * splits the header into fields, feeds them to the draft's setters and members, and gives the
 * complete text to the message parser. Both directions maintain fBodyOffset, the byte position
 * where the body starts, and fHasBodyText. The parser's presence marks a draft as already parsed.
 */
#include "bodies/DraftText.h"

#include "bodies/CArticleObjectList.h"
#include "bodies/CDraftObject.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "platform/AtomicFile.h"
#include "subjects/UInternet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace varn {

namespace {

constexpr char kCountField[] = "VARNHOLT_ATTACHMENT_COUNT";
// The count field's name starts with this prefix too, so a prefix test for attachment lines also
// accepts the count line.
constexpr char kAttachmentPrefix[] = "VARNHOLT_ATTACHMENT_";
constexpr char kEndField[] = "VARNHOLT_END_ATTACHMENTS";
constexpr char kCustomField[] = "VARNHOLT_CUSTOM_HEADER";
// The longest References value read back.
constexpr std::size_t kReferencesLimit = 4095;
// More attachment lines than this are not looked for.
constexpr long kMaxAttachments = 32767;

// Values are cleaned here, so callers may pass raw text; the name is written as given.
void Line(std::string& out, std::string_view name, std::string_view value)
{
    out.append(name).append(": ").append(HeaderLineValue(value)).append("\r\n");
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 would give where char is signed.
std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

}  // namespace

// Replaces byte for byte, so the length stays the same: "a" CR LF "b" becomes "a", two blanks,
// "b".
std::string HeaderLineValue(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == 0)
            c = ' ';
    return out;
}

// The result can be shorter than limit: "abcé" takes 5 bytes, so a limit of 4 gives "abc".
std::string Utf8Prefix(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, Utf8CutLength(text.data(), text.size(), limit)));
}

// ---- the attachment block ----------------------------------------------------------------

std::string DraftTextFile::AttachmentBlock(const CDraftObject& draft)
{
    const auto& attachments = draft.GetAttachments();
    // The count is the size of the list, including entries skipped below for an empty path. The
    // reader relies on it as the upper bound of the indexes to try.
    std::string block = std::string(kCountField) + ": " + std::to_string(attachments.size()) + "\r\n";
    if (attachments.empty())
        return block;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        if (attachments[i].file.empty())
            continue;
        block += std::string(kAttachmentPrefix) + std::to_string(i) + ": " +
                 std::to_string(draft.GetAttachmentStatus(i)) + " " + HeaderLineValue(attachments[i].file.string()) + "\r\n";
    }
    block += std::string(kEndField) + ": " + std::to_string(attachments.size()) + "\r\n";
    return block;
}

std::size_t DraftTextFile::AttachmentBlockLength(std::string_view text)
{
    // Advances end over whole lines, so the result is a length that can be cut off directly. The
    // first line must be the count; a block with count 0 has no end line and stops at the first
    // foreign line instead.
    std::size_t end = 0;
    bool first = true;
    while (end < text.size()) {
        const std::string_view rest = text.substr(end);
        const bool ours = rest.rfind(kAttachmentPrefix, 0) == 0 || rest.rfind(kEndField, 0) == 0;
        if (!ours || (first && rest.rfind(kCountField, 0) != 0))
            break;
        const std::size_t lf = rest.find('\n');
        // A line without its LF is incomplete and is not counted as part of the block.
        if (lf == std::string_view::npos)
            break;
        const bool last = rest.rfind(kEndField, 0) == 0;
        end += lf + 1;
        if (last)
            break;
        first = false;
    }
    return end;
}

// ---- header fields -------------------------------------------------------------------------

DraftTextFile::Fields::Fields(std::string_view header)
{
    // Points at the value that continuation lines extend; null while the preceding field is
    // malformed or a duplicate, so that their continuations are dropped with them.
    std::string* current = nullptr;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t lf = header.find('\n', pos);
        // A last line without LF is still read: its end is taken as the end of the header.
        if (lf == std::string_view::npos)
            lf = header.size();
        std::string_view line = header.substr(pos, lf - pos);
        pos = lf + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            // A continuation line: the line end and the white space that
            // starts it become one blank.
            if (current != nullptr) {
                const std::size_t text = line.find_first_not_of(" \t");
                if (text != std::string_view::npos)
                    current->append(" ").append(line.substr(text));
            }
            continue;
        }
        current = nullptr;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue;
        // try_emplace leaves an existing entry alone, which makes the first occurrence win.
        auto [it, added] = fValues.try_emplace(Lower(line.substr(0, colon)));
        if (!added)
            continue;
        std::string_view value = line.substr(colon + 1);
        const std::size_t text = value.find_first_not_of(" \t");
        it->second = text == std::string_view::npos ? std::string() : std::string(value.substr(text));
        current = &it->second;
    }
    // Trailing blanks are trimmed only now, because a value is complete once its continuation
    // lines have been appended.
    for (auto& [name, value] : fValues) {
        const std::size_t end = value.find_last_not_of(" \t");
        value.resize(end == std::string::npos ? 0 : end + 1);
    }
}

const std::string* DraftTextFile::Fields::Find(std::string_view name) const
{
    // The keys were stored in lower case, so the name asked for is lowered as well and the match
    // ignores case.
    auto it = fValues.find(Lower(name));
    if (it == fValues.end() || it->second.empty())
        return nullptr;
    return &it->second;
}

// ---- CDraftObject: writing -------------------------------------------------------------

std::string CDraftObject::FormatDraftText(const std::optional<std::string>& body)
{
    std::string text = DraftTextFile::AttachmentBlock(*this);
    if (const CArticleHeader* header = GetHeader()) {
        const char* subject = header->GetSubject();
        if (subject != nullptr && *subject != 0)
            Line(text, "Subject", subject);
        else
            text += "Subject:\r\n";
    }
    if (!fNewsgroups.empty())
        Line(text, "Newsgroups", fNewsgroups);
    if (!fFollowupTo.empty())
        Line(text, "Followup-To", fFollowupTo);
    if (!fTo.empty())
        Line(text, "To", fTo);
    if (!fCC.empty())
        Line(text, "CC", fCC);
    if (!fBCC.empty())
        Line(text, "BCC", fBCC);
    if (!fInReplyTo.empty())
        Line(text, "In-Reply-To", fInReplyTo);
    if (fNoArchive)
        text += "X-No-Archive: yes\r\n";
    if (fApproved && !fApprovedText.empty())
        Line(text, "Approved", fApprovedText);
    // The name goes into a field of its own so that the reader can tell which line is the custom
    // one. "X-Foo: bar" gives "VARNHOLT_CUSTOM_HEADER: X-Foo" followed by "X-Foo: bar".
    if (fUseCustomHeader && !fCustomHeader.empty()) {
        const std::size_t colon = fCustomHeader.find(':');
        if (colon != std::string::npos)
            Line(text, kCustomField, fCustomHeader.substr(0, colon));
        text += HeaderLineValue(fCustomHeader) + "\r\n";
    }
    if (fMailCopiesMode == kMailCopiesNobody)
        text += "Mail-Copies-To: nobody\r\n";
    else if (fMailCopiesMode == kMailCopiesPoster)
        text += "Mail-Copies-To: poster\r\n";
    else if (fMailCopiesMode == kMailCopiesAddress && !fMailCopiesTo.empty())
        Line(text, "Mail-Copies-To", fMailCopiesTo);
    // Appended unchanged because the member holds the complete line, name and CR LF included, as
    // ParseDraftFile builds it.
    if (!fReferences.empty())
        text += fReferences;
    text += "\r\n";
    // Must be taken after the empty line and before the body is appended, since it marks the
    // body's first byte.
    fBodyOffset = std::uint32_t(text.size());

    if (body && !body->empty()) {
        std::string_view rest = *body;
        // One leading LF of the body is dropped, so "\nHi" is stored as "Hi".
        if (rest.front() == '\n')
            rest.remove_prefix(1);
        if (!rest.empty()) {
            fHasBodyText = true;
            // One or two bare line ends are still written but do not count as body text, which
            // keeps such a draft from being treated as multipart.
            if (rest == "\n" || rest == "\n\n")
                fHasBodyText = false;
        }
        text.append(rest);
    }
    return text;
}

bool CDraftObject::SaveDraftToDisk(const std::optional<std::string>& body, const SendStates& states)
{
    {
        // The lock covers just the two sent flags and is released before formatting and file work.
        // An empty optional leaves its flag as it was.
        std::lock_guard lock(fSendMutex);
        if (states.mail)
            fMailSent = *states.mail;
        if (states.news)
            fNewsSent = *states.news;
    }
    SetDirty();
    const std::string text = FormatDraftText(body);
    // A draft without a text file claims a path at its first save; later saves reuse the existing
    // one.
    std::optional<fs::path> path = fTextFile != 0 ? GetTextPath() : ClaimTextPath();
    if (!path)
        return false;
    SyncTextFile();
    return platform::WriteFileAtomically(*path, text) == 0;
}

bool CDraftObject::SaveAttachmentsToDisk()
{
    std::optional<fs::path> path = GetTextPath();
    std::string text;
    if (!path || !ReadText(text))
        return false;
    SyncTextFile();
    // Zero when the stored text does not open with a block; the replacement below then inserts the
    // new block in front.
    const std::size_t old = DraftTextFile::AttachmentBlockLength(text);
    const std::string block = DraftTextFile::AttachmentBlock(*this);
    // The block keeps its length while only sent statuses change; when it
    // does not (a path changed, an entry went), the whole file is written
    // again all the same, never patched.
    text.replace(0, old, block);
    if (platform::WriteFileAtomically(*path, text) != 0)
        return false;
    // Moves the body offset by the change in block length, after a successful write only. With an
    // old block of 100 bytes and a new one of 130, offset 400 becomes 430. The arithmetic is
    // signed because the block can also shrink.
    fBodyOffset = std::uint32_t(std::int64_t(fBodyOffset) + std::int64_t(block.size()) - std::int64_t(old));
    return true;
}

// ---- CDraftObject: reading -------------------------------------------------------------

void CDraftObject::ParseDraftFile()
{
    // Dropped first, so an early return leaves the draft marked as not parsed and GetIsMultipart
    // will try again.
    fParser.reset();
    if (fTextFile == 0)
        return;
    std::string text;
    if (!ReadText(text))
        return;
    const char* start = text.c_str();
    const char* body = UInternet::FindBodyStarts(start, long(text.size()));
    // Without a recognised body start the header length is 0: no fields are read and the whole
    // text counts as body.
    const std::size_t headerLength = body != nullptr && body != start ? std::size_t(body - start) : 0;
    // The fields are copies, so they do not depend on text, which is moved into the parser at the
    // end.
    const DraftTextFile::Fields fields(std::string_view(text).substr(0, headerLength));

    // Cleared even when the file has no count field, so the list afterwards reflects the file
    // alone.
    fAttachments.clear();
    if (const std::string* count = fields.Find(kCountField)) {
        // A count that is not a number reads as 0, and a negative one gives no passes through the
        // loop either.
        const long expected = std::strtol(count->substr(0, 127).c_str(), nullptr, 10);
        std::vector<DraftAttachment> entries;
        for (long i = 0; i < std::min(expected, kMaxAttachments); ++i) {
            const std::string* value = fields.Find(kAttachmentPrefix + std::to_string(i));
            if (value == nullptr)
                continue;
            DraftAttachment entry;
            entry.sentStatus = std::int16_t(std::strtol(value->c_str(), nullptr, 10));
            // Only the first blank separates status and path, so blanks inside the path survive:
            // "2 /a b.txt" gives status 2 and "/a b.txt". Without a blank the first two bytes are
            // dropped instead.
            const std::size_t blank = value->find(' ');
            const std::string file = blank != std::string::npos ? value->substr(blank + 1)
                                     : value->size() > 2 ? value->substr(2)
                                                         : std::string();
            if (file.empty())
                continue;
            std::error_code ec;
            // The error code overload does not throw; a path that cannot be examined gives false,
            // so an attachment whose file has vanished stays in the list.
            if (fs::is_directory(file, ec))
                continue;
            entry.file = file;
            entries.push_back(std::move(entry));
        }
        AddAttachments(entries);
    }

    if (const std::string* subject = fields.Find("Subject"))
        if (CArticleHeader* header = GetHeader())
            header->SetSubject(subject->c_str(), false);
    if (const std::string* value = fields.Find("Newsgroups"))
        SetNewsgroups(*value, kGroupsNewsgroups);
    if (const std::string* value = fields.Find("Followup-To"))
        SetNewsgroups(*value, kGroupsFollowupTo);
    if (const std::string* value = fields.Find("To"); value != nullptr && *value != "Undisclosed recipient")
        SetRecipients(*value, kRecipientsTo);
    if (const std::string* value = fields.Find("CC"))
        SetRecipients(*value, kRecipientsCC);
    if (const std::string* value = fields.Find("BCC"))
        SetRecipients(*value, kRecipientsBCC);
    if (const std::string* value = fields.Find("In-Reply-To"))
        fInReplyTo = HeaderLineValue(*value);
    if (fields.Find("X-No-Archive") != nullptr)
        fNoArchive = true;
    if (const std::string* value = fields.Find("Approved")) {
        fApproved = true;
        fApprovedText = HeaderLineValue(*value);
    }
    if (const std::string* value = fields.Find("Mail-Copies-To")) {
        if (value->rfind("nobody", 0) == 0) {
            fMailCopiesMode = kMailCopiesNobody;
        } else if (value->rfind("poster", 0) == 0) {
            fMailCopiesMode = kMailCopiesPoster;
        } else {
            fMailCopiesMode = kMailCopiesAddress;
            fMailCopiesTo = HeaderLineValue(*value);
        }
    }
    if (const std::string* value = fields.Find("References")) {
        const std::string references = HeaderLineValue(Utf8Prefix(*value, kReferencesLimit));
        // Rebuilt as a full header line because FormatDraftText appends this member as it stands.
        fReferences = "References: " + references + "\r\n";
    }
    if (const std::string* name = fields.Find(kCustomField)) {
        // The custom field names another field of the same header, and that field supplies the
        // value.
        if (const std::string* value = fields.Find(*name)) {
            fUseCustomHeader = true;
            fCustomHeader = HeaderLineValue(*name + ": " + *value);
        }
    }

    // The offset and the size test come before the move below, after which text no longer has a
    // dependable content.
    fBodyOffset = std::uint32_t(headerLength);
    if (headerLength < text.size())
        fHasBodyText = true;
    fIsMultipart = !fAttachments.empty() && fHasBodyText;
    fParser = std::make_unique<MCOMessageParser>(std::move(text));
}

MCOMessageParser* CDraftObject::GetDraftParser(bool create)
{
    // A parser created here is empty, yet it counts as parsed: GetIsMultipart will not read the
    // file while it exists.
    if (!fParser && create)
        fParser = std::make_unique<MCOMessageParser>(std::string());
    return fParser.get();
}

bool CDraftObject::GetIsMultipart()
{
    // Parses on demand, since the attachments and the body flag may not have been read from the
    // file yet.
    if (!fParser)
        ParseDraftFile();
    return !fAttachments.empty() && fHasBodyText;
}

std::int32_t CDraftObject::GetBytes() const
{
    // Measures the parser's plain text rendering, not the file, capped at INT32_MAX. It does not
    // start a parse, so the answer is 0 until one has happened.
    if (!fParser)
        return 0;
    return std::int32_t(std::min<std::size_t>(fParser->plainTextRendering().size(), INT32_MAX));
}

std::int32_t CDraftObject::GetDraftBytes() const
{
    return GetBytes();
}

}  // namespace varn
