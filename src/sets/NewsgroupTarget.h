// A newsgroup as GROUP sees it: its name, its account, and where the
// server's counts go.  The message sets' newsgroup objects implement it.
#pragma once

#include <string>

namespace varn {

class CAccountObject;
class ThreadProgressTracker;

class NewsgroupTarget {
public:
    virtual ~NewsgroupTarget() = default;
    // The group's name (property 8001).
    virtual std::string GetGroupName() const = 0;
    virtual CAccountObject* GetGroupAccount() const = 0;
    // Takes "count first last name" from a 211 reply: stores the counts
    // (properties 8005 to 8007), throws 100211 when the name differs from
    // the group's (also after lower-casing), purges expired headers when
    // asked and commits.
    virtual void UpdateStats(const char* statistics, ThreadProgressTracker* tracker, bool purge) = 0;
};

}  // namespace varn
