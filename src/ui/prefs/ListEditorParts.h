// Pieces the list editors of the preferences window share: the table over
// its row model, the add/remove control, the delete question and the
// confirmation switches.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/RowModel.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace varn {
class CVarnObject;
class CVarnObjectList;
}  // namespace varn

namespace varn::ui::kit {
class SegmentedControl;
class TableView;
}  // namespace varn::ui::kit

namespace varn::ui::prefs {

// A single-selection table over a new row model (owned by the table, whose
// destructor still reaches it); changed gets the newly selected row.  make
// builds a table of a subclass (null: a plain one).
using ListTableMaker = std::function<kit::TableView*(QWidget* parent, kit::RowModel* model)>;
kit::TableView* makeListTable(QWidget* parent, std::vector<kit::RowModel::Column> columns,
                              const kit::RowModel::DataSource* source, std::function<void(int row)> changed,
                              const ListTableMaker& make = nullptr);

// "+" (tag 0) and "-" (tag 1), momentary; action gets the clicked tag.
kit::SegmentedControl* makeAddRemoveControl(QWidget* parent, std::function<void(int tag)> action);

// A confirmation switch of the defaults: on unless stored off.
bool confirmationOn(const UserDefaults& defaults, const QString& key);

// Asks "ALERTS_<name>" / "ALERTE_<name>" with "Cancel" and "Delete" and
// the suppression box for key, as a sheet of window.  A ticked box turns
// the key off whichever button ended it; "Delete" runs remove.
void askBeforeDeleting(QWidget* window, UserDefaults& defaults, const std::string& name, const QString& key,
                       std::function<void()> remove);

// A sheet of window showing text (plain, wrapped) with one "OK" button,
// which closes it with code 1.  The sheet is named objectName.
void showTextSheet(QWidget* window, const QString& objectName, const QString& text);

// Adds a new object to the list between its begin and end of adding; when
// adding throws, an object the list did not take is freed.
void addToList(CVarnObjectList& list, CVarnObject* made);

}  // namespace varn::ui::prefs
