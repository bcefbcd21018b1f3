// Writes the file posts of a header list as an NZB 1.0 document: one "file"
// element per header that belongs to the file tree, with its poster, date,
// subject, newsgroup and the Message-IDs and sizes of its parts, so that
// another newsreader can fetch the same articles.
#pragma once

#include "foundation/URLUtilities.h"
#include "foundation/VarnTypes.h"

#include <filesystem>
#include <string>

namespace varn {

class CArticleHeaderList;

// The NZB 1.0 document of the list's file posts, in list order.  Fails with
// the code of the XML writer.
OSErr BuildNZBDocument(CArticleHeaderList& list, std::string& document);

// Builds the document and writes it to the file URL: the whole document or
// nothing (a new file beside the target, flushed, then renamed over it).
// 0, or the error the interface shows instead of the document.
OSErr ExportSelfAsNZB(CArticleHeaderList& list, const URL& url);
OSErr ExportSelfAsNZB(CArticleHeaderList& list, const std::filesystem::path& file);

}  // namespace varn
