// What the network engine needs of subsystems that sit beside or above it:
// the update schedule, the dock badge, the trackers of collections, the
// threads of post-processing and background work, the set list's download
// lists, the main window, the sounds and the remaining-time estimate.  The
// base class answers for the engine (the collections' own trackers, the
// sets' own download lists, the engine's thread trackers and threads) and
// quietly for the windows; the application installs services that add the
// windows' part at start-up and tests install doubles.
//
// None of these is called with a lock of the engine held.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class CFileSet;
class HeaderMessageSet;
class HeaderProgressTracker;
class TNetworkThread;
class TSetWorkerThread;
class ThreadProgressTracker;

class NetworkServices {
public:
    virtual ~NetworkServices();

    // The "Option key held" switch: while it is on, scheduling work does
    // not take the program online.  Off unless set from the command line.
    virtual bool OptionKeyHeld();
    // The update schedule: run every scheduled update now.
    virtual void ScheduleAllUpdatesNow();
    // The set list's badge: the download speed (bytes per second), or no
    // download.
    virtual void BadgeBandwidthUpdate(bool downloading, std::int32_t speed);
    // The progress tracker of a collection's downloads (made when create is
    // set): the collection's own, which the downloads, the stops and the
    // speeds of the collection share.
    virtual HeaderProgressTracker* FileSetTracker(CFileSet* fileSet, bool create);
    // A new thread tracker for thread (a download tracker when set is
    // given); the engine's own tracker by default.
    virtual ThreadProgressTracker* MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet* set);
    // New post-processing and background threads (not started); the
    // post-processing one is made in postprocess/TPostProcessingThread.cpp.
    virtual TSetWorkerThread* MakePostProcessThread();
    virtual TSetWorkerThread* MakeBackgroundThread();
    // The set's download list: clear it (its totals zeroed); recompute its
    // totals from its headers.
    virtual void ClearDownloadList(HeaderMessageSet* set);
    virtual void RecountDownloadList(HeaderMessageSet* set);
    // The main window: a download starts (the queued file count, the
    // queued bytes and the bytes already complete); an upload starts;
    // rebuild the progress display.  Called on any thread.
    virtual void DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete);
    virtual void UploadStarting();
    virtual void EstablishProgress();
    // Plays a sound by name: a header job's "New News" or "No News" sound
    // (or a system sound) when programFile is empty; a finished post's or
    // mail's sound, with programFile "Sounds/<name>.aiff" for the program's
    // own sounds.  Nothing plays by default.
    virtual void PlaySound(const std::string& name, const std::string& programFile);
    // The program's remaining-time estimate of the running downloads for
    // the e-mail status reply (empty: unknown).  Called on the mail thread.
    virtual std::string RemainingEstimate();
};

// The installed services (the base class when none is).
NetworkServices& GetNetworkServices();
// Installs services (null restores the base) and returns the previous ones.
// Install before other threads use the engine.
NetworkServices* SetNetworkServices(NetworkServices* services);

}  // namespace varn
