/*
 * Builds the header blocks of outgoing news articles, mails and their MIME segments as text with
 * CR LF line ends, and chooses the sender and recipient addresses of mails the program sends
 * itself. GetNewsHeaders and GetMailHeaders first settle the draft's message ID, then append lines
 * to one string through the helpers, and last convert the whole block to the configured character
 * set. GetSegmentHeaders writes the delimiter and header of one segment, using the same boundary
 * from the draft, which therefore must not change between the calls. Values that could break a
 * line make the helpers throw OSErr, so no partial block is returned.
 */
#include "bodies/OutgoingHeaders.h"
#include "bodies/ProgramMail.h"

#include "bodies/CEncoder.h"
#include "foundation/TextUtilities.h"
#include "foundation/URLUtilities.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "subjects/MimeTypes.h"
#include "subjects/UMessageUtils.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace varn {

namespace {

using platform::UserDefaultsStore;

// Both limits count bytes, not characters.
constexpr std::size_t kSubjectLimit = 511;
constexpr std::size_t kFileNameLimit = 1023;

// Returns a view into the given text, so the text must outlive it; callers that keep the result
// copy it into a string.
std::string_view CutUtf8(std::string_view text, std::size_t limit)
{
    return text.substr(0, Utf8CutLength(text.data(), text.size(), limit));
}

// Gives an empty string for a missing object as well as for a property that can't be read, so
// callers need just one test for "not set". The buffer bounds the value at 1023 bytes and its
// final NUL.
std::string Text(const CVarnObject* object, PropertyKey key)
{
    if (object == nullptr)
        return {};
    char buffer[1024] = "";
    if (!object->getValue(key, 'cstr', buffer, sizeof buffer))
        return {};
    return buffer;
}

// True only if the object exists, the property can be read and it is set; a missing account or
// identity thus counts as "off".
bool Flag(const CVarnObject* object, PropertyKey key)
{
    bool value = false;
    return object != nullptr && GetProperty(*object, key, 'bool', value) && value;
}

// Appends "Name: value\r\n" after checking the value.
void Line(std::string& block, std::string_view name, std::string_view value)
{
    // Checked before the block is touched. A custom header line is passed whole as the value, with
    // an empty name.
    OutgoingHeaders::CheckHeaderValue(value);
    block.append(name).append(value).append("\r\n");
}

// Whether the draft's custom line stands in for the program's User-Agent.
bool CustomUserAgent(const OutgoingDraftFields& fields)
{
    // The match is case-sensitive and must be at the very start. MakeUserAgentHeader and
    // MakeOptionalHeaders both ask here, so that the custom line is written once and not twice.
    return fields.useCustomHeader && fields.customHeader.rfind("User-Agent:", 0) == 0;
}

std::string MakeDateHeader(OutgoingDraft& draft)
{
    const ProgramDate now = GetCurrentDate();
    // The draft keeps the same moment that the header shows, so each call to build headers also
    // updates the draft.
    draft.SetDate(now);
    char date[128] = "";
    DateToMsgDate(now, date, sizeof date);
    return std::string("Date: ") + date + "\r\n";
}

// Writes the From line, and for news the Organization line. Mail takes its address from
// MailSenderAddress, where a configured address can take precedence over the identity's own; news
// uses the identity directly.
void MakeFromHeader(std::string& block, OutgoingDraft& draft, bool mail)
{
    const CAliasObject* identity = draft.GetIdentity();
    const bool program = mail && IsProgramMail(draft.GetIdentityID());
    // A missing identity is accepted just for the program's own mails, whose name is fixed and
    // whose address can come from the settings.
    if (identity == nullptr && !program)
        throw OSErr(kNilPointerErr);
    std::string name;
    std::string address;
    if (mail) {
        name = program ? std::string("Varnholt") : Text(identity, kPropAliasFullName);
        address = MailSenderAddress(draft.GetIdentityID(), identity);
    } else {
        name = Text(identity, kPropAliasFullName);
        address = Text(identity, kPropAliasEmail);
    }
    // Without a name the address stands alone, with no angle brackets.
    if (name.empty())
        Line(block, "From: ", address);
    else
        Line(block, "From: ", name + " <" + address + ">");
    if (!mail) {
        const std::string organization = Text(identity, kPropAliasOrganization);
        if (!organization.empty())
            Line(block, "Organization: ", organization);
    }
}

void MakeUserAgentHeader(std::string& block, const OutgoingDraftFields& fields)
{
    if (CustomUserAgent(fields))
        Line(block, "", fields.customHeader);
    else
        block += OutgoingHeaders::kUserAgent;
}

void AppendXFace(std::string& block, const CAliasObject* identity)
{
    if (!Flag(identity, kPropAliasXFace))
        return;
    std::string data = Text(identity, kPropAliasXFaceData);
    // Stored data may contain line breaks and blanks. They go first, since FoldXFace counts
    // characters to place its own folds and CheckHeaderValue would refuse a line end.
    std::erase_if(data, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    // Ten characters or fewer are treated as no picture, and no header is written.
    if (data.size() <= 10)
        return;
    OutgoingHeaders::CheckHeaderValue(data);
    block += OutgoingHeaders::FoldXFace(data);
}

void MakeSubjectLine(std::string& block, const OutgoingDraftFields& fields)
{
    // The cut comes first, so the check covers exactly the text that is written. An empty subject
    // still gets its line, but without a trailing blank.
    const std::string_view subject = CutUtf8(fields.subject, kSubjectLimit);
    OutgoingHeaders::CheckHeaderValue(subject);
    if (subject.empty())
        block += "Subject:\r\n";
    else
        block.append("Subject: ").append(subject).append("\r\n");
}

// Used for news and mail alike; a mail that also goes to groups names them as well.
void AppendGroups(std::string& block, const OutgoingDraftFields& fields)
{
    if (!fields.newsgroups.empty())
        Line(block, "Newsgroups: ", fields.newsgroups);
    if (!fields.followupTo.empty())
        Line(block, "Followup-To: ", fields.followupTo);
}

// The addresses of a recipient list: split at commas outside quotes and
// angle brackets, blanks around each trimmed.
std::vector<std::string> SplitAddresses(std::string_view list)
{
    std::vector<std::string> addresses;
    std::string current;
    // A comma separates only when quoted is false and angle is 0. The list "Doe, J" <j>, k, with
    // the first name in quotes, therefore gives two addresses, not three.
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        const std::size_t first = current.find_first_not_of(" \t");
        // Pieces of nothing but blanks are dropped, so "a,,b" and a trailing comma produce no
        // empty address.
        if (first != std::string::npos) {
            const std::size_t last = current.find_last_not_of(" \t");
            addresses.push_back(current.substr(first, last - first + 1));
        }
        current.clear();
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        // Inside quotes a backslash protects the next character. Both are copied at once, so an
        // escaped quote does not end the quoted text.
        if (c == '\\' && quoted && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '<')
            ++angle;
        else if (!quoted && c == '>' && angle > 0)
            --angle;
        if (c == ',' && !quoted && angle == 0)
            flush();
        else
            current += c;
    }
    // The last address has no comma behind it and must be flushed by hand.
    flush();
    return addresses;
}

// Writes one address per line. Three addresses give "To: a,", then "b," and "c" on lines of their
// own that begin with a tab and a blank, which marks them as continuations. A list without
// addresses writes no header at all.
void AppendRecipients(std::string& block, const char* name, std::string_view list)
{
    // The list is checked before splitting, so the only line ends in the result are the folds
    // added here.
    OutgoingHeaders::CheckHeaderValue(list);
    const std::vector<std::string> addresses = SplitAddresses(list);
    if (addresses.empty())
        return;
    block.append(name).append(addresses[0]).append(addresses.size() > 1 ? ",\r\n" : "\r\n");
    for (std::size_t i = 1; i < addresses.size(); ++i)
        block.append("\t ").append(addresses[i]).append(i + 1 < addresses.size() ? ",\r\n" : "\r\n");
}

void MakeOptionalHeaders(std::string& block, const OutgoingDraftFields& fields)
{
    if (fields.noArchive)
        block += "X-No-Archive: yes\r\n";
    if (fields.approved && !fields.approvedText.empty())
        Line(block, "Approved: ", fields.approvedText);
    // A custom line without a colon is no header line; one that names the
    // User-Agent has taken the program's line already.
    if (fields.useCustomHeader && fields.customHeader.find(':') != std::string::npos &&
        !CustomUserAgent(fields))
        Line(block, "", fields.customHeader);
    switch (fields.mailCopiesMode) {
    case 1: block += "Mail-Copies-To: nobody\r\n"; break;
    case 2: block += "Mail-Copies-To: poster\r\n"; break;
    // The address form without an address writes nothing, as do all modes outside 1 to 3.
    case 3:
        if (!fields.mailCopiesTo.empty())
            Line(block, "Mail-Copies-To: ", fields.mailCopiesTo);
        break;
    default: break;
    }
}

// The stored References line may be folded, but must hold no other line
// end.
void AppendReferences(std::string& block, const OutgoingDraftFields& fields)
{
    std::string_view line = fields.referencesLine;
    if (line.empty())
        return;
    if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n")
        throw OSErr(kParamErr);
    const std::string_view body = line.substr(0, line.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '\0')
            throw OSErr(kParamErr);
        if (c == '\r' || c == '\n') {
            // A fold is CR, LF and then a blank or tab, all within the body. A bare CR or LF, or a
            // line end followed by other text, would start a new header line or end the block.
            const bool fold = c == '\r' && i + 2 < body.size() && body[i + 1] == '\n' &&
                              (body[i + 2] == ' ' || body[i + 2] == '\t');
            if (!fold)
                throw OSErr(kParamErr);
            // Skips the LF of the accepted fold, which would be refused if the loop met it by
            // itself.
            ++i;
        }
    }
    block.append(line);
}

