// A progress world whose answers the test sets, recording the power and
// badge calls.
#pragma once

#include "sets/TransferCounters.h"
#include "ui/browser/ProgressWorld.h"

#include <string>
#include <vector>

namespace varn::ui::browser::progresstest {

// Each query hands back the matching public field as it stands at that moment, so a test can
// change a field between two calls and the next call sees it. Nothing ties the fields together: a
// test that raises downloads must set active or running itself if the code under test also asks
// for those.
class FakeProgressWorld final : public ProgressWorld {
public:
    std::int32_t downloads = 0;
    std::int32_t uploads = 0;
    std::int32_t active = 0;
    std::int32_t paused = 0;
    std::int32_t speed = 0;
    bool running = false;
    bool setList = true;
    std::int32_t queuedFiles = 0;
    std::int64_t setBytes = 0;
    int networkUpdates = 0;
    int badgeRefreshes = 0;
    int errorResets = 0;
    // The nap calls and the quit call share one vector, so their order can be checked as well as
    // their number: "allow" followed by "autoQuit" differs from the reverse.
    std::vector<std::string> power;
    std::vector<std::string> failedSets;

    std::int32_t downloadsInProgress() override { return downloads; }
    std::int32_t uploadsInProgress() override { return uploads; }
    void numConnections(std::int32_t& a, std::int32_t& p) override
    {
        a = active;
        p = paused;
    }
    std::int32_t downloadSpeed() override { return speed; }
    bool connectionRunning() override { return running; }
    void updateNetworkProgress() override { ++networkUpdates; }
    bool hasSetList() override { return setList; }
    std::int32_t queuedFileCount() override { return queuedFiles; }
    std::int64_t queuedSetBytes() override { return setBytes; }
    void refreshBadge() override { ++badgeRefreshes; }
    void resetErrorsSuppressed() override { ++errorResets; }
    std::vector<std::string> failedSetNames() override { return failedSets; }
    void suppressAppNap() override { power.push_back("suppress"); }
    void allowAppNap() override { power.push_back("allow"); }
    void autoQuitIfDone() override { power.push_back("autoQuit"); }
};

// Both transfer counters back at rest (before and after each test).
inline void ResetTransferCounters()
{
    // The counters are static, so values left by one test would still be there for the next one in
    // the same process.
    SGlobalDownloadData::Reset();
    SGlobalUploadData::Reset();
}

}  // namespace varn::ui::browser::progresstest
