// The body text of a post or mail, and text attachments: lines wrapped at
// the draft's width (a quoted line's markers do not count against it), sent
// as UTF-8, or converted to ISO Latin 1 with or without quoted-printable.
// No output line ever ends inside a UTF-8 character.
#pragma once

#include "bodies/CEncoder.h"

#include <string>
#include <string_view>

namespace varn {

using CharSetCode = std::uint16_t;
constexpr CharSetCode kCharSetASCII = 1;
constexpr CharSetCode kCharSetLatin1 = 2;
constexpr CharSetCode kCharSetUTF8 = 4;

class CTextEncoder : public CEncoder {
public:
    explicit CTextEncoder(std::filesystem::path file);
    ~CTextEncoder() override;

    // Opens the file; unless the charset is UTF-8, the whole text is
    // scanned: us-ascii when every byte is 7-bit, else iso-8859-1.
    void PreEncode() override;
    std::uint64_t GetEncodedSize() override;
    // "7bit", "8bit" or "quoted-printable".
    const char* GetContentTransferEncoding() const override;
    // "us-ascii", "iso-8859-1" or "utf-8".
    const char* GetCharSet() const override;
    // Whole lines while at least width + 3 bytes of room are left; a longer
    // line (a quoted line's allowance, quoted-printable escapes) is written
    // only when it fits, and otherwise waits for the next call.
    std::size_t Encode(char* buffer, std::size_t room) override;

    // 2 iso-8859-1 with quoted-printable, 1 iso-8859-1, else utf-8.
    void SetTextEncoding(std::int16_t setting);
    void SetLineWidth(std::uint16_t width) { fLineWidth = width >= 8 ? width : 78; }
    std::uint16_t GetLineWidth() const { return fLineWidth; }
    CharSetCode GetCharSetCode() const { return fCharSet; }
    bool IsQuotedPrintable() const { return fQuotedPrintable; }

    // Builds one output line from the text at the read position into out
    // (at least kMaxLine bytes) without consuming it; *consumed gets the
    // input bytes the line stands for.  Answers the line's length.  Without
    // quoteAllowance a quoted line is held to the width like any other.
    std::size_t EmitLine(char* out, std::size_t width, std::size_t* consumed, bool quoteAllowance = true);

    // Converts src (*count bytes) for charset: 1 and 4 copy, 2 converts
    // UTF-8 to ISO Latin 1 (text that is not UTF-8 is copied), and with qp
    // encodes quoted-printable into at most 80 characters, stopping before
    // the first character that does not fit.  *count gets the input bytes
    // taken (always whole characters); answers the bytes written into dst,
    // which holds at least 3 × *count + 3 bytes.
    std::size_t MapChars(const unsigned char* src, unsigned char* dst, std::size_t* count, CharSetCode charset,
                         bool qp);
    // A whole header block for charset: converted to ISO Latin 1 for 2,
    // unchanged otherwise.
    static std::string MapText(std::string_view text, CharSetCode charset);

    // Bytes quoted-printable must escape: 0x80 and above, '=' and control
    // characters other than CR and LF.
    static std::size_t CountQPChars(const unsigned char* text, std::size_t length);
    // Appends the bytes of one character quoted-printable (plain bytes as
    // they are, others as "=" and two upper-case hex digits) at written in
    // dst, moving written on; false, with nothing written, when they would
    // take the line past kQPLine characters.
    static bool EncodeQP(const unsigned char* bytes, std::size_t count, unsigned char* dst, std::size_t& written);

    static constexpr std::size_t kMaxLine = 1023;
    static constexpr std::size_t kQPLine = 80;

private:
    struct Transliterator;

    CharSetCode fCharSet = kCharSetUTF8;
    bool fQuotedPrintable = false;
    std::uint16_t fLineWidth = 78;
    std::unique_ptr<char[]> fLine;
    std::unique_ptr<Transliterator> fTransliterator;
};

}  // namespace varn
