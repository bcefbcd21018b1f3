// Deleting sets from the set pane.  Archives, subscriptions and searches
// (and folders, with everything in them) go after a confirmation; NZB sets
// after questions about running downloads and queued files; every finished
// NZB set in one step.  The standard boxes are never deleted.
//
// Questions are sheets on the browser window.  What a question is about is
// recorded by set ID, never by row: rows shift while a sheet is open.  The
// answer acts only on sets that still exist and are still the clicked set
// or among the sets the command acts on.  Downloads are stopped before a set
// goes, and the deletion continues from the stop's completion, so the main
// loop never waits for a worker.
#pragma once

#include "ui/setpane/SetCommandWorld.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace varn::ui::setpane {

class SetViewController;

class SetDeletion {
public:
    // Alert numbers of the questions.
    enum : int {
        kAskDeleteSet = 92,
        kAskDeleteFolder = 93,
        kAskStopSet = 94,
        kAskStopSelected = 90,
        kAskQueuedSet = 89,
        kAskQueuedSelected = 91,
    };
    static constexpr const char* kWarnDeleteQueuedKey = "WarnDeleteQueued";
    static constexpr const char* kArchivesChanged = "ArchivesChanged";
    static constexpr const char* kFoldersChanged = "FoldersChanged";

    SetDeletion(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host);
    ~SetDeletion();
    SetDeletion(const SetDeletion&) = delete;
    SetDeletion& operator=(const SetDeletion&) = delete;

    // The first acted-on row: NZB sets through the NZB questions, other
    // deletable sets through the confirmation.
    void deleteSelectedSet();
    // The first selected row's set, as deleteSelectedSet does.
    void deleteSelectedSets();
    // The NZB row's delete button.
    void deleteClickedForSet(SetRef set);
    // Removes every visible NZB set that is complete and idle.
    void deleteFinishedNZBs();
    // Rows of those sets, in row order.
    std::vector<int> finishedNZBRows() const;

private:
    enum class Removal { kOne, kFolder, kSelection, kFinished };
    struct Request;

    void deleteSetAtRow(int row);
    void askSetBeforeDelete(SetRef set);
    void nzbConnectionCheck(int row);
    void nzbQueuedCheck(const Request& request, bool dropConnections, bool answered);
    void ask(int alert, std::function<void()> onFirstButton);
    // The recorded sets still standing and still acted on.
    std::vector<SetRef> stillActedOn(const Request& request);
    // Stops those of sets with active connections, then runs next.
    void stopThen(const std::vector<SetRef>& sets, std::function<void()> next);
    void remove(std::vector<std::int32_t> ids, Removal kind);
    void finishRemoval(int rowToSelect, bool removedAny, const char* notification);
    std::int32_t idOf(SetRef set) const;
    SetRef setOfID(std::int32_t id) const;
    int rowCount() const;
    bool askIfQueued(SetRef set) const;

    SetViewController& fPane;
    SetCommandWorld& fWorld;
    SetCommandHost& fHost;
    // Completions that run after the deletion object is gone do nothing.
    std::shared_ptr<bool> fAlive;
};

}  // namespace varn::ui::setpane
