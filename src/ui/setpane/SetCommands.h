// The commands the set pane's menus send (the action button, the outline's
// context menu, the main menu while the pane is in the responder chain):
// new subscriptions, archives and folders where the selection points,
// renaming in place, opening the editor, pausing, resuming, queueing,
// rules, sorting, the theme, a set's UnRAR password, deletion, and the
// validation that enables and titles each item for the kind of set it acts
// on.  Commands for the list pane or the whole program go on to the next
// responder under the names it answers.
#pragma once

#include "ui/base/ActionRouter.h"
#include "ui/kit/Responder.h"
#include "ui/setpane/SetCommandWorld.h"
#include "ui/setpane/SetDeletion.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varn::ui::setpane {

class SetViewController;

// What validating a set-pane menu item looks at.
struct SetMenuFacts {
    int selectedCount = 0;
    int firstSelectedRow = -1;
    // The set the item acts on (T), its type; none when there is no target.
    std::optional<std::int16_t> targetType;
    bool hasDisplayed = false;
    bool displayedPaused = false;
    // The Drafts or Sent box is shown with no target set.
    bool outgoingMode = false;
    bool hasNZBSets = false;
    bool nzbIsSelected = false;
    int theme = 0;
};

struct SetMenuItemState {
    bool handled = false;   // a set-pane item (else the program decides)
    bool enabled = false;
    std::optional<QString> title;
    bool checked = false;
    bool operator==(const SetMenuItemState&) const = default;
};

SetMenuItemState validateSetMenuItem(std::string_view selector, int tag, const SetMenuFacts& facts);

class SetCommands final : public kit::Responder, public MenuValidating {
public:
    static constexpr std::size_t kUnrarPasswordMaxBytes = 255;
    static constexpr int kPasswordFieldWidth = 200;
    static constexpr int kPasswordFieldHeight = 24;

    SetCommands(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host);
    ~SetCommands() override;

    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    // The same with the item's title and check mark, for menus that show
    // them (the main menu's set items reach it under the pane's names).
    MenuValidation validateMenuEntry(std::string_view selector, int tag) override;

    // The state of an item: enabled, its title and check mark.
    SetMenuItemState menuItemState(std::string_view selector, int tag);
    SetMenuFacts menuFacts();

    // --- The commands.
    void newSub();
    void newArchive() { newSetOfType(kSetTypeArchive); }
    void newFolder() { newSetOfType(kSetTypeFolder); }
    void renameSelectedSet();
    void editSelectedSet();
    void pauseSelections();
    void resumeSelections();
    void queueSelections(bool queue);
    // ruleTag -1: every enabled rule.
    void applyRuleToSelections(int ruleTag);
    bool nzbIsSelected();
    // 1 name, 2 status, 3 sort ID descending; any other tag sorts nothing.
    void sortBy(int tag, bool saveSelections);
    void setTheme(int tag);
    // The log of the clicked row's set, else of the displayed set.
    bool showLog(const kit::Sender& sender);
    void unrarPassword();

    SetDeletion& deletion() { return fDeletion; }

private:
    void newSetOfType(std::int16_t type);
    // The clicked row, else the first selected row; -1 for none.
    int clickedOrFirstSelectedRow() const;
    bool forward(const std::string& selector, const kit::Sender& sender);

    SetViewController& fPane;
    SetCommandWorld& fWorld;
    SetCommandHost& fHost;
    SetDeletion fDeletion;
    std::shared_ptr<bool> fAlive;
};

}  // namespace varn::ui::setpane
