// The Message-IDs of a header's part table.  The first part a header is made
// from (and the only one of a single article) has the header's own
// Message-ID: the table then points to the header's text instead of keeping
// a second copy.  CArticleHeader::FreeString knows the sharing: freeing the
// part's entry leaves the text to the header, and the header's text is not
// returned to the pool while a part still points to it.
#pragma once

#include "headers/CArticleHeaderList.h"

#include <cstring>
#include <string_view>

namespace varn {

// The text a part entry keeps for id: headerID itself when equal, else a
// copy in the list's pool.
inline char* CopyPartMessageID(CArticleHeaderList* list, char* headerID, const char* id)
{
    if (headerID && std::strcmp(headerID, id) == 0)
        return headerID;
    return list->CopyString(id);
}

// The same for an id whose length the caller knows.
inline char* CopyPartMessageID(CArticleHeaderList* list, char* headerID, std::string_view id)
{
    if (headerID && std::strncmp(headerID, id.data(), id.size()) == 0 && headerID[id.size()] == '\0')
        return headerID;
    return list->CopyString(id.data(), id.size());
}

}  // namespace varn
