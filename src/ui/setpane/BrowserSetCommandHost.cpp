#include "ui/setpane/BrowserSetCommandHost.h"

#include "foundation/LocalizedStrings.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "store/CAliasObject.h"
#include "store/ErrorLog.h"
#include "ui/browser/BrowserController.h"
#include "ui/browser/SetDisplay.h"
#include "ui/kit/WindowController.h"

namespace varn::ui::setpane {

QWidget* BrowserSetCommandHost::window() { return fBrowser.window(); }

SetRef BrowserSetCommandHost::displayedSet() const
{
    CMessageSet* set = fBrowser.getDisplayedSet();
    return set != nullptr ? static_cast<const CMessageSetBase*>(set) : nullptr;
}

bool BrowserSetCommandHost::showingSidebar() const { return fBrowser.showingSidebar(); }

SetRef BrowserSetCommandHost::shownOutgoingBox() const
{
    return fBrowser.showingOutgoing() ? displayedSet() : nullptr;
}

void BrowserSetCommandHost::editMessageSet(SetRef set, std::int32_t sortID, std::int32_t parentID, bool backToGroups)
{
    fDisplay.editMessageSet(set, sortID, parentID, backToGroups);
}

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
        try {
            const std::int32_t identity = CAliasObjectList::GetDefaultAliasID();
            if (identity > 0)
                set->setValue(kPropIdentityID, 'long', &identity);
        } catch (OSErr) {
            // Without identities the subscription uses none.
        }
        const auto sort = static_cast<std::int16_t>(sortID);
        set->setValue(kPropSortID, 'shor', &sort);
        set->setValue(kPropSetName, 'cstr', LocalizedString("New Subscription").c_str());
    } catch (...) {
        LogCurrentException("A new subscription could not be made");
        list->DeallocateVarnObject(set);
        return nullptr;
    }
    return static_cast<const CMessageSetBase*>(set);
}

void BrowserSetCommandHost::refreshHeaderTable()
{
    if (fHooks.refreshHeaderTable)
        fHooks.refreshHeaderTable();
}

void BrowserSetCommandHost::downloadSelectedSet()
{
    if (fHooks.downloadSelectedSet)
        fHooks.downloadSelectedSet();
}

void BrowserSetCommandHost::messageSetGoingAway(SetRef set) { fDisplay.messageSetGoingAway(set); }

int BrowserSetCommandHost::dragSourceRowCount(const QObject* source) const
{
    return fHooks.dragSourceRowCount ? fHooks.dragSourceRowCount(source) : -1;
}

void BrowserSetCommandHost::archiveToSet(SetRef archive, const kit::IndexSet& rows, QObject* source)
{
    if (fHooks.archiveToSet)
        fHooks.archiveToSet(archive, rows, source);
}

SetRef BrowserSetCommandHost::subscribeGroups(const kit::IndexSet& rows, QObject* source, std::int32_t sortID,
                                              std::int32_t parentID)
{
    return fHooks.subscribeGroups ? fHooks.subscribeGroups(rows, source, sortID, parentID) : nullptr;
}

bool BrowserSetCommandHost::openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID)
{
    return fHooks.openNZBFile ? fHooks.openNZBFile(path, sortID, parentID) : false;
}

}  // namespace varn::ui::setpane
