// HTML parts of articles and mails made safe to show: only an allow-list of
// elements and attributes survives.  Scripts, styles, frames, objects,
// embeds, forms and their fields, meta, base and link elements go (the
// first ones with their content), as do event attributes, ids and every
// address but links to http, https, ftp, mailto and news.  Images keep a
// source only when it names a part of the message ("cid:" by content ID,
// "x-mailcore-image:" by the part's unique ID) that the caller turns into
// its own address; remote and local images lose theirs.  Elements are
// balanced, so a part cannot close the page's own blocks.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace varn {

struct HTMLImageReference {
    enum class Kind { kContentID, kUniqueID };
    Kind kind;
    std::string id;
};

// The address to use for a part of the message; empty drops the source.
using HTMLImageResolver = std::function<std::string(const HTMLImageReference&)>;

std::string SanitizeHTMLPart(std::string_view html, const HTMLImageResolver& resolveImage);

// Character references in an attribute value or text decoded to UTF-8
// (numeric ones and the common named ones; others stay as written).
std::string DecodeHTMLEntities(std::string_view text);

}  // namespace varn
