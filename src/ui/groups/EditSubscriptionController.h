// The subscription editor: a form over one subscription (its name, the
// identity for posts, its newsgroups, automatic updates, purge, header
// limit, file cache and the count its row shows).  It loads every control from the
// subscription (updateDisplay) and writes them back when saved (doSave);
// a new subscription enters the set list only then.  The form is hosted as
// a sheet on the browser window or inside a popover beside the set's row;
// the host ends it after Save or Cancel.  A new subscription that is not
// saved goes away with the editor.
#pragma once

#include "ui/groups/EditedSubscription.h"
#include "ui/groups/SubscriptionNewsgroups.h"
#include "ui/kit/Popover.h"

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QDialog;

namespace varn::ui {
class UserDefaults;
}
namespace varn::ui::kit {
class Popover;
class SegmentedControl;
}

namespace varn::ui::groups {

class AddGroupWindowController;
class NewsgroupTableView;

// The identity popup: its items are rebuilt from the identities each time
// it opens, so an identity added meanwhile shows.
class IdentityPopup final : public QComboBox {
public:
    using Source = std::function<std::vector<IdentityItem>()>;
    explicit IdentityPopup(QWidget* parent = nullptr) : QComboBox(parent) {}
    void setSource(Source source) { fSource = std::move(source); }
    // Rebuilds the items, keeping the selected identity.
    void rebuild(std::int32_t selectedID);
    // The selected identity, 0 with none.
    std::int32_t selectedID() const;
    void showPopup() override;

private:
    Source fSource;
};

class EditSubscriptionController final : public QWidget {
public:
    // Heights of the sheet that a remembered height may give.
    static constexpr int kMinRememberedHeight = 542;
    static constexpr int kMaxRememberedHeight = 1000;

    explicit EditSubscriptionController(UserDefaults& defaults, QWidget* parent = nullptr);
    ~EditSubscriptionController() override;

    // The subscription to edit; a previous new one that was never saved
    // goes away.  Loads the controls.
    void setSubscription(std::unique_ptr<EditedSubscription> subscription);
    EditedSubscription* subscription() const { return fSubscription.get(); }
    void setProposedSortID(std::int64_t id) { fProposedSortID = id; }
    void setProposedParentID(std::int64_t id) { fProposedParentID = id; }
    std::int64_t proposedSortID() const { return fProposedSortID; }
    std::int64_t proposedParentID() const { return fProposedParentID; }
    void setInPanel(bool inPanel) { fInPanel = inPanel; }
    bool inPanel() const { return fInPanel; }

    // Loads every control from the subscription (nothing without one).
    void updateDisplay();
    // Writes every control into the subscription and files it; throws
    // 'nilP' (writing nothing) when the subscription has no set list.
    void doSave();
    // Save and Cancel: the host's end runs afterwards (Save's errors are
    // logged, the host still ends).
    void save();
    void cancel();
    // Called when Save or Cancel ends the editor (the host closes it).
    void setOnEnd(std::function<void()> end) { fOnEnd = std::move(end); }
    bool saved() const { return fSaved; }

    // The host's height: applied from a remembered one, stored back.
    static std::optional<int> heightToApply(std::int16_t remembered);
    void setHostHeight(std::function<int()> height) { fHostHeight = std::move(height); }

    // The dependent controls follow their boxes; Save needs a name.
    void purgeChanged();
    void cacheChanged();
    void getLatestChanged();
    void descriptionChanged();

    // --- Newsgroups.
    // The subscription's newsgroups the table shows (owned; null: none).
    void setNewsgroups(std::unique_ptr<SubscriptionNewsgroups> groups);
    SubscriptionNewsgroups* newsgroups() const { return fNewsgroups.get(); }
    // Makes the add-groups sheet for the subscription as a child of parent
    // (null when none can be made).
    using AddGroupsMaker = std::function<AddGroupWindowController*(QWidget* parent)>;
    void setAddGroupsMaker(AddGroupsMaker maker) { fAddGroupsMaker = std::move(maker); }
    // The browser window: the add-groups sheet goes on it while the editor
    // sits in a popover, else on the editor's own window.
    void setBrowserWindow(QWidget* window) { fBrowserWindow = window; }
    // The add (tag 0) and remove (tag 1) segments: remove deletes the
    // selected newsgroups, add opens the add-groups sheet unless it is open.
    void addRemoveGroup(int tag);
    // The sheet's end: added newsgroups show, nothing stays selected.
    void addGroupSheetDidEnd(int result);
    // A newsgroup-list task ended: the open sheet's view is told.
    void groupTaskComplete(std::int32_t accountID, bool fullList, bool success);
    static constexpr int kAddSegmentTag = 0;
    static constexpr int kRemoveSegmentTag = 1;

