// The newsgroup view's tests over the program's group lists: accounts 1 to
// 3 ("Server1" to "Server3"), their lists in a fresh data folder, a world
// that records what would reach the network or the browser window, and a
// sound that counts beeps.
#pragma once

#include "sets/CGroupList.h"
#include "sets/NewsSetDoubles.h"
#include "ui/groups/EngineEditedSubscription.h"
#include "ui/groups/EngineGroupsWorld.h"
#include "ui/groups/GroupTableView.h"
#include "ui/groups/GroupViewController.h"
#include "ui/groups/GroupsTestSupport.h"
#include "ui/kit/Services.h"

#include <set>
#include <string>
#include <vector>

namespace varn::ui::groups::testing {

class CountingSound final : public kit::Sound {
public:
    CountingSound() { kit::Services::setSound(this); }
    ~CountingSound() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

class RecordingGroupsWorld final : public EngineGroupsWorld {
public:
    ~RecordingGroupsWorld() override
    {
        // Subscriptions nobody filed.
        for (CNewsSet* set : edited)
            DiscardUnfiledSubscription(set);
    }
    bool canReadNews(std::int32_t accountID) const override { return unreadable.count(accountID) == 0; }
    void showServerPreferences() override { ++preferencesShown; }
    void scheduleGroupListTask(CGroupList* list, bool fullList, ProgramDate since) override
    {
        scheduled.push_back({list, fullList, since});
    }
    void editNewSubscription(CNewsSet* set) override { edited.push_back(set); }
    void revealSubscription(CGroupList*, const std::string& name) override { revealed.push_back(name); }
    bool listPaneShowsGroups() const override { return paneShowsGroups; }

    struct Task {
        CGroupList* list;
        bool full;
        ProgramDate since;
    };
    std::set<std::int32_t> unreadable;
    int preferencesShown = 0;
    std::vector<Task> scheduled;
    std::vector<CNewsSet*> edited;
    std::vector<std::string> revealed;
    bool paneShowsGroups = false;
};

class GroupViewTest : public varn::test::NewsSetTest {
protected:
    GroupViewTest()
    {
        for (std::int32_t id : {1, 2, 3})
            Account(id)->setValue(kPropName, 'cstr', ("Server" + std::to_string(id)).c_str());
        CGroupList::InitGroupLists();
    }
    ~GroupViewTest() override
    {
        view.reset();
        CGroupList::SetAppController(nullptr);
        CGroupList::DisposeAllLists();
    }

    static CGroupList* Full(std::int32_t account) { return CGroupList::GetGroupList(Account(account)); }
    static CGroupList* Fresh(std::int32_t account) { return CGroupList::GetNewGroupsList(Account(account)); }

    // Fills a list as the group list task does ("name estimate status").
    static void Fill(CGroupList* list, const std::vector<std::string>& groups, bool full, ProgramDate date)
    {
        list->SetRetrieving(true);
        if (full)
            list->DisposeQuietly();
        for (const std::string& group : groups)
            list->CreateEntry(group.c_str(), full);
        list->SetRetrieving(false);
        if (!full)
            list->MarkChanged();
        list->ProcessList(date);
        list->DisposeQuietly();
    }
    // Groups as server lines with an estimate of count.
    static std::vector<std::string> Lines(const std::vector<std::string>& names, int count = 10)
    {
        std::vector<std::string> lines;
        for (const std::string& name : names)
            lines.push_back(name + " " + std::to_string(count) + " 1 y");
        return lines;
    }
    // A list file written as it stands (lines end in CR).
    static void WriteList(CGroupList* list, const std::string& text)
    {
        list->DisposeQuietly();
        varn::test::WriteText(list->GetFile(), text);
    }

    GroupViewController& Show()
    {
        view = std::make_unique<GroupViewController>(world, defaults);
        view->resize(600, 400);
        view->groupsWillBeDisplayed();
        view->groupsAreDisplayed();
        return *view;
    }
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int row = 0; row < view->numberOfRowsInTableView(); ++row)
            rows.push_back(
                view->objectValue(row, GroupViewController::kColumnNewsgroup, Qt::DisplayRole).toString().toStdString());
        return rows;
    }
    void Select(std::initializer_list<int> rows)
    {
        kit::IndexSet set;
        for (int row : rows)
            set.add(row);
        view->tableView()->selectRowIndexes(set, false);
    }

    MemoryDefaults defaults;
    RecordingGroupsWorld world;
    CountingSound sound;
    std::unique_ptr<GroupViewController> view;
};

}  // namespace varn::ui::groups::testing
