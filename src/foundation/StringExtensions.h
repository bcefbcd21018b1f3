// String helpers of the views and the message display: reading bytes of an
// unknown encoding, splitting at separator characters, and turning web
// addresses into links.  All texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

enum class StringEncoding { kASCII, kUTF8, kISOLatin1, kMacOSRoman, kWindowsLatin1 };

// The NUL-terminated bytes read in one encoding, as UTF-8; nothing when
// they are not valid in it (or bytes is null).
std::optional<std::string> stringWithCString(const char* bytes, StringEncoding encoding);

// Tries the preferred encoding first; then ISO Latin-1 after UTF-8; UTF-8
// and Mac OS Roman after ISO Latin-1; UTF-8, ISO Latin-1 and Mac OS Roman
// after any other.  The first reading that works, or nothing.
std::optional<std::string> stringWithCStringGuessEncoding(const char* bytes, StringEncoding preferred);

// The parts of text between characters of separators (both UTF-8), with
// no empty parts: leading, trailing and repeated separators give none.
std::vector<std::string> betterComponentsSeparatedByCharactersInSet(std::string_view text,
                                                                    std::string_view separators);

// Replaces every http, https and ftp address in the HTML text with a link
// of class "linkified".  The address is escaped for the attribute and the
// link text, so a quote in it cannot end the attribute.
std::string stringByLinkifyingURLsAlt(std::string_view html);

}  // namespace varn
