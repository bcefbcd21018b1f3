// The kinds of network job the threads and the network manager look into:
// every network job may work for one message set; download jobs ('dnld')
// answer what they download and can be reset; posting jobs are 'Post' and
// header jobs 'hJob'.  The jobs themselves are built with the download,
// posting and header work; their kinds are in foundation/JobKinds.h.
#pragma once

#include "foundation/JobKinds.h"
#include "foundation/TJob.h"

#include <cstdint>

namespace varn {

class CArticleHeader;
class HeaderMessageSet;
class HeaderProgressTracker;
class ThreadProgressTracker;

class TNetworkJob : public TJob {
public:
    using TJob::TJob;

    // The message set the job works for, or none.
    virtual HeaderMessageSet* GetJobMessageSet() const { return nullptr; }
    // The thread's tracker goes away: a job holding it lets go of it.
    virtual void ThreadTrackerGoingAway(ThreadProgressTracker* /*tracker*/) {}
};

class TDownloadJobBase : public TNetworkJob {
public:
    // What a download job downloads: 0 the set's marked headers, 1 the
    // whole set, 2 selected headers, 3 collections, 4 a list of sets,
    // 5 one file kind, 6 one article, 7 a given header list.
    enum Mode : std::int16_t {
        kModeMarked = 0, kModeSet = 1, kModeSelection = 2, kModeFileSets = 3,
        kModeSetList = 4, kModeFileKind = 5, kModeArticle = 6, kModeHeaderList = 7,
    };

    explicit TDownloadJobBase(TTask* firstTask = nullptr) : TNetworkJob(kDownloadJobType, firstTask) {}

    virtual std::int16_t GetMode() const = 0;
    // A download of everything queued in every set.
    virtual bool IsGlobal() const = 0;
    virtual bool HasSetQueued(HeaderMessageSet* set) = 0;
    virtual bool HasHeaderQueued(HeaderMessageSet* set, CArticleHeader* header) = 0;
    // Fetch stopped items again.
    virtual void ResetDownload(HeaderMessageSet* set) = 0;
    // A global download resets itself for the set; whether it did.
    virtual bool ResetGlobal(HeaderMessageSet* set) = 0;
    virtual void MessageSetGoingAway(HeaderMessageSet* set) = 0;
    virtual void ArticleTrackerGoingAway(HeaderProgressTracker* tracker) = 0;
    virtual void FileSetTrackerGoingAway(HeaderProgressTracker* tracker) = 0;
    // Takes up the set's download list again.
    virtual void TakeUpDownloadList(HeaderMessageSet* set) = 0;

    // Modes 0, 1 and 4 download everything of a set.
    bool DownloadsEverything() const
    {
        const std::int16_t mode = GetMode();
        return mode == kModeMarked || mode == kModeSet || mode == kModeSetList;
    }
};

}  // namespace varn
