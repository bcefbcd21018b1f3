/*
 * Checks that the cache, data and config folders follow the XDG variables and otherwise lie below
 * HOME, which points to a temporary folder here so that the user's own folders stay untouched.
 */
#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace varn::platform;
using varn::test::ScopedEnv;

namespace {

// Sets an environment variable for one scope and restores it afterwards.

}  // namespace

TEST(PlatformFolders, FollowsXdgVariablesAndFallsBackToHome)
{
    // The process id keeps test runs going on at the same time apart.
    fs::path tmp = fs::temp_directory_path() / ("varn-folders-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    ScopedEnv home("HOME", tmp.c_str());
    {
        ScopedEnv cache("XDG_CACHE_HOME", (tmp / "xc").c_str());
        EXPECT_EQ(CacheFolder(), tmp / "xc" / "Varnholt");
        // Asking for the path creates nothing; passing true also makes the missing parent folders.
        EXPECT_FALSE(fs::exists(tmp / "xc"));
        EXPECT_EQ(CacheFolder(true), tmp / "xc" / "Varnholt");
        EXPECT_TRUE(fs::is_directory(tmp / "xc" / "Varnholt"));
    }
    {
        // Relative or empty values are ignored.
        ScopedEnv data("XDG_DATA_HOME", "relative/path");
        ScopedEnv config("XDG_CONFIG_HOME", "");
        EXPECT_EQ(DataFolder(), tmp / ".local/share/Varnholt");
        EXPECT_EQ(ConfigFolder(), tmp / ".config/Varnholt");
    }
    fs::remove_all(tmp);
}
