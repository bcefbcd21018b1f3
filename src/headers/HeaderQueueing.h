// The queueing rule shared by header lists and the header lists of
// collections: which headers a queue or unqueue command changes.
#pragma once

#include "headers/CArticleHeader.h"

namespace varn {

// Whether a read state stands for a header queued for download (marked, or
// its expired form).
inline bool IsMarkedState(HeaderReadState state)
{
    return state == kStateMarked || state == kStateExpiredMarked;
}

// Whether the queueing preferences leave a PAR2 header out: with both set
// every PAR2 file, otherwise the recovery or the index files.
bool SkippedPar2(CArticleHeader* header, bool skipRecovery, bool skipIndex);

// Queues (marks) or unqueues one header as a queue command does; answers
// whether it changed.  Headers whose body is present are left alone;
// unqueueing spares a header being downloaded; queueing spares marked and
// deleted headers, PAR2 files the preferences skip and, when automaticOnly,
// headers excluded from automatic queueing.
bool ChangeQueueing(CArticleHeader* header, bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly);

}  // namespace varn
