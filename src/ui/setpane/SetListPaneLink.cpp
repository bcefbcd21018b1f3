/*
 * Registers itself with a set list as that list's pane and forwards the list's calls to the pane
 * controller, except editing, which goes to a callback. The constructor makes the registration and
 * the destructor takes it back, so the pane must live as long as the link is registered.
 */
#include "ui/setpane/SetListPaneLink.h"

#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"

namespace varn::ui::setpane {

SetListPaneLink::SetListPaneLink(CMessageSetList& list, SetViewController& pane, std::function<void()> editSelectedSet)
    : fList(list), fPane(pane), fEditSelectedSet(std::move(editSelectedSet))
{
    fList.SetSetPane(this);
}

SetListPaneLink::~SetListPaneLink()
{
    // The program's set list closes at quit, possibly before the pane goes:
    // a closed list is not touched.
    const bool programList = CMessageSetBase::sMessageSetList == &fList;
    // Another link may have registered since; then its entry is left in place and it keeps
    // working.
    if (programList && fList.GetSetPane() == this)
        fList.SetSetPane(nullptr);
}

void SetListPaneLink::refreshSet(CMessageSetBase* set)
{
    fPane.refreshSet(set);
}

void SetListPaneLink::refreshSetForColumn(CMessageSetBase* set, std::int32_t column)
{
    fPane.refreshSetForColumn(set, column);
}

void SetListPaneLink::selectSet(CMessageSetBase* set)
{
    fPane.selectSet(set);
}

void SetListPaneLink::setTableViewSelectionDidChange()
{
    fPane.setTableViewSelectionDidChange();
}

void SetListPaneLink::exposeSet(CMessageSetBase* set)
{
    fPane.exposeSet(set);
}

void SetListPaneLink::editSelectedSet()
{
    if (fEditSelectedSet)
        fEditSelectedSet();
}

}  // namespace varn::ui::setpane
