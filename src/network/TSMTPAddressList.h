// Recipient lists of outgoing mail (To, CC, BCC) read as RFC 5322 address
// lists: display names, quoted strings, comments, angle brackets, groups
// ("Friends: a@x.test, b@y.test;").  Only the address of each mailbox is
// kept (what goes into "RCPT TO:<...>"); a mailbox without "@" is left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varn {

// Appends the addresses of text to addresses.  False, with nothing
// appended, when the text holds CR, LF or NUL or a quoted string, comment
// or angle bracket is not closed.
bool ParseAddressList(std::string_view text, std::vector<std::string>& addresses);

}  // namespace varn
