// Static functions on RFC 822 text: finding header fields and the start of
// the body, stepping over lines, address lists, MD5 digests, the SMTP line
// check and the machine's offset from GMT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class LArray;
class THeaderField;
class TDynamicBuffer;
class TStream;

// Bytes of one item of an address list: up to 255 characters and a NUL.
constexpr std::uint32_t kAddressItemSize = 256;
// MD5String refuses longer text.
constexpr std::size_t kMD5MaxTextLength = 65535;

class UInternet {
public:
    // Where the field of that name lies in header text: the offset of its
    // line and the length of the whole field, continuation lines and the
    // final line end included.  The name matches in any case and must be
    // followed by ": ".  False when absent.
    static bool FindField(const char* name, const char* header, long* offset, long* length);
    // The same field parsed into field (title as written, body unfolded).
    static bool FindField(const char* name, const char* header, THeaderField& field);

    // The first character of the body of text (at most length bytes when
    // length > 0): after the first blank line and any line ends that follow
    // it.  Text without a blank line is all body (the answer is text).
    static const char* FindBodyStarts(const char* text, long length = 0);
    // The stream position just after the blank line that ends a header,
    // read from the stream's marker (from its start with the whole length
    // when length is negative); 0 when none lies within length bytes.  The
    // marker is put back.
    static std::int64_t FindBodyStarts(TStream* stream, std::int64_t length);
    // The same over a buffer's whole stream.
    static std::int64_t FindBodyStarts(TDynamicBuffer* buffer);

    // The first character after the next line end (LF, CR LF or CR); the
    // terminator at the end of the text.
    static const char* PointToNextLine(const char* text);
    // Moves the stream's marker past the next line end (or to its end).
    static void PointToNextLine(TStream* stream);

    // Splits text at commas, blanks and tabs and appends each token to list
    // (an array of kAddressItemSize-byte items; a longer token is cut).
    static void CommaStringToList(const char* text, LArray& list);
    // Joins the items of list with ", ".
    static void ListToCommaString(const LArray& list, std::string& text);

    // The MD5 digest of text as 32 lower-case hexadecimal digits and a NUL
    // (buffer of at least 33 bytes).  Text longer than kMD5MaxTextLength is
    // refused: false and an empty buffer.
    static bool MD5String(const char* text, char* buffer);

    // Whether text may be sent over SMTP as it is: every line 7-bit and at
    // most 1,000 characters (999 when it starts with '.').
    static bool CheckSMTPValid(const char* text);
    static bool CheckSMTPValid(const char* text, std::size_t length);

    // The machine's offset from GMT in seconds, east positive.
    static long GetGMTOffset();
};

}  // namespace varn
