// Completes what the user types into the web browser's address field into
// an address that can be loaded: a single word becomes a web site of that
// name ("news" → "http://www.news.com"), a host name or host and port gets
// the "http://" scheme, "localhost" becomes "http://localhost/".  Texts that
// already carry a scheme, script addresses, the blank page and an empty
// text stay as typed.
#pragma once

#include <string>
#include <string_view>

namespace varn {

class SearchURLFormatter {
public:
    static std::string formatAndReturnStringWithString(std::string_view typed);
};

}  // namespace varn
