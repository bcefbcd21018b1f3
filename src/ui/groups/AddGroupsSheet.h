// The add-groups sheet of the subscription editor: a window-modal dialog
// hosting a newsgroup list view of its own in add-groups mode.  Add (also
// a double click or Return in the list) adds the selected newsgroups to the
// subscription, appended in order, and ends the sheet with 1; Cancel ends
// it with 0.  Add is enabled only while rows are selected.  1.5 seconds
// after it opens, the view offers to get the newsgroup list when it has
// none.
#pragma once

#include "ui/kit/Timer.h"

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <functional>

class QPushButton;

namespace varn {
class CNewsSet;
}

namespace varn::ui::groups {

class GroupViewController;

class AddGroupWindowController final : public QDialog {
public:
    static constexpr int kAdded = 1;
    static constexpr int kCancelled = 0;
    static constexpr std::chrono::milliseconds kAskRetrieveDelay{1500};
    // The embedded view is made by the caller (over its world) and owned by
    // the sheet.
    AddGroupWindowController(GroupViewController* view, CNewsSet* subscription, QWidget* parent);
    ~AddGroupWindowController() override;

    GroupViewController* groupView() const { return fView; }
    QPushButton* addButton() const { return fAdd; }
    QPushButton* cancelButton() const { return fCancel; }

    // Prepares the embedded view and shows the sheet; done gets the result.
    void begin(std::function<void(int)> done);
    void addGroups();
    void cancelAdd();
    void updateButtonState();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void end(int result);

    GroupViewController* fView;
    CNewsSet* fSubscription;
    QPushButton* fAdd = nullptr;
    QPushButton* fCancel = nullptr;
    std::function<void(int)> fDone;
    bool fEnded = false;
    kit::Timer fAskRetrieve;
};

// A newsgroup-list task ended: every open add-groups sheet's view is told.
void ForwardGroupTaskToAddGroupsSheets(std::int32_t accountID, bool fullList, bool success);

}  // namespace varn::ui::groups
