// Doubles of the set-list operation tests: members made in the open set
// list (archives, folders, downloading kinds with the values the download
// order reads), a network engine that answers what the test sets, the set
// pane and the application controller that record what they are asked.
#pragma once

#include "foundation/NetworkClock.h"
#include "sets/CGroupSet.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetListInterfaces.h"
#include "sets/SetsFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varn::test {

// Type codes and values must agree: 'cstr' takes the text pointer itself, while 'shor' and 'long'
// take the address of a 16-bit and a 32-bit variable. A parent ID of 0 means top level.
inline void NameAndPlace(CMessageSetBase* set, const char* name, std::int16_t sortID, std::int32_t parentID)
{
    set->setValue(kPropSetName, 'cstr', name);
    set->setValue(kPropSortID, 'shor', &sortID);
    set->setValue(kPropParentID, 'long', &parentID);
}

inline CMessageSet* AddArchiveAt(const char* name, std::int16_t sortID, std::int32_t parentID = 0)
{
    // Type, name and place are all set before AddObject, so the list receives a finished member.
    auto* set = new (gMessageSets) CMessageSet(gMessageSets);
    set->SetType(kSetTypeArchive);
    set->setValue(kPropFileBaseName, 'cstr', name);
    NameAndPlace(set, name, sortID, parentID);
    gMessageSets->AddObject(set);
    return set;
}

inline CGroupSet* AddFolderAt(const char* name, std::int16_t sortID, std::int32_t parentID = 0)
{
    auto* folder = new (gMessageSets) CGroupSet(gMessageSets);
    NameAndPlace(folder, name, sortID, parentID);
    gMessageSets->AddObject(folder);
    return folder;
}

// A subscription, search or NZB set as the download order and the totals
// see it.
class DownloadingSet : public CMessageSet, public SetDownloadRole {
public:
    explicit DownloadingSet(CVarnObjectList* list) : CMessageSet(list) {}

    // Leaving out complete sets it back to 0, so SetQueued(5000) replaces both amounts and not
    // just the queued one.
    void SetQueued(std::int64_t queued, std::int64_t complete = 0)
    {
        fQueuedBytes = queued;
        fCompleteBytes = complete;
    }
    void SetMarked(std::int32_t marked) { fMarkedCount = marked; }
    void SetPaused(bool paused) { fPaused = paused; }

    std::int16_t GetStatus() override { return status; }
    std::string GetBadgeString() override { return FormatBadgeText(badgedNumber, badgedQueued); }
    std::int64_t GetBadgedNumber() override { return badgedNumber; }
    std::int64_t GetBadgedQueued() override { return badgedQueued; }
    // The count display type comes from the field, so a test changes displayType directly, and a
    // value stored through setValue is not read back here. Every other key, and this one under
    // another type code, goes to CMessageSet.
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override
    {
        if (key == kPropCountDisplayType && type == 'shor') {
            *static_cast<std::int16_t*>(value) = displayType;
            return true;
        }
        return CMessageSet::getValue(key, type, value, size);
    }

    void DownloadSelf(bool noAdvance, bool advance) override
    {
        // Each call adds two digits, noAdvance first: DownloadSelf(true, false) is recorded as 10.
        downloads.push_back(std::string(noAdvance ? "1" : "0") + (advance ? "1" : "0"));
    }
    bool DownloadInProgress() override { return downloading; }
    void SelectedForCurrentDownload(std::int32_t& files, std::int64_t& bytes, std::int32_t& doneFiles,
                                    std::int64_t& doneBytes) override
    {
        files = selectedFiles;
        bytes = selectedBytes;
        doneFiles = 0;
        doneBytes = selectedDone;
    }

    std::int16_t status = 0;
    std::int16_t displayType = 1;
    std::int64_t badgedNumber = 0;
    std::int64_t badgedQueued = 0;
    bool downloading = false;
    std::int32_t selectedFiles = 0;
    std::int64_t selectedBytes = 0;
    std::int64_t selectedDone = 0;
    std::vector<std::string> downloads;
};

// Sets the amounts before the double is listed. A sortID of 0 asks for the default, 20 plus the
// number of members already there: with three members the new one gets 23.
inline DownloadingSet* AddDownloadingSet(std::int16_t type, const char* name, std::int64_t queued = 0,
                                         std::int32_t marked = 0, std::int16_t sortID = 0, std::int32_t parentID = 0)
{
    auto* set = new (gMessageSets) DownloadingSet(gMessageSets);
    set->SetType(type);
    set->setValue(kPropFileBaseName, 'cstr', name);
    NameAndPlace(set, name, sortID != 0 ? sortID : std::int16_t(20 + gMessageSets->GetCount()), parentID);
    set->SetQueued(queued);
    set->SetMarked(marked);
    // Listed without a write, unlike the archives and folders above. The discard test uses the
    // same call for a member whose removal is not counted as a deletion.
    gMessageSets->AddObjectNoWrite(set);
    return set;
}

// The sort IDs of the members in list order.
inline std::vector<int> SortIDs()
{
    std::vector<int> ids;
    for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i)
        ids.push_back(gMessageSets->GetSet(i)->GetSortID());
    return ids;
}

// Installs itself as the set list's network while it lives and puts the earlier one back when
// destroyed, so nested fakes must end in the reverse order of their start. With the default values
// nothing runs, nothing is queued and the speed is unknown.
class FakeNetwork : public SetListNetwork {
public:
    FakeNetwork() { fPrevious = SetSetListNetwork(this); }
    ~FakeNetwork() override { SetSetListNetwork(fPrevious); }

