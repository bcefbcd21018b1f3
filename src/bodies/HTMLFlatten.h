// HTML made into plain text for quoting: tags dropped, entities decoded,
// blank runs folded, block elements and <br> ending lines, and every line
// inside n nested <blockquote> elements starting with n "> " marks.
// Scripts and styles are dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace varn {

std::string FlattenHTMLShowingQuotes(std::string_view html);

}  // namespace varn
