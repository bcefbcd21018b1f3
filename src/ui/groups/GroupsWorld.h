// What the newsgroup list view needs of the program: the accounts, their
// server group lists (the engine's CGroupList, read on demand), fetching a
// list from the server, and the browser window's part in subscribing.
// EngineGroupsWorld is the program's; tests derive from it and record the
// calls that would reach the network or the browser window.
#pragma once

#include "foundation/ProgramDate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn {
class CGroupList;
class CNewsSet;
}  // namespace varn

namespace varn::ui::groups {

struct GroupAccount {
    std::int32_t id = 0;
    std::string name;  // UTF-8
    std::string host;  // the news server; empty when not set
    bool news = true;
    bool active = true;
};

class GroupsWorld {
public:
    virtual ~GroupsWorld() = default;
    // Every account of the account list, in its order (mail accounts too).
    virtual std::vector<GroupAccount> accounts() const = 0;
    // A news account's list of a kind (CGroupList::GroupListKind 0 to 2); null when
    // it has none.
    virtual CGroupList* list(std::int32_t accountID, std::int16_t kind) const = 0;
    // The first account's list of a kind; null when there is none.
    virtual CGroupList* firstList(std::int16_t kind) const = 0;
    // Whether the account can read news (it has a server host).
    virtual bool canReadNews(std::int32_t accountID) const = 0;
    // The server preferences, for an account that cannot read news.
    virtual void showServerPreferences() = 0;
    // Schedules the group list task: the whole list, or the groups made
    // since the date.  The list is marked as being retrieved already.
    virtual void scheduleGroupListTask(CGroupList* list, bool fullList, ProgramDate since) = 0;
    // The browser window opens the editor on a new subscription as a sheet
    // (and comes back to the groups afterwards).  The editor owns the set.
    virtual void editNewSubscription(CNewsSet* set) = 0;
    // The subscription holding the group on the list's account is revealed
    // in the set pane and its editor opened.
    virtual void revealSubscription(CGroupList* list, const std::string& name) = 0;
    // Whether the browser window's list pane shows the newsgroup view.
    virtual bool listPaneShowsGroups() const = 0;
};

}  // namespace varn::ui::groups
