// The set list's way to the set pane: while a link lives, the program's
// set list refreshes, selects, exposes and reveals sets through the pane
// (CMessageSetList::SetSetPane).  Main thread only.
#pragma once

#include "sets/SetListInterfaces.h"
#include "ui/setpane/SetViewController.h"

#include <functional>

namespace varn {
class CMessageSetList;
}

namespace varn::ui::setpane {

class SetListPaneLink final : public SetPaneView {
public:
    // editSelectedSet opens the editor of the selected set (the set
    // commands); may be empty.
    SetListPaneLink(CMessageSetList& list, SetViewController& pane, std::function<void()> editSelectedSet = {});
    ~SetListPaneLink() override;
    SetListPaneLink(const SetListPaneLink&) = delete;
    SetListPaneLink& operator=(const SetListPaneLink&) = delete;

    void refreshSet(CMessageSetBase* set) override;
    void refreshSetForColumn(CMessageSetBase* set, std::int32_t column) override;
    void selectSet(CMessageSetBase* set) override;
    void setTableViewSelectionDidChange() override;
    void exposeSet(CMessageSetBase* set) override;
    void editSelectedSet() override;

private:
    CMessageSetList& fList;
    SetViewController& fPane;
    std::function<void()> fEditSelectedSet;
};

}  // namespace varn::ui::setpane
