// The download-location rules, shown in the Folders pane: which downloaded
// or extracted files a rule takes (criteria and scope) and what happens to
// them (saved or extracted into a folder, or moved to the desktop's
// Trash), and whether later rules are still evaluated.  One rule at a time
// is edited in the "Location" sheet.
#pragma once

#include "ui/prefs/RuleListPane.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace varn::ui::prefs {

// The drag type of reordered location rules.
inline constexpr const char* kLocationTableDragType = "LocationTableViewDataType";

class LocationPrefsController final : public RuleListPane {
public:
    explicit LocationPrefsController(UserDefaults& defaults);
    ~LocationPrefsController() override;

    void add() override;
    void edit() override;
    void duplicate() override;
    // The record ID's sheet opens (nothing for an ID below 1 or unknown).
    void selectAndEditLocationID(int id);

    // The sheet's controls.
    void saveLocation();
    void cancelLocation();
    void saveChanged();
    void scopeChanged();
    void chooseSaveLocation();
    void saveLocationsEnabled();

    QDialog* sheet() const { return fSheet; }
    kit::PredicateEditor* editor() const { return fEditor; }
    QLineEdit* nameField() const { return fName; }
    QComboBox* scopePopup() const { return fScope; }
    QCheckBox* trashBox() const { return fTrash; }
    QCheckBox* saveBox() const { return fSave; }
    QComboBox* savePopup() const { return fSavePopup; }
    QLineEdit* folderField() const { return fFolder; }
    QPushButton* selectButton() const { return fSelect; }
    QCheckBox* stopBox() const { return fStop; }
    QPushButton* saveButton() const { return fSaveButton; }

private:
    void openSheet(CRuleBaseObject* rule, bool removeOnCancel);
    void buildSheet();
    void loadRule(CRuleBaseObject& rule);
    void updateSaveField();
    void sheetEnded(int result);
    void setSaveModeEnabled(int index, bool enabled);

    QPointer<QDialog> fSheet;
    kit::PredicateEditor* fEditor = nullptr;
    QLineEdit* fName = nullptr;
    QComboBox* fScope = nullptr;
    QCheckBox* fTrash = nullptr;
    QCheckBox* fSave = nullptr;
    QComboBox* fSavePopup = nullptr;
    QLineEdit* fFolder = nullptr;
    QPushButton* fSelect = nullptr;
    QCheckBox* fStop = nullptr;
    QPushButton* fSaveButton = nullptr;
    CRuleBaseObject* fEditing = nullptr;
    bool fRemoveOnCancel = false;
    // The rule's folder when the sheet opened: Cancel gives it back.
    std::string fFolderBefore;
    int fShownRows = 0;
};

}  // namespace varn::ui::prefs
