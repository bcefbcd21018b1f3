// What the Rules pane and the Locations table share: the list of records
// with an "Active" switch and the name, the Add, Edit, Duplicate and Remove
// buttons (Edit, Duplicate and Remove only with a selected row), reordering
// by drag, removal of every selected record after one confirmation (the
// Remove button and the Delete key alike) with the removed rows sliding
// out to the right, and the sheet's resizing as criteria rows come and go.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Observers.h"
#include "ui/kit/RowModel.h"
#include "ui/prefs/RuleListFacade.h"

#include <QPointer>
#include <QString>

#include <vector>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace varn::ui::kit {
class IndexSet;
class PredicateEditor;
class TableView;
}  // namespace varn::ui::kit

namespace varn::ui::prefs {

class RuleListPane : public kit::RowModel::DataSource {
public:
    RuleListPane(UserDefaults& defaults, RuleListFacade& facade, QString warningKey, const char* dragType);
    ~RuleListPane() override;
    RuleListPane(const RuleListPane&) = delete;
    RuleListPane& operator=(const RuleListPane&) = delete;

    QWidget* view();
    RuleListFacade& facade() const { return fFacade; }

    virtual void add() = 0;
    virtual void edit() = 0;
    virtual void duplicate() = 0;
    // Asks first when the warning key is on, then removes the selected
    // records.
    void remove();
    void reallyRemove();
    // The Active column was clicked on the row.
    void toggleActive(int row);
    virtual void updateButtons();
    // The table shows the list again, keeping the selected record.
    void reload();
    void selectRow(int row);
    // The row edited, duplicated or applied: the last one clicked among
    // the selected rows.
    int selectedRow() const;
    // The records of the selected rows, in row order.
    std::vector<CRuleBaseObject*> selectedRules() const;
    // A drag of row from dropped above row drop.
    void acceptDrop(int from, int drop);
    // The record ID's row is selected; false when none has the ID.
    bool selectID(int id);

    kit::TableView* table() const { return fTable; }
    QPushButton* addButton() const { return fAdd; }
    QPushButton* editButton() const { return fEdit; }
    QPushButton* duplicateButton() const { return fDuplicate; }
    QPushButton* removeButton() const { return fRemove; }

    QVariant objectValue(int row, int column, int role) const override;

protected:
    // Extra buttons of the pane (the Rules pane's Apply).
    virtual void addButtons(QHBoxLayout*) {}
    // Whether the list is a pane of the window by itself (the Rules pane),
    // which keeps the room from the window's edges that every pane keeps;
    // a list inside another pane (the Locations table) keeps none.
    virtual bool isWholePane() const { return false; }
    // A button enabled only while a row is selected.
    void addSelectionButton(QPushButton* button) { fSelectionButtons.push_back(button); }
    QWidget* window() const;
    // A new record, or a copy of the selected row's record, is listed and
    // its row selected, ready for its sheet; null when none was made.
    CRuleBaseObject* listNewRule();
    CRuleBaseObject* listCopyOfSelected();
    // A sheet of a stored record was cancelled: the record reads its
    // stored form again.
    void restoreStoredRule(CRuleBaseObject* rule);
    // A sheet ended: with removeNew (a record made for the sheet and then
    // cancelled) the record goes again; the table shows the list.
    void sheetFinished(const CRuleBaseObject* edited, bool removeNew);
    // Grows or shrinks the sheet by whole rows of its editor, its top
    // edge kept.
    static void fitSheetToEditor(QDialog* sheet, kit::PredicateEditor* editor, int& shownRows);

    UserDefaults& fDefaults;
    kit::Observers fObservers;

private:
    void buildView();
    // Selects exactly the rows of those records still listed; false (and
    // nothing changed) when none is.
    bool selectRules(const std::vector<CRuleBaseObject*>& rules);
    // Pictures of the rows slide out to the right over the table while
    // the rows themselves are already gone.
    void slideOutRows(const kit::IndexSet& rows);

    RuleListFacade& fFacade;
    QString fWarningKey;
    QString fDragType;
    QPointer<QWidget> fView;
    kit::TableView* fTable = nullptr;
    kit::RowModel* fModel = nullptr;
    QPushButton* fAdd = nullptr;
    QPushButton* fEdit = nullptr;
    QPushButton* fDuplicate = nullptr;
    QPushButton* fRemove = nullptr;
    std::vector<QPushButton*> fSelectionButtons;
};

}  // namespace varn::ui::prefs
