// The newsgroups of a subscription (CNewsSet) for the editor's newsgroup
// table.  Main thread only.
#pragma once

#include "ui/groups/SubscriptionNewsgroups.h"

#include <functional>

namespace varn {
class CNewsSet;
}

namespace varn::ui::groups {

class GroupViewController;

class EngineSubscriptionNewsgroups final : public SubscriptionNewsgroups {
public:
    // groupListOf answers the newsgroup list view whose table source is
    // (null for none).
    EngineSubscriptionNewsgroups(CNewsSet& set, std::function<GroupViewController*(const QObject*)> groupListOf)
        : fSet(set), fGroupListOf(std::move(groupListOf))
    {
    }

    int count() const override;
    Group groupAt(int row) const override;
    int rowOf(Group group) const override;
    std::string name(int row) const override;
    std::string serverName(int row) const override;
    std::int32_t sortID(Group group) const override;
    void fixSortIDs() override;
    void moveNewsgroup(Group group, std::int32_t sortID) override;
    void sortBySortID() override;
    void deleteNewsgroup(Group group) override;
    void commit() override;
    int groupListRowCount(const QObject* source) const override;
    void addFromGroupList(const QObject* source, const kit::IndexSet& rows, std::int32_t sortID) override;

private:
    CNewsSet& fSet;
    std::function<GroupViewController*(const QObject*)> fGroupListOf;
};

}  // namespace varn::ui::groups
