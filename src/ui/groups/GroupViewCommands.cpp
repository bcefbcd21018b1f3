// The newsgroup view's commands on the selected rows, fetching the lists,
// the buttons, the information bar and the model's events.
#include "ui/groups/GroupViewController.h"

#include "foundation/VarnTypes.h"
#include "sets/CGroupList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/groups/GroupBars.h"
#include "ui/groups/GroupTableView.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Services.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>

namespace varn::ui::groups {

namespace {

QString groupCountText(std::int64_t count)
{
    return QLocale().toString(static_cast<qlonglong>(count));
}

QString groupDateText(ProgramDate date)
{
    // Program dates are converted to Unix seconds first; the day shown is the one in the local
    // time zone.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(UnixFromProgramDate(date));
    return QLocale().toString(when.date(), QLocale::ShortFormat);
}

}  // namespace

void GroupViewController::buildContextMenu()
{
    fContextMenu = new QMenu(this);
    struct Item {
        GroupCommand command;
        const char* title;
        std::function<void()> action;
    };
    const Item items[] = {
        {GroupCommand::kSubscribe, "Subscribe", [this] { subscribe(); }},
        {GroupCommand::kRevealSubscription, "Reveal Subscription", [this] { revealSub(); }},
        {GroupCommand::kRetrieveFullList, "Retrieve List of Newsgroups", [this] { retrieveFullList(); }},
        {GroupCommand::kRetrieveNewGroups, "Retrieve New Newsgroups", [this] { retrieveNewGroups(); }},
        {GroupCommand::kDelete, "Delete", [this] { deleteSelections(); }},
        {GroupCommand::kAddToFullList, "Add To Full List", [this] { addToFullGroupList(); }},
    };
    for (const Item& item : items) {
        // The separators split the menu into subscribing, fetching and changing the list.
        if (item.command == GroupCommand::kRetrieveFullList || item.command == GroupCommand::kDelete)
            fContextMenu->addSeparator();
        QAction* action = fContextMenu->addAction(tr(item.title));
        // The action carries its command as data, which lets the aboutToShow handler below pass it
        // to validateCommand. The items are enabled or disabled each time the menu opens, so a
        // change of selection or list need not update them.
        action->setData(static_cast<int>(item.command));
        connect(action, &QAction::triggered, this, item.action);
    }
    connect(fContextMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : fContextMenu->actions())
            if (!action->isSeparator())
                action->setEnabled(validateCommand(static_cast<GroupCommand>(action->data().toInt())));
    });
}

void GroupViewController::selectionDidChange()
{
    // Whether the Add button is visible at all is decided in updateButtons; here it is just
    // enabled or disabled.
    const bool any = fTableView->numberOfSelectedRows() > 0;
    fSubscribeButton->setEnabled(any);
    fAddButton->setEnabled(any);
    if (fAddGroupsSelectionChanged)
        fAddGroupsSelectionChanged();
}

std::vector<int> GroupViewController::selectedRowsAscending() const
{
    // Callers rely on the ascending order: removeRows corrects its indexes by it, and others take
    // front() as the topmost row.
    std::vector<int> rows;
    for (const kit::IndexSet::Range& range : fTableView->selectedRowIndexes().ranges())
        for (int row = range.first; row < range.first + range.count; ++row)
            rows.push_back(row);
    return rows;
}

// ---------------------------------------------------------------------------
// Subscribing

void GroupViewController::subscribe()
{
    // Rows in the Subscribed segment have subscriptions already, so the command reveals the first
    // one instead. Elsewhere the groups are subscribed at once, or the sheet from
    // checkIfAlreadySubscribed carries on when it is answered.
    if (!fAddGroupsWindow && selectedSegment() == kSegmentSubscribed) {
        revealSub();
        return;
    }
    if (!checkIfAlreadySubscribed())
        subscribeNoCheck();
}

