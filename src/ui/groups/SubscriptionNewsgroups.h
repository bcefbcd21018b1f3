// The newsgroups of the subscription being edited, as the editor's
// newsgroup table sees them: rows in list order, each with its name, its
// server's name and its sort ID within the subscription.  The engine side
// answers over the subscription's newsgroup list; tests give a fake.
// Main thread only.
#pragma once

#include "ui/kit/IndexSet.h"

#include <cstdint>
#include <string>

class QObject;

namespace varn::ui::groups {

class SubscriptionNewsgroups {
public:
    using Group = const void*;
    virtual ~SubscriptionNewsgroups();

    virtual int count() const = 0;
    virtual Group groupAt(int row) const = 0;
    virtual int rowOf(Group group) const = 0;
    virtual std::string name(int row) const = 0;
    // The name of the newsgroup's server; empty when its account is gone.
    virtual std::string serverName(int row) const = 0;
    virtual std::int32_t sortID(Group group) const = 0;
    // Repairs repeated or falling sort IDs.
    virtual void fixSortIDs() = 0;
    // Moves group to sortID; every other newsgroup at or above it moves up
    // by one.
    virtual void moveNewsgroup(Group group, std::int32_t sortID) = 0;
    // Puts the list in sort-ID order.
    virtual void sortBySortID() = 0;
    // Deletes the newsgroup from the subscription (the set list is marked
    // changed and the subscription told).
    virtual void deleteNewsgroup(Group group) = 0;
    // Writes the set list.
    virtual void commit() = 0;

    // Newsgroups dragged from a newsgroup list view: the rows that source
    // (its table) has, -1 when source is no such table.
    virtual int groupListRowCount(const QObject* source) const = 0;
    // Adds the rows of that list to the subscription from sortID on.
    virtual void addFromGroupList(const QObject* source, const kit::IndexSet& rows, std::int32_t sortID) = 0;
};

}  // namespace varn::ui::groups