// Throws for an index beyond the list and for an empty path. The reference points into the draft's
// fields. Here attachments count from 0, while the segment index of the callers counts from 1,
// hence their index - 1.
const std::filesystem::path& AttachmentFile(const OutgoingDraftFields& fields, std::size_t index)
{
    if (index >= fields.attachments.size() || fields.attachments[index].empty())
        throw OSErr(kNilPointerErr);
    return fields.attachments[index];
}

std::string AttachmentName(const OutgoingDraftFields& fields, std::size_t index)
{
    std::string name = AttachmentFile(fields, index).filename().string();
    // Checks the full name before cutting it. The result is a copy because the cut is a view into
    // the local string.
    OutgoingHeaders::CheckHeaderValue(name);
    return std::string(CutUtf8(name, kFileNameLimit));
}

void AppendTextContentType(std::string& block, CEncoder* encoder)
{
    if (encoder == nullptr)
        throw OSErr(kNilPointerErr);
    block.append("Content-Type: text/plain; charset=")
        .append(encoder->GetCharSet())
        .append("\r\nContent-Transfer-Encoding: ")
        .append(encoder->GetContentTransferEncoding())
        .append("\r\n");
}

// The Content-Type and Content-Transfer-Encoding lines of the body text
// (index 0) or of attachment index - 1.
void MakeSegmentContentType(std::string& block, const OutgoingDraftFields& fields, std::size_t index,
                              CEncoder* encoder, bool withName)
{
    if (index == 0) {
        AppendTextContentType(block, encoder);
        return;
    }
    if (encoder == nullptr)
        throw OSErr(kNilPointerErr);
    const std::string name = AttachmentName(fields, index - 1);
    // The type follows from the file name. A name the table does not know, or knows without a
    // type, falls back to the generic binary entry, and without that to
    // "application/octet-stream".
    const MimeEntry* row = FindByFileName(name);
    if (row == nullptr || row->mimeType == nullptr || row->mimeType[0] == '\0')
        row = FindByMimeSubType(kKindGenericBinary);
    const char* type = row != nullptr && row->mimeType[0] != '\0' ? row->mimeType : "application/octet-stream";
    block.append("Content-Type: ").append(type);
    // Just text files get a charset; for other types it would have no meaning.
    if (row != nullptr && row->majorType == kMimeMajorText)
        block.append("; charset=").append(encoder->GetCharSet());
    if (withName)
        block.append("; ").append(OutgoingHeaders::FileNameParameter("name", name));
    block.append("\r\nContent-Transfer-Encoding: ").append(encoder->GetContentTransferEncoding()).append("\r\n");
}

