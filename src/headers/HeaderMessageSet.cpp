#include "headers/HeaderMessageSet.h"

namespace varn {

HeaderMessageSet::~HeaderMessageSet() = default;

void HeaderMessageSet::InsertHeader(CArticleHeader*) {}

void HeaderMessageSet::DeleteStoredArticle(CArticleHeader*) {}

bool HeaderMessageSet::GetStoredArticleFullHeaders(CArticleHeader*, char* buffer, std::size_t size)
{
    if (buffer && size)
        buffer[0] = 0;
    return false;
}

std::optional<URL> HeaderMessageSet::FindOrCreateArticleTextURL(CArticleHeader*)
{
    return std::nullopt;
}

}  // namespace varn
