// Header answers the trees sort and group by that come from the header's
// queries: the account a header belongs to and the size its file is
// expected to have.  They are reached through these two functions so that
// the trees ask the header's own queries in one place.
#pragma once

#include <cstdint>

namespace varn {

class CArticleHeader;

std::int64_t HeaderSortAccountID(CArticleHeader* header);
std::int64_t HeaderSortEstimatedSize(CArticleHeader* header);

}  // namespace varn

namespace varn {

class CFileTreeEntry;
class HeaderWrapper;

// Obfuscated posts (at least 300 lines, From beginning "nEwZ[NZB]" or
// subject beginning "[PRiVATE]") never join an existing series.
bool HeaderIsObfuscatedPost(const CArticleHeader* header);

// The interface objects of series rows.
// A wrapper with no header that stands for the series entry; none while the
// interface offers no wrappers.
HeaderWrapper* MakeSeriesWrapper(CFileTreeEntry* entry);
// Detaches the wrapper from the series entry; a wrapper that stands for no
// header is released, one that a header still keeps is let go by the header
// first.
void ReleaseSeriesWrapper(HeaderWrapper* wrapper, CFileTreeEntry* entry);
// Whether the wrapper stands for a header; if so, it stops doing so (its
// header is cleared and the header lets it go).
void WrapperStopStandingForHeader(HeaderWrapper* wrapper);
// The header releases its own wrapper.
void HeaderReleaseWrapper(CArticleHeader* header);

}  // namespace varn

namespace varn {

// The download status of one header (FileSetStatus codes).
std::int8_t HeaderDownloadStatus(CArticleHeader* header);
// A PAR2 index file, and a PAR2 recovery (block) file.
bool HeaderIsParIndexFile(CArticleHeader* header);
bool HeaderIsParBlockFile(CArticleHeader* header);
// Excluded from automatic queueing by the user's name fragments.
bool HeaderExcludedFromAutoQueue(CArticleHeader* header);

}  // namespace varn

#include <string>

namespace varn {

// The name of the header's newsgroup (news headers with a group ID, through
// their subscription); empty otherwise.
std::string HeaderGroupName(CArticleHeader* header);

}  // namespace varn
