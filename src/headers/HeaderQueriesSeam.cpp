#include "headers/HeaderQueriesSeam.h"

#include "headers/CArticleHeader.h"

#include <cctype>
#include <cstring>
#include <string>

namespace varn {

// SEAM: the header's account and size queries are not on this branch yet;
// until they are, the set ID stands for a mail header's account and the
// byte count for the size.
std::int64_t HeaderSortAccountID(CArticleHeader* header)
{
    return header->GetType() == kHeaderTypeMail ? header->GetSetID() : 0;
}

std::int64_t HeaderSortEstimatedSize(CArticleHeader* header)
{
    return header->GetBytes();
}

}  // namespace varn

namespace varn {

// SEAM: the header's obfuscation test is not on this branch yet.
bool HeaderIsObfuscatedPost(const CArticleHeader* header)
{
    if (header->GetLines() < 300)
        return false;
    const char* from = header->GetFrom();
    const char* subject = header->GetSubject();
    return (from && std::strncmp(from, "nEwZ[NZB]", 9) == 0) ||
           (subject && std::strncmp(subject, "[PRiVATE]", 9) == 0);
}

// SEAM: the interface wrappers are not on this branch yet; series rows get
// none until they are.
HeaderWrapper* MakeSeriesWrapper(CFileTreeEntry*)
{
    return nullptr;
}

void ReleaseSeriesWrapper(HeaderWrapper*, CFileTreeEntry*) {}

void WrapperStopStandingForHeader(HeaderWrapper*) {}

void HeaderReleaseWrapper(CArticleHeader*) {}

}  // namespace varn

namespace varn {

// SEAM: the header's status and kind queries are not on this branch yet.
// Until they are: 7 when downloaded, 5 when expired, 1 when not marked,
// else 0; a PAR2 file is an index unless its name holds ".vol"; no header
// is excluded.
std::int8_t HeaderDownloadStatus(CArticleHeader* header)
{
    if (header->GetContent() > kContentComplete)
        return 7;
    std::int8_t status = header->GetState() == kStateUnread ? 1 : 0;
    if (header->IsExpired())
        status = 5;
    return status;
}

bool HeaderIsParIndexFile(CArticleHeader* header)
{
    if (header->GetFileAttributes().fileKind != 68)
        return false;
    const char* name = header->GetFilename() ? header->GetFilename() : header->GetSubject();
    if (!name)
        return true;
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(".vol") == std::string::npos;
}

bool HeaderIsParBlockFile(CArticleHeader* header)
{
    return header->GetFileAttributes().fileKind == 68 && !HeaderIsParIndexFile(header);
}

bool HeaderExcludedFromAutoQueue(CArticleHeader*)
{
    return false;
}

}  // namespace varn

#include "foundation/CString.h"
#include "headers/SubscriptionGroups.h"

namespace varn {

// SEAM: the header's group-name query is not on this branch yet.
std::string HeaderGroupName(CArticleHeader* header)
{
    if (header->GetType() != kHeaderTypeNews || header->GetGroupID() == 0)
        return {};
    CString name;
    if (!FindSubscriptionGroupName(header->GetSetID(), header->GetGroupID(), name))
        return {};
    return std::string(name.c_str());
}

}  // namespace varn
