// The list editors of named texts (signatures, snippets): a table of the
// names, a name field, the text, and an add/remove control.  The row being
// edited is saved silently when the selection moves, a row is added, the
// pane is left or the window closes; a new row that still has its default
// name is removed without a question, other removals ask unless the user
// turned that off.
#pragma once

#include "store/CVarnObject.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/RowModel.h"
#include "ui/prefs/PrefsSeams.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>
#include <string>

class QLineEdit;

namespace varn {
class CVarnObjectList;
}

namespace varn::ui::kit {
class SegmentedControl;
class TableView;
}  // namespace varn::ui::kit

namespace varn::ui::prefs {

class PrefsTextEdit;

class TextListEditor : public PrefsListEditor, private kit::RowModel::DataSource {
public:
    // What differs between the lists.
    struct Kind {
        const char* defaultName;   // "New Snippet"
        const char* warningKey;    // "WarningDeleteSnippet"
        const char* alertName;     // "DeleteSnippets" (ALERTS_/ALERTE_)
        const char* changed;       // posted after a save
        const char* goingAway;     // posted before a deletion, with the object
        const char* pointerKey;
        const char* deleted;       // posted after it, with the ID
        const char* idKey;
        bool removeNeedsTwo;       // the last row cannot be removed
    };

    TextListEditor(UserDefaults& defaults, Kind kind);
    ~TextListEditor() override;
    TextListEditor(const TextListEditor&) = delete;
    TextListEditor& operator=(const TextListEditor&) = delete;

    QWidget* view();
    void awakeFromNib();

    // PrefsListEditor
    void selectNewObject() override;
    void saveEditedObject() override { save(nullptr); }
    void selectDisplayedObject() override;
    void selectObjectID(int id, bool isNew) override;

    int numberOfRows() const;
    CVarnObject* objectAtRow(int row) const;
    CVarnObject* selectedObject() const { return objectAtRow(fSelectedRow); }
    int selectedRow() const { return fSelectedRow; }
    // The row of the object with that ID; -1 when there is none.
    int rowForID(std::int32_t id) const;
    QVariant objectValue(int row, int column, int role) const override;

    // Selects the row as a click would; the selection changed to row.
    void clickRow(int row);
    void selectionDidChange(int row);
    void addRemove(int tag);
    void add();
    void remove();
    void reallyDelete();
    // 0 nothing to save, 1 never saved, 2 changed.
    int needsSaving(CVarnObject* object = nullptr) const;
    void save(CVarnObject* object = nullptr);
    void dontSave(CVarnObject* object = nullptr);
    void dropChanges();
    bool isNeverSaved(const CVarnObject* object) const;
    // The window asks to close: the edited row is saved; always allowed.
    bool windowShouldClose();
    void updateSelected();

    QLineEdit* nameField() const { return fName; }
    PrefsTextEdit* textView() const { return fText; }
    kit::TableView* table() const { return fTable; }
    kit::SegmentedControl* addRemoveControl() const { return fAddRemove; }

protected:
    virtual CVarnObjectList* list() const = 0;
    // A new object of the list with its default name (not yet added).
    virtual CVarnObject* makeObject(CVarnObjectList& list) = 0;
    // The stored text; none when the object has none.
    virtual std::optional<std::string> storedText(const CVarnObject& object) const = 0;
    virtual void storeText(CVarnObject& object, const std::string& text) = 0;
    // The view's text as it is to be saved (may change the view).
    virtual QString textToSave() const;
    // Removes the object from the list and commits.
    virtual void deleteFromList(CVarnObject* object);

private:
    void buildView();
    void reloadTable();
    void selectTableRow(int row);
    void redrawRow(const CVarnObject* object);
    void updateRemoveSegment();
    void deleteObject(CVarnObject* object, bool announce);
    QWidget* window() const;

    UserDefaults& fDefaults;
    Kind fKind;
    QPointer<QWidget> fView;
    kit::RowModel* fModel = nullptr;
    kit::TableView* fTable = nullptr;
    kit::SegmentedControl* fAddRemove = nullptr;
    QLineEdit* fName = nullptr;
    PrefsTextEdit* fText = nullptr;
    int fSelectedRow = -1;
    CVarnObject* fDisplayed = nullptr;
    bool fSuppressRowUpdate = false;
    bool fDeleting = false;
    bool fFilling = false;
    std::set<const CVarnObject*> fNeverSaved;
};

class SnippetPrefsController final : public TextListEditor {
public:
    explicit SnippetPrefsController(UserDefaults& defaults);

protected:
    CVarnObjectList* list() const override;
    CVarnObject* makeObject(CVarnObjectList& list) override;
    std::optional<std::string> storedText(const CVarnObject& object) const override;
    void storeText(CVarnObject& object, const std::string& text) override;
    void deleteFromList(CVarnObject* object) override;
};

class SignaturePrefsController final : public TextListEditor {
public:
    explicit SignaturePrefsController(UserDefaults& defaults);

protected:
    CVarnObjectList* list() const override;
    CVarnObject* makeObject(CVarnObjectList& list) override;
    std::optional<std::string> storedText(const CVarnObject& object) const override;
    void storeText(CVarnObject& object, const std::string& text) override;
    // A leading "--" line becomes the standard "-- " separator, in the
    // view too.
    QString textToSave() const override;
};

}  // namespace varn::ui::prefs
