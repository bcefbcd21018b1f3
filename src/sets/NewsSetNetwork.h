// What a subscription asks of the network engine: header jobs scheduled on
// a news account (a new thread) or on the update thread, and whether and
// how fast connections run.  The program's implementation schedules through
// the NetworkManager; the header job itself is the header download's
// (MakeHeadersJob).  Tests install a double.
#pragma once

#include <cstdint>

namespace varn {

class CAccountObject;
class CNewsSet;
class CThreadProgressTracker;
class HeaderMessageSet;

// One header update: the set, latest (newer headers) or older ones, whether
// a person asked for it, the header maximum (property 8305, -1 none), and a
// restriction to one account or one newsgroup (0 none).  A quiet update
// plays no sound and reports nothing.
struct HeaderUpdateRequest {
    CNewsSet* set = nullptr;
    bool latest = true;
    bool userRequest = false;
    std::int32_t headerMaximum = -1;
    std::int32_t accountOnly = 0;
    std::int32_t groupOnly = 0;
    bool quiet = false;
};

class NewsSetNetwork {
public:
    virtual ~NewsSetNetwork();

    // Makes the header job and schedules it on the account with a new
    // thread; false when no job could be made or no thread took it (the job
    // is then dropped).
    virtual bool ScheduleHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) = 0;
    // Whether the network engine has (or can make) its update thread.
    virtual bool HasUpdateThread() = 0;
    // The same on the update thread; false without one.
    virtual bool ScheduleQuietHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) = 0;
    virtual bool ConnectionRunning() = 0;
    virtual std::int32_t MessageSetSpeed(HeaderMessageSet* set) = 0;
    virtual bool DownloadSelectionsOnly(HeaderMessageSet* set) = 0;
    // Whether the set's header-update tracker shows an update in progress.
    virtual bool TrackerIsUpdating(const CThreadProgressTracker& tracker);

    // The installed implementation (the NetworkManager's by default; it and
    // the base class's bodies are in network/NewsSetNetwork.cpp).
    static NewsSetNetwork& Current();
    // Installs one (null: the default again) and answers the one before.
    static NewsSetNetwork* Install(NewsSetNetwork* network);
};

}  // namespace varn
