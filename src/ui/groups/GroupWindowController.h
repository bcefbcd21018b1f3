// The groups window: a window of its own hosting a newsgroup view.
#pragma once

#include "ui/kit/WindowController.h"

namespace varn::ui {
class UserDefaults;
}

namespace varn::ui::groups {

class GroupsWorld;
class GroupViewController;

class GroupWindowController final : public kit::WindowController {
public:
    GroupWindowController(GroupsWorld& world, UserDefaults& defaults, QWidget* parent = nullptr);
    ~GroupWindowController() override;

    GroupViewController* getViewController() const { return fView; }
    // Before the window shows: the view chooses its list, reloads, is
    // told it shows and offers to fetch a missing list.
    void groupsWillBeDisplayed();

protected:
    void windowWillClose() override;

private:
    GroupViewController* fView = nullptr;
};

}  // namespace varn::ui::groups