// Adds the angle brackets and puts a counter of at least four digits before the stored ID: number
// 1 and ID "abc" give "<0001abc>". Posts that share one stored ID thus get different message IDs
// as long as their numbers differ.
std::string MakeMessageIDHeader(const char* name, int number, const std::string& messageID)
{
    OutgoingHeaders::CheckHeaderValue(messageID);
    char counter[16];
    std::snprintf(counter, sizeof counter, "%04d", number);
    return std::string(name) + "<" + counter + messageID + ">\r\n";
}

bool NoMessageID(const CAccountObject* account)
{
    return Flag(account, kPropAccountNoMessageID);
}

// The lines every header block opens with: Date (now), From, Mime-Version
// (with mime), User-Agent, and for news the X-Face.
void MakeCommonHeaders(std::string& block, OutgoingDraft& draft, bool mail, bool mime)
{
    // Date comes first and records the time in the draft; the From line can throw, but by then
    // just the draft's date has changed.
    block += MakeDateHeader(draft);
    MakeFromHeader(block, draft, mail);
    if (mime)
        block += "Mime-Version: 1.0\r\n";
    MakeUserAgentHeader(block, draft.GetOutgoingFields());
    if (!mail)
        AppendXFace(block, draft.GetIdentity());
}

// The Content-Type of one part of an attachment posted in several
// (RFC 2046 message/partial).
void MakePartialContentType(std::string& block, const std::string& messageID, std::uint16_t part,
                            std::uint16_t total)
{
    char head[96];
    std::snprintf(head, sizeof head, "Content-Type: message/partial; number=%d; total=%d; id=\"", int(part),
                  int(total));
    // The ID is the draft's bare one, without the counter of MakeMessageIDHeader, because all
    // parts must carry the same id to be joined again.
    OutgoingHeaders::CheckHeaderValue(messageID);
    block.append(head).append(messageID).append("\"\r\n");
}

