// The network engine's side of the header and collection seams: headers
// and collections get their progress trackers from here, and a header or
// collection that goes away has its tracker forgotten by every download
// job before it is deleted (the tracker side of header clean-up).  The
// program installs both at start-up:
//   SetHeaderDownloads(&networkHeaderDownloads);
//   SetFileSetServices(&networkFileSetServices);
#pragma once

#include "headers/HeaderServices.h"
#include "postprocess/FileSetServices.h"

namespace varn {

class NetworkHeaderDownloads : public HeaderDownloads {
public:
    // A CArticleProgressTracker for the header.
    HeaderProgressTracker* MakeProgressTracker(CArticleHeader* header) override;
    // The network manager stops every task of the header.
    void StopAllForArticle(CArticleHeader* header) override;
    // The network manager tells the download jobs the tracker goes.
    void ArticleTrackerGoingAway(HeaderProgressTracker* tracker) override;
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