bool GroupViewController::checkIfAlreadySubscribed()
{
    // True means a sheet is up and the caller must stop, because the sheet's first button goes on
    // to subscribeNoCheck. False means there is nothing to ask, which includes an empty selection
    // and no list.
    const std::vector<int> rows = selectedRowsAscending();
    if (rows.empty() || fGroupList == nullptr)
        return false;
    const CGroupList* list = rowList();
    std::size_t subscribed = 0;
    for (int row : rows) {
        // Table rows count from 0 and the lines of a group list from 1, hence the + 1 here and in
        // the methods below.
        const std::string name = nameAt(list, row + 1);
        if (!name.empty() && !fGroupList->VerifyNotSubscribed(name.c_str()))
            ++subscribed;
    }
    if (subscribed == 0)
        return false;
    kit::AlertRequest request;
    request.style = kit::AlertStyle::kInformational;
    request.message = tr("Already Subscribed").toStdString();
    // The wording follows the counts: with three rows of which two are subscribed, the last text
    // is used, and the second one when all three are.
    if (rows.size() == 1)
        request.informative =
            tr("You are already subscribed to this newsgroup. Are you sure you want to subscribe again?").toStdString();
    else if (subscribed == rows.size())
        request.informative =
            tr("You are already subscribed to these newsgroups. Are you sure you want to subscribe again?")
                .toStdString();
    else
        request.informative = tr("You are already subscribed to one or more of these newsgroups. Are you sure you "
                                 "want to subscribe again?")
                                  .toStdString();
    request.buttons = {tr("Subscribe").toStdString(), tr("Cancel").toStdString()};
    // subscribeNoCheck reads the selection afresh, so the rows selected when the button is pressed
    // are the ones subscribed.
    showAlertSheet(request, [this](int button) {
        if (button == kit::kAlertFirstButtonReturn)
            subscribeNoCheck();
    });
    return true;
}

CNewsSet* GroupViewController::subscribeRows(const std::vector<int>& rows)
{
    // All rows go into a single set: the first row with a name creates it and the later ones are
    // added to it. The result is null when no row has a name. A set that is returned is new, and
    // the caller must pass it on, as subscribeNoCheck does with editNewSubscription.
    if (rows.empty() || fGroupList == nullptr)
        return nullptr;
    const CGroupList* list = rowList();
    CNewsSet* set = nullptr;
    for (int row : rows) {
        const std::string name = nameAt(list, row + 1);
        if (name.empty())
            continue;
        if (set == nullptr) {
            set = fGroupList->Subscribe(name.c_str(), false, false);
            if (set == nullptr)
                throw OSErr(kNilPointerErr);
        } else {
            fGroupList->Subscribe(set, name.c_str(), -1, false);
        }
    }
    return set;
}

void GroupViewController::subscribeNoCheck()
{
    if (CNewsSet* set = subscribeRows(selectedRowsAscending()))
        fWorld.editNewSubscription(set);
}

CNewsSet* GroupViewController::subscribeGroups(const kit::IndexSet& rows)
{
    // Null also stands for an open sheet; if the user agrees there, subscribeNoCheck makes the set
    // and hands it to the editor.
    if (checkIfAlreadySubscribed())
        return nullptr;
    std::vector<int> ascending;
    for (const kit::IndexSet::Range& range : rows.ranges())
        for (int row = range.first; row < range.first + range.count; ++row)
            ascending.push_back(row);
    return subscribeRows(ascending);
}

void GroupViewController::addGroups(CNewsSet* set, const kit::IndexSet* rows, std::int16_t startingSortID)
{
    // Null rows stand for the table's own selection.
    const kit::IndexSet& chosen = rows != nullptr ? *rows : fTableView->selectedRowIndexes();
    if (set == nullptr || chosen.count() == 0 || fGroupList == nullptr)
        return;
    CNewsgroupObjectList* groups = set->GetNewsgroupList();
    std::int16_t start = -1;
    // A positive starting id places the groups one after another. With 5 and three rows,
    // ClearSortID is called for 5, 6 and 7 before any group is added, and the groups then take
    // these ids in row order. Zero, a negative id or a set without a newsgroup list leaves start
    // at -1, and each group is added with -1.
    if (startingSortID > 0 && groups != nullptr) {
        start = startingSortID;
        for (std::size_t k = 0; k < chosen.count(); ++k)
            groups->ClearSortID(static_cast<std::int16_t>(start + k), -1, -1);
    }
    const CGroupList* list = rowList();
    std::int16_t k = 0;
    for (const kit::IndexSet::Range& range : chosen.ranges())
        for (int row = range.first; row < range.first + range.count; ++row) {
            const std::string name = nameAt(list, row + 1);
            if (name.empty())
                continue;
            fGroupList->Subscribe(set, name.c_str(), start > 0 ? static_cast<std::int16_t>(start + k) : -1, true);
            // Counts groups added, not rows visited, so a row without a name leaves no gap in the
            // sort ids.
            ++k;
        }
}

