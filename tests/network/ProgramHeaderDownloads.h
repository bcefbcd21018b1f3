// The program's download side of headers (NetworkHeaderDownloads: the
// assembly decoder, the global counts, stopping tasks, queue questions),
// installed for as long as the object lives, as the program installs it at
// start-up; without progress trackers, which these tests do not watch.
#pragma once

#include "headers/HeaderServices.h"
#include "network/DownloadTrackerServices.h"

namespace varn::test {

class ProgramHeaderDownloads : public NetworkHeaderDownloads {
public:
    ProgramHeaderDownloads() = default;
    ProgramHeaderDownloads(const ProgramHeaderDownloads&) = delete;
    ProgramHeaderDownloads& operator=(const ProgramHeaderDownloads&) = delete;

    HeaderProgressTracker* MakeProgressTracker(CArticleHeader*) override { return nullptr; }

private:
    ScopedHeaderContext fScope{{.downloads = this}};
};

}  // namespace varn::test
