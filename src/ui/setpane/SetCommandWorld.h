// What the set pane's commands (creating, ordering, pausing, queueing,
// deleting and dropping sets) change in the set list and the network, and
// what they ask of the browser window.  The engine side answers for the
// program's set list; tests give a small fake.  Main thread only; nothing
// here waits for a worker: stopping a set reports its end through a
// completion.
#pragma once

#include "ui/kit/IndexSet.h"
#include "ui/setpane/SetPaneSource.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace varn::ui::setpane {

// Sort IDs are signed 16-bit and numbered from 20.
inline constexpr std::int32_t kFirstSetSortID = 20;
inline constexpr std::int32_t kLastSetSortID = 32767;

// Status values of an NZB set (property 8122).
enum : std::int16_t { kSetStatusComplete = 7 };

class SetCommandWorld {
public:
    virtual ~SetCommandWorld();

    // --- Order.
    virtual std::int32_t sortIDOf(SetRef set) const = 0;
    // The last set's sort ID plus 1, at least 20 (20 for an empty list).
    virtual std::int32_t lastSortID() const = 0;
    // The sort ID of the folder's last descendant; 0 when it has none.
    virtual std::int32_t lastChildSortID(SetRef folder) const = 0;
    // The folder's descendants, nested ones included.
    virtual int descendantCount(SetRef folder) const = 0;
    // Makes the sort IDs strictly increasing in list order.
    virtual void fixSortIDs() = 0;
    // Renumbers every set from 20 in list order and writes the sort IDs.
    virtual void resetSortIDs() = 0;
    // A new archive (6) or folder (8, collapsed) named name, at sortID (the
    // sets from there on move up) in parentID (0: the top level), added to
    // the set list; null when it could not be made.
    virtual SetRef createSet(std::int16_t type, const std::string& name, std::int32_t sortID,
                             std::int32_t parentID) = 0;
    // Moves set (a folder with everything in it) to sortID in parentID,
    // re-sorts the list and writes the sort IDs (a failed write is logged;
    // the order in memory stands).
    virtual void moveSet(SetRef set, std::int32_t sortID, std::int32_t parentID) = 0;
    // Sorts the list by name (1), status (2) or sort ID descending (3) and
    // renumbers from 20.
    virtual void sortSets(int tag) = 0;

    // --- State.
    virtual bool isPaused(SetRef set) const = 0;
    virtual void pause(SetRef set) = 0;
    // Clears the pause, resumes the set's connections and resets its
    // downloads.
    virtual void resume(SetRef set) = 0;
    // Queues the NZB set's files by the automatic rules, or unqueues them.
    virtual void autoQueue(SetRef set, bool queue) = 0;
    virtual bool connectionRunning() const = 0;
    virtual int activeConnections(SetRef set) const = 0;
    // Files still queued: a queued-file count or queued bytes above 0.
    virtual bool hasQueuedFiles(SetRef set) const = 0;
    virtual std::int16_t statusOf(SetRef set) const = 0;
    // Any NZB set in the set list.
    virtual bool hasNZBSets() const = 0;
    // The rule that sender names (null: every enabled rule) applied to set.
    virtual void applyRules(SetRef set, int ruleTag) = 0;

    // --- Removal.
    // Stops the set's downloads and calls done once its workers have ended
    // (or after 30 s), on a later turn of the main loop.
    virtual void stopSet(SetRef set, std::function<void()> done) = 0;
    // Stops every connection inside the folder.
    virtual void quitChildConnections(SetRef folder) = 0;
    // Discards the set and its files from the set list.
    virtual void discardSet(SetRef set) = 0;
    // Discards the folder and every set inside it.
    virtual void discardFolder(SetRef folder) = 0;
    // After removals: totals, counts and the badge; the list is committed
    // when it became empty.
    virtual void afterRemoval() = 0;

    // --- The UnRAR password, kept in the secret store.
    virtual std::optional<std::string> unrarPassword(SetRef set) = 0;
    // Stores the password; an empty one removes it.
    virtual void saveUnrarPassword(SetRef set, const std::string& password) = 0;

    // Posts a notification without object or user info.
    virtual void post(const char* name) = 0;
};

// The browser window and the program as the set commands see them.
class SetCommandHost {
public:
    virtual ~SetCommandHost();
    // The window the questions are sheets of.
    virtual QWidget* window() = 0;
    virtual SetRef displayedSet() const = 0;
    virtual bool showingSidebar() const = 0;
    // The Drafts or Sent box is shown (and which, for validation).
    virtual SetRef shownOutgoingBox() const = 0;
    // Opens set in the subscription editor (a new one when not yet listed).
    virtual void editMessageSet(SetRef set, std::int32_t sortID, std::int32_t parentID, bool backToGroups) = 0;
    // A new subscription, not yet in the list, named name with sortID.
    virtual SetRef newSubscription(std::int32_t sortID) = 0;
    virtual void refreshHeaderTable() = 0;
    virtual void downloadSelectedSet() = 0;
    // The window lets go of a set about to be discarded.
    virtual void messageSetGoingAway(SetRef set) = 0;
    // The rows of the list a drag started in (the article list, the files
    // table, a newsgroup list); -1 for a source it does not know.
    virtual int dragSourceRowCount(const QObject* source) const = 0;
    // Drops: archives the dragged rows of the list pane into archive
    // (moved); the rows are indexes of source's list.
    virtual void archiveToSet(SetRef archive, const kit::IndexSet& rows, QObject* source) = 0;
    // A new subscription of the newsgroup list's dragged rows; null when
    // none was made (for example all already subscribed).
    virtual SetRef subscribeGroups(const kit::IndexSet& rows, QObject* source, std::int32_t sortID,
                                   std::int32_t parentID) = 0;
    // Opens an NZB file as a new set; false when it could not.
    virtual bool openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID) = 0;
    // The progress areas redraw their rows (a set went away).
    virtual void refreshProgressView() = 0;
};

}  // namespace varn::ui::setpane
