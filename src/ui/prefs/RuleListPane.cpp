/*
 * Shows one rule list as a table with a switch and a name column, and turns clicks, buttons, the
 * delete key and drags into calls on the facade. The view is built on first request, and the table
 * and model stay unset until then. Row numbers shift whenever records come, go or move, so
 * selections are carried across changes as record pointers and turned back into rows afterwards.
 * Notifications about changed records lead to reload, which refreshes the row count, the selection
 * and the buttons.
 */
#include "ui/prefs/RuleListPane.h"

#include "foundation/LocalizedStrings.h"
#include "rules/CRuleBaseObject.h"
#include "store/CVarnObject.h"
#include "ui/base/Guarded.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/SearchPrefsController.h"
#include "ui/prefs/ServerTableView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace varn::ui::prefs {

namespace {

QString listText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

// How long removed rows take to slide out.
constexpr int kRuleRowSlideMs = 250;

}  // namespace

RuleListPane::RuleListPane(UserDefaults& defaults, RuleListFacade& facade, QString warningKey, const char* dragType)
    : fDefaults(defaults), fFacade(facade), fWarningKey(std::move(warningKey)), fDragType(QString::fromLatin1(dragType))
{
    // The observers are registered before any view exists. A notification that arrives that early
    // is harmless, because reload returns while there is no model.
    for (const char* name : {"DataChangedRule", "DataChangedNoCommitRule", "DataChangedLocation",
                             "DataChangedNoCommitLocation", "UpdateRules"})
        fObservers.add(name, nullptr, [this](const platform::Notification&) {
            guarded([&] { reload(); }, "The rules table could not be reloaded");
        });
}