// The Content-Type of a news article: the body text, one part of an
// attachment in several, an attachment beside body text (multipart), or
// the one attachment itself.
void MakeHeaderContentType(std::string& block, OutgoingDraft& draft, std::size_t index, std::uint16_t part,
                           std::uint16_t total, CEncoder* encoder)
{
    const OutgoingDraftFields& fields = draft.GetOutgoingFields();
    // The order of the tests matters. For attachment 1 in three parts the second case wins even if
    // there is body text; GetNewsHeaders then calls again with part 1 of 1 to get the type of the
    // enclosed message.
    if (index == 0) {
        AppendTextContentType(block, encoder);
    } else if (total >= 2) {
        MakePartialContentType(block, draft.GetMessageID(), part, total);
    } else if (fields.hasBodyText) {
        const std::string boundary = draft.GetUniqueID();
        OutgoingHeaders::CheckHeaderValue(boundary);
        block.append("Content-Type: multipart/mixed; boundary=\"").append(boundary).append("\"\r\n");
    } else {
        MakeSegmentContentType(block, fields, index, encoder, true);
    }
}

// The Content-Type of a mail: multipart with attachments, else the body
// text's.
void MakeContentHeader(std::string& block, OutgoingDraft& draft, CEncoder* bodyEncoder)
{
    if (!draft.GetOutgoingFields().attachments.empty()) {
        const std::string boundary = draft.GetUniqueID();
        // An empty boundary would leave the delimiter lines as bare dashes, which could not be
        // told from text.
        if (boundary.empty())
            throw OSErr(kNilPointerErr);
        OutgoingHeaders::CheckHeaderValue(boundary);
        block.append("Content-Type: multipart/mixed; boundary=\"").append(boundary).append("\"\r\n");
    } else {
        AppendTextContentType(block, bodyEncoder);
    }
}

}  // namespace

void OutgoingHeaders::CheckHeaderValue(std::string_view value)
{
    // The length 3 is needed because a view made from the literal alone would end at the NUL and
    // leave that character unchecked.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw OSErr(kParamErr);
}

CharSetCode OutgoingHeaders::GetHeaderCharSet(bool mail)
{
    const std::int64_t setting =
        UserDefaultsStore::Standard().IntegerForKey(mail ? "DefaultTextEncodingMail" : "DefaultTextEncodingNews");
    // Any value other than 1 or 2, including a setting that was never made, means UTF-8.
    switch (setting) {
    case 1: return kCharSetASCII;
    case 2: return kCharSetLatin1;
    default: return kCharSetUTF8;
    }
}

