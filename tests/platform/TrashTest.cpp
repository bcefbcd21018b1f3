/*
 * Moves files, a link and a folder to the trash of an isolated home, and checks where each lands,
 * the record written beside it and the error codes. The steps build on each other: the name clash
 * needs the first song still in the trash, and the last refusal uses the link trashed before.
 */
#include "platform/Trash.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

using namespace varn::platform;
using varn::test::IsolatedHome;

namespace fs = std::filesystem;

TEST(Trash, MovesItemsIntoTheHomeTrashWithTheirRecords)
{
    IsolatedHome home;
    fs::create_directories(home / "dl/a b");
    varn::test::WriteText(home / "dl/a b/song 100%.mp3", "first");
    fs::path trashed;
    ASSERT_EQ(MoveToTrash(home / "dl/a b/song 100%.mp3", &trashed), 0);
    fs::path trash = home / "data/Trash";
    EXPECT_EQ(trashed, trash / "files/song 100%.mp3");
    EXPECT_EQ(varn::test::ReadText(trashed), "first");
    EXPECT_FALSE(fs::exists(home / "dl/a b/song 100%.mp3"));

    std::string record = varn::test::ReadText(trash / "info/song 100%.mp3.trashinfo");
    std::string escapedPath = (home / "dl").string() + "/a%20b/song%20100%25.mp3";
    // The path is escaped for the regex so that its dots and other signs match literally; just the
    // date stays a pattern. In the record a space becomes %20 and the percent sign %25.
    std::regex expected("\\[Trash Info\\]\nPath=" + std::regex_replace(escapedPath, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    EXPECT_TRUE(std::regex_match(record, expected)) << record;

    // A second item of the same name gets a name of its own.
    varn::test::WriteText(home / "dl/song 100%.mp3", "second");
    ASSERT_EQ(MoveToTrash(home / "dl/song 100%.mp3", &trashed), 0);
    // The number goes before the extension, and the record takes the same new name, so the two
    // stay paired.
    EXPECT_EQ(trashed, trash / "files/song 100%.2.mp3");
    EXPECT_TRUE(fs::exists(trash / "info/song 100%.2.mp3.trashinfo"));
    EXPECT_EQ(varn::test::ReadText(trash / "files/song 100%.mp3"), "first");

    // Folders go whole; links go as links.
    fs::create_directories(home / "dl/folder/inner");
    fs::create_symlink(home / "dl/folder", home / "dl/link");
    EXPECT_EQ(MoveToTrash(home / "dl/link"), 0);
    EXPECT_TRUE(fs::is_symlink(trash / "files/link"));
    // With the trailing slash the path has an empty last part, yet the item must still arrive
    // under the name "folder".
    EXPECT_EQ(MoveToTrash(home / "dl/folder/"), 0);
    EXPECT_TRUE(fs::is_directory(trash / "files/folder/inner"));

    EXPECT_EQ(MoveToTrash(home / "dl/missing"), ENOENT);
    EXPECT_EQ(MoveToTrash(trash / "files/link"), EINVAL) << "the trash itself";
    // The trash folder is open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}