RuleListPane::~RuleListPane()
{
    // The observers call back into this object, so they go first. A view that has been given a
    // parent widget is left to that parent, which deletes its children; deleting it here as well
    // would pull it out of a window still in use.
    fObservers.removeAll();
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* RuleListPane::view()
{
    if (!fView)
        buildView();
    return fView;
}

QWidget* RuleListPane::window() const { return fView ? fView->window() : nullptr; }

void RuleListPane::buildView()
{
    // The view is stored at once, so window() has an answer while the rest is being built.
    auto* view = new QWidget;
    fView = view;
    kit::RowModel::Column active;
    active.identifier = "Active";
    active.title = listText("Active");
    active.width = 50;
    kit::RowModel::Column name;
    name.identifier = "Name";
    name.title = listText("Name");
    name.width = 300;
    // The selection callback can run before the buttons below are made, which is why updateButtons
    // checks them for null and selectedRow checks the table.
    fTable = makeListTable(view, {active, name}, this, [this](int) { updateButtons(); },
                           [this](QWidget* parent, kit::RowModel* model) -> kit::TableView* {
                               auto* table = new ServerTableView(
                                   parent, model, [this](int from, int drop) { acceptDrop(from, drop); }, fDragType);
                               table->setDeleteKey([this] { remove(); });
                               return table;
                           });
    fModel = &fTable->rowModel();
    // Several records can be removed at once.
    fTable->setAllowsMultipleSelection(true);
    // The switch keeps its width; the name takes the rest.
    fTable->horizontalHeader()->resizeSection(0, active.width);
    // Stretching the last section overrides the 300 set for the name column whenever the table is
    // wider or narrower than the two together.
    fTable->horizontalHeader()->setStretchLastSection(true);
    // A click in the switch column toggles the record. The double-click handler leaves that column
    // out, so two quick clicks on the switch do not open the editor.
    QObject::connect(fTable, &QAbstractItemView::clicked, view, [this](const QModelIndex& index) {
        if (index.column() == 0)
            guarded([&] { toggleActive(index.row()); });
    });
    QObject::connect(fTable, &QAbstractItemView::doubleClicked, view, [this](const QModelIndex& index) {
        if (index.column() != 0)
            guarded([&] { edit(); });
    });
    fAdd = new QPushButton(listText("Add"), view);
    fEdit = new QPushButton(listText("Edit..."), view);
    fDuplicate = new QPushButton(listText("Duplicate"), view);
    fRemove = new QPushButton(listText("Remove"), view);
    // Each handler runs inside guarded, so that an exception is caught before it can pass through
    // Qt's signal delivery, which does not support that.
    QObject::connect(fAdd, &QPushButton::clicked, view, [this] { guarded([&] { add(); }); });
    QObject::connect(fEdit, &QPushButton::clicked, view, [this] { guarded([&] { edit(); }); });
    QObject::connect(fDuplicate, &QPushButton::clicked, view, [this] { guarded([&] { duplicate(); }); });
    QObject::connect(fRemove, &QPushButton::clicked, view, [this] { guarded([&] { remove(); }); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {fAdd, fEdit, fDuplicate, fRemove})
        buttons->addWidget(button);
    // Further buttons join the row here, after the four standard ones and before the stretch that
    // pushes them together at the left.
    addButtons(buttons);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(view);
    if (!isWholePane())
        layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fTable, 1);
    layout->addLayout(buttons);
    // The row count must be set before the first row can be selected. With an empty list
    // selectRow(0) finds the row out of range and clears the selection instead.
    reload();
    selectRow(0);
    updateButtons();
}

// Supplies the table's cells on demand straight from the list, so nothing is cached here. The
// switch column answers just the check state and the name column just the display text; other
// roles get an empty value.
QVariant RuleListPane::objectValue(int row, int column, int role) const
{
    const CRuleBaseObject* rule = fFacade.ruleForRow(row);
    if (rule == nullptr)
        return {};
    if (column == 0) {
        if (role == Qt::CheckStateRole)
            return rule->IsEnabled() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    std::string name = rule->GetName().c_str();
    // A record without a name shows its stored fallback name. The buffer starts zeroed, so it
    // reads as an empty string if nothing is written to it.
    if (name.empty()) {
        char fallback[256] = {};
        rule->getValue(kPropFilterFallbackName, 'cstr', fallback, sizeof fallback);
        name = fallback;
    }
    return oneLineText(QString::fromStdString(name));
}

int RuleListPane::selectedRow() const { return fTable != nullptr ? fTable->selectedRow() : -1; }

// A row outside the table, such as -1, clears the selection. Otherwise the row replaces the
// current selection and is scrolled into view.
void RuleListPane::selectRow(int row)
{
    if (fTable == nullptr)
        return;
    if (row < 0 || row >= fTable->numberOfRows())
        fTable->deselectAll();
    else {
        fTable->selectRowIndexes(kit::IndexSet(row), false);
        fTable->scrollRowToVisible(row);
    }
    updateButtons();
}

// Rows are looked up in the list as it is now, so call this before changing the list. Rows that no
// longer have a record are skipped.
std::vector<CRuleBaseObject*> RuleListPane::selectedRules() const
{
    std::vector<CRuleBaseObject*> rules;
    if (fTable == nullptr)
        return rules;
    fTable->selectedRowIndexes().forEach([&](int row) {
        if (CRuleBaseObject* rule = fFacade.ruleForRow(row))
            rules.push_back(rule);
    });
    return rules;
}

// Records that have left the list are passed over. If none is left the selection stays as it was
// and the result is false, so the caller decides whether to clear it.
bool RuleListPane::selectRules(const std::vector<CRuleBaseObject*>& rules)
{
    kit::IndexSet rows;
    for (const CRuleBaseObject* rule : rules)
        if (const int row = fFacade.rowForRule(rule); row >= 0)
            rows.add(row);
    if (rows.empty())
        return false;
    fTable->selectRowIndexes(rows, false);
    fTable->scrollRowToVisible(rows.firstIndex());
    return true;
}

void RuleListPane::reload()
{
    if (fModel == nullptr)
        return;
    // The selection is taken before the row count is set and put back after it, so it does not
    // depend on what the model does with selected rows when it is resized.
    const std::vector<CRuleBaseObject*> selected = selectedRules();
    fModel->setRowCount(fFacade.count());
    selectRules(selected);
    updateButtons();
}

bool RuleListPane::selectID(int id)
{
    // Asking for the view builds the table if needed; without it there would be nothing to select
    // in. The reload then makes sure that a record added since the last refresh has a row.
    view();
    reload();
    const int row = fFacade.rowForID(id);
    if (row < 0)
        return false;
    selectRow(row);
    return true;
}

// Editing, duplicating and removing need a selected row, while Add stays usable without one. The
// extra buttons in fSelectionButtons follow the same rule.
void RuleListPane::updateButtons()
{
    const bool selected = selectedRow() >= 0;
    for (QPushButton* button : {fEdit, fDuplicate, fRemove})
        if (button != nullptr)
            button->setEnabled(selected);
    for (QPushButton* button : fSelectionButtons)
        button->setEnabled(selected);
}

void RuleListPane::toggleActive(int row)
{
    // The range check matters because activeForIndex answers true for a missing record. The facade
    // counts from 1, hence row + 1 in the call below.
    if (row < 0 || row >= fFacade.count())
        return;
    fFacade.setActive(!fFacade.activeForIndex(row + 1), row + 1);
    if (fModel != nullptr)
        fModel->reloadRows(row, 1);
}

void RuleListPane::remove()
{
    if (selectedRules().empty())
        return;
    // With the warning switched off the records go at once. Otherwise the removal is handed over
    // as a callback, and reallyRemove reads the selection when it runs, not when the question is
    // asked.
    if (!confirmationOn(fDefaults, fWarningKey)) {
        reallyRemove();
        return;
    }
    askBeforeDeleting(window(), fDefaults, "DeleteRules", fWarningKey, [this] { reallyRemove(); });
}

// Removes the selected records without asking. The rows and the records are both noted first: the
// rows for the animation and the later selection, the records for the removal itself.
void RuleListPane::reallyRemove()
{
    if (fTable == nullptr)
        return;
    const kit::IndexSet rows = fTable->selectedRowIndexes();
    const std::vector<CRuleBaseObject*> going = selectedRules();
    if (going.empty())
        return;
    // This has to come before the removal, since the animation uses pictures of the rows as they
    // are still drawn.
    slideOutRows(rows);
    // Each record is found again: a removal moves the rows below it up.
    for (const CRuleBaseObject* rule : going)
        if (const int row = fFacade.rowForRule(rule); row >= 0)
            fFacade.removeRow(row);
    fModel->setRowCount(fFacade.count());
    const int count = fFacade.count();
    // The selection lands where the first removed row was, or on the new last row. Removing rows 1
    // and 3 of five leaves three and selects row 1; removing row 4 of five leaves four and selects
    // min(4, 3) = 3.
    selectRow(count == 0 ? -1 : std::min(rows.firstIndex(), count - 1));
}

// Lays a picture of each visible row over the table and slides it out to the right while the real
// rows are already gone. Nothing waits for the animation, so the removal goes on behind it.
void RuleListPane::slideOutRows(const kit::IndexSet& rows)
{
    if (!fTable->isVisible())
        return;
    QWidget* viewport = fTable->viewport();
    auto* group = new QParallelAnimationGroup(viewport);
    rows.forEach([&](int row) {
        const QRect rect(0, fTable->rowViewportPosition(row), viewport->width(), fTable->rowHeight(row));
        // Rows scrolled out of the viewport get no picture, so a large selection costs no more
        // than the rows on screen.
        if (rect.height() <= 0 || !rect.intersects(viewport->rect()))
            return;
        auto* ghost = new QLabel(viewport);
        ghost->setObjectName(QStringLiteral("SlidingRow"));
        // Clicks pass through the picture to the table below it, which stays usable during the
        // slide.
        ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
        ghost->setPixmap(viewport->grab(rect));
        ghost->setGeometry(rect);
        ghost->show();
        auto* slide = new QPropertyAnimation(ghost, "pos", group);
        slide->setDuration(kRuleRowSlideMs);
        slide->setStartValue(rect.topLeft());
        slide->setEndValue(QPoint(rect.width(), rect.y()));
        slide->setEasingCurve(QEasingCurve::InQuad);
        QObject::connect(group, &QAbstractAnimation::finished, ghost, &QObject::deleteLater);
    });
    // With no row on screen the group is never started, so DeleteWhenStopped would not free it and
    // it is deleted by hand.
    if (group->animationCount() == 0) {
        delete group;
        return;
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void RuleListPane::acceptDrop(int from, int drop)
{
    // The selected records are noted before the move, because the same row numbers may mean other
    // records after it. If none of them is found again, the selection is cleared.
    const std::vector<CRuleBaseObject*> selected = selectedRules();
    fFacade.moveRow(from, drop);
    fModel->setRowCount(fFacade.count());
    if (!selectRules(selected))
        selectRow(-1);
    updateButtons();
}

// The record is already in the list and committed when this returns. Cancelling its sheet must
// therefore take it out again, which sheetFinished does when removeNew is set.
CRuleBaseObject* RuleListPane::listNewRule()
{
    CRuleBaseObject* made = fFacade.addNew();
    if (made != nullptr) {
        reload();
        selectRow(fFacade.rowForRule(made));
    }
    return made;
}

CRuleBaseObject* RuleListPane::listCopyOfSelected()
{
    // Without a selection the row is -1, which gives a null record, and the facade answers that
    // with null. With several rows selected just the one from selectedRow is copied.
    CRuleBaseObject* copy = fFacade.duplicate(fFacade.ruleForRow(selectedRow()));
    if (copy != nullptr) {
        reload();
        selectRow(fFacade.rowForRule(copy));
    }
    return copy;
}

// Has the list read the record again into the same object, so pointers to it stay valid. Nothing
// happens when there is no record or the list is not open.
void RuleListPane::restoreStoredRule(CRuleBaseObject* rule)
{
    if (rule != nullptr)
        if (CRuleBaseObjectList* list = fFacade.list())
            list->ReadObject(rule);
}

void RuleListPane::sheetFinished(const CRuleBaseObject* edited, bool removeNew)
{
    if (removeNew) {
        const int row = fFacade.rowForRule(edited);
        if (row >= 0) {
            // reallyRemove works on the selection, so the new record is made the sole selected row
            // first. The deletion warning is passed over, as the record was just made for this
            // sheet.
            selectRow(row);
            reallyRemove();
        }
    }
    reload();
    updateButtons();
}

// The caller keeps shownRows between calls, and it is updated even when there is no sheet to
// resize. Going from 2 to 4 rows of height 25 makes the sheet 50 taller; going back gives a
// negative delta and makes it 50 shorter.
void RuleListPane::fitSheetToEditor(QDialog* sheet, kit::PredicateEditor* editor, int& shownRows)
{
    const int rows = editor->numberOfRows();
    const int delta = (rows - shownRows) * editor->rowHeight();
    shownRows = rows;
    if (delta == 0 || sheet == nullptr)
        return;
    // The top edge stays: the sheet grows downwards.
    editor->setMinimumHeight(rows * editor->rowHeight());
    const QRect frame = sheet->geometry();
    sheet->setGeometry(frame.x(), frame.y(), frame.width(), frame.height() + delta);
}

}  // namespace varn::ui::prefs
