// The article list's view of the program's sets.
#include "ui/lists/ArticleListSets.h"

#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CMessageSet.h"
#include "sets/CNewsSet.h"
#include "sets/SetViews.h"

namespace varn::ui {

ArticleListSets::~ArticleListSets() = default;

struct EngineArticleListSets::OpenHold {
    SMessageSetOpen guard{nullptr};
};

EngineArticleListSets::EngineArticleListSets(SetBrowser* browser)
    : fBrowser(browser), fOpen(std::make_unique<OpenHold>())
{
}

EngineArticleListSets::~EngineArticleListSets() = default;

int EngineArticleListSets::setType(CMessageSet* set) { return set ? set->GetType() : 0; }

bool EngineArticleListSets::isLoading(CMessageSet* set) { return set && set->IsLoading(); }

CArticleHeaderList* EngineArticleListSets::fullList(CMessageSet* set) { return set ? set->GetFullHeadersPtr() : nullptr; }

std::unique_ptr<CArticleHeaderList> EngineArticleListSets::newFilesList(CMessageSet* set)
{
    return set ? set->GetCurrentFileHeadersPtr() : nullptr;
}

bool EngineArticleListSets::takeLoadHandOver(CMessageSet* set)
{
    if (!set || !set->GetLoadHandOver())
        return false;
    set->TakeLoadHandOver();
    return true;
}

void EngineArticleListSets::recount(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
}

void EngineArticleListSets::attachBrowser(CMessageSet* set, bool attach)
{
    if (set)
        set->SetBrowserController(attach ? fBrowser : nullptr);
}

void EngineArticleListSets::updateToolbar(CMessageSet* set)
{
    if (set)
        set->UpdateToolbar();
}

void EngineArticleListSets::commitChanges(CMessageSet* set)
{
    if (CArticleHeaderList* full = set ? set->GetFullHeadersPtr() : nullptr)
        full->CommitChanges(false, false, false);
}

void EngineArticleListSets::holdOpen(CMessageSet* set) { fOpen->guard.SetMessageSetWithBackgroundPurge(set); }

void EngineArticleListSets::tableState(CMessageSet* set, HeaderTableState& state)
{
    if (set)
        set->GetTableState(state);
}

void EngineArticleListSets::saveTableState(CMessageSet* set)
{
    if (set)
        set->SaveTableState(fBrowser);
}

bool EngineArticleListSets::showsThreadTree(CMessageSet* set)
{
    bool shown = false;
    return set && set->getValue(kPropThreadWindow, 'bool', &shown, sizeof shown) && shown;
}

bool EngineArticleListSets::hasDifferentNewsgroups(CMessageSet* set)
{
    const auto* news = dynamic_cast<const CNewsSet*>(set);
    return news && news->HasDifferentNewsgroups();
}

bool EngineArticleListSets::hasMultipleAccounts(CMessageSet* set)
{
    const auto* news = dynamic_cast<const CNewsSet*>(set);
    return news && news->HasMultipleAccounts();
}

}  // namespace varn::ui