void GroupViewController::revealSub()
{
    if (fGroupList == nullptr || accountOf(fGroupList) == 0)
        return;
    const std::vector<int> rows = selectedRowsAscending();
    if (rows.empty())
        return;
    // With several rows selected, the topmost alone is revealed.
    const std::string name = nameAt(rowList(), rows.front() + 1);
    if (!name.empty())
        fWorld.revealSubscription(fGroupList, name);
}

bool GroupViewController::selectedIsSubscribed() const
{
    if (fGroupList == nullptr || fTableView->numberOfSelectedRows() == 0)
        return false;
    // Each row of a subscribed list is a subscription, so no lookup is needed. In the other lists
    // the topmost selected row decides for the whole selection.
    if (fGroupList->GetKind() == CGroupList::kSubscribed)
        return true;
    const std::vector<int> rows = selectedRowsAscending();
    const std::string name = nameAt(rowList(), rows.front() + 1);
    return !name.empty() && !fGroupList->VerifyNotSubscribed(name.c_str());
}

// ---------------------------------------------------------------------------
// Deleting and copying into the full list

void GroupViewController::deleteSelections()
{
    // The table's Delete key comes straight here without validateCommand, so the cases where
    // nothing may be deleted are refused here too.
    if (selectedSegment() == kSegmentSubscribed || fAddGroupsWindow) {
        beep();
        return;
    }
    const std::vector<int> rows = selectedRowsAscending();
    if (rows.empty())
        return;
    removeRows(rows);
}

void GroupViewController::removeRows(const std::vector<int>& rows)
{
    // rows must be in ascending order and not empty. While a filter is on, rowList() is the search
    // result, and each group must also leave the list behind it, or it would be back as soon as
    // the filter is cleared.
    CGroupList* edited = rowList();
    if (edited == nullptr)
        return;
    const bool fromMatch = edited == fSearchResult.get();
    int k = 0;
    for (int row : rows) {
        const std::int32_t index = row + 1 - k;
        ++k;
        if (!validLine(edited, index))
            continue;
        // Read before the removal, after which the index belongs to the next group.
        const std::string name = edited->GetGroupName(index);
        edited->RemoveIndex(index);
        if (fromMatch && fGroupList != nullptr)
            if (const ArrayIndexT shown = fGroupList->GetGroupIndex(name); shown != 0)
                fGroupList->RemoveIndex(shown);
    }
    // The model is reloaded before a row is selected, so that the selection is made against the
    // new number of rows.
    fRows.reloadData();
    const int remaining = numberOfRowsInTableView();
    fTableView->deselectAll();
    if (remaining > 0) {
        // Selects the row that moved into the first removed one's place, or the last row if there
        // is none: removing rows 8 and 9 of 10 leaves 8 rows and selects row 7.
        const int select = std::min(rows.front(), remaining - 1);
        fTableView->selectRowIndexes(kit::IndexSet(select), false);
        fTableView->scrollRowToVisible(select);
    }
    reloadData();
    updateInfo();
    // Saved once after all removals, and on the list behind the view rather than on a search
    // result.
    if (fGroupList != nullptr)
        fGroupList->SaveChanges();
    updateButtons();
}

void GroupViewController::addToFullGroupList()
{
    if (fGroupList == nullptr || fGroupList->GetKind() != CGroupList::kNewGroups)
        return;
    CGroupList* full = fWorld.list(accountOf(fGroupList), CGroupList::kFullList);
    const std::vector<int> rows = selectedRowsAscending();
    if (full == nullptr || rows.empty())
        return;
    const CGroupList* list = rowList();
    std::vector<int> copied;
    for (int row : rows) {
        if (!validLine(list, row + 1))
            continue;
        // Copying does not change the list shown, so the row numbers gathered in copied still hold
        // when removeRows gets them. A row that was not copied is not removed either.
        full->AddGroup(list->GetGroupData(row + 1));
        copied.push_back(row);
    }
    if (copied.empty())
        return;
    removeRows(copied);
    // removeRows has selected a neighbouring row, which is dropped again here. It has also saved
    // the new-groups list, so the full list is what remains to be saved.
    fTableView->deselectAll();
    full->SaveChanges();
}

