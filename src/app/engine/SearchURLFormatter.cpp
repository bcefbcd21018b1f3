#include "app/engine/SearchURLFormatter.h"

namespace varn {

std::string SearchURLFormatter::formatAndReturnStringWithString(std::string_view typed)
{
    if (typed == "localhost")
        return "http://localhost/";
    // Nothing typed stays nothing (not the address "http://www..com").
    if (typed.empty() || typed == "about:blank" || typed.starts_with("javascript:"))
        return std::string(typed);
    if (typed.find("://") != std::string_view::npos)
        return std::string(typed);
    // A host name (with a dot), a host and port (with a colon) or a name on
    // the local machine only lack the scheme.
    if (typed.find_first_of(".:") != std::string_view::npos || typed.find("localhost") != std::string_view::npos)
        return "http://" + std::string(typed);
    return "http://www." + std::string(typed) + ".com";
}

}  // namespace varn
