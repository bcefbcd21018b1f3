/*
 * Checks that temporary files get private modes and unique names, disappear with their object and
 * land on the right filesystem. The name counter, the chosen volume and the volume probe are
 * shared by all temporary streams, so tests compare counters relative to each other and put the
 * volume settings back. An isolated home directory keeps the files away from the user's own cache.
 */
#include "foundation/TTemporaryFileStream.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sys/stat.h>

using namespace varn;
using varn::test::IsolatedHome;

namespace fs = std::filesystem;

namespace {

// The counter part of a "%d_%d" name.
int CounterOf(const std::string& name)
{
    std::smatch match;
    static const std::regex pattern("^([0-9]+)_([0-9]+)$");
    // A name of another form gives -1, which is below every valid counter, so the range checks in
    // the tests fail on it.
    if (!std::regex_match(name, match, pattern))
        return -1;
    return std::stoi(match[2]);
}

unsigned ModeOf(const fs::path& path)
{
    struct stat st{};
    ::lstat(path.c_str(), &st);
    // The mask also keeps the set-ID and sticky bits, so a comparison with 0600 fails if one of
    // them is set.
    return st.st_mode & 07777;
}

// Puts later temporary files back on the default filesystem.
void UseDefaultVolume()
{
    // The folder does not exist, so no other volume can be derived from it and the default is
    // used.
    TTemporaryFileStream::UseVolumeForDirectory("/nonexistent/varnholt/folder");
}

}  // namespace

TEST(TTemporaryFileStream, MakesPrivateUniquelyNamedFilesThatGoWithTheObject)
{
    IsolatedHome home;
    UseDefaultVolume();
    fs::path folder = home / "cache/Varnholt/Temporary Items";
    fs::path firstPath;
    {
        TTemporaryFileStream first;
        TTemporaryFileStream second;
        EXPECT_NE(first.GetName(), second.GetName());
        int a = CounterOf(first.GetName()), b = CounterOf(second.GetName());
        ASSERT_GT(a, 0) << first.GetName();
        // The second stream takes the next counter: 5 gives 6, and 99 gives 99 % 99 + 1 = 1.
        EXPECT_EQ(b, a % 99 + 1);
        EXPECT_EQ(first.GetParentFolder(), folder);
        EXPECT_EQ(ModeOf(folder), 0700u);
        firstPath = first.GetPath();
        EXPECT_EQ(ModeOf(firstPath), 0600u);

        std::int64_t count = 5;
        EXPECT_EQ(first.PutBytes("hello", count), kNoErr);
        char buffer[5];
        first.SetMarker(0, streamFrom_Start);
        first.ReadBlock(buffer, 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");
    }
    EXPECT_FALSE(fs::exists(firstPath));
    EXPECT_TRUE(fs::is_empty(folder));

    // The counter runs 1 ... 99 and starts again at 1.
    int previous = -1;
    bool wrapped = false;
    // A hundred streams in a row make 99 steps, as many as the cycle has, so the step from 99 to 1
    // occurs whatever the starting value. Each file is gone before the next is made, yet the
    // counter moves on.
    for (int i = 0; i < 100; ++i) {
        TTemporaryFileStream stream;
        int counter = CounterOf(stream.GetName());
        ASSERT_GE(counter, 1);
        ASSERT_LE(counter, 99);
        if (previous > 0) {
            EXPECT_EQ(counter, previous % 99 + 1);
            wrapped |= previous == 99 && counter == 1;
        }
        previous = counter;
    }
    EXPECT_TRUE(wrapped);

    {
        TTemporaryFileStream kept;
        kept.SetDeleteOnDestruction(false);
        // The path must be read while the stream exists; the file itself then survives the object.
        firstPath = kept.GetPath();
    }
    EXPECT_TRUE(fs::exists(firstPath));
}

namespace {

// Folders named "other*" lie on another filesystem, "net*" on a network
// filesystem; everything else on the default one.
TTemporaryFileStream::VolumeInfo FakeProbe(const fs::path& folder)
{
    TTemporaryFileStream::VolumeInfo info;
    std::string name = folder.filename().string();
    // Existence is checked on the real disk, so "otherMissing" gets the foreign device 2 but is
    // reported as not found.
    info.found = fs::exists(folder);
    info.device = name.rfind("other", 0) == 0 || name.rfind("net", 0) == 0 ? 2 : 1;
    info.network = name.rfind("net", 0) == 0;
    return info;
}

}  // namespace

TEST(TTemporaryFileStream, LivesOnTheFilesystemOfTheChosenFolder)
{
    IsolatedHome home;
    for (const char* name : {"other", "net", "same"})
        fs::create_directories(home / name);
    TTemporaryFileStream::SetVolumeProbe(FakeProbe);
    // Only "other" qualifies: it exists, lies on another device and is not on a network. Each of
    // the other three fails one of these conditions and gets the default folder.
    struct Case {
        const char* chosen;
        fs::path expectedFolder;
    } cases[] = {
        {"other", home / "other/.Varnholt Temporary Items"},
        {"net", home / "cache/Varnholt/Temporary Items"},
        {"same", home / "cache/Varnholt/Temporary Items"},
        {"otherMissing", home / "cache/Varnholt/Temporary Items"},
    };
    for (const Case& c : cases) {
        TTemporaryFileStream::UseVolumeForDirectory(home / c.chosen);
        TTemporaryFileStream stream;
        EXPECT_EQ(stream.GetParentFolder(), c.expectedFolder) << c.chosen;
    }

    // A chosen folder that disappears later falls back to the default.
    TTemporaryFileStream::UseVolumeForDirectory(home / "other");
    fs::remove_all(home / "other");
    {
        TTemporaryFileStream stream;
        EXPECT_EQ(stream.GetParentFolder(), home / "cache/Varnholt/Temporary Items");
    }
    // The probe and the chosen folder outlast this test; left in place, they would steer temporary
    // files made by later ones.
    TTemporaryFileStream::SetVolumeProbe(nullptr);
    UseDefaultVolume();
    EXPECT_TRUE(TTemporaryFileStream::TemporaryVolumeFolder().empty());
}
