// The set pane's rows as the browser commands use them, read from the set
// pane's controller: its action rows, its selected rows, its clicked row.
// Renaming goes to the responder that renames the selected set.
#pragma once

#include "ui/browser/CommandSeams.h"

namespace varn::ui::kit {
class Responder;
}
namespace varn::ui::setpane {

class SetViewController;

class SetViewPaneCommands final : public browser::SetPaneCommands {
public:
    // renamer answers "renameSelectedSet:" (none: renaming does nothing).
    explicit SetViewPaneCommands(SetViewController& pane, kit::Responder* renamer = nullptr)
        : fPane(pane), fRenamer(renamer)
    {
    }

    std::vector<CMessageSet*> actionRowSets() override;
    std::vector<CMessageSet*> selectedRowSets() override;
    int selectedRowCount() override;
    CMessageSet* clickedRowSet() override;
    void renameSelectedSet() override;

private:
    SetViewController& fPane;
    kit::Responder* fRenamer;
};

}  // namespace varn::ui::setpane
