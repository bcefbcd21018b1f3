/*
 * Edits one location rule at a time in a sheet that is built anew for each opening. openSheet
 * notes the rule and its folder, loadRule copies the rule into the controls, and either
 * saveLocation or cancelLocation ends the sheet, after which sheetEnded clears the shared state
 * and hands the rule back to the list pane. Most controls reach the rule only on saving, but a
 * chosen folder is written to it at once. Changes of the controls lead to saveLocationsEnabled,
 * which decides what can be used and whether the rule can be saved.
 */
#include "ui/prefs/LocationPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "rules/CLocationObject.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/RuleEditorRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace varn::ui::prefs {

namespace {

QString locationText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

std::int16_t shortValue(const CRuleBaseObject& rule, PropertyKey key)
{
    // The value starts at 0, so a property that getValue does not fill in reads as 0.
    std::int16_t value = 0;
    rule.getValue(key, 'shor', &value, sizeof value);
    return value;
}

}  // namespace

LocationPrefsController::LocationPrefsController(UserDefaults& defaults)
    : RuleListPane(defaults, RuleListFacade::locations(), QStringLiteral("WarningDeleteLocation"), kLocationTableDragType)
{
}

// The sheet is made without a parent and its connections capture this, so it must not outlive the
// controller. fSheet is a QPointer: if the sheet has gone already, this deletes null, which does
// nothing.
LocationPrefsController::~LocationPrefsController() { delete fSheet.data(); }

void LocationPrefsController::buildSheet()
{
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("Location"));
    fSheet = sheet;
    fName = new QLineEdit(sheet);
    fScope = new QComboBox(sheet);
    // Each entry carries its scope constant as item data; loading and saving go by that data, so
    // the order of these entries is free.
    fScope->addItem(locationText("Downloads and extracted files"), int(kLocationScopeAll));
    fScope->addItem(locationText("Downloads"), int(kLocationScopeHeaders));
    fScope->addItem(locationText("Extracted files"), int(kLocationScopeFiles));
    fEditor = makeCriteriaEditor(CriteriaOwner::kLocation, sheet);
    fTrash = new QCheckBox(locationText("Move to the Trash"), sheet);
    fSave = new QCheckBox(locationText("Save"), sheet);
    fSavePopup = new QComboBox(sheet);
    // These entries carry no data: their positions 0, 1 and 2 are what loadRule, scopeChanged and
    // saveLocation count on, so a new entry or another order has to be followed there.
    fSavePopup->addItem(locationText("downloaded files in"));
    fSavePopup->addItem(locationText("whole collections in"));
    fSavePopup->addItem(locationText("extracted files in"));
    fFolder = new QLineEdit(sheet);
    fFolder->setReadOnly(true);
    fSelect = new QPushButton(locationText("Select..."), sheet);
    fStop = new QCheckBox(locationText("Stop evaluating rules"), sheet);
    auto* buttons = new QDialogButtonBox(sheet);
    fSaveButton = buttons->addButton(locationText("Save"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(locationText("Cancel"), QDialogButtonBox::RejectRole);
    fSaveButton->setDefault(true);

    auto enabled = [this] { guarded([&] { saveLocationsEnabled(); }); };
    QObject::connect(fName, &QLineEdit::textChanged, sheet, enabled);
    QObject::connect(fTrash, &QCheckBox::toggled, sheet, enabled);
    QObject::connect(fStop, &QCheckBox::toggled, sheet, enabled);
    QObject::connect(fSave, &QCheckBox::toggled, sheet, [this] { guarded([&] { saveChanged(); }); });
    // activated comes only from the user's choice, not from setCurrentIndex, so loadRule does not
    // set this off; it reaches scopeChanged through saveChanged instead.
    QObject::connect(fScope, &QComboBox::activated, sheet, [this] {
        guarded([&] {
            scopeChanged();
            saveLocationsEnabled();
        });
    });
    QObject::connect(fSelect, &QPushButton::clicked, sheet, [this] { guarded([&] { chooseSaveLocation(); }); });
    QObject::connect(fSaveButton, &QPushButton::clicked, sheet, [this] { guarded([&] { saveLocation(); }); });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [this] { guarded([&] { cancelLocation(); }); });
    fEditor->setValueChanged(enabled);
    fEditor->setRowsChanged([this] { fitSheetToEditor(fSheet, fEditor, fShownRows); });

    auto* form = new QFormLayout;
    form->addRow(locationText("Description:"), fName);
    form->addRow(locationText("Apply to:"), fScope);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(fSave);
    saveRow->addWidget(fSavePopup);
    saveRow->addWidget(fFolder, 1);
    saveRow->addWidget(fSelect);
    auto* layout = new QVBoxLayout(sheet);
    layout->addLayout(form);
    layout->addWidget(fEditor);
    layout->addWidget(fTrash);
    layout->addLayout(saveRow);
    layout->addWidget(fStop);
    layout->addWidget(buttons);
    sheet->resize(640, sheet->sizeHint().height());
    QWidget::setTabOrder(fEditor, fName);
}

