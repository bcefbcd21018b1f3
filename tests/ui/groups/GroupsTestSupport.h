// Doubles of the newsgroup view and subscription editor tests: a
// user-defaults store in memory and a subscription whose values live in a
// map and whose set-list steps are recorded.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/groups/EditedSubscription.h"

#include <QHash>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui::groups::testing {

using MemoryDefaults = MemoryUserDefaults;

// What a FakeSubscription was asked, kept after the editor deleted it.
struct SubscriptionLog {
    // Entries stay in call order, and some carry their arguments, such as "schedule 10" or
    // "fileNew 3 7".
    std::vector<std::string> calls;
    // Matches the whole entry, not a prefix: after scheduleUpdates(10), count("schedule 10") is 1
    // but count("schedule") is 0.
    int count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }
};

// The short, long and bool accessors all read and write one map of 32-bit values, so a key set
// through one type can be read through another. Filing and set-list steps append to the shared log
// instead of doing any work.
class FakeSubscription final : public EditedSubscription {
public:
    explicit FakeSubscription(std::shared_ptr<SubscriptionLog> log) : fLog(std::move(log))
    {
        // A fresh subscription's values.
        values[key::kActive] = 1;
        values[key::kLatestOnOpen] = 1;
        values[key::kInterval] = 10;
        values[key::kPurge] = -1;
        values[key::kRetrieve] = -1;
    }

    std::string name() const override { return fName; }
    void setName(const std::string& name) override { fName = name; }
    // Keeps only the low 16 bits, so a stored 70000 reads back as 4464; longValue returns it
    // whole.
    std::int16_t shortValue(std::uint32_t key) const override { return static_cast<std::int16_t>(value(key)); }
    void setShort(std::uint32_t key, std::int16_t v) override { values[key] = v; }
    std::int32_t longValue(std::uint32_t key) const override { return value(key); }
    void setLong(std::uint32_t key, std::int32_t v) override { values[key] = v; }
    // Any nonzero value is true, so a key holding -1 reads as true, while setBool itself stores
    // only 1 or 0.
    bool boolValue(std::uint32_t key) const override { return value(key) != 0; }
    void setBool(std::uint32_t key, bool v) override { values[key] = v ? 1 : 0; }
    bool hasSetList() const override { return inSetList; }
    bool stored() const override { return isStored; }
    void markChanged() override { fLog->calls.push_back("markChanged"); }
    void renameFiles() override { fLog->calls.push_back("renameFiles"); }
    void chooseFileNameIfNone() override {}
    int newsgroupCount() const override { return static_cast<int>(groups.size()); }
    bool hasBinariesGroup() const override
    {
        // A case-sensitive substring search: "alt.binaries.test" matches, "alt.Binaries.test" does
        // not. An empty group list gives false.
        for (const std::string& group : groups)
            if (group.find("binaries") != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> newsgroupNames() const override { return groups; }
    void commitStored() override { fLog->calls.push_back("commit"); }
    std::int64_t fileNew(std::int64_t sortID, std::int64_t parentID) override
    {
        fLog->calls.push_back("fileNew " + std::to_string(sortID) + " " + std::to_string(parentID));
        // Set whatever the sort ID, so stored() is true from here on even if a test had cleared
        // the flag.
        isStored = true;
        // A negative sort ID comes back unchanged; zero or above is replaced by grantedSortID.
        // With grantedSortID 12, asking for 3 returns 12 and asking for -1 returns -1.
        return sortID >= 0 ? grantedSortID : sortID;
    }
    void savedAndShown() override { fLog->calls.push_back("shown"); }
    void scheduleUpdates(int minutes) override { fLog->calls.push_back("schedule " + std::to_string(minutes)); }
    void updateIdentity() override {}
    std::vector<IdentityItem> identities() const override { return identityItems; }
    std::int16_t rememberedHeight() const override { return height; }
    void discardUnsaved() override { fLog->calls.push_back("discard"); }

    std::map<std::uint32_t, std::int32_t> values;
    std::vector<std::string> groups;
    std::vector<IdentityItem> identityItems;
    bool inSetList = true;
    bool isStored = true;
    std::int64_t grantedSortID = 0;
    std::int16_t height = 0;
    std::string fName = "alt.test";

private:
    std::int32_t value(std::uint32_t key) const
    {
        // Uses find because operator[] would insert the missing key and cannot be called on a
        // const map. A key never set reads as 0.
        const auto found = values.find(key);
        return found != values.end() ? found->second : 0;
    }
    // Shared with the test, whose own pointer keeps the recorded calls readable once this object
    // is destroyed.
    std::shared_ptr<SubscriptionLog> fLog;
};

}  // namespace varn::ui::groups::testing
