/*
 * Carries out message-set commands for a browser window by passing them to the browser, its set
 * display or optional callbacks. Where a callback is installed it goes first; some operations have
 * a built-in fallback, while others do nothing or return null without one. Drag operations share
 * one path: the widget a drag came from is matched to one of the window's lists, and row numbers
 * are then read against that list. The subscription and NZB fallbacks log exceptions caught during
 * their work and report failure through the return value.
 */
#include "ui/setpane/BrowserSetCommandHost.h"

#include "app/engine/ApplicationShell.h"

#include "foundation/LocalizedStrings.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "store/CAliasObject.h"
#include "store/ErrorLog.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/BrowserLists.h"
#include "ui/browser/SetDisplay.h"
#include "ui/kit/WindowController.h"

#include <QAbstractScrollArea>

namespace varn::ui::setpane {

QWidget* BrowserSetCommandHost::window() { return fBrowser.window(); }

SetRef BrowserSetCommandHost::displayedSet() const
{
    CMessageSet* set = fBrowser.getDisplayedSet();
    return set != nullptr ? static_cast<const CMessageSetBase*>(set) : nullptr;
}

bool BrowserSetCommandHost::showingSidebar() const { return fBrowser.showingSidebar(); }

// Null has two causes here: the browser is not showing the outgoing box, or it is but has no
// displayed set.
SetRef BrowserSetCommandHost::shownOutgoingBox() const
{
    return fBrowser.showingOutgoing() ? displayedSet() : nullptr;
}

void BrowserSetCommandHost::editMessageSet(SetRef set, std::int32_t sortID, std::int32_t parentID, bool backToGroups)
{
    fDisplay.editMessageSet(set, sortID, parentID, backToGroups);
}

// Without a hook, the result is a set allocated in the global list's store but not yet filed
// there, so a caller that drops it leaves it unfiled. A missing list throws, whereas a failure
// while filling in the set is logged and gives null.
SetRef BrowserSetCommandHost::newSubscription(std::int32_t sortID)
{
    if (fHooks.newSubscription)
        return fHooks.newSubscription(sortID);
    CMessageSetList* list = CMessageSetBase::sMessageSetList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    // Not in the list yet: the editor files it when the user saves it.
    auto* set = new (list) CNewsSet(list);
    try {
        set->SetType(kSetTypeSubscription);
        set->SetID(list->GetNewID());
        // This inner try keeps an OSErr from the identity lookup from reaching the outer handler,
        // which would discard the whole subscription. A default ID of zero or less also leaves the
        // property unset.
        try {
            const std::int32_t identity = CAliasObjectList::GetDefaultAliasID();
            if (identity > 0)
                set->setValue(kPropIdentityID, 'long', &identity);
        } catch (OSErr) {
            // Without identities the subscription uses none.
        }
        // setValue gets an untyped address plus a type code, so the variable's width has to agree
        // with 'shor'.
        const auto sort = static_cast<std::int16_t>(sortID);
        set->setValue(kPropSortID, 'shor', &sort);
        set->setValue(kPropSetName, 'cstr', LocalizedString("New Subscription").c_str());
    } catch (...) {
        LogCurrentException("A new subscription could not be made");
        // The set was placed in the list's storage, so it is released through the list and not
        // with plain delete.
        list->DeallocateVarnObject(set);
        return nullptr;
    }
    return static_cast<const CMessageSetBase*>(set);
}

namespace {

// The list views of the window's lists.
std::vector<std::pair<browser::ListController*, QWidget*>> browserListViews(const browser::BrowserLists& lists)
{
    std::vector<std::pair<browser::ListController*, QWidget*>> views;
    // The casts give the braced list a single element type. Lists that are null, or have no view
    // or focus widget yet, are skipped, so callers can use both halves of each pair unchecked.
    for (browser::ListController* list : {static_cast<browser::ListController*>(lists.articles),
                                          static_cast<browser::ListController*>(lists.files),
                                          static_cast<browser::ListController*>(lists.gallery)}) {
        browser::ListView* view = list != nullptr ? list->listView() : nullptr;
        if (QWidget* widget = view != nullptr ? view->focusWidget() : nullptr)
            views.emplace_back(list, widget);
    }
    return views;
}

}  // namespace

void BrowserSetCommandHost::refreshHeaderTable()
{
    if (fHooks.refreshHeaderTable) {
        fHooks.refreshHeaderTable();
        return;
    }
    for (const auto& [list, widget] : browserListViews(fBrowser.lists())) {
        widget->update();
        // A scroll area draws its contents on a separate viewport widget, so that one is asked to
        // repaint as well.
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(widget))
            scroll->viewport()->update();
    }
}

