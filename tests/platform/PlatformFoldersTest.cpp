#include "platform/PlatformFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace varn::platform;

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : fName(name)
    {
        if (const char* old = std::getenv(name)) {
            fHad = true;
            fOld = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (fHad)
            setenv(fName, fOld.c_str(), 1);
        else
            unsetenv(fName);
    }

private:
    const char* fName;
    bool fHad = false;
    std::string fOld;
};

}  // namespace

TEST(PlatformFolders, FollowsXdgVariablesAndFallsBackToHome)
{
    fs::path tmp = fs::temp_directory_path() / ("varn-folders-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    ScopedEnv home("HOME", tmp.c_str());
    {
        ScopedEnv cache("XDG_CACHE_HOME", (tmp / "xc").c_str());
        EXPECT_EQ(CacheFolder(), tmp / "xc" / "Varnholt");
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
