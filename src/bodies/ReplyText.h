// The texts that start a reply or a forward, and the quoting tools of the
// composer: the References line of a follow-up, the attribution line above
// a quotation, the block that introduces a forwarded message, and adding or
// removing one level of "> " quotation.
//
// Quoting works on UTF-8 text in one pass (linear in its size).  A line
// longer than 998 bytes is cut after the last blank, TAB or no-break space
// (U+00A0) within its first 998 bytes, or else at the last character
// boundary there, so that no character is ever split.
#pragma once

#include "foundation/ProgramDate.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace varn {

class ReplyText {
public:
    // The References line ("References: ... \r\n", at most 4,095 bytes) for
    // an answer to an article whose References value is given (none when
    // the article has no such field): its first reference, as many of its
    // last ones as fit within 984 characters with the In-Reply-To, and the
    // In-Reply-To.  Only <...> references are kept.  Empty without an
    // In-Reply-To.
    static std::string BuildReferencesLine(const std::string* references, std::string_view inReplyTo);

    // The attribution line from the template in "PrefixFollowupString" when
    // "PrefixFollowups" is on: [N] the sender's display name, [A] the
    // address, [ID] the Message-ID, [LD] and [SD] the long and short date,
    // [CR] a line feed.  The line ends with a line feed.
    static void InsertAttributionLine(std::string& out, ProgramDate date, std::string_view messageID,
                                      std::string_view sender);
    // The same from a given template (the user default's reading aside).
    static std::string FormatAttribution(std::string_view pattern, ProgramDate date, std::string_view messageID,
                                         std::string_view sender);

    // Three line feeds, the "Forwarded message" line, From, the Date, To, CC,
    // Reply-To, Newsgroups and Followup-To of the header text when present,
    // and the Subject followed by an empty line.
    static void InsertForwardedHeader(std::string& out, std::string_view subject, std::string_view sender,
                                      const char* fullHeaders);

    // "> " before every line (">" before a line that starts with '>'); stops
    // at the signature separator "-- ".  A line without line end gets LF, or
    // CR LF with crlf.
    static void PasteQuotation(std::string& out, std::string_view text, bool crlf);
    // The same without the stop at the signature.
    static void IncreaseQuoteLevel(std::string& out, std::string_view text);
    // Removes one leading '>' and one blank after it from every line.
    static void DecreaseQuoteLevel(std::string& out, std::string_view text);

    // Where a line of length bytes is cut: length itself when it is at most
    // 998 bytes.
    static std::size_t CutLength(std::string_view line);
};

}  // namespace varn
