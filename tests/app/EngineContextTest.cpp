/*
 * Checks what an EngineContext puts behind the program-wide accessors while it lives, and that its
 * destruction takes those objects and clocks away again. The inner blocks end the context's life
 * before the last expectations run.
 */
#include "app/engine/EngineContext.h"

#include "foundation/NetworkClock.h"
#include "foundation/URLUtilities.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "sets/SetDownloadSpreader.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace varn;

TEST(EngineContext, NZBFileURLsAreRecognisedByTheFileKindTable)
{
    EngineContext engine;
    test::ScratchFolder folder;
    // Letter case does not matter, the last extension decides, and a name that is nothing but
    // ".nzb" is refused. The files are really created because a missing one is refused too.
    for (const char* name : {"a.nzb", "b.NZB", "c.nzb.gz", ".nzb"})
        std::ofstream(folder / name) << "x";

    EXPECT_TRUE(isNZBFileURL(URL::FileURLWithPath(folder / "a.nzb")));
    EXPECT_TRUE(isNZBFileURL(URL::FileURLWithPath(folder / "b.NZB")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "c.nzb.gz")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / ".nzb")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "missing.nzb")));
}

TEST(EngineContext, HandsTheNetworkEngineToTheSetsAndTrackersAndTakesItBack)
{
    {
        EngineContext engine;
        EXPECT_EQ(&CurrentDownloadEngine(), &engine.Downloads());
        EXPECT_NE(dynamic_cast<DownloadJobEngine*>(&CurrentDownloadEngine()), nullptr);
        EXPECT_EQ(&GetHeaderDownloads(), &engine.HeaderTransfers());
        EXPECT_NE(dynamic_cast<NetworkHeaderDownloads*>(&GetHeaderDownloads()), nullptr);
        EXPECT_EQ(&GetFileSetServices(), &engine.Collections());
        EXPECT_NE(dynamic_cast<NetworkFileSetServices*>(&GetFileSetServices()), nullptr);
    }
    // The accessors still return a reference once the context is gone, but to an object of another
    // type, so the casts give null.
    EXPECT_EQ(dynamic_cast<DownloadJobEngine*>(&CurrentDownloadEngine()), nullptr);
    EXPECT_EQ(dynamic_cast<NetworkHeaderDownloads*>(&GetHeaderDownloads()), nullptr);
    EXPECT_EQ(dynamic_cast<NetworkFileSetServices*>(&GetFileSetServices()), nullptr);
}

TEST(EngineContext, GivesTheNetworkItsClocksForItsLife)
{
    {
        // Fixed values that the real clocks would not show, so the later comparisons can tell
        // whose clock is in use.
        EngineContext engine({.clocks = {.milliseconds = [] { return std::int64_t(42); },
                                         .wall = [] { return std::time_t(7); }}});
        EXPECT_EQ(network::NowMilliseconds(), 42);
        EXPECT_EQ(network::NowWallClock(), 7);
    }
    EXPECT_NE(network::NowMilliseconds(), 42);
    EXPECT_NE(network::NowWallClock(), 7);
}
