// A small set list for the set pane's tests: sets in folders with the
// values the pane reads, and a browser window that records what it is
// told.
#pragma once

#include "ui/setpane/SetPaneSource.h"
#include "ui/setpane/SetViewController.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace varn::ui::setpane::fakes {

struct FakeSet {
    std::int32_t id = 0;
    std::int16_t type = kSetTypeSubscription;
    std::string name;
    std::string badge;
    FakeSet* parent = nullptr;
    std::vector<FakeSet*> children;
    bool expanded = false;
    bool childrenStatus = false;
    bool takesPart = true;
    bool complete = false;
    bool failed = false;
    bool updating = false;
    std::optional<TrackerSnapshot> tracker;
    bool downloading = false;
    int recalculations = 0;
    int sortID = 0;
};

class FakeSetSource final : public SetPaneSource {
public:
    FakeSet& add(std::int16_t type, std::string name, FakeSet* parent = nullptr)
    {
        FakeSet& set = fSets.emplace_back();
        set.id = static_cast<std::int32_t>(fSets.size()) + 100;
        set.type = type;
        set.name = std::move(name);
        set.parent = parent;
        if (parent != nullptr)
            parent->children.push_back(&set);
        else if (type != kSetTypeDrafts && type != kSetTypeSent)
            fRoots.push_back(&set);
        return set;
    }

    static const FakeSet& of(SetRef set) { return *static_cast<const FakeSet*>(set); }
    static FakeSet& mut(SetRef set) { return *const_cast<FakeSet*>(static_cast<const FakeSet*>(set)); }

    bool hasSetList() const override { return true; }
    int rootCount() const override { return static_cast<int>(fRoots.size()); }
    SetRef root(int index) const override
    {
        return index >= 0 && index < rootCount() ? fRoots[static_cast<std::size_t>(index)] : nullptr;
    }
    int childCount(SetRef folder) const override { return static_cast<int>(of(folder).children.size()); }
    SetRef child(SetRef folder, int index) const override
    {
        const auto& children = of(folder).children;
        return index >= 0 && index < static_cast<int>(children.size()) ? children[static_cast<std::size_t>(index)]
                                                                       : nullptr;
    }
    SetRef parentOf(SetRef set) const override { return of(set).parent; }
    SetRef setByID(std::int32_t id) const override
    {
        for (const FakeSet& set : fSets)
            if (set.id == id)
                return &set;
        return nullptr;
    }
    std::int32_t idOf(SetRef set) const override { return of(set).id; }
    std::int16_t typeOf(SetRef set) const override { return of(set).type; }
    std::string nameBytes(SetRef set) const override { return of(set).name; }
    std::string badgeText(SetRef set) const override { return of(set).badge; }
    bool storedExpanded(SetRef folder) const override { return of(folder).expanded; }
    void recordExpanded(SetRef folder, bool expanded) override
    {
        mut(folder).expanded = expanded;
        recorded.emplace_back(of(folder).name, expanded);
    }
    bool childrenHaveStatus(SetRef folder) const override { return of(folder).childrenStatus; }
    bool takesPartInLatestAll(SetRef set) const override { return of(set).takesPart; }
    bool isComplete(SetRef set) const override { return of(set).complete; }
    bool isFailed(SetRef set) const override { return of(set).failed; }
    bool isUpdating(SetRef set) const override { return of(set).updating; }
    std::optional<TrackerSnapshot> trackerSnapshot(SetRef set) const override { return of(set).tracker; }
    bool isDownloading(SetRef set) const override { return of(set).downloading; }
    void recalculateCounts(SetRef set) override { ++mut(set).recalculations; }
    void rename(SetRef set, const std::string& name) override { mut(set).name = name; }
    void updateBadge() override { ++badgeUpdates; }
    void sortBySortID() override
    {
        ++sorts;
        std::stable_sort(fRoots.begin(), fRoots.end(),
                         [](const FakeSet* a, const FakeSet* b) { return a->sortID < b->sortID; });
    }
    void commitChanges() override { ++commits; }

    std::vector<std::pair<std::string, bool>> recorded;
    int badgeUpdates = 0;
    int sorts = 0;
    int commits = 0;

private:
    std::deque<FakeSet> fSets;
    std::vector<FakeSet*> fRoots;
};

class RecordingPaneHost final : public SetPaneHost {
public:
    void setTableViewSelectionDidChange() override { calls.push_back("selectionDidChange"); }
    void setTableClicked() override { calls.push_back("setTableClicked"); }
    void showSearch() override { calls.push_back("showSearch"); }
    void showGroups() override { calls.push_back("showGroups"); }
    void showDrafts() override { calls.push_back("showDrafts"); }
    void showSent() override { calls.push_back("showSent"); }
    void establishFirstResponder() override { calls.push_back("establishFirstResponder"); }
    SetRef displayedSet() const override { return displayed; }
    void deleteClickedForSet(SetRef set) override
    {
        calls.push_back("deleteClicked:" + FakeSetSource::of(set).name);
    }
    void updateSidebar() override { calls.push_back("updateSidebar"); }
    void setRenamed(SetRef set) override { calls.push_back("setRenamed:" + FakeSetSource::of(set).name); }

    int count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    std::vector<std::string> calls;
    SetRef displayed = nullptr;
};

}  // namespace varn::ui::setpane::fakes