std::string OutgoingHeaders::FoldXFace(std::string_view data)
{
    std::string line = "X-Face: ";
    // A fold adds 10 bytes for every 60 characters of data, hence the sixth; the 16 cover the
    // field name and the last line end.
    line.reserve(data.size() + data.size() / 6 + 16);
    std::size_t lineLength = line.size();
    for (const char c : data) {
        // The first line holds 8 + 62 characters, later ones start at 10 and take 60 more, so 100
        // characters split into 62 and 38. The test stands before the append, so data that exactly
        // fills a line is not followed by an empty one.
        if (lineLength == 70) {
            line += "\r\n        ";
            lineLength = 10;  // the line end and the blanks count as well
        }
        line += c;
        ++lineLength;
    }
    line += "\r\n";
    return line;
}

// Chooses between two spellings of a file name. Pure ASCII becomes a quoted string; one byte of 80
// or above switches the whole name to the extended form, so "ä.txt" as "name" gives
// name*=utf-8''%C3%A4.txt, without quotes.
std::string OutgoingHeaders::FileNameParameter(std::string_view parameter, std::string_view name)
{
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string out(parameter);
    if (ascii) {
        const std::string text(name);
        // Two bytes per character plus the final NUL leave room for a backslash before each one;
        // the string is then shortened to the length really used.
        std::string escaped(2 * text.size() + 1, '\0');
        UMessageUtils::MakeMimeFileName(text.c_str(), escaped.data(), escaped.size());
        escaped.resize(std::strlen(escaped.c_str()));
        return out + "=\"" + escaped + "\"";
    }
    // RFC 2231: the charset, an empty language and the octets, with every
    // byte that is no attribute character written as %XX.
    return out + "*=utf-8''" + PercentEncode(name, "!#$&+-.^_`{|}~");
}

// Joins subject, file name, part counter and size. Subject "Pics", file a.jpg, part 2 of 12, 1500
// bytes, yEnc, format 0 and units 0 give: Subject: Pics - "a.jpg" yEnc (02/12) [2K]. Format 1
// moves "Pics" to the end.
std::string OutgoingHeaders::MakeBinarySubject(std::string_view subject, std::string_view name, int part, int total,
                                               std::uint64_t size, bool yEnc, std::int64_t format,
                                               std::int64_t units)
{
    const std::string s(CutUtf8(subject, kSubjectLimit));
    const std::string n(CutUtf8(name, kSubjectLimit));
    // Rounds up, so 1 byte shows as 1K and 1500 bytes as (1500 + 1023) / 1024 = 2K.
    const long long kilobytes = static_cast<long long>((size + 1023) / 1024);
    char numbers[64];
    // Units outside 0 to 2 select a plain layout that ignores both format and yEnc and does not
    // pad the counter.
    if (units < 0 || units > 2) {
        const std::string text = "Subject: " + s + " - " + n;
        std::snprintf(numbers, sizeof numbers, " (%d/%d) [%lldK]\r\n", part, total, kilobytes);
        return text + numbers;
    }
    if (format < 0 || format > 2)
        format = 0;
    // Pads the part number to the width of totals up to 999, so that subjects sort in part order:
    // part 7 of 120 becomes "(007/120)".
    const char* counter = total >= 100 ? "(%03d/%03d)" : total >= 10 ? "(%02d/%02d)" : "(%d/%d)";
    char parts[32];
    std::snprintf(parts, sizeof parts, counter, part, total);
    std::string sizeText;
    // The comma makes the print and the assignment one statement; splitting them needs braces, or
    // the else would lose its if. Units 2 match neither branch and leave the size out.
    if (units == 0)
        std::snprintf(numbers, sizeof numbers, " [%lldK]", kilobytes), sizeText = numbers;
    else if (units == 1)
        std::snprintf(numbers, sizeof numbers, " [%lld bytes]", static_cast<long long>(size)), sizeText = numbers;
    const std::string file = yEnc ? "\"" + n + "\" yEnc " : n + " ";
    if (format == 1)
        return "Subject: - " + file + parts + sizeText + " " + s + "\r\n";
    return "Subject: " + s + " - " + file + parts + sizeText + "\r\n";
}