    // Controls (the form's outlets).
    QLineEdit* descriptionField() const { return fDescription; }
    QCheckBox* enabledButton() const { return fEnabled; }
    QCheckBox* evenIfButton() const { return fEvenIf; }
    QCheckBox* overrideButton() const { return fOverride; }
    QCheckBox* purgeButton() const { return fPurge; }
    QLineEdit* olderThanField() const { return fOlderThan; }
    QCheckBox* getLatestOnOpenButton() const { return fOnOpen; }
    QCheckBox* getLatestEveryButton() const { return fEvery; }
    QComboBox* getLatestIntervalPopup() const { return fInterval; }
    QCheckBox* getLatestIfOpenButton() const { return fIfOpen; }
    QCheckBox* cacheButton() const { return fCache; }
    QComboBox* cachePolicyPopup() const { return fCachePolicy; }
    QLineEdit* retrieveField() const { return fRetrieve; }
    QComboBox* messageCountTypePopup() const { return fCountType; }
    IdentityPopup* aliasButton() const { return fAlias; }
    QButtonGroup* displayStatusMatrix() const { return fDisplayStatus; }
    QPushButton* cancelButton() const { return fCancelButton; }
    QPushButton* saveButton() const { return fSaveButton; }
    NewsgroupTableView* newsgroupTable() const { return fNewsgroupTable; }
    kit::SegmentedControl* addRemoveControl() const { return fAddRemove; }
    AddGroupWindowController* addGroupsSheet() const;

private:
    void build();
    void end();
    void storeHeight(bool onSave);
    void updateRemoveSegment();

    UserDefaults& fDefaults;
    std::unique_ptr<EditedSubscription> fSubscription;
    std::int64_t fProposedSortID = -1;
    std::int64_t fProposedParentID = -1;
    bool fInPanel = false;
    bool fSaved = false;
    std::function<void()> fOnEnd;
    std::function<int()> fHostHeight;
    std::unique_ptr<SubscriptionNewsgroups> fNewsgroups;
    AddGroupsMaker fAddGroupsMaker;
    QPointer<QWidget> fBrowserWindow;
    QPointer<AddGroupWindowController> fAddGroupsSheet;

    QLineEdit* fDescription = nullptr;
    QCheckBox* fEnabled = nullptr;
    QCheckBox* fEvenIf = nullptr;
    QCheckBox* fOverride = nullptr;
    QCheckBox* fPurge = nullptr;
    QLineEdit* fOlderThan = nullptr;
    QCheckBox* fOnOpen = nullptr;
    QCheckBox* fEvery = nullptr;
    QComboBox* fInterval = nullptr;
    QCheckBox* fIfOpen = nullptr;
    QCheckBox* fCache = nullptr;
    QComboBox* fCachePolicy = nullptr;
    QLineEdit* fRetrieve = nullptr;
    QComboBox* fCountType = nullptr;
    IdentityPopup* fAlias = nullptr;
    QButtonGroup* fDisplayStatus = nullptr;
    QPushButton* fCancelButton = nullptr;
    QPushButton* fSaveButton = nullptr;
    NewsgroupTableView* fNewsgroupTable = nullptr;
    kit::SegmentedControl* fAddRemove = nullptr;
};

// The popover that shows a subscription editor beside its set.
class EditSubscriptionPopover final : public kit::Popover {
public:
    using kit::Popover::Popover;
};

// Hosts an editor in a popover beside rect of view: Save saves and closes
// it, Cancel closes it; an outside press closes it too.  The completion
// runs once, with 0, whichever way it closes.  The popover takes the
// editor.
kit::Popover* showEditorPopover(EditSubscriptionController* editor, std::function<void(int)> completion,
                                const QRect& rect, QWidget* view);

// Hosts an editor as a sheet on window; done runs when Save or Cancel ends
// it.  The dialog takes the editor.  Answers the dialog.
QDialog* beginEditorSheet(EditSubscriptionController* editor, QWidget* window, std::function<void()> done);

}  // namespace varn::ui::groups
