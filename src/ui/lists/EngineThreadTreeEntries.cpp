/*
 * Answers the thread tree's questions by forwarding to the engine's own tree nodes. An entry
 * passed in is cast back to CThreadTreeEntry without a check, so it has to be null or a pointer to
 * such a node. A null entry gives a neutral answer: null for a relative, 0 for a count or height,
 * -1 for an index and a default Look for the appearance.
 */
#include "ui/lists/EngineThreadTreeEntries.h"

#include "headers/CArticleHeader.h"
#include "headers/CThreadTreeEntry.h"
#include "ui/common/ColorExtensions.h"

namespace varn::ui {

namespace {

const CThreadTreeEntry* AsEntry(ThreadTreeEntries::Entry entry)
{
    return static_cast<const CThreadTreeEntry*>(entry);
}

}  // namespace

ThreadTreeEntries::Entry EngineThreadTreeEntries::rootOf(Entry entry) const
{
    return entry ? AsEntry(entry)->GetRoot() : nullptr;
}

ThreadTreeEntries::Entry EngineThreadTreeEntries::parentOf(Entry entry) const
{
    return entry ? AsEntry(entry)->GetParent() : nullptr;
}

int EngineThreadTreeEntries::childCount(Entry entry) const
{
    return entry ? AsEntry(entry)->GetChildCount() : 0;
}

ThreadTreeEntries::Entry EngineThreadTreeEntries::childAt(Entry entry, int index) const
{
    return entry ? AsEntry(entry)->GetChild(index) : nullptr;
}

int EngineThreadTreeEntries::childIndex(Entry entry) const
{
    return entry ? AsEntry(entry)->GetChildIndex() : -1;
}

int EngineThreadTreeEntries::subtreeHeight(Entry entry) const
{
    return entry ? AsEntry(entry)->GetSubtreeHeight() : 0;
}

ThreadTreeEntries::Look EngineThreadTreeEntries::look(Entry entry) const
{
    Look look;
    const CThreadTreeEntry* e = AsEntry(entry);
    const CArticleHeader* header = e ? e->GetHeader() : nullptr;
    if (!header)
        return look;
    look.hasHeader = true;
    // From here both e and header are non-null: header is fetched through e, so the test above
    // covers the two.
    look.readState = header->GetState();
    look.bodyPresent = header->GetContent() >= kContentBody;
    look.ownPost = header->IsOwnPost();
    look.originalPoster = e->IsOriginalPoster();
    // A label of 0 or below leaves labelColor as Look initialises it.
    if (const int label = header->GetLabel(); label > 0)
        look.labelColor = flagColor(label);
    return look;
}

}  // namespace varn::ui
