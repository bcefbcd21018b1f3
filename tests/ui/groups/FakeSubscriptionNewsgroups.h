// The newsgroups of an edited subscription in memory, moved as the
// program's newsgroup list moves them: the editor's newsgroup table reads
// them, and tests read back what was moved, deleted and committed.
#pragma once

#include "ui/groups/SubscriptionNewsgroups.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace varn::ui::groups::testing {

struct NewsgroupEntry {
    std::string name;
    std::string server;
    std::int32_t sortID = 0;
};

// The subscription's newsgroups in list order, moved as the program's
// newsgroup list moves them.
class FakeSubscriptionNewsgroups final : public SubscriptionNewsgroups {
public:
    explicit FakeSubscriptionNewsgroups(int count)
    {
        for (int i = 0; i < count; ++i)
            add("group" + std::to_string(i), "Server1", i + 1);
    }
    void add(std::string name, std::string server, std::int32_t sortID)
    {
        fEntries.push_back({std::move(name), std::move(server), sortID});
        fOrder.push_back(&fEntries.back());
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> names;
        for (const NewsgroupEntry* entry : fOrder)
            names.push_back(entry->name);
        return names;
    }
    static NewsgroupEntry& of(Group group) { return *const_cast<NewsgroupEntry*>(static_cast<const NewsgroupEntry*>(group)); }

    int count() const override { return static_cast<int>(fOrder.size()); }
    Group groupAt(int row) const override
    {
        return row >= 0 && row < count() ? fOrder[static_cast<std::size_t>(row)] : nullptr;
    }
    int rowOf(Group group) const override
    {
        const auto it = std::find(fOrder.begin(), fOrder.end(), group);
        return it != fOrder.end() ? static_cast<int>(it - fOrder.begin()) : -1;
    }
    std::string name(int row) const override { return fOrder[static_cast<std::size_t>(row)]->name; }
    std::string serverName(int row) const override { return fOrder[static_cast<std::size_t>(row)]->server; }
    std::int32_t sortID(Group group) const override { return of(group).sortID; }
    void fixSortIDs() override { ++fixes; }
    void moveNewsgroup(Group group, std::int32_t sortID) override
    {
        for (NewsgroupEntry* entry : fOrder)
            if (entry != group && entry->sortID >= sortID)
                ++entry->sortID;
        of(group).sortID = sortID;
    }
    void sortBySortID() override
    {
        std::stable_sort(fOrder.begin(), fOrder.end(), [](auto* a, auto* b) { return a->sortID < b->sortID; });
    }
    void deleteNewsgroup(Group group) override
    {
        deleted.push_back(of(group).name);
        fOrder.erase(std::find(fOrder.begin(), fOrder.end(), group));
    }
    void commit() override { ++commits; }
    int groupListRowCount(const QObject* source) const override { return source == groupList ? listRows : -1; }
    void addFromGroupList(const QObject*, const kit::IndexSet& rows, std::int32_t sortID) override
    {
        // As the newsgroup view adds them: in row order from sortID on.
        rows.forEach([&](std::int64_t row) {
            NewsgroupEntry& entry = fEntries.emplace_back();
            entry.name = "list" + std::to_string(row);
            fOrder.push_back(&entry);
            moveNewsgroup(&entry, sortID++);
        });
    }

    int fixes = 0;
    int commits = 0;
    std::vector<std::string> deleted;
    const QObject* groupList = nullptr;
    int listRows = 20;

private:
    std::deque<NewsgroupEntry> fEntries;
    std::vector<NewsgroupEntry*> fOrder;
};

}  // namespace varn::ui::groups::testing