    bool connectionRunning() override { return running; }
    std::int32_t downloadsInProgress() override { return downloads; }
    void numConnections(CMessageSet* set, std::int32_t& active, std::int32_t& paused) override
    {
        active = 0;
        // A set counts once for each time it stands in activeSets, so listing it twice stands for
        // two active connections.
        for (CMessageSet* busy : activeSets)
            if (busy == set)
                ++active;
        paused = 0;
    }
    void connectionTypes(std::int32_t& set, std::int32_t& setList, std::int32_t& headerList,
                         std::int32_t& fileSetList) override
    {
        set = wholeSets;
        setList = setLists;
        headerList = 0;
        fileSetList = 0;
    }
    void normalConnectionTypes(std::int32_t& normal, std::int32_t& normalNZB) override
    {
        normal = normalSubs;
        normalNZB = normalNZBs;
    }
    bool messageSetIsQueued(CMessageSet* set) override
    {
        for (CMessageSet* queued : queuedSets)
            if (queued == set)
                return true;
        return false;
    }
    bool getDownloadSpeed(std::int32_t& value) override
    {
        // The speed is written even when the answer is false, so a caller has to go by the return
        // value.
        value = speed;
        return speedKnown;
    }
    // Stop, wait and gone go into one vector together with the set's ID, so a test can check their
    // order.
    void stopAllForMessageSet(CMessageSet* set) override { calls.push_back("stop " + std::to_string(set->GetID())); }
    void waitForThreadsToFinish(CMessageSet* set, bool) override
    {
        calls.push_back("wait " + std::to_string(set->GetID()));
    }
    void messageSetGoingAway(CMessageSet* set) override { calls.push_back("gone " + std::to_string(set->GetID())); }
    std::int64_t globalQueuedSize() override { return globalQueued; }
    std::int64_t globalCompleteSize() override { return globalComplete; }
    float globalPieValue(bool recompute) override
    {
        // Stays true once a call has asked for a recompute, so later calls without one do not hide
        // it.
        pieRecomputed = pieRecomputed || recompute;
        return pie;
    }

    bool running = false;
    std::int32_t downloads = 0;
    std::int32_t wholeSets = 0;
    std::int32_t setLists = 0;
    std::int32_t normalSubs = 0;
    std::int32_t normalNZBs = 0;
    std::vector<CMessageSet*> activeSets;
    std::vector<CMessageSet*> queuedSets;
    bool speedKnown = false;
    std::int32_t speed = 0;
    std::int64_t globalQueued = 0;
    std::int64_t globalComplete = 0;
    float pie = 0.0f;
    bool pieRecomputed = false;
    std::vector<std::string> calls;

private:
    SetListNetwork* fPrevious = nullptr;
};

// The tick clock of the test: time moves only when the test says so.
class TestTicks {
public:
    std::int64_t now = 100000;

private:
    // The clock function holds this object's address, so a copy would still read the first
    // object's now. As the later member, fClocks is destroyed before now.
    network::ScopedNetworkClocks fClocks{{.ticks = [this] { return now; }}};
};

class PaneRecorder : public SetPaneView {
public:
    void refreshSet(CMessageSetBase* set) override { Note("refresh", set); }
    void refreshSetForColumn(CMessageSetBase* set, std::int32_t column) override
    {
        Note("column" + std::to_string(column), set);
    }
    void selectSet(CMessageSetBase* set) override { Note("select", set); }
    void setTableViewSelectionDidChange() override { calls.push_back("selectionDidChange"); }
    void exposeSet(CMessageSetBase* set) override { Note("expose", set); }
    void editSelectedSet() override { calls.push_back("edit"); }

    // Takes the name at the time of the call, so the record stays readable when the set is renamed
    // or removed later. A null set is recorded as none.
    void Note(const std::string& call, CMessageSetBase* set)
    {
        calls.push_back(call + " " + (set != nullptr ? set->GetSetName().c_str() : "none"));
    }
    std::vector<std::string> calls;
};

class BadgeRecorder : public SetListApplication {
public:
    // Flags print as 1 or 0: the arguments true, 3, false, 0 give files 1 3 0 0.
    void updateBadgeFiles(bool showNew, std::int32_t newCount, bool showQueued, std::int64_t queuedBytes) override
    {
        calls.push_back("files " + std::to_string(showNew) + " " + std::to_string(newCount) + " " +
                        std::to_string(showQueued) + " " + std::to_string(queuedBytes));
    }
    void updateBadgeProgress(bool showSpeed, std::uint32_t speed, bool showProgress, float progress) override
    {
        // Progress is recorded in whole percent, cut and not rounded: 0.5 gives 50 and 0.999 gives
        // 99.
        calls.push_back("progress " + std::to_string(showSpeed) + " " + std::to_string(speed) + " " +
                        std::to_string(showProgress) + " " + std::to_string(int(progress * 100)));
    }
    void updateBadgeWarning(bool warning) override { calls.push_back("warning " + std::to_string(warning)); }
    void applyBadge() override { calls.push_back("apply"); }
    bool browserVisible() override { return visible; }
    void loadBrowser() override { calls.push_back("loadBrowser"); }

    bool visible = true;
    std::vector<std::string> calls;
};

}  // namespace varn::test
