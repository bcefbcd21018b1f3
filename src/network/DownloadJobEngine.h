// The network engine behind the sets' download commands: the spreading of
// a set's download (SetDownloadSpreader) makes its jobs here and schedules
// them on news threads through the network manager, one per free
// connection of each usable account.  The program installs it once at
// start-up:
//   static DownloadJobEngine engine;
//   InstallDownloadEngine(&engine);
#pragma once

#include "sets/SetDownloadSpreader.h"

namespace varn {

// Posted on the main thread when a download was not started because no
// download folder is chosen; its user info holds the set's ID under
// "setID" (std::int32_t).  The windows ask for a folder and start the set
// again.
inline constexpr const char* kDownloadFolderNeededNotification = "DownloadFolderNeeded";

class NetworkManager;
class TDownloadJob;

class DownloadJobEngine : public DownloadEngine {
public:
    // manager: the network manager to schedule on (the shared one when
    // null).
    explicit DownloadJobEngine(NetworkManager* manager = nullptr);

    bool ConnectionRunning() override;
    std::int32_t BusyServerCount(CAccountObject* account) override;
    std::int32_t GlobalDownloadsInProgress() override;
    std::int32_t ResetGlobalDownloadsForSet(HeaderMessageSet* set, std::int32_t count) override;
    void ResetDownloads(HeaderMessageSet* set) override;
    void DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete) override;
    void SetRetryAllowed(bool allowed) override;
    bool RetryAllowed() override;
    bool PostProcessingBusyWithSet(HeaderMessageSet* set) override;
    void NumConnections(HeaderMessageSet* set, std::int32_t& active, std::int32_t& paused) override;
    std::int32_t MessageSetSpeed(HeaderMessageSet* set) override;
    bool DownloadSelectionsOnly(HeaderMessageSet* set) override;
    void StopAllForMessageSet(HeaderMessageSet* set) override;
    bool OptionKeyDown() override;
    DownloadJobHandle* MakeJob(const DownloadJobRequest& request) override;
    void TotalAmountQueued(DownloadJobHandle* job, std::int32_t& files, std::int64_t& queued,
                           std::int64_t& complete) override;
    CArticleHeaderList* JobDownloadList(DownloadJobHandle* job) override;
    bool ScheduleJob(DownloadJobHandle* job, CAccountObject* account, TNNTPThread* thread) override;

    // The job behind a handle.
    static TDownloadJob* JobOf(DownloadJobHandle* handle);
    // Makes the job a request describes; none when it cannot be made.
    static TDownloadJob* MakeDownloadJob(const DownloadJobRequest& request);
    // Whether the download folder names an existing folder.
    static bool DownloadFolderChosen();

private:
    NetworkManager& Manager() const;

    NetworkManager* fManager;
};

}  // namespace varn
