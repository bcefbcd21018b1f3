/*
 * Decides for one header whether a queue or unqueue command applies and, if so, writes its new
 * read state. Each refusal returns before SetState, so a false answer means the state was left as
 * it was.
 */
#include "headers/HeaderQueueing.h"

namespace varn {

bool SkippedPar2(CArticleHeader* header, bool skipRecovery, bool skipIndex)
{
    if (skipRecovery && skipIndex)
        return header->IsParFile();
    if (skipRecovery)
        return header->IsParBlockFile();
    if (skipIndex)
        return header->IsParIndexFile();
    return false;
}

bool ChangeQueueing(CArticleHeader* header, bool queue, bool skipRecovery, bool skipIndex, bool automaticOnly)
{
    if (header->GetContent() > kContentComplete)
        return false;
    const HeaderReadState state = header->GetState();
    if (!queue) {
        if (!IsMarkedState(state) || header->GetStatus() == kStatusDownloading)
            return false;
        // Expiry survives unqueueing: kStateExpiredMarked goes back to kStateExpiredUnread, not to
        // kStateUnread.
        header->SetState(state == kStateMarked ? kStateUnread : kStateExpiredUnread);
        return true;
    }
    if (state == kStateMarked || state == kStateDeleted)
        return false;
    if (SkippedPar2(header, skipRecovery, skipIndex))
        return false;
    if (automaticOnly && header->ExcludeForAutoQueue())
        return false;
    header->SetState(kStateMarked);
    return true;
}

}  // namespace varn