// Builds the header of one article: the body text for index 0, else attachment index - 1, whole or
// as one part of total. With mime, the first part also carries the header of the enclosed message.
std::string OutgoingHeaders::GetNewsHeaders(OutgoingDraft& draft, std::size_t index, std::uint16_t part,
                                            std::uint16_t total, CEncoder* encoder, std::uint64_t size, bool mime,
                                            CEncoder* second)
{
    const OutgoingDraftFields& fields = draft.GetOutgoingFields();
    // Part 1 of a MIME post starts a new ID, and later parts reuse it. Part 1 must therefore be
    // built first, and building it again in between would give the remaining parts a different id.
    if ((part == 1 && mime) || draft.GetMessageID().empty())
        draft.GenerateUniqueID(false);
    const std::string messageID = draft.GetMessageID();

    std::string block = "Path: not-for-mail\r\n";
    MakeCommonHeaders(block, draft, false, mime);

    const bool attachment = index > 0;
    const bool partial = attachment && total >= 2;
    if (mime)
        MakeHeaderContentType(block, draft, index, part, total, encoder);
    const bool withMessageID = !NoMessageID(draft.GetNewsAccount());
    if (withMessageID)
        block += MakeMessageIDHeader("Message-ID: ", fields.postCounter, messageID);

    // The subject, with the file's name and size for a binary post.
    const std::int64_t format = UserDefaultsStore::Standard().IntegerForKey("AppendFileInfoFormat");
    // The body text article has no file to describe, and format 2 turns file information off for
    // attachments, too.
    if (!attachment || format == 2) {
        MakeSubjectLine(block, fields);
    } else {
        const std::string name = AttachmentName(fields, index - 1);
        CheckHeaderValue(fields.subject);
        // A size of 0 means the caller does not know it, so the encoder is asked; without an
        // encoder the subject shows 0.
        if (size == 0 && encoder != nullptr)
            size = encoder->GetRawSize();
        // Either encoder may be the one that does the yEnc encoding.
        const bool yEnc = (encoder != nullptr && encoder->GetEncodingCode() == kEncodingYEnc) ||
                          (second != nullptr && second->GetEncodingCode() == kEncodingYEnc);
        const std::int64_t units = UserDefaultsStore::Standard().IntegerForKey("AppendFileSizeUnits");
        block += MakeBinarySubject(fields.subject, name, part, total, size, yEnc, format > 2 ? 0 : format, units);
    }
    AppendGroups(block, fields);
    const std::string replyTo = Text(draft.GetIdentity(), kPropAliasReplyTo);
    if (!replyTo.empty())
        Line(block, "Reply-To: ", replyTo);
    MakeOptionalHeaders(block, fields);
    // The References line is written only if the draft answers something, even when a stored line
    // exists.
    if (!fields.inReplyTo.empty())
        AppendReferences(block, fields);

    if (mime) {
        if (partial && part == 1) {
            // The enclosed message's own header (RFC 2046 message/partial).
            block += "\r\n";
            if (withMessageID)
                block += MakeMessageIDHeader("Message-ID: ", 0, messageID);
            block += "MIME-Version: 1.0\r\n";
            MakeSubjectLine(block, fields);
            // As for a single part.
            MakeHeaderContentType(block, draft, index, 1, 1, encoder);
        }
        // The leading line end closes the header, so the sentence becomes the text before the
        // first delimiter, which MIME readers skip.
        if (part == 1 && attachment && fields.hasBodyText && !fields.attachments.empty())
            block += "\r\nThis is a multipart message in MIME format.\r\n";
    }
    // Supplies the blank line that ends the header, or, after the multipart notice, the one that
    // follows it.
    block += "\r\n";
    // Converting last lets the cuts and checks above work on UTF-8 throughout.
    return CTextEncoder::MapText(block, GetHeaderCharSet(false));
}

