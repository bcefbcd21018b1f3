#include "ui/setpane/BrowserSetCommandHost.h"

#include "sets/CMessageSet.h"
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
    return fHooks.newSubscription ? fHooks.newSubscription(sortID) : nullptr;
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
