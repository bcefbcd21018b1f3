/*
 * Deletes sets from the pane, asking first where the kind of set calls for it. A row is routed by
 * type: NZB sets pass a check for running connections and then one for queued files, while
 * archives, subscriptions, searches and folders get one plain question. Both routes end in remove,
 * which stops busy sets, discards them, reloads the table and leaves selection and announcements
 * to finishRemoval. Alert sheets and stops answer later, so IDs rather than set references are
 * carried across them and looked up again, and callbacks check a shared flag before touching the
 * object.
 */
#include "ui/setpane/SetDeletion.h"

#include "foundation/LocalizedStrings.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetPlacement.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include <QTimer>

#include <algorithm>
#include <unordered_set>

namespace varn::ui::setpane {

namespace {

// Button numbers of the alert button list.
constexpr int kDeleteButton = 2;
constexpr int kStopButton = 6;

// Gives an empty string when the list has no entry, because building a std::string from a null
// pointer is undefined.
std::string setDeletionAlertText(int list, int number)
{
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

// The types that may go at all. stillActedOn filters by this after a question, so a set of another
// type is dropped even if its ID was in the request.
bool isDeletableType(std::int16_t type)
{
    return type == kSetTypeArchive || type == kSetTypeSubscription || type == kSetTypeSearch ||
           type == kSetTypeFolder || type == kSetTypeNZB;
}

}  // namespace

// What a question is about: the sets by ID, and whether it concerns the
// whole selection or one set.
struct SetDeletion::Request {
    // IDs, not references: a sheet can stay open while sets come and go, and setOfID gives null
    // for an ID the source no longer finds.
    std::vector<std::int32_t> ids;
    // Picks the plural questions and Removal::kSelection; when false, the request holds a single
    // ID.
    bool selection = false;
};

SetDeletion::SetDeletion(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host)
    : fPane(pane), fWorld(world), fHost(host), fAlive(std::make_shared<bool>(true))
{
}

// Callbacks hold only a weak pointer to the flag, so it normally expires here. Clearing it as well
// covers a callback that has it locked at this moment.
SetDeletion::~SetDeletion() { *fAlive = false; }

std::int32_t SetDeletion::idOf(SetRef set) const { return fPane.source().idOf(set); }

// ID 0 means no set and is never looked up.
SetRef SetDeletion::setOfID(std::int32_t id) const { return id != 0 ? fPane.source().setByID(id) : nullptr; }

int SetDeletion::rowCount() const
{
    return fPane.tableView() != nullptr ? fPane.tableView()->numberOfRows() : 0;
}

// --- Entry points.

void SetDeletion::deleteSelectedSet()
{
    // Only the first row is passed on. For an NZB row inside a larger selection,
    // nzbConnectionCheck widens the request to the selected NZB sets again; for other types just
    // this one set is deleted.
    const kit::IndexSet rows = fPane.indicesForTableAction();
    if (rows.count() > 0)
        deleteSetAtRow(static_cast<int>(rows.firstIndex()));
}

void SetDeletion::deleteSelectedSets()
{
    if (fPane.tableView() != nullptr)
        deleteSetAtRow(fPane.tableView()->firstSelectedRow());
}

void SetDeletion::deleteSetAtRow(int row)
{
    const SetRef set = fPane.messageSetForRow(row);
    if (set == nullptr)
        return;
    // The NZB questions are for NZB sets; the rest are confirmed.
    if (fPane.source().typeOf(set) == kSetTypeNZB)
        nzbConnectionCheck(row);
    else
        askSetBeforeDelete(set);
}

void SetDeletion::deleteClickedForSet(SetRef set)
{
    // The set has to have a row, since the checks that follow work by row.
    const int row = fPane.rowIndexForMessageSet(set);
    if (row < 0 || fPane.source().typeOf(set) != kSetTypeNZB)
        return;
    nzbConnectionCheck(row);
    if (SetTableView* table = fPane.tableView()) {
        table->endEditing(false);
        table->setEditRow(-1);
    }
}

// --- Archives, subscriptions, searches and folders.

void SetDeletion::askSetBeforeDelete(SetRef set)
{
    const std::int16_t type = fPane.source().typeOf(set);
    int alert = 0;
    if (type == kSetTypeArchive || type == kSetTypeSubscription || type == kSetTypeSearch)
        alert = kAskDeleteSet;
    else if (type == kSetTypeFolder)
        alert = kAskDeleteFolder;
    else
        return;   // the standard boxes stay
    // The answer comes later, so the set is checked again then: it must still exist, be of a
    // deletable type and be clicked or acted on.
    const Request request{{idOf(set)}, false};
    ask(alert, [this, request] {
        const std::vector<SetRef> sets = stillActedOn(request);
        // Must follow stillActedOn, which reads the last clicked row; resetting it earlier would
        // lose a set that was clicked but not selected.
        fPane.resetLastClickedRow();
        if (sets.empty())
            return;
        const bool folder = fPane.source().typeOf(sets.front()) == kSetTypeFolder;
        remove({idOf(sets.front())}, folder ? Removal::kFolder : Removal::kOne);
    });
}

// --- NZB sets.

void SetDeletion::nzbConnectionCheck(int row)
{
    SetTableView* table = fPane.tableView();
    if (table == nullptr)
        return;
    // A row outside the selection stands for itself. With rows 2 to 4 selected, row 7 gives a
    // request for that set alone, while row 3 gives one for the NZB sets among rows 2 to 4.
    const bool oneSet = table->numberOfSelectedRows() == 1 || !table->isRowSelected(row);
    Request request;
    request.selection = !oneSet;
    if (oneSet) {
        const SetRef set = fPane.messageSetForRow(row);
        if (set == nullptr)
            return;
        request.ids.push_back(idOf(set));
    } else {
        for (const SetRef set : fPane.selectedSets())
            if (fPane.source().typeOf(set) == kSetTypeNZB)
                request.ids.push_back(idOf(set));
    }
    if (request.ids.empty())
        return;
    // One set with a live connection is enough to bring up the stop question for the whole
    // request.
    bool active = false;
    if (fWorld.connectionRunning())
        for (const std::int32_t id : request.ids)
            if (const SetRef set = setOfID(id); set != nullptr && fWorld.activeConnections(set) > 0)
                active = true;
    if (!active) {
        nzbQueuedCheck(request, false, false);
        return;
    }
    // Agreeing to stop also agrees to the deletion: nzbQueuedCheck then skips the queued question
    // as long as the connection is still running.
    ask(oneSet ? kAskStopSet : kAskStopSelected, [this, request] { nzbQueuedCheck(request, true, true); });
}

bool SetDeletion::askIfQueued(SetRef set) const
{
    // With the preference off, queued files never cause a question.
    return platform::UserDefaultsStore::Standard().BoolForKey(kWarnDeleteQueuedKey) && fWorld.hasQueuedFiles(set);
}

void SetDeletion::nzbQueuedCheck(const Request& request, bool dropConnections, bool answered)
{
    // After a question the rows may have changed: only sets still acted on
    // count.
    std::vector<SetRef> sets;
    if (answered) {
        sets = stillActedOn(request);
    } else {
        for (const std::int32_t id : request.ids)
            if (const SetRef set = setOfID(id))
                sets.push_back(set);
    }
    if (sets.empty())
        return;
    // Narrowed to the sets that still stand, so a later question and the removal can't bring back
    // one dropped here.
    Request standing{{}, request.selection};
    for (const SetRef set : sets)
        standing.ids.push_back(idOf(set));
    const Removal kind = request.selection ? Removal::kSelection : Removal::kOne;
    // Stopped downloads go without a further question.
    if (dropConnections && fWorld.connectionRunning()) {
        remove(standing.ids, kind);
        return;
    }
    // One queued set is enough to ask about the whole request.
    const bool queued = std::any_of(sets.begin(), sets.end(), [this](SetRef set) { return askIfQueued(set); });
    if (!queued) {
        remove(standing.ids, kind);
        return;
    }
    ask(request.selection ? kAskQueuedSelected : kAskQueuedSet, [this, standing, kind] {
        std::vector<std::int32_t> ids;
        for (const SetRef set : stillActedOn(standing))
            ids.push_back(idOf(set));
        // The list may be empty by now; remove then discards nothing but still runs the closing
        // steps.
        remove(std::move(ids), kind);
    });
}

// --- Questions.

void SetDeletion::ask(int alert, std::function<void()> onFirstButton)
{
    kit::AlertRequest request;
    request.message = setDeletionAlertText(kAlertMessageList, alert);
    request.informative = setDeletionAlertText(kAlertExplanationList, alert);
    request.style = kit::AlertStyle::kCritical;
    const bool stop = alert == kAskStopSet || alert == kAskStopSelected;
    // The confirming button has to stay first, because the answer handler acts only on the first
    // button; Cancel or any other answer does nothing.
    request.buttons = {setDeletionAlertText(kAlertButtonList, stop ? kStopButton : kDeleteButton),
                       LocalizedString("Cancel", kAlertsStringTable)};
    std::weak_ptr<bool> alive = fAlive;
    kit::Services::alerts().beginSheet(
        fHost.window(), request, [alive, onFirstButton = std::move(onFirstButton)](const kit::AlertAnswer& answer) {
            const auto living = alive.lock();
            if (living && *living && answer.button == kit::kAlertFirstButtonReturn)
                onFirstButton();
        });
}

// Returns the requested sets that are still deletable and either among the rows a table action
// applies to or on the last clicked row. The result keeps the order of the request.
std::vector<SetRef> SetDeletion::stillActedOn(const Request& request)
{
    std::unordered_set<SetRef> acted;
    fPane.indicesForTableAction().forEach([&](std::int64_t row) {
        if (const SetRef set = fPane.messageSetForRow(static_cast<int>(row)))
            acted.insert(set);
    });
    const SetRef clicked = fPane.messageSetForRow(static_cast<int>(fPane.lastClickedRow()));
    std::vector<SetRef> sets;
    for (const std::int32_t id : request.ids) {
        const SetRef set = setOfID(id);
        if (set == nullptr || !isDeletableType(fPane.source().typeOf(set)))
            continue;
        if (acted.count(set) != 0 || set == clicked)
            sets.push_back(set);
    }
    return sets;
}

// --- Removal.

void SetDeletion::stopThen(const std::vector<SetRef>& sets, std::function<void()> next)
{
    std::vector<SetRef> busy;
    if (fWorld.connectionRunning())
        for (const SetRef set : sets)
            if (fWorld.activeConnections(set) > 0)
                busy.push_back(set);
    if (busy.empty()) {
        next();
        return;
    }
    // Set to the full count before the first stopSet, so a callback that comes back immediately
    // can't reach zero early.
    auto left = std::make_shared<std::size_t>(busy.size());
    auto shared = std::make_shared<std::function<void()>>(std::move(next));
    std::weak_ptr<bool> alive = fAlive;
    for (const SetRef set : busy)
        fWorld.stopSet(set, [alive, left, shared] {
            const auto living = alive.lock();
            if (living && *living && --*left == 0)
                (*shared)();
        });
}

// The common end of the deletion routes. IDs that no longer resolve are skipped, and lookups are
// repeated after the stops because sets can vanish meanwhile.
void SetDeletion::remove(std::vector<std::int32_t> ids, Removal kind)
{
    std::vector<SetRef> sets;
    for (const std::int32_t id : ids)
        if (const SetRef set = setOfID(id))
            sets.push_back(set);
    if (sets.empty()) {
        finishRemoval(-1, false, nullptr);
        return;
    }
    // The row to select after finished sets go is worked out from the rows
    // before the removal.
    int finishedRowToSelect = -1;
    if (kind == Removal::kFinished && fPane.tableView() != nullptr) {
        const int first = fPane.tableView()->firstSelectedRow();
        std::vector<int> rows;
        for (const SetRef set : sets)
            rows.push_back(fPane.rowIndexForMessageSet(set));
        std::sort(rows.begin(), rows.end());
        const bool firstIsFinished = std::binary_search(rows.begin(), rows.end(), first);
        // A surviving selected row moves up by the number of finished rows above it: with row 5
        // selected and rows 1 and 3 finished, it becomes row 3.
        if (first >= 0 && !firstIsFinished) {
            const auto above = std::lower_bound(rows.begin(), rows.end(), first) - rows.begin();
            finishedRowToSelect = first - static_cast<int>(above);
        }
        // Without a surviving selection, the place of the topmost finished row is used.
        if (finishedRowToSelect < 0 && !rows.empty())
            finishedRowToSelect = rows.front();
    }
    stopThen(sets, [this, ids = std::move(ids), kind, finishedRowToSelect] {
        const SetPaneSource& source = fPane.source();
        std::vector<SetRef> standing;
        for (const std::int32_t id : ids)
            if (const SetRef set = setOfID(id))
                standing.push_back(set);
        SetTableView* table = fPane.tableView();
        if (standing.empty() || table == nullptr) {
            finishRemoval(-1, false, nullptr);
            return;
        }
        // The type is read again here, so a folder passed as a single set still takes the folder
        // path.
        Removal how = kind;
        if (how == Removal::kOne && source.typeOf(standing.front()) == kSetTypeFolder)
            how = Removal::kFolder;
        // Selection and displayed set are read before anything is discarded, as the steps below
        // change both the table and the sets.
        const int firstSelected = table->firstSelectedRow();
        const SetRef displayed = fHost.displayedSet();
        const bool displayedOutgoing = displayed != nullptr && (source.typeOf(displayed) == kSetTypeDrafts ||
                                                                source.typeOf(displayed) == kSetTypeSent);
        bool selectNearby = false;
        const char* notification = nullptr;
        switch (how) {
        case Removal::kOne: {
            const SetRef set = standing.front();
            selectNearby = displayedOutgoing || displayed == set;
            // The host is told before the set is discarded, so it can let go while the reference
            // is still valid.
            fHost.messageSetGoingAway(set);
            fWorld.discardSet(set);
            notification = kArchivesChanged;
            break;
        }
        case Removal::kFolder: {
            const SetRef folder = standing.front();
            // Worked out while the folder still exists; afterwards its contents could no longer be
            // traced.
            const bool inside = displayed == folder || isInsideFolder(source, folder, displayed);
            selectNearby = displayed == nullptr || inside;
            fWorld.quitChildConnections(folder);
            // The window never keeps a set that goes with the folder.
            if (inside)
                fHost.messageSetGoingAway(displayed);
            fWorld.discardFolder(folder);
            notification = kFoldersChanged;
            break;
        }
        case Removal::kSelection:
        case Removal::kFinished:
            selectNearby = true;
            for (const SetRef set : standing) {
                // A selection may mix types, but only its NZB sets are removed this way.
                if (source.typeOf(set) != kSetTypeNZB)
                    continue;
                fHost.messageSetGoingAway(set);
                fWorld.discardSet(set);
            }
            break;
        }
        table->deselectAll();
        table->endEditing(false);
        table->setEditRow(-1);
        table->reload();
        const int count = rowCount();
        int row = -1;
        if (how == Removal::kFinished) {
            // Clamped to the last row; in an empty table this gives -1, which selects nothing.
            row = std::min(finishedRowToSelect, count - 1);
        } else if (selectNearby) {
            // Keeps the same row number, so the next set moves into the selection. If row 4 was
            // selected and four rows remain, the last one, row 3, is taken.
            if (count > 0)
                row = firstSelected < count ? firstSelected : count - 1;
        } else if (how == Removal::kFolder) {
            // The displayed set lies outside the folder, but its row may have shifted, so it is
            // looked up after the reload.
            row = fPane.rowIndexForMessageSet(displayed);
        }
        finishRemoval(row, true, notification);
    });
}

// Restores a selection, then lets the world and the progress view catch up, and posts the
// notification last. With nothing removed it runs immediately and leaves the selection alone. Only
// the notification pointer is kept until the next turn, so the string must outlive the call.
void SetDeletion::finishRemoval(int rowToSelect, bool removedAny, const char* notification)
{
    std::weak_ptr<bool> alive = fAlive;
    auto finish = [this, alive, rowToSelect, removedAny, notification] {
        const auto living = alive.lock();
        if (!living || !*living)
            return;
        SetTableView* table = fPane.tableView();
        // The row is checked against the table as it is now, since rows can change before the
        // deferred run.
        if (removedAny && table != nullptr && rowToSelect >= 0 && rowToSelect < table->numberOfRows()) {
            table->selectRowIndexes(kit::IndexSet(rowToSelect), false);
            table->scrollRowToVisible(rowToSelect);
        }
        fWorld.afterRemoval();
        // The totals changed: the progress rows show the new ones.
        fHost.refreshProgressView();
        if (notification != nullptr)
            fWorld.post(notification);
    };
    if (!removedAny) {
        finish();
        return;
    }
    // The rows went at once; the rest runs on the next turn.
    QTimer::singleShot(0, fPane.tableView(), std::move(finish));
}

// --- Finished NZB sets.

std::vector<int> SetDeletion::finishedNZBRows() const
{
    std::vector<int> rows;
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        const SetRef set = fPane.messageSetForRow(row);
        // Complete status alone is not enough; a set that still has an active connection is left
        // out.
        if (set != nullptr && fPane.source().typeOf(set) == kSetTypeNZB &&
            fWorld.statusOf(set) == kSetStatusComplete && fWorld.activeConnections(set) == 0)
            rows.push_back(row);
    }
    return rows;
}

void SetDeletion::deleteFinishedNZBs()
{
    std::vector<std::int32_t> ids;
    for (const int row : finishedNZBRows())
        ids.push_back(idOf(fPane.messageSetForRow(row)));
    if (ids.empty())
        return;
    // No question is asked on this route.
    remove(std::move(ids), Removal::kFinished);
}

}  // namespace varn::ui::setpane
