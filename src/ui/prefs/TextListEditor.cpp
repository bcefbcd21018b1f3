/*
 * Edits a list of named texts in which one row at a time is shown in a name field and a text view.
 * A selection change first saves the row being left, then updateSelected() loads the new one and
 * makes it fDisplayed, the object whose unsaved edits live in the fields. The table's rows count
 * from 0 and the engine's list from 1. fSuppressRowUpdate lets code move the table's selection
 * without a save or reload, and fNeverSaved remembers added objects until their first save. The
 * two subclasses supply the list, new objects and the way text is stored.
 */
#include "ui/prefs/TextListEditor.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "ui/base/Guarded.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Services.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/PrefsTextEdit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace varn::ui::prefs {

namespace {

QString objectName(const CVarnObject& object) { return QString::fromUtf8(object.GetName().c_str()); }


}  // namespace

TextListEditor::TextListEditor(UserDefaults& defaults, Kind kind) : fDefaults(defaults), fKind(kind) {}

TextListEditor::~TextListEditor()
{
    // A view with a parent is deleted by that parent, which also clears the QPointer; only a view
    // that was never placed in a window is deleted here.
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* TextListEditor::window() const { return fView ? fView->window() : nullptr; }

QWidget* TextListEditor::view()
{
    // Built on first use. awakeFromNib() follows at once because it selects a row and fills the
    // fields that buildView() creates.
    if (!fView) {
        buildView();
        awakeFromNib();
    }
    return fView;
}

void TextListEditor::buildView()
{
    auto* view = new QWidget;
    fView = view;
    kit::RowModel::Column name;
    name.identifier = "Name";
    name.title = QString::fromStdString(LocalizedString("Name"));
    name.width = 180;
    fTable = makeListTable(view, {name}, this, [this](int row) { selectionDidChange(row); });
    fModel = &fTable->rowModel();
    fAddRemove = makeAddRemoveControl(view, [this](int tag) { addRemove(tag); });
    fName = new QLineEdit(view);
    fText = new PrefsTextEdit(view);
    // Keeps the table's name in step with typing. While updateSelected() fills the field,
    // fDisplayed still names the previous object, so a redraw then would go to the wrong row.
    QObject::connect(fName, &QLineEdit::textChanged, view, [this] {
        if (!fFilling)
            redrawRow(fDisplayed);
    });

    auto* left = new QVBoxLayout;
    left->addWidget(fTable, 1);
    left->addWidget(fAddRemove, 0, Qt::AlignLeft);
    auto* form = new QFormLayout;
    form->addRow(QString::fromStdString(LocalizedString("Description:")), fName);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(fText, 1);
    auto* layout = new QHBoxLayout(view);
    layout->addLayout(left, 2);
    layout->addLayout(right, 3);
    QWidget::setTabOrder(fName, fText);
}

void TextListEditor::awakeFromNib()
{
    fSuppressRowUpdate = false;
    fDeleting = false;
    fDisplayed = nullptr;
    reloadTable();
    fSelectedRow = numberOfRows() > 0 ? 0 : -1;
    // Normally selectTableRow() or selectionDidChange() uses up the flag. With an empty list the
    // row is -1 and neither does, so it is also cleared afterwards; left set, it would swallow the
    // user's next selection.
    fSuppressRowUpdate = true;
    selectTableRow(fSelectedRow);
    fSuppressRowUpdate = false;
    updateSelected();
}

int TextListEditor::numberOfRows() const
{
    CVarnObjectList* objects = list();
    return objects != nullptr ? int(objects->GetCount()) : 0;
}

CVarnObject* TextListEditor::objectAtRow(int row) const
{
    CVarnObjectList* objects = list();
    if (objects == nullptr || row < 0 || row >= int(objects->GetCount()))
        return nullptr;
    // Row 0 is the list's object 1.
    return objects->GetObject(row + 1);
}

int TextListEditor::rowForID(std::int32_t id) const
{
    for (int row = 0; row < numberOfRows(); ++row)
        if (objectAtRow(row)->GetID() == id)
            return row;
    return -1;
}

bool TextListEditor::isNeverSaved(const CVarnObject* object) const
{
    return object != nullptr && fNeverSaved.count(object) != 0;
}

QVariant TextListEditor::objectValue(int row, int, int role) const
{
    CVarnObject* object = objectAtRow(row);
    if (object == nullptr || role != Qt::DisplayRole)
        return {};
    // The row being edited shows the field's text, not the stored name, so unsaved typing is
    // visible in the table.
    if (object == fDisplayed && fName != nullptr)
        return fName->text();
    return objectName(*object);
}

void TextListEditor::reloadTable()
{
    if (fModel == nullptr)
        return;
    fModel->setRowCount(numberOfRows());
}

void TextListEditor::selectTableRow(int row)
{
    if (fModel == nullptr || row < 0 || row >= numberOfRows())
        return;
    // The row is already selected, so no selection change will come to use up the flag; this does
    // what selectionDidChange() would have done with it.
    if (fModel->selectedRow() == row) {
        if (fSuppressRowUpdate) {
            fSuppressRowUpdate = false;
            fSelectedRow = row;
        }
        return;
    }
    fModel->selectRow(row, false);
    fTable->scrollRowToVisible(row);
}

void TextListEditor::redrawRow(const CVarnObject* object)
{
    if (fModel == nullptr || object == nullptr || list() == nullptr)
        return;
    // The index counts from 1, so an object that is not in the list ends up below 0 and nothing is
    // redrawn.
    const int row = int(list()->GetIndexOf(object)) - 1;
    if (row >= 0)
        fModel->reloadRows(row, 1);
}

void TextListEditor::updateRemoveSegment()
{
    // Segment 1 is the remove button. With one row left, signatures compare 1 > 1 and disable it,
    // while snippets compare 1 > 0 and keep it enabled.
    if (fAddRemove != nullptr)
        fAddRemove->setEnabledForSegment(1, numberOfRows() > (fKind.removeNeedsTwo ? 1 : 0));
}

void TextListEditor::clickRow(int row)
{
    if (fModel != nullptr && row >= 0 && row < numberOfRows())
        fModel->selectRow(row, false);
}

void TextListEditor::selectionDidChange(int row)
{
    // A selection set by code: only the row number is taken over. The flag covers a single change,
    // so the next one is handled as the user's.
    if (fSuppressRowUpdate) {
        fSuppressRowUpdate = false;
        fSelectedRow = row;
        return;
    }
    // A cleared selection keeps the last row in the fields. During a deletion fSelectedRow may
    // name another object than before, so nothing may be saved by it.
    if (row < 0 || fDeleting)
        return;
    // Has to come before fSelectedRow changes and the fields are refilled, since the edits of the
    // row being left exist only in the fields.
    if (row != fSelectedRow && needsSaving(objectAtRow(fSelectedRow)) != 0)
        save(objectAtRow(fSelectedRow));
    fSelectedRow = row;
    updateSelected();
}

// Fills the fields from the stored object, discarding whatever was typed there; callers that want
// to keep edits save first. It also moves the focus to the name field when an object is shown.
void TextListEditor::updateSelected()
{
    updateRemoveSegment();
    if (fName == nullptr)
        return;
    fFilling = true;
    CVarnObject* object = selectedObject();
    const bool any = numberOfRows() > 0;
    fName->setEnabled(any);
    fText->setReadOnly(!any);
    if (object == nullptr) {
        fName->clear();
        fText->clear();
        fDisplayed = nullptr;
        fFilling = false;
        return;
    }
    fName->setText(objectName(*object));
    const std::optional<std::string> text = storedText(*object);
    fText->setPlainText(text ? QString::fromUtf8(text->data(), qsizetype(text->size())) : QString());
    fFilling = false;
    fName->setFocus();
    fName->selectAll();
    // Set only once the fields hold this object's values. From here objectValue(), needsSaving()
    // and save() take the fields as its current state, and the redraw shows the field's name in
    // the table.
    fDisplayed = object;
    redrawRow(object);
}

// A null object means the selected one. The fields are compared only for the displayed object;
// another object counts as changed only if it was never saved or is dirty itself.
int TextListEditor::needsSaving(CVarnObject* object) const
{
    if (object == nullptr)
        object = selectedObject();
    if (list() == nullptr || object == nullptr)
        return 0;
    if (isNeverSaved(object))
        return 1;
    if (object->IsDirty())
        return 2;
    if (object != fDisplayed || fName == nullptr)
        return 0;
    if (fName->text() != objectName(*object))
        return 2;
    const std::optional<std::string> text = storedText(*object);
    const QString shown = fText->toPlainText();
    // An object without stored text equals an empty view, so merely looking at it does not make it
    // changed.
    if (!text)
        return shown.isEmpty() ? 0 : 2;
    return QString::fromUtf8(text->data(), qsizetype(text->size())) == shown ? 0 : 2;
}

QString TextListEditor::textToSave() const { return fText->toPlainText(); }

void TextListEditor::save(CVarnObject* object)
{
    if (object == nullptr)
        object = selectedObject();
    if (list() == nullptr || object == nullptr)
        return;
    // Only the displayed object takes its values from the fields. For another one the call just
    // commits the list and announces the change, as the fields belong to a different row.
    if (object == fDisplayed && fName != nullptr) {
        const QByteArray name = fName->text().toUtf8();
        object->setValue(kPropName, 'cstr', name.constData());
        const QByteArray text = textToSave().toUtf8();
        storeText(*object, std::string(text.constData(), std::size_t(text.size())));
    }
    fNeverSaved.erase(object);
    guarded([&] { list()->CommitChanges(true); }, "Saving the list failed");
    platform::NotificationCenter::Default().Post(fKind.changed);
}

void TextListEditor::dontSave(CVarnObject* object)
{
    if (object == nullptr)
        object = selectedObject();
    if (list() == nullptr || object == nullptr)
        return;
    // A new object that was never saved has no earlier state to go back to, so it is removed,
    // without the notifications of a deletion the user asked for.
    if (isNeverSaved(object)) {
        deleteObject(object, false);
        return;
    }
    // With fDisplayed cleared the redraw shows the stored name instead of the field's. If this was
    // the displayed object it stays cleared, and needsSaving() then no longer counts the fields as
    // its edits.
    CVarnObject* shown = fDisplayed;
    fDisplayed = nullptr;
    redrawRow(object);
    fDisplayed = shown == object ? nullptr : shown;
}

void TextListEditor::dropChanges()
{
    CVarnObject* object = selectedObject();
    if (object == nullptr)
        return;
    if (isNeverSaved(object))
        dontSave(object);
    else
        updateSelected();
}

bool TextListEditor::windowShouldClose()
{
    if (needsSaving() != 0)
        save(nullptr);
    return true;
}

void TextListEditor::addRemove(int tag)
{
    if (tag == 0)
        add();
    else if (tag == 1)
        remove();
}

void TextListEditor::add()
{
    CVarnObjectList* objects = list();
    if (objects == nullptr)
        return;
    // Saved before the list grows, while the fields still belong to the selected object.
    if (CVarnObject* selected = selectedObject(); selected != nullptr && needsSaving(selected) != 0)
        save(selected);
    CVarnObject* made = makeObject(*objects);
    addToList(*objects, made);
    fNeverSaved.insert(made);
    reloadTable();
    const int last = numberOfRows() - 1;
    selectTableRow(last);
    // Selecting the row normally leads to selectionDidChange(), which loads it. If that did not
    // happen, the row is taken over and loaded here.
    if (fSelectedRow != last) {
        fSelectedRow = last;
        updateSelected();
    }
    fName->setFocus();
    fName->selectAll();
}

void TextListEditor::remove()
{
    CVarnObject* object = selectedObject();
    if (object == nullptr)
        return;
    if (fKind.removeNeedsTwo && numberOfRows() <= 1) {
        kit::Services::sound().beep();
        return;
    }
    // Asks the field, not the object, so a new row counts as touched as soon as its name is
    // edited, even before it is saved.
    const bool untouchedNew =
        isNeverSaved(object) && fName->text() == QString::fromStdString(LocalizedString(fKind.defaultName));
    if (untouchedNew || !confirmationOn(fDefaults, QString::fromLatin1(fKind.warningKey))) {
        reallyDelete();
        return;
    }
    askBeforeDeleting(window(), fDefaults, fKind.alertName, QString::fromLatin1(fKind.warningKey),
                      [this] { reallyDelete(); });
}

void TextListEditor::reallyDelete()
{
    if (CVarnObject* object = selectedObject())
        deleteObject(object, true);
}

void TextListEditor::deleteFromList(CVarnObject* object)
{
    CVarnObjectList* objects = list();
    objects->DeleteObject(objects->GetIndexOf(object), true);
    objects->CommitChanges(true);
}

// Needs an object that is in the list. The going-away notification is posted while the object
// still exists, the deleted one after the table and fields show the new selection; the latter
// carries only the ID, read beforehand.
void TextListEditor::deleteObject(CVarnObject* object, bool announce)
{
    const std::int32_t id = object->GetID();
    fDeleting = true;
    if (announce)
        platform::NotificationCenter::Default().Post(fKind.goingAway, nullptr,
                                                     {{fKind.pointerKey, std::any(static_cast<void*>(object))}});
    // Dropped before the deletion, so that neither fDisplayed nor fNeverSaved keeps a pointer to
    // an object that is gone.
    if (fDisplayed == object)
        fDisplayed = nullptr;
    fNeverSaved.erase(object);
    guarded([&] { deleteFromList(object); }, "Deleting from the list failed");
    reloadTable();
    // The row that moves up takes the selection. Deleting row 2 of 3 leaves min(2, 1) = 1,
    // deleting row 0 keeps 0, and an emptied list gives -1, for which updateSelected() clears and
    // disables the fields.
    const int select = std::min(fSelectedRow, numberOfRows() - 1);
    fSuppressRowUpdate = true;
    selectTableRow(select);
    fSuppressRowUpdate = false;
    fSelectedRow = select;
    fDeleting = false;
    updateSelected();
    if (announce)
        platform::NotificationCenter::Default().Post(fKind.deleted, nullptr,
                                                     {{fKind.idKey, std::any(std::int64_t(id))}});
}

void TextListEditor::selectNewObject()
{
    CVarnObject* object = selectedObject();
    if (object != nullptr && fName != nullptr &&
        objectName(*object) == QString::fromStdString(LocalizedString(fKind.defaultName))) {
        fName->setFocus();
        fName->selectAll();
    } else if (fTable != nullptr) {
        fTable->setFocus();
    }
}

void TextListEditor::selectDisplayedObject()
{
    if (fModel == nullptr)
        return;
    // The window closed: the list is sorted by name, and the row shown
    // follows its object.
    if (CVarnObjectList* objects = list())
        guarded([&] { objects->SortBy(kPropName, 'strp', false); });
    reloadTable();
    // Sorting may have moved the displayed object, so its row is looked up again. Only the
    // selection follows it; the fields already show this object and are not refilled.
    const int row = fDisplayed != nullptr && list() != nullptr ? int(list()->GetIndexOf(fDisplayed)) - 1 : -1;
    if (row < 0)
        return;
    fSuppressRowUpdate = true;
    selectTableRow(row);
    fSuppressRowUpdate = false;
    fSelectedRow = row;
}

void TextListEditor::selectObjectID(int id, bool)
{
    if (id <= 0)
        return;
    reloadTable();
    const int row = rowForID(id);
    if (row < 0) {
        if (fTable != nullptr)
            fTable->setFocus();
        return;
    }
    clickRow(row);
    // Covers the case that the click caused no selection change, for instance because the table
    // had this row selected already.
    if (fSelectedRow != row) {
        fSelectedRow = row;
        updateSelected();
    }
    fName->setFocus();
    fName->selectAll();
}

// ---- snippets -------------------------------------------------------------------------

SnippetPrefsController::SnippetPrefsController(UserDefaults& defaults)
    : TextListEditor(defaults, {"New Snippet", "WarningDeleteSnippet", "DeleteSnippets", kSnippetsChangedNotification,
                                "SnippetGoingAway", "SnippetPointer", "SnippetDeleted", "SnippetID", false})
{
}

CVarnObjectList* SnippetPrefsController::list() const { return CSnippetObjectList::GetSnippetList(); }

CVarnObject* SnippetPrefsController::makeObject(CVarnObjectList& objects)
{
    auto* snippet = new (&objects) CSnippetObject(&objects);
    snippet->SetDefaultName();
    return snippet;
}

std::optional<std::string> SnippetPrefsController::storedText(const CVarnObject& object) const
{
    return static_cast<const CSnippetObject&>(object).GetRawData();
}

void SnippetPrefsController::storeText(CVarnObject& object, const std::string& text)
{
    static_cast<CSnippetObject&>(object).SaveToDisk(text);
}

// Snippets go through their list's own deletion function instead of the base class's
// DeleteObject() and CommitChanges().
void SnippetPrefsController::deleteFromList(CVarnObject* object)
{
    CSnippetObjectList::DeleteSnippet(static_cast<CSnippetObject*>(object));
}

// ---- signatures -----------------------------------------------------------------------

SignaturePrefsController::SignaturePrefsController(UserDefaults& defaults)
    : TextListEditor(defaults, {"New Signature", "WarningDeleteSignature", "DeleteSignatures", "SignaturesChanged",
                                "SignatureGoingAway", "SignaturePointer", "SignatureDeleted", "SignatureID", true})
{
}

CVarnObjectList* SignaturePrefsController::list() const { return CSignatureObjectList::GetSignatureList(); }

CVarnObject* SignaturePrefsController::makeObject(CVarnObjectList& objects)
{
    auto* signature = new (&objects) CSignatureObject(&objects);
    signature->SetDefaultName();
    return signature;
}

std::optional<std::string> SignaturePrefsController::storedText(const CVarnObject& object) const
{
    const auto& signature = static_cast<const CSignatureObject&>(object);
    // No text at all is kept apart from an empty one; needsSaving() treats a missing text as
    // unchanged while the view is empty.
    if (signature.GetText() == nullptr)
        return std::nullopt;
    return std::string(signature.GetText(), signature.GetTextLength());
}

void SignaturePrefsController::storeText(CVarnObject& object, const std::string& text)
{
    static_cast<CSignatureObject&>(object).setSignature(text.c_str(), std::uint32_t(text.size()));
}

QString SignaturePrefsController::textToSave() const
{
    QString text = textView()->toPlainText();
    // A first line of exactly "--" gets its trailing space: "--\nBye" becomes "-- \nBye". The
    // result no longer matches the test, so saving again adds nothing.
    if (text.startsWith(QStringLiteral("--\n"))) {
        // The view shows the inserted space at once.
        QTextCursor cursor(textView()->document());
        cursor.setPosition(2);
        cursor.insertText(QStringLiteral(" "));
        text = textView()->toPlainText();
    }
    return text;
}

}  // namespace varn::ui::prefs
