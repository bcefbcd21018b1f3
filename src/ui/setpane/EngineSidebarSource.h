// The sidebar's side of the program's set list: a set's counts for the
// count label, and new archives and folders filed at the end of the top
// level.
#pragma once

#include "ui/setpane/SetSidebarController.h"

namespace varn {
class CMessageSetList;
}

namespace varn::ui::setpane {

class EngineSidebarSource final : public SidebarSource {
public:
    // list: the set list to extend (the program's when null).
    explicit EngineSidebarSource(CMessageSetList* list = nullptr) : fList(list) {}

    SidebarCounts countsOf(SetRef set) override;
    SetRef createSet(std::int16_t type, const std::string& name) override;

private:
    CMessageSetList* list() const;

    CMessageSetList* fList;
};

}  // namespace varn::ui::setpane
