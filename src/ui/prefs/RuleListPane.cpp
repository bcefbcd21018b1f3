#include "ui/prefs/RuleListPane.h"

#include "foundation/LocalizedStrings.h"
#include "store/CRuleBaseObject.h"
#include "store/CVarnObject.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/SearchPrefsController.h"
#include "ui/prefs/ServerTableView.h"
#include "ui/shell/Guarded.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace varn::ui::prefs {

namespace {

QString listText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

}  // namespace

RuleListPane::RuleListPane(UserDefaults& defaults, RuleListFacade& facade, QString warningKey, const char* dragType)
    : fDefaults(defaults), fFacade(facade), fWarningKey(std::move(warningKey)), fDragType(QString::fromLatin1(dragType))
{
    for (const char* name : {"DataChangedRule", "DataChangedNoCommitRule", "DataChangedLocation",
                             "DataChangedNoCommitLocation", "UpdateRules"})
        fObservers.add(name, nullptr, [this](const platform::Notification&) {
            guarded([&] { reload(); }, "The rules table could not be reloaded");
        });
}

RuleListPane::~RuleListPane()
{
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
    fTable = makeListTable(view, {active, name}, this, [this](int) { updateButtons(); },
                           [this](QWidget* parent, kit::RowModel* model) -> kit::TableView* {
                               auto* table = new ServerTableView(
                                   parent, model, [this](int from, int drop) { acceptDrop(from, drop); }, fDragType);
                               table->setDeleteKey([this] { remove(); });
                               return table;
                           });
    fModel = &fTable->rowModel();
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
    QObject::connect(fAdd, &QPushButton::clicked, view, [this] { guarded([&] { add(); }); });
    QObject::connect(fEdit, &QPushButton::clicked, view, [this] { guarded([&] { edit(); }); });
    QObject::connect(fDuplicate, &QPushButton::clicked, view, [this] { guarded([&] { duplicate(); }); });
    QObject::connect(fRemove, &QPushButton::clicked, view, [this] { guarded([&] { remove(); }); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {fAdd, fEdit, fDuplicate, fRemove})
        buttons->addWidget(button);
    addButtons(buttons);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fTable, 1);
    layout->addLayout(buttons);
    reload();
    selectRow(0);
    updateButtons();
}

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
    if (name.empty()) {
        char fallback[256] = {};
        rule->getValue(kPropFilterFallbackName, 'cstr', fallback, sizeof fallback);
        name = fallback;
    }
    return oneLineText(QString::fromStdString(name));
}

int RuleListPane::selectedRow() const { return fTable != nullptr ? fTable->selectedRow() : -1; }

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

void RuleListPane::reload()
{
    if (fModel == nullptr)
        return;
    const CRuleBaseObject* selected = fFacade.ruleForRow(selectedRow());
    fModel->setRowCount(fFacade.count());
    const int row = fFacade.rowForRule(selected);
    if (row >= 0)
        selectRow(row);
    updateButtons();
}

bool RuleListPane::selectID(int id)
{
    view();
    reload();
    const int row = fFacade.rowForID(id);
    if (row < 0)
        return false;
    selectRow(row);
    return true;
}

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
    if (row < 0 || row >= fFacade.count())
        return;
    fFacade.setActive(!fFacade.activeForIndex(row + 1), row + 1);
    if (fModel != nullptr)
        fModel->reloadRows(row, 1);
}

void RuleListPane::remove()
{
    if (selectedRow() < 0)
        return;
    if (!confirmationOn(fDefaults, fWarningKey)) {
        reallyRemove();
        return;
    }
    askBeforeDeleting(window(), fDefaults, "DeleteRules", fWarningKey, [this] { reallyRemove(); });
}

void RuleListPane::reallyRemove()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    fFacade.removeRow(row);
    fModel->setRowCount(fFacade.count());
    const int count = fFacade.count();
    selectRow(count == 0 ? -1 : row < count ? row : count - 1);
}

void RuleListPane::acceptDrop(int from, int drop)
{
    const CRuleBaseObject* selected = fFacade.ruleForRow(selectedRow());
    fFacade.moveRow(from, drop);
    fModel->setRowCount(fFacade.count());
    selectRow(fFacade.rowForRule(selected));
}

void RuleListPane::sheetFinished(const CRuleBaseObject* edited, bool removeNew)
{
    if (removeNew) {
        const int row = fFacade.rowForRule(edited);
        if (row >= 0) {
            selectRow(row);
            reallyRemove();
        }
    }
    reload();
    updateButtons();
}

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