void GroupViewController::handleDoubleClick(int row)
{
    // Also catches the -1 that mimicDoubleClick passes when nothing is selected.
    if (row < 0 || row >= numberOfRowsInTableView())
        return;
    // In the add-groups window a double click runs the window's own action, if it has one, and
    // never subscribes directly.
    if (fAddGroupsWindow) {
        if (fAddGroupsAction)
            fAddGroupsAction();
        return;
    }
    subscribe();
}

void GroupViewController::mimicDoubleClick()
{
    const std::vector<int> rows = selectedRowsAscending();
    handleDoubleClick(rows.empty() ? -1 : rows.front());
}

bool GroupViewController::retrievingShown() const
{
    if (fGroupList == nullptr || fGroupList->GetKind() == CGroupList::kSubscribed)
        return false;
    if (fGroupList->IsRetrieving())
        return true;
    // New groups count as being fetched while the same account's full list is, so validateCommand
    // turns off both retrieve commands for that time.
    if (fGroupList->GetKind() == CGroupList::kNewGroups) {
        const CGroupList* full = fWorld.list(accountOf(fGroupList), CGroupList::kFullList);
        return full != nullptr && full->IsRetrieving();
    }
    return false;
}

bool GroupViewController::fullListEmpty() const
{
    if (fGroupList == nullptr)
        return false;
    if (fGroupList->GetKind() == CGroupList::kFullList)
        return fGroupList->GetGroupCount() == 0;
    if (fGroupList->GetKind() == CGroupList::kNewGroups) {
        const CGroupList* full = fWorld.list(accountOf(fGroupList), CGroupList::kFullList);
        // A full list that cannot be found counts as empty. With no list or the subscribed list
        // shown, the answer is false.
        return full == nullptr || full->GetGroupCount() == 0;
    }
    return false;
}

