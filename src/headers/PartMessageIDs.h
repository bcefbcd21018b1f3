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

// The same for an id measured from a C string (no NUL inside), which is
// not measured again.  IDs that differ mostly do so in their first two
// bytes: those are compared before the whole texts are.
inline char* CopyPartMessageID(CArticleHeaderList* list, char* headerID, std::string_view id)
{
    // headerID[1] is read only when headerID[0] equals id[0], which is no NUL.
    if (headerID && (id.size() < 2 || (headerID[0] == id[0] && headerID[1] == id[1])) &&
        std::strncmp(headerID, id.data(), id.size()) == 0 && headerID[id.size()] == '\0')
        return headerID;
    char* copy = list->AllocateString(id.size());
    if (copy) {
        std::memcpy(copy, id.data(), id.size());
        copy[id.size()] = '\0';
    }
    return copy;
}

}  // namespace varn