void LocationPrefsController::loadRule(CRuleBaseObject& rule)
{
    // Filling the controls already fires their change signals, so saveLocationsEnabled can run on
    // a half-loaded sheet. The saveChanged call at the end settles the state once everything is in
    // place.
    showCriteria(*fEditor, matchPredicate(rule));
    fShownRows = fEditor->numberOfRows();
    fName->setText(QString::fromStdString(rule.GetName().c_str()));
    const std::int16_t scope = rule.GetScope();
    // A stored scope that the popup does not know gives -1 from findData and is shown as the first
    // entry.
    const int scopeIndex = fScope->findData(int(scope));
    fScope->setCurrentIndex(scopeIndex >= 0 ? scopeIndex : 0);
    fStop->setChecked(rule.Stops());
    fTrash->setChecked(shortValue(rule, kPropLocationTrash) == 1);
    const std::int16_t kind = shortValue(rule, kPropLocationSaveKind);
    // Any other kind, kSaveKindNone included, leaves the box unticked. The subtraction below turns
    // the kind into a popup position, kSaveKindDownloads giving 0, so the three kinds must stay
    // consecutive and in the popup's order.
    const bool save = kind == kSaveKindDownloads || kind == kSaveKindCollections || kind == kSaveKindExtracted;
    fSave->setChecked(save);
    if (save)
        fSavePopup->setCurrentIndex(kind - kSaveKindDownloads);
    fName->setFocus();
    fName->selectAll();
    // The folder text has to be there before saveChanged, since the Save button depends on it and
    // the field has no change signal connected.
    updateSaveField();
    saveChanged();
}

void LocationPrefsController::openSheet(CRuleBaseObject* rule, bool removeOnCancel)
{
    // Only one sheet at a time: a second request while one is open is dropped, and so is a null
    // rule.
    if (rule == nullptr || fSheet)
        return;
    buildSheet();
    // loadRule shows the folder through fEditing, so this has to be set before it runs.
    fEditing = rule;
    fRemoveOnCancel = removeOnCancel;
    fFolderBefore = rule->GetSaveFolderPath();
    loadRule(*rule);
    kit::Sheets::begin(window(), fSheet, [this](int result) { guarded([&] { sheetEnded(result); }); });
}

void LocationPrefsController::add() { openSheet(listNewRule(), true); }

void LocationPrefsController::edit() { openSheet(facade().ruleForRow(selectedRow()), false); }

void LocationPrefsController::duplicate()
{
    // The copy is a rule of its own that Cancel removes again, as with add; when there is no copy,
    // a new rule is opened instead.
    if (CRuleBaseObject* copy = listCopyOfSelected())
        openSheet(copy, true);
    else
        add();
}

void LocationPrefsController::selectAndEditLocationID(int id)
{
    if (id < 1 || !selectID(id))
        return;
    // edit works on the selected row, which is why the rule was selected first.
    edit();
}

void LocationPrefsController::updateSaveField()
{
    if (fFolder == nullptr || fEditing == nullptr)
        return;
    // A folder that is not valid is shown as empty, and saveLocationsEnabled then does not count
    // it as a destination.
    fFolder->setText(fEditing->IsSaveFolderValid() ? QString::fromStdString(fEditing->GetSaveFolderPath()) : QString());
}