bool GroupViewController::validateCommand(GroupCommand command) const
{
    const bool selected = fTableView->numberOfSelectedRows() > 0;
    const int segment = selectedSegment();
    switch (command) {
    case GroupCommand::kSubscribe:
        return selected && !fAddGroupsWindow && segment != kSegmentSubscribed;
    case GroupCommand::kRevealSubscription:
        return selected && !fAddGroupsWindow && selectedIsSubscribed();
    case GroupCommand::kRetrieveFullList:
        // The add-groups window offers a full fetch just as long as there is no full list to
        // choose from.
        return !retrievingShown() && (fullListEmpty() || !fAddGroupsWindow);
    case GroupCommand::kRetrieveNewGroups:
        return !retrievingShown() && !fAddGroupsWindow;
    case GroupCommand::kDelete:
        return selected && !fAddGroupsWindow;
    case GroupCommand::kAddToFullList:
        return segment != kSegmentFull && selected && !fAddGroupsWindow;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Fetching the lists

kit::AlertRequest GroupViewController::retrieveAlert(int number)
{
    kit::AlertRequest request;
    request.style = kit::AlertStyle::kWarning;
    // Retrieve must stay the first button: callers start the fetch on kAlertFirstButtonReturn.
    request.buttons = {tr("Retrieve").toStdString(), tr("Cancel").toStdString()};
    switch (number) {
    case kRetrieveGroupListConvertAlert:
        request.message = tr("Retrieve the list of newsgroups again?").toStdString();
        request.informative = tr("The saved list of newsgroups has an older layout and must be downloaded from "
                                 "the server again. This may take several minutes.")
                                  .toStdString();
        break;
    // retrieveNewsgroups passes 18 for a list that already holds groups. Other numbers come from
    // the list's RetrieveAlertNumber, and those without a case of their own get the text for a
    // list not downloaded yet.
    case 18:
        request.message = tr("Retrieve the complete list of newsgroups?").toStdString();
        request.informative = tr("The list of newsgroups is replaced by a new copy from the server. This may take "
                                 "several minutes.")
                                  .toStdString();
        break;
    default:
        request.message = tr("Retrieve the list of newsgroups?").toStdString();
        request.informative = tr("A list of available newsgroups has not been downloaded from this server yet. "
                                 "Retrieving it may take several minutes.")
                                  .toStdString();
        break;
    }
    return request;
}

void GroupViewController::showAlertSheet(const kit::AlertRequest& request, std::function<void(int)> completion)
{
    // The completion is moved into the sheet's handler, as it may run after the caller has
    // returned; it must not refer to the caller's local variables.
    kit::Services::alerts().beginSheet(fTableView->window(), request,
                                       [completion = std::move(completion)](const kit::AlertAnswer& answer) {
                                           completion(answer.button);
                                       });
}

void GroupViewController::retrieveFullList()
{
    // retrieveNewsgroups works on the list being shown, so the segment is switched first.
    if (selectedSegment() != kSegmentFull)
        selectAllOrNewGroups(kSegmentFull);
    retrieveNewsgroups();
}

void GroupViewController::retrieveNewGroups()
{
    if (selectedSegment() != kSegmentNew)
        selectAllOrNewGroups(kSegmentNew);
    retrieveNewsgroups();
}

void GroupViewController::retrieveNewsgroups()
{
    if (fGroupList == nullptr || fGroupList->IsRetrieving())
        return;
    // Asks first because doRetrieve empties a full list before the new copy arrives. New groups,
    // and a full list without any groups, are fetched at once.
    if (fGroupList->GetKind() == CGroupList::kFullList && fGroupList->GetGroupCount() > 0) {
        showAlertSheet(retrieveAlert(18), [this](int button) {
            if (button == kit::kAlertFirstButtonReturn)
                doRetrieve();
        });
        return;
    }
    doRetrieve();
}

void GroupViewController::askRetrieveIfNoGroups()
{
    if (fGroupList == nullptr || fGroupList->IsRetrieving())
        return;
    const std::int32_t account = accountOf(fGroupList);
    if (account == 0)
        return;
    // An account that cannot read news is sent to the server preferences, whichever kind of list
    // is shown, since a fetch would be turned down in doRetrieve.
    if (!fWorld.canReadNews(account)) {
        fWorld.showServerPreferences();
        return;
    }
    if (fGroupList->GetKind() != CGroupList::kFullList || fGroupList->GetGroupCount() != 0)
        return;
    showAlertSheet(retrieveAlert(fGroupList->RetrieveAlertNumber()), [this](int button) {
        if (button == kit::kAlertFirstButtonReturn)
            doRetrieve();
    });
}

void GroupViewController::doRetrieve()
{
    // The conditions are checked again here although the callers have looked at them, because the
    // list or its state may have changed while a sheet was open.
    CGroupList* list = fGroupList;
    if (list == nullptr || list->GetKind() == CGroupList::kSubscribed || list->IsRetrieving())
        return;
    const std::int32_t account = accountOf(list);
    if (account == 0 || !fWorld.canReadNews(account))
        return;
    const bool full = list->GetKind() == CGroupList::kFullList;
    if (full) {
        // The old groups go before the task starts, and the table is rebuilt at once so that its
        // rows do not refer to lines that are gone.
        list->Dispose();
        rebuildMatch(false);
        reloadData();
        updateInfo();
    }
    // Marked before scheduling, because scheduleGroupListTask takes the mark off again when no
    // thread accepts the task; a mark set afterwards would stay for good.
    list->SetRetrieving(true);
    ProgramDate since = 0;
    // New groups are asked for since this list's last check or, if it was never checked, since the
    // full list's. When the full list has no date either, there is no point in time to ask from,
    // and the mark is taken off again.
    if (!full) {
        since = list->GetLastCheckedDate();
        if (since == 0) {
            if (CGroupList* fullList = fWorld.list(account, CGroupList::kFullList)) {
                since = fullList->GetLastCheckedDate();
                if (since == 0) {
                    list->SetRetrieving(false);
                    return;
                }
            }
        }
    }
    if (full) {
        // The emptied list shows while the task runs.
        fSearchResult.reset();
        reloadData();
        updateInfo();
    }
    fWorld.scheduleGroupListTask(list, full, since);
    // Reads the mark as scheduling left it: the progress indicator if the task was accepted, the
    // Retrieve button if not.
    updateButtons();
}

void GroupViewController::groupTaskComplete(std::int32_t accountID, bool fullList, bool /*success*/)
{
    const std::int32_t shown = accountOf(fGroupList);
    // -1 must differ from the list kinds: it makes other true when no list is shown, so the code
    // after that test can use fGroupList.
    const std::int16_t kind = fGroupList != nullptr ? fGroupList->GetKind() : -1;
    const bool other = (shown != 0 && shown != accountID) || (fullList && kind != CGroupList::kFullList) ||
                       (!fullList && kind != CGroupList::kNewGroups);
    if (other) {
        // A new full list puts the account's subscribed list out of date. As that account or list
        // is not on show, this is just noted in fStaleSubscribed instead of generating the list
        // now.
        if (fullList)
            if (CGroupList* subscribed = fWorld.list(accountID, CGroupList::kSubscribed))
                fStaleSubscribed.insert(subscribed);
        updateButtons();
        return;
    }
    try {
        fGroupList->ReadGroupsFromFile();
    } catch (const OSErr&) {
        // The list shows what could be read.
    }
    // With a filter on, or text waiting in the search field, the match is made again from the new
    // groups; otherwise sorting the list is enough.
    if (fSearchResult || !fSearchField->text().isEmpty())
        doFilterGroups(true);
    else
        sortShown();
    reloadData();
    updateInfo();
    updateButtons();
    if (fullList)
        rebuildSubscribedList();
}

void GroupViewController::rebuildSubscribedList()
{
    const std::int32_t account = accountOf(fGroupList);
    CGroupList* subscribed = fWorld.list(account, CGroupList::kSubscribed);
    if (subscribed == nullptr)
        return;
    // Generated from scratch, after which the list is no longer stale. The table is refreshed just
    // when this very list is on show without a filter.
    subscribed->GenerateSubscribedGroupList();
    fStaleSubscribed.erase(subscribed);
    if (fGroupList == subscribed && !fSearchResult) {
        rebuildMatch(true);
        reloadData();
        updateInfo();
        updateButtons();
    }
}

void GroupViewController::endProgress()
{
    hideArrows();
}

// ---------------------------------------------------------------------------
// Buttons and the information bar

void GroupViewController::updateButtons()
{
    const int segment = selectedSegment();
    fAccountsButton->setToolTip(segment == kSegmentFull  ? tr("Display available newsgroups from server")
                                : segment == kSegmentNew ? tr("Display new newsgroups from server")
                                                         : tr("Display subscribed newsgroups from server"));
    fRetrieveButton->setToolTip(segment == kSegmentNew ? tr("Retrieve newly added newsgroups from server")
                                                       : tr("Retrieve list of available newsgroups from server"));
    fAddButton->setVisible(segment == kSegmentNew && !fAddGroupsWindow);
    // The indicator also runs in the New and Subscribed segments while the account's full list is
    // being fetched. This goes further than retrievingShown, which leaves the subscribed list out.
    bool retrieving = fGroupList != nullptr && fGroupList->IsRetrieving();
    if (!retrieving && fGroupList != nullptr && fGroupList->GetKind() != CGroupList::kFullList) {
        const CGroupList* full = fWorld.list(accountOf(fGroupList), CGroupList::kFullList);
        retrieving = full != nullptr && full->IsRetrieving();
    }
    if (retrieving) {
        showArrows();
    } else {
        hideArrows();
        fRetrieveButton->setEnabled(segment != kSegmentSubscribed);
    }
}

void GroupViewController::showArrows()
{
    // updateButtons may call this again during a fetch; the indicator already running is kept and
    // not restarted.
    if (fProgress != nullptr)
        return;
    fRetrieveButton->hide();
    fProgress = new CircularProgressIndicator(fFilterView);
    fProgress->setIndeterminate(true);
    // Takes the place of the hidden Retrieve button, two pixels lower.
    fProgress->setGeometry(fRetrieveButton->x(), fRetrieveButton->y() + 2, 16, 16);
    fProgress->show();
    fProgress->startAnimation();
}

void GroupViewController::hideArrows()
{
    // May be called without an indicator, as updateButtons does whenever nothing is being fetched.
    // Clearing the pointer lets showArrows make a new one next time. The Retrieve button comes
    // back except in the add-groups window.
    if (fProgress != nullptr) {
        fProgress->stopAnimation();
        delete fProgress;
        fProgress = nullptr;
    }
    if (!fAddGroupsWindow)
        fRetrieveButton->show();
}

void GroupViewController::updateInfo()
{
    const std::int32_t accountID = accountOf(fGroupList);
    const GroupAccount* account = nullptr;
    // Held in a local variable because account points into it until the end of the method.
    const std::vector<GroupAccount> accounts = fWorld.accounts();
    for (const GroupAccount& candidate : accounts)
        if (candidate.id == accountID && candidate.news)
            account = &candidate;
    if (fGroupList == nullptr || account == nullptr) {
        fInfoServer->clear();
        fInfoType->clear();
        fInfoCount->clear();
        return;
    }
    const QString name = QString::fromUtf8(account->name.c_str());
    const QString host = QString::fromUtf8(account->host.c_str());
    // The host decides what is shown: without a name it stands alone, but a name without a host
    // still leads to the hint about the preferences.
    if (!name.isEmpty() && !host.isEmpty())
        fInfoServer->setText(tr("%1: %2").arg(name, host));
    else if (!host.isEmpty())
        fInfoServer->setText(tr("Server: %1").arg(host));
    else
        fInfoServer->setText(tr("Server: %1").arg(tr("not specified, correct in Server section of Preferences")));
    updateInfoType();
    updateInfoCount();
}

void GroupViewController::updateInfoType()
{
    if (fGroupList == nullptr) {
        fInfoType->clear();
        return;
    }
    switch (fGroupList->GetKind()) {
    case CGroupList::kFullList:
        if (fGroupList->GetGroupCount() == 0)
            fInfoType->setText(tr("A list of available newsgroups must be downloaded from the server"));
        else
            fInfoType->setText(tr("Complete newsgroup list, retrieved %1").arg(groupDateText(fGroupList->GetLastCheckedDate())));
        break;
    case CGroupList::kSubscribed:
        fInfoType->setText(tr("Subscribed newsgroup list"));
        break;
    case CGroupList::kNewGroups: {
        CGroupList* full = fWorld.list(accountOf(fGroupList), CGroupList::kFullList);
        // The two dates have different sources: "since" is the full list's last check and "last
        // updated" is this list's own. A date of 0 reads as "never".
        const ProgramDate since = full != nullptr ? full->GetLastCheckedDate() : 0;
        const ProgramDate updated = fGroupList->GetLastCheckedDate();
        fInfoType->setText(tr("Newsgroups added since %1, last updated %2")
                               .arg(since != 0 ? groupDateText(since) : tr("never"),
                                    updated != 0 ? groupDateText(updated) : tr("never")));
        break;
    }
    default:
        fInfoType->clear();
        break;
    }
}

void GroupViewController::updateInfoCount()
{
    if (fGroupList == nullptr) {
        fInfoCount->clear();
        return;
    }
    const QString count = groupCountText(fGroupList->GetGroupCount());
    const std::int16_t kind = fGroupList->GetKind();
    // The total is taken from the list behind the view and the second number from the search
    // result, so both stay visible while a filter is on.
    if (fSearchResult) {
        const QString matching = groupCountText(fSearchResult->GetGroupCount());
        fInfoCount->setText(kind == CGroupList::kNewGroups    ? tr("%1 new newsgroups, %2 matching").arg(count, matching)
                            : kind == CGroupList::kSubscribed ? tr("%1 subscribed newsgroups, %2 matching").arg(count, matching)
                                                              : tr("%1 newsgroups available, %2 matching").arg(count, matching));
    } else {
        fInfoCount->setText(kind == CGroupList::kNewGroups    ? tr("%1 new newsgroups").arg(count)
                            : kind == CGroupList::kSubscribed ? tr("%1 subscribed newsgroups").arg(count)
                                                              : tr("%1 newsgroups available").arg(count));
    }
}

// ---------------------------------------------------------------------------
// Model events

void GroupViewController::newGroupsClearedForList(CGroupList* list)
{
    // Concerns the view just when the cleared list is the one shown, so the pointers are compared;
    // a full list is left to allGroupsClearedForAccount.
    if (list == nullptr || list != fGroupList || list->GetKind() == CGroupList::kFullList)
        return;
    try {
        // A failed read is passed over, and the table is rebuilt from whatever the list then
        // holds.
        list->ReadGroupsFromFileIfNecessary();
    } catch (const OSErr&) {
    }
    rebuildMatch(false);
    reloadData();
    updateInfo();
    updateButtons();
}

void GroupViewController::allGroupsClearedForAccount(std::int32_t accountID)
{
    // Clearing an account touches its lists of each kind, so the account is compared here and not
    // the list.
    if (fGroupList == nullptr || accountOf(fGroupList) != accountID)
        return;
    try {
        fGroupList->ReadGroupsFromFileIfNecessary();
    } catch (const OSErr&) {
    }
    rebuildMatch(false);
    reloadData();
    updateInfo();
    updateButtons();
}

void GroupViewController::accountGoingAway(std::int32_t accountID)
{
    if (fGroupList == nullptr || accountOf(fGroupList) != accountID)
        return;
    // The replacement is the first other news account; with none, other stays 0, the view ends up
    // without a list and updateInfo clears the information bar.
    const std::vector<GroupAccount> accounts = fWorld.accounts();
    std::int32_t other = 0;
    for (const GroupAccount& account : accounts) {
        if (account.news && account.id != accountID) {
            other = account.id;
            break;
        }
    }
    // The list shown belongs to this account, so the pointer is dropped together with the lists,
    // before anything can read through it.
    releaseAccountLists(accountID);
    fGroupList = nullptr;
    if (other != 0) {
        const std::int16_t kind = selectedSegment() == kSegmentFull ? CGroupList::kFullList : CGroupList::kNewGroups;
        fGroupList = listOrFirst(other, kind);
        // The first account's list may be one of those going away.
        if (fGroupList != nullptr && accountOf(fGroupList) == accountID)
            fGroupList = nullptr;
    }
    // The replacement's lists are loaded before its groups are read, and a failed read leaves the
    // view with what the list holds.
    if (fGroupList != nullptr) {
        loadAccountLists(accountOf(fGroupList));
        try {
            fGroupList->ReadGroupsFromFileIfNecessary();
        } catch (const OSErr&) {
        }
    }
    // The old search result was made from the departed account's list and must not outlive the
    // switch.
    fSearchResult.reset();
    rebuildMatch(false);
    reloadData();
    updateInfo();
    updateButtons();
}

kit::Responder& GroupViewController::listEvents()
{
    return fListEvents;
}

bool GroupListEvents::respondsTo(const std::string& selector) const
{
    // Keep in step with perform: its last branch treats a selector it has not tested for as
    // allGroupsClearedForAccount:, so one added here needs a branch there.
    return selector == "accountGoingAway:" || selector == "allGroupsClearedForAccount:" ||
           selector == "newGroupsClearedForList:";
}

bool GroupListEvents::perform(const std::string& selector, const kit::Sender& sender)
{
    if (!respondsTo(selector))
        return false;
    // The cast from void* is unchecked. The sender must supply a CGroupList for
    // newGroupsClearedForList: and a CAccountObject for the other two. A null object counts as
    // handled and does nothing.
    void* object = sender.representedObject().value<void*>();
    if (object == nullptr)
        return true;
    if (selector == "newGroupsClearedForList:") {
        fView.newGroupsClearedForList(static_cast<CGroupList*>(object));
        return true;
    }
    const std::int32_t accountID = static_cast<CAccountObject*>(object)->GetID();
    if (selector == "accountGoingAway:")
        fView.accountGoingAway(accountID);
    else
        fView.allGroupsClearedForAccount(accountID);
    return true;
}

void GroupViewController::serversChanged()
{
    updateInfo();
    // The question is asked just while the list pane shows newsgroups, so that its sheet does not
    // come up over another view.
    if (fWorld.listPaneShowsGroups())
        askRetrieveIfNoGroups();
}

}  // namespace varn::ui::groups