// Climbs the parent chain from the source until it meets a list's widget; null means the drag
// began outside these lists.
browser::ListController* BrowserSetCommandHost::dragSourceList(const QObject* source) const
{
    if (source == nullptr)
        return nullptr;
    for (const auto& [list, widget] : browserListViews(fBrowser.lists())) {
        // The drag starts in the view or a widget inside it (a viewport).
        for (const QObject* up = source; up != nullptr; up = up->parent())
            if (up == widget)
                return list;
    }
    return nullptr;
}

void BrowserSetCommandHost::downloadSelectedSet()
{
    if (fHooks.downloadSelectedSet)
        fHooks.downloadSelectedSet();
}

void BrowserSetCommandHost::messageSetGoingAway(SetRef set) { fDisplay.messageSetGoingAway(set); }

int BrowserSetCommandHost::dragSourceRowCount(const QObject* source) const
{
    // A negative hook answer means "not known" and falls through to the lists: 0 is returned as 0,
    // but -1 leads to the lookup below, which itself gives -1 if no list matches.
    if (fHooks.dragSourceRowCount)
        if (const int rows = fHooks.dragSourceRowCount(source); rows >= 0)
            return rows;
    browser::ListController* list = dragSourceList(source);
    browser::ListView* view = list != nullptr ? list->listView() : nullptr;
    return view != nullptr ? view->numberOfRows() : -1;
}

void BrowserSetCommandHost::archiveToSet(SetRef archive, const kit::IndexSet& rows, QObject* source)
{
    browser::ListController* list = dragSourceList(source);
    if (list == nullptr || !fHooks.archiveHeaders)
        return;
    // The dragged rows, not the selection: a drag may start on a row that
    // is not selected.
    std::vector<CArticleHeader*> headers;
    // Rows without a header are passed over, and if none yields one the hook is not called.
    rows.forEach([&](std::int64_t row) {
        if (CArticleHeader* header = list->headerForRow(static_cast<int>(row)))
            headers.push_back(header);
    });
    if (!headers.empty())
        fHooks.archiveHeaders(archive, headers);
}

SetRef BrowserSetCommandHost::subscribeGroups(const kit::IndexSet& rows, QObject* source, std::int32_t sortID,
                                              std::int32_t parentID)
{
    return fHooks.subscribeGroups ? fHooks.subscribeGroups(rows, source, sortID, parentID) : nullptr;
}

bool BrowserSetCommandHost::openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID)
{
    if (fHooks.openNZBFile)
        return fHooks.openNZBFile(path, sortID, parentID);
    ApplicationShell* shell = ApplicationShell::Current();
    if (shell == nullptr)
        return false;
    // Only the shell's call is guarded; an exception from the hook above reaches the caller.
    try {
        return shell->openNZBFile(path, sortID, parentID);
    } catch (...) {
        LogCurrentException("The dropped NZB file could not be opened");
        return false;
    }
}

void BrowserSetCommandHost::refreshProgressView()
{
    // Calling an empty std::function throws, hence the test.
    if (fRefreshProgress)
        fRefreshProgress();
}

}  // namespace varn::ui::setpane