void LocationPrefsController::setSaveModeEnabled(int index, bool enabled)
{
    // The entry is greyed out rather than removed, so the positions of the others stay as they
    // are.
    if (auto* model = qobject_cast<QStandardItemModel*>(fSavePopup->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
}

void LocationPrefsController::scopeChanged()
{
    if (fSheet == nullptr)
        return;
    // Extracted files are never whole collections.
    if (fSave->isChecked())
        setSaveModeEnabled(1, fScope->currentData().toInt() != kLocationScopeFiles);
}

void LocationPrefsController::saveChanged()
{
    if (fSheet == nullptr)
        return;
    const bool save = fSave->isChecked();
    fSavePopup->setEnabled(save);
    fSelect->setEnabled(save);
    fFolder->setEnabled(save);
    if (save)
        scopeChanged();
    // Runs last because a ticked Trash box overrules the enabling done above.
    saveLocationsEnabled();
}

// Trash and Save exclude each other: ticking one disables the other, and Trash wins if both are
// ticked. Saving needs a name, valid criteria and something for the rule to do. With a name and
// criteria but neither box ticked, destination is false and the button stays off; ticking "Stop
// evaluating rules" is then enough to turn it on.
void LocationPrefsController::saveLocationsEnabled()
{
    if (fSheet == nullptr)
        return;
    const bool nameValid = !fName->text().trimmed().isEmpty();
    // A disabled box does not count, even if its tick is still there.
    const bool trash = fTrash->isEnabled() && fTrash->isChecked();
    const bool save = fSave->isEnabled() && fSave->isChecked();
    const bool destination = trash || (save && !fFolder->text().isEmpty());
    if (trash) {
        fSave->setEnabled(false);
        fSavePopup->setEnabled(false);
        fSelect->setEnabled(false);
        fFolder->setEnabled(false);
    } else {
        fTrash->setEnabled(!fSave->isChecked());
        fSave->setEnabled(true);
        fSavePopup->setEnabled(fSave->isChecked());
        fSelect->setEnabled(fSave->isChecked());
        fFolder->setEnabled(fSave->isChecked());
        if (fSave->isChecked())
            scopeChanged();
    }
    const bool criteria = haveCriteria(storedValue(fEditor->objectValue()), CriteriaOwner::kLocation).valid;
    fSaveButton->setEnabled(nameValid && criteria && (destination || fStop->isChecked()));
}

void LocationPrefsController::chooseSaveLocation()
{
    if (fEditing == nullptr)
        return;
    kit::FolderQuestion question;
    question.prompt = LocalizedString("Choose folder");
    question.message = LocalizedString("Save downloaded files to:");
    question.canCreateFolders = true;
    const std::optional<std::string> chosen = kit::Dialogs::shared().chooseFolder(fSheet, question);
    // The folder goes into the rule right away, before Save, which is why cancelLocation has to
    // put the former one back. A cancelled question leaves the rule as it was.
    if (chosen)
        if (auto* location = dynamic_cast<CLocationObject*>(fEditing))
            location->SetSaveFilePath(*chosen);
    updateSaveField();
    saveLocationsEnabled();
}

void LocationPrefsController::saveLocation()
{
    auto* location = dynamic_cast<CLocationObject*>(fEditing);
    // The method is public, so it checks the button's state itself and does not store a rule the
    // sheet would refuse.
    if (location == nullptr || fSheet == nullptr || !fSaveButton->isEnabled())
        return;
    const std::string name = cutOnCharacter(fName->text().trimmed().toStdString());
    location->setValue(kPropName, 'cstr', name.c_str());
    location->DeleteList();
    const int scope = fScope->currentData().toInt();
    // Anything but the two narrower scopes is stored as the scope that covers both.
    location->SetScope(scope == kLocationScopeHeaders || scope == kLocationScopeFiles ? std::int16_t(scope)
                                                                                       : kLocationScopeAll);
    const std::int16_t kind = 1;
    location->setValue(kPropFilterKind, 'shor', &kind);
    const RuleEditorCompound rows = storedValue(fEditor->objectValue());
    saveMatches(*location, &rows, CriteriaOwner::kLocation);
    const std::uint32_t never = kFilterNeverExpires;
    location->setValue(kPropFilterExpiry, 'magn', &never);
    const bool stop = fStop->isChecked();
    location->setValue(kPropFilterStop, 'bool', &stop);
    // Stored as a short; loadRule takes exactly 1 as ticked.
    const std::int16_t trash = fTrash->isChecked() ? 1 : 0;
    location->setValue(kPropLocationTrash, 'shor', &trash);
    std::int16_t saveKind = kSaveKindNone;
    // The reverse of loadRule's subtraction: position 2 is extracted files, 1 is collections,
    // anything else downloads. Without the tick the kind stays kSaveKindNone.
    if (fSave->isChecked())
        saveKind = fSavePopup->currentIndex() == 2   ? kSaveKindExtracted
                   : fSavePopup->currentIndex() == 1 ? kSaveKindCollections
                                                     : kSaveKindDownloads;
    location->setValue(kPropLocationSaveKind, 'shor', &saveKind);
    facade().append(location);
    facade().saveNow();
    location->constructMyKey();
    // The rule is stored by now, so the flag is dropped before done ends the sheet.
    fRemoveOnCancel = false;
    fSheet->done(1);
}

void LocationPrefsController::cancelLocation()
{
    if (fSheet == nullptr)
        return;
    // A stored rule reads its record again and takes back its folder.
    if (fEditing != nullptr && !fRemoveOnCancel) {
        restoreStoredRule(fEditing);
        auto* location = dynamic_cast<CLocationObject*>(fEditing);
        if (location != nullptr && fEditing->GetSaveFolderPath() != fFolderBefore)
            location->SetSaveFilePath(fFolderBefore);
    }
    fSheet->done(0);
}

void LocationPrefsController::sheetEnded(int result)
{
    // Both values are taken before the fields are cleared, because sheetFinished needs them
    // afterwards. The pointers to the other controls are not reset, so code that uses them has to
    // check fSheet or fEditing first, as the methods above do.
    CRuleBaseObject* edited = fEditing;
    const bool remove = result == 0 && fRemoveOnCancel;
    fSheet = nullptr;
    fEditor = nullptr;
    fEditing = nullptr;
    fRemoveOnCancel = false;
    sheetFinished(edited, remove);
}

}  // namespace varn::ui::prefs
