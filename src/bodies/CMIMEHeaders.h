// One RFC 822 / MIME header block, read once: the form of the message, its
// content type as major type and file kind, the transfer encoding, charset,
// disposition, boundary and file-name parameters, and the identification
// fields.  Rule predicates read some values through getValue.
#pragma once

#include "foundation/ProgramDate.h"
#include "foundation/VarnTypes.h"
#include "rules/CVarnSelect.h"
#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varn {

using TransferEncodingCode = std::int16_t;
inline constexpr TransferEncodingCode kTransferOther = 0;
inline constexpr TransferEncodingCode kTransfer7Bit = 2;
inline constexpr TransferEncodingCode kTransfer8Bit = 3;
inline constexpr TransferEncodingCode kTransferBinary = 4;
inline constexpr TransferEncodingCode kTransferBase64 = 5;
inline constexpr TransferEncodingCode kTransferQuotedPrintable = 6;
inline constexpr TransferEncodingCode kTransferBinHex = 7;
inline constexpr TransferEncodingCode kTransferUUEncode = 9;
inline constexpr TransferEncodingCode kTransferYEnc = 11;

// The charset codes of a header block.
inline constexpr std::int16_t kMIMECharsetOther = 0;
inline constexpr std::int16_t kMIMECharsetUSASCII = 1;
inline constexpr std::int16_t kMIMECharsetLatin1 = 2;
inline constexpr std::int16_t kMIMECharsetLatin2 = 3;
inline constexpr std::int16_t kMIMECharsetUTF8 = 4;
inline constexpr std::int16_t kMIMECharsetPrivate = 5;  // a name beginning with 'x'
inline constexpr std::int16_t kMIMECharsetMacintosh = 9;
inline constexpr std::int16_t kMIMECharsetISO2022JP = 10;

// The form of a block.
inline constexpr std::int16_t kMIMEFormRFC822 = 0;
inline constexpr std::int16_t kMIMEFormContentTypeOnly = 1;
inline constexpr std::int16_t kMIMEFormMIME = 2;

class CMIMEHeaders : public PredicateMIMEHeaders {
public:
    static constexpr std::size_t kLineBufferSize = 4096;

    // The text is not copied and must outlive the block.  No text throws
    // 'nilP'.
    CMIMEHeaders(const char* text, std::size_t length);
    ~CMIMEHeaders() override;
    CMIMEHeaders(const CMIMEHeaders&) = delete;
    CMIMEHeaders& operator=(const CMIMEHeaders&) = delete;

    // Reads the block; afterwards GetParsePosition is where the body starts.
    void Parse();
    // Skips NUL, CR and LF bytes at the position, keeps a copy of the block
    // (property 8828) and parses.
    void PreParse();
    void SetLines(std::uint32_t lines) { fLines = lines; }
    // Leniency for the first block of an article: its first line and mbox
    // "From " lines are passed over.
    void SetTopBlock(bool top) { fTopBlock = top; }

    // 8800 'long' body lines, 8808 'magn' date, 8816 'strp' From, 8817 and
    // 8818 'strp' subject, 8828 'strp' the block copy.  Anything else is
    // false (a wrong type code or key is a programming error and says so on
    // the debug output).
    bool getValue(std::int32_t key, OSType type, void* value) override;
    bool setValue(std::int32_t, OSType, const void*) { return false; }

    std::int16_t GetForm() const { return fForm; }
    std::int16_t GetMIMEVersion() const { return fMIMEVersion; }
    MimeMajorType GetMajorType() const { return fMajorType; }
    MimeSubtypeCode GetFileKind() const { return fFileKind; }
    std::int16_t GetCharset() const { return fCharset; }
    TransferEncodingCode GetTransferEncoding() const { return fEncoding; }
    std::int16_t GetDisposition() const { return fDisposition; }
    // Null when the block has none.
    const char* GetFileName() const { return Text(fFileName); }
    const char* GetBoundary() const { return Text(fBoundary); }
    const char* GetMessageID() const { return Text(fMessageID); }
    const char* GetContentMD5() const { return Text(fContentMD5); }
    const char* GetReplyAddress() const { return Text(fReplyAddress); }
    const char* GetSubject() const { return Text(fSubject); }
    const char* GetFrom() const { return Text(fFrom); }
    const char* GetName() const { return Text(fName); }
    ProgramDate GetDate() const { return fDate; }
    std::int16_t GetPartNumber() const { return fPartNumber; }
    std::int16_t GetPartTotal() const { return fPartTotal; }
    OSType GetCreator() const { return fCreator; }
    OSType GetType() const { return fType; }
    // Offset of the body in the text after Parse.
    std::size_t GetParsePosition() const { return fPosition; }
    const char* GetBodyStart() const { return fText + fPosition; }
    std::int32_t GetHeaderLineCount() const { return fHeaderLines; }

private:
    static const char* Text(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }
    bool ReadField(const char* line);
    void ReadContentType(const char* value, const char* line);
    void ReadParameters(const char* line);
    void ReadDisposition(const char* value);

    std::int16_t fForm = 0;
    std::int16_t fMIMEVersion = 0;
    MimeMajorType fMajorType = 0;
    MimeSubtypeCode fFileKind = 0;
    std::int16_t fCharset = 0;
    TransferEncodingCode fEncoding = 0;
    std::int16_t fDisposition = 0;
    std::optional<std::string> fFileName, fBoundary, fMessageID, fContentMD5, fReplyAddress,
        fSubject, fFrom;
    ProgramDate fDate = 0;
    std::int16_t fPartNumber = -1;
    std::int16_t fPartTotal = -1;
    std::optional<std::string> fName;
    OSType fCreator = 0;
    OSType fType = 0;
    const char* fText;
    std::size_t fPosition = 0;
    std::size_t fLength;
    bool fTopBlock = false;
    std::int32_t fHeaderLines = 0;
    std::uint32_t fLines = 0;
    std::optional<std::string> fBlockCopy;
    char fLine[kLineBufferSize];
    bool fSeenVersion = false, fSeenType = false, fSeenEncoding = false, fSeenMessageID = false,
         fSeenReplyTo = false, fSeenDisposition = false, fSeenMD5 = false, fSeenDate = false,
         fSeenSubject = false, fSeenFrom = false;
};

}  // namespace varn
