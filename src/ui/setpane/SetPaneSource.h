// What the set pane reads from the set list and its sets.  Items are
// opaque handles (one per set); the engine side answers for the program's
// set list, tests give a small fake.  Every call is made on the main
// thread; nothing here waits for a worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varn::ui::setpane {

using SetRef = const void*;

// Set types as the set list stores them.
enum : std::int16_t {
    kSetTypeInbox = 1,
    kSetTypeDrafts = 2,
    kSetTypeSent = 3,
    kSetTypeArchive = 6,
    kSetTypeSubscription = 7,
    kSetTypeFolder = 8,
    kSetTypeSearch = 9,
    kSetTypeNZB = 10,
};

// The values a header update's progress tracker reports, copied together
// under the tracker's queue lock: the spinner is painted from these, never
// from a widget the tracker holds.
struct TrackerSnapshot {
    bool arrowsMode = false;
    bool temporary = false;
    bool processingPhase = false;
    std::int32_t total = 0;
    std::int32_t progress = 0;
};

// What a row's update spinner shows: an indeterminate spinner, or current
// of maximum.  The header download fills the first half, the processing of
// the fetched headers the second.
struct SpinnerValues {
    bool indeterminate = true;
    std::int32_t maximum = 1;
    std::int32_t current = 0;
    bool operator==(const SpinnerValues&) const = default;
};
SpinnerValues spinnerValuesFor(const TrackerSnapshot& tracker);

class SetPaneSource {
public:
    virtual ~SetPaneSource() = default;

    virtual bool hasSetList() const = 0;
    // The outline: top-level sets in list order, a folder's direct children.
    virtual int rootCount() const = 0;
    virtual SetRef root(int index) const = 0;
    virtual int childCount(SetRef folder) const = 0;
    virtual SetRef child(SetRef folder, int index) const = 0;
    // The folder holding set; null at the top level.
    virtual SetRef parentOf(SetRef set) const = 0;
    // Any set, standard boxes included; null for 0 or an unknown ID.
    virtual SetRef setByID(std::int32_t id) const = 0;
    virtual std::int32_t idOf(SetRef set) const = 0;
    virtual std::int16_t typeOf(SetRef set) const = 0;
    // The stored name bytes (any encoding; shown through displayName).
    virtual std::string nameBytes(SetRef set) const = 0;
    // The badge text; empty for none.
    virtual std::string badgeText(SetRef set) const = 0;
    // A folder's stored expanded flag, and recording a change of it.
    virtual bool storedExpanded(SetRef folder) const = 0;
    virtual void recordExpanded(SetRef folder, bool expanded) = 0;
    // A folder holding a set with a count or a queued size.
    virtual bool childrenHaveStatus(SetRef folder) const = 0;
    // Subscriptions: taking part in Latest All.
    virtual bool takesPartInLatestAll(SetRef set) const = 0;
    // NZB sets: every file complete.
    virtual bool isComplete(SetRef set) const = 0;
    // The set lacks files it was asked for: segments missing on every
    // server, a failed repair or extraction.
    virtual bool isFailed(SetRef) const { return false; }
    // Subscriptions whose header update shows in their row, and the update's
    // tracker values (none without a tracker).
    virtual bool isUpdating(SetRef set) const = 0;
    virtual std::optional<TrackerSnapshot> trackerSnapshot(SetRef set) const = 0;
    // A connection or a post-processing job works on the set.
    virtual bool isDownloading(SetRef set) const = 0;
    // Recounts the set and writes its object count.
    virtual void recalculateCounts(SetRef set) = 0;
    // Stores a new name (UTF-8) and files the change.
    virtual void rename(SetRef set, const std::string& name) = 0;
    // Forces the launcher badge to be recomputed.
    virtual void updateBadge() = 0;
    // Sorts the set list by sort ID, ascending; writes its changes.
    virtual void sortBySortID() = 0;
    virtual void commitChanges() = 0;
};

}  // namespace varn::ui::setpane
