// The header blocks of outgoing news articles and mails, and the MIME part
// headers that open the body text and each attachment inside a multipart
// message.  A draft builds them through the narrow view OutgoingDraft; the
// identity and accounts come from the user's stores.
//
// Every value that goes into a header line is checked: one holding CR, LF
// or NUL (a subject or an attachment name forwarded from a poster, a
// recipient) would add header lines of its own, so the block is refused
// with kParamErr.
#pragma once

#include "bodies/CTextEncoder.h"
#include "foundation/ProgramDate.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class CAccountObject;
class CAliasObject;
class CEncoder;

// The identity the mail test sends as.
constexpr std::int32_t kTestIdentityID = -2;

// The addressing, options and attachments of a draft, as its text file
// holds them.
struct OutgoingDraftFields {
    std::string subject;
    std::string newsgroups;
    std::string followupTo;
    std::string to;
    std::string cc;
    std::string inReplyTo;
    std::string referencesLine;  // a whole "References: ...\r\n" line, or empty
    bool noArchive = false;
    bool approved = false;
    std::string approvedText;
    bool useCustomHeader = false;
    std::string customHeader;  // "Name: value"
    std::int16_t mailCopiesMode = 0;  // 1 nobody, 2 poster, 3 the address
    std::string mailCopiesTo;
    std::int16_t postCounter = 0;
    bool hasBodyText = false;
    // The attachments in draft order; an entry without a file is empty.
    std::vector<std::filesystem::path> attachments;
};

// What the header builders need of a draft.
class OutgoingDraft {
public:
    virtual ~OutgoingDraft() = default;
    virtual const OutgoingDraftFields& GetOutgoingFields() const = 0;
    // kTestIdentityID for the mail test.
    virtual std::int32_t GetIdentityID() const = 0;
    // Null when the draft has no identity.
    virtual const CAliasObject* GetIdentity() const = 0;
    virtual const CAccountObject* GetNewsAccount() const = 0;
    virtual const CAccountObject* GetMailAccount() const = 0;
    // "unique@domain", empty before the first GenerateUniqueID.
    virtual std::string GetMessageID() const = 0;
    // The unique ID, also the MIME boundary.
    virtual std::string GetUniqueID() const = 0;
    virtual void GenerateUniqueID(bool mail) = 0;
    // Keeps the date the header carries as the draft's date.
    virtual void SetDate(ProgramDate date) = 0;
};

class OutgoingHeaders {
public:
    // The header of one news article: attachment index 0 for the body text,
    // i + 1 for attachment i; part and total count that attachment's parts;
    // encoder is the one whose text follows; size is shown in a binary
    // subject (0: the encoder's raw size); second is the attachment's
    // encoder when the body text goes in the same article.
    static std::string GetNewsHeaders(OutgoingDraft& draft, std::size_t index, std::uint16_t part,
                                      std::uint16_t total, CEncoder* encoder, std::uint64_t size, bool mime,
                                      CEncoder* second);
    static std::string GetMailHeaders(OutgoingDraft& draft, CEncoder* bodyEncoder);
    // The MIME part header of the body text (index 0) or attachment
    // index - 1; empty without mime.
    static std::string GetSegmentHeaders(OutgoingDraft& draft, std::size_t index, CEncoder* encoder, bool mime,
                                         bool news);

    // The binary-post subject line in the style format (0 subject first,
    // 1 file first) and units (0 kilobytes, 1 bytes, 2 no size; other
    // values give the short form).
    static std::string MakeBinarySubject(std::string_view subject, std::string_view name, int part, int total,
                                         std::uint64_t size, bool yEnc, std::int64_t format, std::int64_t units);
    // The charset header blocks go out in: "DefaultTextEncodingMail" or
    // "DefaultTextEncodingNews" 2 gives ISO Latin 1, 1 leaves the bytes as
    // they are, anything else UTF-8.
    static CharSetCode GetHeaderCharSet(bool mail);
    // "X-Face: " and the data without blanks, tabs and line ends, folded
    // after every 70 bytes (continuations open with eight blanks).
    static std::string FoldXFace(std::string_view data);
    // A file name as an RFC 2045 parameter: name="..." escaped, or the
    // RFC 2231 form name*=utf-8''... for a name that is not ASCII.
    static std::string FileNameParameter(std::string_view parameter, std::string_view name);
    // Throws kParamErr when the value holds CR, LF or NUL.
    static void CheckHeaderValue(std::string_view value);

    static constexpr const char* kUserAgent = "User-Agent: Varnholt/1.0\r\n";
};

}  // namespace varn
