// Texts of NZB sets: names and paths made fit for the set record, the set
// name from the NZB's file name or title, and the archive password written
// into a name between "{{" and "}}".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

// TAB, CR and LF become blanks, other control bytes are dropped, and the
// text is cut to maxBytes on a UTF-8 character boundary.
std::string SanitizedUTF8(std::string_view text, std::size_t maxBytes);

// The set's name: the title when it is longer than 3 bytes, else the file
// name without its last "." and what follows.  At most 255 bytes.
std::string NZBSetName(std::string_view fileName, const std::optional<std::string>& title);

// The text between the first "{{" and the first "}}" after it; none when
// there is no such pair.
std::optional<std::string> PasswordFromName(std::string_view name);

}  // namespace varn
