/*
 * Runs one round of choosing newsgroups in an embedded list and reports the outcome through a
 * callback. begin stores the callback, prepares the list and shows the dialog; the Add, Cancel and
 * close paths then meet in end, which lets only the first of them report. The list calls back into
 * addGroups and updateButtonState, so its selection drives the Add button. fEnded is never reset,
 * so each round needs a new sheet.
 */
#include "ui/groups/AddGroupsSheet.h"

#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupViewController.h"
#include "ui/kit/Timer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace varn::ui::groups {

AddGroupWindowController::AddGroupWindowController(GroupViewController* view, CNewsSet* subscription, QWidget* parent)
    : QDialog(parent), fView(view), fSubscription(subscription)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Add Newsgroups"));
    auto* layout = new QVBoxLayout(this);
    fView->setParent(this);
    fView->setAddGroupsWindow(true);
    fView->setAddGroupsActions([this] { addGroups(); }, [this] { updateButtonState(); });
    // Giving a widget a new parent hides it, so it has to be shown again.
    fView->show();
    layout->addWidget(fView, 1);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("color: lightgray; background: lightgray;"));
    layout->addWidget(separator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    fCancel = new QPushButton(tr("Cancel"), this);
    fAdd = new QPushButton(tr("Add"), this);
    buttons->addWidget(fCancel);
    buttons->addWidget(fAdd);
    layout->addLayout(buttons);
    connect(fAdd, &QPushButton::clicked, this, [this] { addGroups(); });
    connect(fCancel, &QPushButton::clicked, this, [this] { cancelAdd(); });
    resize(520, 420);
    updateButtonState();
}

AddGroupWindowController::~AddGroupWindowController() = default;

void AddGroupWindowController::begin(std::function<void(int)> done)
{
    fDone = std::move(done);
    fView->groupsWillBeDisplayed();
    updateButtonState();
    show();
    // end stops this timer; the fEnded test also covers a sheet that has ended by the time it
    // fires.
    fAskRetrieve.startOneShot(kAskRetrieveDelay, [this] {
        if (!fEnded)
            fView->askRetrieveIfNoGroups();
    });
}

void AddGroupWindowController::updateButtonState()
{
    GroupTableView* table = fView->tableView();
    const bool selected = table != nullptr && table->selectedRowIndexes().count() > 0;
    fAdd->setEnabled(selected);
    // Add becomes the default button once it can be used, so that Return triggers it.
    if (selected) {
        fAdd->setDefault(true);
        fAdd->setAutoDefault(true);
    }
}

void AddGroupWindowController::addGroups()
{
    // Without a subscription nothing can be added, so the caller is told the sheet was cancelled.
    if (fSubscription == nullptr) {
        end(kCancelled);
        return;
    }
    // Appended in order after the subscription's newsgroups.
    fView->addGroups(fSubscription, nullptr, -1);
    end(kAdded);
}

void AddGroupWindowController::cancelAdd() { end(kCancelled); }

// Hides the sheet and releases the list before the callback runs, so the callback finds the sheet
// finished. The callback must not delete the sheet directly, because closeEvent still uses it
// after this returns; deleteLater is fine.
void AddGroupWindowController::end(int result)
{
    if (fEnded)
        return;
    fEnded = true;
    fAskRetrieve.stop();
    hide();
    fView->groupsNoLongerNeeded();
    if (auto done = std::move(fDone))
        done(result);
}

void AddGroupWindowController::closeEvent(QCloseEvent* event)
{
    // After an earlier Add or Cancel this does nothing, so closing cannot change the reported
    // result.
    end(kCancelled);
    QDialog::closeEvent(event);
}

void ForwardGroupTaskToAddGroupsSheets(std::int32_t accountID, bool fullList, bool success)
{
    // The sheets are collected first and held weakly, since telling one view may close or delete
    // another sheet. Ended sheets are hidden and therefore skipped.
    std::vector<QPointer<AddGroupWindowController>> sheets;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* sheet = dynamic_cast<AddGroupWindowController*>(window); sheet != nullptr && sheet->isVisible())
            sheets.emplace_back(sheet);
    for (const QPointer<AddGroupWindowController>& sheet : sheets)
        if (sheet)
            sheet->groupView()->groupTaskComplete(accountID, fullList, success);
}

}  // namespace varn::ui::groups