// Always writes MIME headers and keeps an ID the draft already has. The settings handled by
// MakeOptionalHeaders are not applied to mail, apart from a custom User-Agent, which
// MakeCommonHeaders takes care of.
std::string OutgoingHeaders::GetMailHeaders(OutgoingDraft& draft, CEncoder* bodyEncoder)
{
    const OutgoingDraftFields& fields = draft.GetOutgoingFields();
    if (draft.GetMessageID().empty())
        draft.GenerateUniqueID(true);
    std::string block;
    MakeCommonHeaders(block, draft, true, true);
    AppendRecipients(block, "To: ", fields.to);
    AppendRecipients(block, "CC: ", fields.cc);
    if (!NoMessageID(draft.GetMailAccount()))
        block += MakeMessageIDHeader("Message-Id: ", 1, draft.GetMessageID());
    MakeSubjectLine(block, fields);
    if (!fields.inReplyTo.empty())
        Line(block, "In-Reply-To: ", fields.inReplyTo);
    AppendGroups(block, fields);
    MakeContentHeader(block, draft, bodyEncoder);
    block += "\r\n";
    return CTextEncoder::MapText(block, GetHeaderCharSet(true));
}

// Returns the delimiter line and header for segment index, or nothing without MIME. The block
// starts directly with the dashes, so whatever precedes it must end with a line end for the
// delimiter to be recognised.
std::string OutgoingHeaders::GetSegmentHeaders(OutgoingDraft& draft, std::size_t index, CEncoder* encoder, bool mime,
                                               bool news)
{
    if (!mime)
        return {};
    const OutgoingDraftFields& fields = draft.GetOutgoingFields();
    const std::string boundary = draft.GetUniqueID();
    CheckHeaderValue(boundary);
    std::string block = "--" + boundary + "\r\n";
    MakeSegmentContentType(block, fields, index, encoder, true);
    // The body text at index 0 gets no disposition, so readers show it in place; files are marked
    // as attachments.
    if (index > 0)
        block.append("Content-Disposition: attachment; ")
            .append(FileNameParameter("filename", AttachmentName(fields, index - 1)))
            .append("\r\n");
    block += "\r\n";
    // The flag is inverted because GetHeaderCharSet asks for mail, not news.
    return CTextEncoder::MapText(block, GetHeaderCharSet(!news));
}

// ---- mails the program writes itself ------------------------------------------------

bool IsProgramMail(std::int32_t identityID)
{
    return identityID == kTestIdentityID || identityID == kConfirmationIdentityID;
}

// Tries the addresses in turn: for confirmations their own setting, then the general sender
// setting, then an identity's address. A test mail stops after the settings and may return an
// empty string.
std::string MailSenderAddress(std::int32_t identityID, const CAliasObject* identity)
{
    const UserDefaultsStore& defaults = UserDefaultsStore::Standard();
    std::string address;
    if (identityID == kConfirmationIdentityID)
        address = defaults.StringForKey("ConfirmFromAddress").value_or("");
    if (address.empty())
        address = defaults.StringForKey("SMTPFromAddress").value_or("");
    if (!address.empty() || identityID == kTestIdentityID)
        return address;
    if (identityID == kConfirmationIdentityID) {
        // Confirmations went from the default identity before they had an
        // address of their own.
        CAliasObjectList* list = CAliasObjectList::GetAliasList();
        // A failed lookup of the default identity is no error here; Text turns the null pointer
        // into an empty address.
        try {
            identity = list != nullptr ? static_cast<const CAliasObject*>(
                                             list->GetObjectByID(CAliasObjectList::GetDefaultAliasID()))
                                       : nullptr;
        } catch (OSErr) {
            identity = nullptr;
        }
    }
    return Text(identity, kPropAliasEmail);
}

// For an ordinary identity its own address comes first and the setting second, the reverse of
// MailSenderAddress. With both filled in, the envelope sender and the From line can differ.
std::string MailEnvelopeSender(std::int32_t identityID, const CAliasObject* identity)
{
    if (IsProgramMail(identityID))
        return MailSenderAddress(identityID, identity);
    std::string address = Text(identity, kPropAliasEmail);
    if (address.empty())
        address = UserDefaultsStore::Standard().StringForKey("SMTPFromAddress").value_or("");
    return address;
}

// Falls back to the general recipient setting; with neither set the result is empty, which the
// caller has to expect.
std::string ConfirmationRecipient()
{
    const UserDefaultsStore& defaults = UserDefaultsStore::Standard();
    std::string address = defaults.StringForKey("ConfirmToAddress").value_or("");
    if (address.empty())
        address = defaults.StringForKey("SMTPToAddress").value_or("");
    return address;
}

}  // namespace varn
