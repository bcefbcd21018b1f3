// A news account's server group list as the group list task fills it: the
// account's full list (LIST) or its list of new groups (NEWGROUPS).  The
// list parses and stores each reply line, records the check date and saves
// itself; on a failure a full list throws away what it collected and keeps
// what it had.  The message sets' group lists implement it.
//
// The retrieving flag is the interlock of the newsgroup view: it is set
// before a task is scheduled and the task clears it in every outcome.
#pragma once

#include "foundation/ProgramDate.h"
#include "foundation/VarnTypes.h"

namespace varn {

class CAccountObject;

class GroupListTarget {
public:
    // The code of a line that does not parse.
    static constexpr OSErr kUnreadableLineErr = 0x10000065;

    virtual ~GroupListTarget();

    // The account whose list it is, or none.
    virtual CAccountObject* GetAccount() const = 0;
    virtual void SetRetrieving(bool retrieving) = 0;
    virtual void MarkChanged() = 0;
    // Parses one reply line (name, highest and lowest article number,
    // status) and stores the name, the article estimate and the status;
    // throws kUnreadableLineErr for a line that does not parse.
    virtual void CreateEntry(const char* line, bool fullList) = 0;
    // Records the check date and saves the list.
    virtual void ProcessList(ProgramDate date) = 0;
    // Frees the entries held in memory.
    virtual void DisposeQuietly() = 0;
    // Main thread: a full list empties the account's new-groups list and
    // tells the controller; a new-groups list does nothing.
    virtual void ClearNewGroups(void* controller) = 0;
    // Discards what was collected since the retrieval began.
    virtual void CleanUpFromError() = 0;
};

}  // namespace varn
