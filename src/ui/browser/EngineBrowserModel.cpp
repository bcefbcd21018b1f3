/*
 * Answers the browser's questions about headers, lists and sets by passing each to the engine
 * object it concerns. Little is decided here: a failed or missing lookup becomes null, and view
 * modes, view indexes and the list height are converted between the browser's int and the 16-bit
 * values the sets take. The last-view calls go to static CMessageSet functions, so they belong to
 * no single set.
 */
#include "ui/browser/EngineBrowserModel.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetViews.h"

#include <algorithm>

namespace varn::ui::browser {

std::int32_t EngineBrowserModel::headerID(CArticleHeader* header) { return header->GetID(); }

std::int32_t EngineBrowserModel::listCount(CArticleHeaderList* list) { return list->GetCount(); }

CArticleHeader* EngineBrowserModel::listHeaderAt(CArticleHeaderList* list, std::int32_t index)
{
    CArticleHeader* header = nullptr;
    // The fetch result decides, so a failed fetch gives null whatever is in header.
    return list->FetchItemAt(index, header) ? header : nullptr;
}

std::int32_t EngineBrowserModel::listIndexOf(CArticleHeaderList* list, CArticleHeader* header)
{
    return list->GetIndexOf(header);
}

bool EngineBrowserModel::listIsOpen(CArticleHeaderList* list) { return list->GetOpenCount() > 0; }

CArticleHeader* EngineBrowserModel::entryFirstPresentHeader(CFileTreeEntry* entry, CArticleHeaderList* list)
{
    return entry->GetFirstHeaderPresent(list, false);
}

CFileTreeEntry* EngineBrowserModel::fileTreeRootOfHeader(CArticleHeader* header)
{
    // A null header and a header without an entry both end as null, so the caller needs one test.
    CFileTreeEntry* entry = header != nullptr ? header->GetFileTreeEntry() : nullptr;
    return entry != nullptr ? entry->GetRoot() : nullptr;
}

CArticleHeader* EngineBrowserModel::collectionFirstHeader(CFileSet*)
{
    // Collections do not give out their headers: the outline then anchors
    // on the recorded rows instead.
    return nullptr;
}

CFileSet* EngineBrowserModel::collectionOfHeader(CArticleHeader* header)
{
    return header != nullptr ? header->GetFileSet() : nullptr;
}

int EngineBrowserModel::setType(CMessageSet* set) { return set->GetType(); }

bool EngineBrowserModel::setIsLoading(CMessageSet* set) { return set->IsLoading(); }

void EngineBrowserModel::tableState(CMessageSet* set, HeaderTableState& state) { set->GetTableState(state); }

void EngineBrowserModel::modeAndViewIndex(CMessageSet* set, int& mode, int& viewIndex)
{
    // The set fills 16-bit references, which cannot bind to the caller's ints, so the values pass
    // through locals.
    std::int16_t storedMode = 0;
    std::int16_t storedIndex = 0;
    set->GetModeAndViewIndex(storedMode, storedIndex);
    mode = storedMode;
    viewIndex = storedIndex;
}

void EngineBrowserModel::saveModeAndViewIndex(CMessageSet* set, int mode, int viewIndex)
{
    set->SaveModeAndViewIndex(static_cast<std::int16_t>(mode), static_cast<std::int16_t>(viewIndex));
}

int EngineBrowserModel::lastViewMode(bool nzb) { return CMessageSet::GetLastViewMode(nzb); }

int EngineBrowserModel::lastViewIndex(bool nzb) { return CMessageSet::GetLastViewIndex(nzb); }

void EngineBrowserModel::setLastView(bool nzb, int mode, int viewIndex)
{
    CMessageSet::SetLastViewMode(nzb, static_cast<std::int16_t>(mode));
    CMessageSet::SetLastViewIndex(nzb, static_cast<std::int16_t>(viewIndex));
}

void EngineBrowserModel::saveBrowserListHeight(int height)
{
    // Limits the height to 32767 before the cast: 40000 is saved as 32767, where the bare cast
    // would make it -25536.
    if (gMessageSets != nullptr)
        gMessageSets->SaveBrowserListHeightState(static_cast<std::int16_t>(std::min(height, 0x7FFF)));
}

}  // namespace varn::ui::browser
