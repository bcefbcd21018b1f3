/*
 * Lets the user compose a toolbar as a list of identifiers. Two lists hold rows whose text is a
 * label for show and whose Qt::UserRole data is the identifier. The second list is the only record
 * of the choice, so adding, removing, dragging and resetting edit its rows, and chosenIdentifiers
 * reads them back from top to bottom. openToolbarCustomization puts this in a modal dialog and
 * passes the result to its callback on OK; Cancel drops it.
 */
#include "ui/kit/ToolbarCustomization.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace varn::ui::kit {

bool isPlatformToolbarItem(const QString& identifier)
{
    return identifier == QLatin1String(kToolbarSeparator) || identifier == QLatin1String(kToolbarSpace) ||
           identifier == QLatin1String(kToolbarFlexibleSpace);
}

ToolbarCustomizationDialog::ToolbarCustomizationDialog(QStringList allowed, QStringList defaults,
                                                       const QStringList& current,
                                                       std::function<QString(const QString&)> label, QWidget* parent)
    : QDialog(parent), fDefaults(std::move(defaults)), fLabel(std::move(label))
{
    setObjectName(QStringLiteral("ToolbarCustomization"));
    setWindowTitle(QStringLiteral("Customize Toolbar"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    fAllowed = new QListWidget(this);
    fCurrent = new QListWidget(this);
    fAllowed->setObjectName(QStringLiteral("AllowedItems"));
    fCurrent->setObjectName(QStringLiteral("CurrentItems"));
    // Dragging a row reorders the list itself, and the identifier moves with the row, so no
    // separate order has to be kept in step.
    fCurrent->setDragDropMode(QAbstractItemView::InternalMove);
    for (const QString& identifier : allowed) {
        auto* row = new QListWidgetItem(fLabel ? fLabel(identifier) : identifier, fAllowed);
        row->setData(Qt::UserRole, identifier);
    }
    for (const QString& identifier : current)
        addRow(fCurrent->count(), identifier);
    auto* buttons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    auto* reset = new QPushButton(QStringLiteral("Default Set"), this);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(reset);
    buttons->addStretch();
    lists->addWidget(fAllowed);
    lists->addLayout(buttons);
    lists->addWidget(fCurrent);
    layout->addLayout(lists);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);
    connect(add, &QPushButton::clicked, this, [this] { addChosenItem(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeChosenItem(); });
    connect(reset, &QPushButton::clicked, this, [this] { useDefaultSet(); });
    connect(fAllowed, &QListWidget::itemDoubleClicked, this, [this] { addChosenItem(); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ToolbarCustomizationDialog::~ToolbarCustomizationDialog() = default;

// Checks neither range nor duplicates: callers pass a position from 0 to count(), and
// addChosenItem does its duplicate test before it calls.
void ToolbarCustomizationDialog::addRow(int at, const QString& identifier)
{
    auto* row = new QListWidgetItem(fLabel ? fLabel(identifier) : identifier);
    row->setData(Qt::UserRole, identifier);
    fCurrent->insertItem(at, row);
}

QStringList ToolbarCustomizationDialog::chosenIdentifiers() const
{
    QStringList chosen;
    for (int row = 0; row < fCurrent->count(); ++row)
        chosen << fCurrent->item(row)->data(Qt::UserRole).toString();
    return chosen;
}

void ToolbarCustomizationDialog::addChosenItem()
{
    QListWidgetItem* chosen = fAllowed->currentItem();
    if (chosen == nullptr)
        return;
    const QString identifier = chosen->data(Qt::UserRole).toString();
    // Separators and spaces may repeat; another identifier already in the toolbar is left where it
    // is.
    if (!isPlatformToolbarItem(identifier) && chosenIdentifiers().contains(identifier))
        return;
    // currentRow() is -1 without a current row. With row 1 current of 4 the item goes in at 2, and
    // with none at 4.
    const int at = fCurrent->currentRow() >= 0 ? fCurrent->currentRow() + 1 : fCurrent->count();
    addRow(at, identifier);
    // Making the new row current lets repeated adds line up in the order they were made rather
    // than in reverse.
    fCurrent->setCurrentRow(at);
}

// Deleting a QListWidgetItem also takes it out of its list, and with no current row this deletes
// null, which does nothing.
void ToolbarCustomizationDialog::removeChosenItem() { delete fCurrent->currentItem(); }

void ToolbarCustomizationDialog::useDefaultSet()
{
    fCurrent->clear();
    for (const QString& identifier : fDefaults)
        addRow(fCurrent->count(), identifier);
}

ToolbarCustomizationDialog* openToolbarCustomization(QWidget* window, const QStringList& allowed,
                                                     const QStringList& defaults, const QStringList& current,
                                                     std::function<QString(const QString&)> label,
                                                     std::function<void(const QStringList&)> chosen)
{
    auto* dialog = new ToolbarCustomizationDialog(allowed, defaults, current, std::move(label), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Runs on acceptance while the dialog still exists, so its rows can be read; dialog is also
    // the context object, which ends the connection with it.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        if (chosen)
            chosen(dialog->chosenIdentifiers());
    });
    dialog->open();
    return dialog;
}

}  // namespace varn::ui::kit
