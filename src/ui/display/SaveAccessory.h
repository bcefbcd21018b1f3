// The save panel's accessory (the view "SaveAccessory", built in code): a
// format pop-up (RTF, text, raw) and a check box for saving the decoded
// files too.  Its controller shows "SaveFormat" and "SaveAttachments",
// stores every change, and changes the panel's name to fit the format.
#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;

namespace varn::ui {

class UserDefaults;

class SaveAccessory final : public QWidget {
public:
    explicit SaveAccessory(QWidget* parent = nullptr);
    QComboBox* formatPopupButton() const { return fFormat; }
    QCheckBox* saveAttachmentButton() const { return fAttachments; }

private:
    QComboBox* fFormat;
    QCheckBox* fAttachments;
};

class SaveAccessoryController final {
public:
    explicit SaveAccessoryController(UserDefaults& defaults);
    ~SaveAccessoryController();
    SaveAccessoryController(const SaveAccessoryController&) = delete;
    SaveAccessoryController& operator=(const SaveAccessoryController&) = delete;

    // The view (it may be handed to a dialog; the controller deletes it
    // if it is still there when the controller goes).
    SaveAccessory* view() const { return fView; }
    void enableAttachmentCheckbox(bool enabled);
    void setSavePanel(QFileDialog* panel);
    // The action of both controls.
    void valuesChanged();
    // The panel's name field (null without a panel).
    QLineEdit* nameField() const;

private:
    UserDefaults& fDefaults;
    QPointer<SaveAccessory> fView;
    QPointer<QFileDialog> fPanel;
};

}  // namespace varn::ui
