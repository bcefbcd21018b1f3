/*
 * Builds the small parts that list panes put together: a table wired to its row model, a
 * two-segment control, alert and text sheets, and a step that puts a new object into a list.
 * Callbacks handed in are kept by the widget or sheet and run through guarded, so whatever they
 * capture has to live as long as that widget or sheet. The functions hold no state of their own;
 * confirmationOn and askBeforeDeleting meet in one defaults key, which the first reads and the
 * second can set to false.
 */
#include "ui/prefs/ListEditorParts.h"

#include "foundation/LocalizedStrings.h"
#include "store/CVarnObjectList.h"
#include "ui/base/Guarded.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TableView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

namespace varn::ui::prefs {

kit::TableView* makeListTable(QWidget* parent, std::vector<kit::RowModel::Column> columns,
                              const kit::RowModel::DataSource* source, std::function<void(int)> changed,
                              const ListTableMaker& make)
{
    auto* model = new kit::RowModel;
    model->setColumns(std::move(columns));
    model->setDataSource(source);
    kit::TableView* table = make ? make(parent, model) : new kit::TableView(parent, model);
    // The table takes the model in its constructor, so ownership can only be handed over here,
    // once the table exists.
    model->setParent(table);
    table->setAllowsMultipleSelection(false);
    table->setSelectionDidChange([model, changed = std::move(changed)] {
        guarded([&] { changed(model->selectedRow()); });
    });
    return table;
}

kit::SegmentedControl* makeAddRemoveControl(QWidget* parent, std::function<void(int)> action)
{
    auto* control = new kit::SegmentedControl(parent);
    control->setSegmentCount(2);
    control->setTracking(kit::SegmentedControl::Tracking::Momentary);
    control->setLabel(0, QStringLiteral("+"));
    control->setLabel(1, QStringLiteral("\u2212"));
    control->setTag(0, 0);
    control->setTag(1, 1);
    control->setOnActivated([control, action = std::move(action)](int segment) {
        guarded([&] { action(control->tag(segment)); });
    });
    return control;
}

bool confirmationOn(const UserDefaults& defaults, const QString& key)
{
    // A key that was never stored gives an invalid QVariant, which counts as on; only a stored
    // value that converts to false turns the question off.
    const QVariant value = defaults.objectForKey(key);
    return !value.isValid() || value.toBool();
}

void askBeforeDeleting(QWidget* window, UserDefaults& defaults, const std::string& name, const QString& key,
                       std::function<void()> remove)
{
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_" + name, kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_" + name, kAlertsStringTable);
    request.buttons = {LocalizedString("Cancel", kAlertsStringTable), LocalizedString("Delete", kAlertsStringTable)};
    request.suppressionKey = key.toStdString();
    kit::Services::alerts().beginSheet(window, request,
                                       [&defaults, key, remove = std::move(remove)](const kit::AlertAnswer& answer) {
                                           // The tick is looked at apart from the button. defaults
                                           // is held by reference here, so it has to outlive the
                                           // sheet.
                                           if (answer.suppressed)
                                               defaults.setObjectForKey(key, false);
                                           if (answer.button == kit::kAlertSecondButtonReturn)
                                               guarded([&] { remove(); });
                                       });
}

void showTextSheet(QWidget* window, const QString& objectName, const QString& text)
{
    auto* sheet = new QDialog;
    sheet->setObjectName(objectName);
    auto* label = new QLabel(text, sheet);
    // Plain text keeps characters such as < and & from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [sheet] { sheet->done(1); });
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(label);
    layout->addWidget(buttons);
    // The sheet is as big as its text needs: the wrapped lines' height at
    // the sheet's width, measured again whenever the font changes (as it
    // does when the sheet is placed on its window).  A size set once from
    // the size hint before that was too short for the text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    kit::Sheets::begin(window, sheet, nullptr);
}

void addToList(CVarnObjectList& list, CVarnObject* made)
{
    list.BeginAddingObjects();
    try {
        list.AddObject(made);
    } catch (...) {
        // Adding is ended on this path too, so a throw does not leave the list between begin and
        // end.
        list.EndAddingObjects();
        // Index 0 means the list does not hold the object; one it did take stays with the list.
        if (list.GetObjectIndex(made) == 0)
            list.DeallocateVarnObject(made);
        throw;
    }
    list.EndAddingObjects();
}

}  // namespace varn::ui::prefs
