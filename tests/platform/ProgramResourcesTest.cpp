/*
 * Checks how files shipped with the program are found by name, and that an environment variable
 * can move the folder they are looked up in.
 */
#include "platform/ProgramResources.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varn;
using namespace varn::test;

TEST(ProgramResources, ThePlaceholderImageShipsWithTheProgram)
{
    const std::filesystem::path placeholder = platform::ResourcePath("ImagePlaceholderAlt2.png");
    ASSERT_FALSE(placeholder.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(placeholder)) << placeholder;
    // Names that are not a plain file name give an empty path, so a lookup cannot leave the
    // folder.
    for (const char* name : {"", ".", "..", "../ImagePlaceholderAlt2.png", "a/b"})
        EXPECT_TRUE(platform::ResourcePath(name).empty()) << name;
}

TEST(ProgramResources, TheEnvironmentNamesAnotherFolder)
{
    ScratchFolder folder;
    ScopedEnv env("VARNHOLT_RESOURCES", folder.Path().string());
    EXPECT_EQ(platform::ResourceFolder(), folder.Path());
    // The file was never created: the path is returned without checking that it exists.
    EXPECT_EQ(platform::ResourcePath("x.png"), folder / "x.png");
}
