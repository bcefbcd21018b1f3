// Static functions on message text: the number tests and canonical form of
// series names, the sort and thread forms of subjects and senders, e-mail
// address extraction and checks, and quoting and re-flowing for replies.
//
// All take NUL-terminated text (UTF-8 or single-byte) and write into caller
// buffers whose size the caller passes; results are always NUL-terminated
// and cut to the buffer size less one.  They keep no state and run on any
// thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

// The domain of generated Message-IDs when no account gives one, and the
// address built on it that no message may be sent to.
inline constexpr char kPlaceholderDomain[] = "varnholt.invalid";
inline constexpr char kPlaceholderAddress[] = "nobody@varnholt.invalid";

class UMessageUtils {
public:
    // ---- Numbers in series names -------------------------------------------

    // Whether the text starts with a date (a year 1801-2099 alone, or digit
    // groups joined by '-', '.' or '/' of which one is such a year); *length
    // is the offset of the date's last character.
    static bool LooksLikeADate(const char* text, std::int16_t* length);
    // The same over at most length bytes of text.
    static bool LooksLikeADate(const char* text, std::size_t length, std::int16_t* dateLength);
    // Whether a year 1801-2099 (exactly four digits) ends at least one
    // character before length.
    static bool HasProbableDate(const char* text, long length);
    // " - 12 - ": a numbered item between dashes; *offset is the number's
    // offset in the last such place.
    static bool SeriesHasNumericIdentifier(const char* text, std::int16_t* offset);
    // A number that belongs to the name (Vol 2, Part 3, CD 1, a date ...);
    // *offset is its offset.
    static bool SeriesHasNumericKeeper(const char* text, std::int16_t* offset);
    // The search of SeriesHasNumericKeeper over the positions from `from`
    // on (it starts at 5) of a text of fewer than 255 bytes: the first
    // keeper number there, and the first date there before it (-1: none).
    // SeriesHasNumericKeeper answers the keeper, else the date.
    struct NumericKeeperScan {
        long keeper = -1;
        long date = -1;
    };
    static NumericKeeperScan ScanNumericKeeper(const char* text, long from);
    // The form in which two names of one series compare equal: standalone
    // numbers become '*', dates and keeper numbers stay.
    static void CanonizeSeries(const char* text, char* buffer, std::size_t size);

    // ---- Subjects and senders --------------------------------------------

    // The sort and thread form of a subject: lower case, reply, forward and
    // repost prefixes and leading punctuation removed.
    static void CanonizeSubject(const char* subject, char* buffer, std::size_t size);
    // True when the subject starts with "re: " in any case.
    static bool IsReply(const char* subject);
    // The bare address of a From or Reply-To value; with keepBrackets in
    // angle brackets.
    static void ExtractEmailAddress(const char* value, char* buffer, std::size_t size,
                                    std::uint8_t keepBrackets);
    // The address and display name of one recipient (each buffer size bytes).
    static void ExtractNameAndAddress(const char* value, char* address, char* name,
                                      std::size_t size);
    // The display name of a sender.
    static void CanonizeSender(const char* value, char* buffer, std::size_t size);

    // ---- Checks -----------------------------------------------------------

    static bool IsValidReference(const char* text);
    static bool IsValidEmailAddress(const char* text);
    // The same without refusing the placeholder address.
    static bool IsValidEmailForHeader(const char* text);

    // ---- Quoting -------------------------------------------------------------

    // The quote prefix of one line: its depth and where its text starts.
    static void AnalyzeLine(const char* line, long length, const char** textStart, int* depth);
    // Quotes text for a reply or forward into out, wrapping at column 78
    // (996 for width 998 or with the option key held); lines end in LF, or CR
    // LF with crlf.  The quoting stops at a signature separator line.
    // Throws kNilPointerErr when the output cannot be allocated.
    static void WrapQuotedText(const char* text, long length, std::string& out, int width,
                               std::uint8_t crlf, bool optionKey = false);
    // Re-flows the quoted paragraphs of text to width (80 for 998 unless the
    // option key is held; below 1 no wrapping) into out, lines ending in LF.
    static void ForceWrapQuotedText(const char* text, long length, std::string& out, int width,
                                    bool optionKey = false);

    // ---- Small helpers ----------------------------------------------------

    // Escapes a file name for a quoted MIME parameter: a backslash before
    // each CR, '"' and '\'.
    static void MakeMimeFileName(const char* name, char* buffer, std::size_t size);
    // A lower-cased copy of at most size - 1 characters.
    static void strtolower(const char* text, char* buffer, std::size_t size);
};

}  // namespace varn
