// A renamed set's download folder: which folder follows the name, and
// renaming it beside itself without ever replacing an existing item.
#include "ui/setpane/EngineSetPaneSource.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varn::ui::setpane {
namespace {

namespace fs = std::filesystem;

TEST(SetRenameFolder, TheFolderBearingTheOldSafeNameFollows)
{
    struct Case {
        const char* name;
        fs::path file;
        std::string oldName;
        bool series;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"the file's folder", "/d/My Set/a.rar", "My Set", false, fs::path("/d/My Set")},
        {"the folder above for series", "/d/My Set/S01/a.rar", "My Set", true, fs::path("/d/My Set")},
        {"made file-safe", "/d/_hidden-a-b/a.rar", ".hidden/a:b", false, fs::path("/d/_hidden-a-b")},
        {"another name: stays", "/d/Other/a.rar", "My Set", false, std::nullopt},
        {"no folder", "a.rar", "My Set", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineSetPaneSource::downloadFolderNamedAfter(c.file, c.oldName, c.series), c.folder) << c.name;
}

TEST(SetRenameFolder, RenamingNeverReplacesAndStaysBeside)
{
    const fs::path root = test::TestRoot() / "set-rename-folder";
    fs::remove_all(root);
    fs::create_directories(root / "Old");
    std::ofstream(root / "Old" / "a.rar") << "x";
    fs::create_directories(root / "Taken");   // empty: still never replaced

    EXPECT_EQ(EngineSetPaneSource::renameFolderNoReplace(root / "Old", "Taken"), std::nullopt);
    EXPECT_TRUE(fs::exists(root / "Old" / "a.rar"));
    const auto renamed = EngineSetPaneSource::renameFolderNoReplace(root / "Old", "../New/er");
    ASSERT_TRUE(renamed);
    // A leading "." and every "/" are made safe: it stays beside the old one.
    EXPECT_EQ(*renamed, root / "_.-New-er");
    EXPECT_TRUE(fs::exists(root / "_.-New-er" / "a.rar"));
    EXPECT_FALSE(fs::exists(root / "Old"));
}

}  // namespace
}  // namespace varn::ui::setpane
