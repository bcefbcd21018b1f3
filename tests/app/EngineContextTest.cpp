#include "app/engine/EngineHooks.h"

#include "foundation/URLUtilities.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace varn;

TEST(EngineHooks, NZBFileURLsAreRecognisedByTheFileKindTable)
{
    InstallEngineHooks();
    test::ScratchFolder folder;
    for (const char* name : {"a.nzb", "b.NZB", "c.nzb.gz", ".nzb"})
        std::ofstream(folder / name) << "x";

    EXPECT_TRUE(isNZBFileURL(URL::FileURLWithPath(folder / "a.nzb")));
    EXPECT_TRUE(isNZBFileURL(URL::FileURLWithPath(folder / "b.NZB")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "c.nzb.gz")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / ".nzb")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "missing.nzb")));
}

TEST(EngineHooks, TheNetworkEngineRunsTheSetsDownloadsAndTheTrackers)
{
    InstallNetworkEngine();
    EXPECT_NE(dynamic_cast<DownloadJobEngine*>(&CurrentDownloadEngine()), nullptr);
    EXPECT_NE(dynamic_cast<NetworkHeaderDownloads*>(SetHeaderDownloads(nullptr)), nullptr);
    EXPECT_NE(dynamic_cast<NetworkFileSetServices*>(SetFileSetServices(nullptr)), nullptr);
    InstallDownloadEngine(nullptr);
}
