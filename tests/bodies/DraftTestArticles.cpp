// Kept apart from the draft tests: the MIME header reader and the encoders
// name their encoding codes alike, so one file cannot include both.
#include "bodies/CArticleObject.h"
#include "bodies/CMIMEHeaders.h"

#include <string>

namespace varn::test {

void TakeMIMEHeaders(CArticleObject* article, const std::string& text)
{
    CMIMEHeaders headers(text.c_str(), text.size());
    headers.Parse();
    article->setMIMEHeaders(headers, false);
}

}  // namespace varn::test
