// The network engine's side of the header and collection seams: headers
// and collections get their progress trackers and the assembly decoder of
// their parts from here, count finished downloads here, and a header or
// collection that goes away has its tracker forgotten by every download
// job before it is deleted (the tracker side of header clean-up).  The
// engine context (app/engine/EngineContext.h) hands both to the headers and
// the collections at start-up.
#pragma once

#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"

#include <memory>

namespace varn {

class NetworkHeaderDownloads : public HeaderDownloads {
public:
    // A CArticleProgressTracker for the header.
    HeaderProgressTracker* MakeProgressTracker(CArticleHeader* header) override;
    // The program's body parser (TMessageHandler) in assembly mode; none
    // without an article.
    std::unique_ptr<HeaderBodyDecoder> MakeAssemblyDecoder(HeaderStoredArticle* article) override;
    // The network manager stops every task of the header.
    void StopAllForArticle(CArticleHeader* header) override;
    // The network manager tells the download jobs the tracker goes.
    void ArticleTrackerGoingAway(HeaderProgressTracker* tracker) override;
    // Asks the network manager's running download jobs.
    bool HeaderIsQueued(HeaderMessageSet* set, CArticleHeader* header) override;
    // The global download and upload totals count one more.
    void CountCompletedDownload() override;
    void CountCompletedUpload() override;
    // The set list recomputes the global download totals.
    void UpdateGlobalProgressTotals() override;
};

// The collection's services that belong to the network engine; the rest
// are the base class's.
class NetworkFileSetServices : public FileSetServices {
public:
    HeaderProgressTracker* MakeFileSetTracker(CFileSet* collection) override;
    void FileSetTrackerGoingAway(HeaderProgressTracker* tracker) override;
    void StopAllForFileSet(CFileSet* collection) override;
};

}  // namespace varn
