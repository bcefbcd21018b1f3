/*
 * Checks how a user folder is found: first from the user-dirs.dirs file, then from the usual name
 * in the home folder. The test writes one file with good, switched-off, missing and relative
 * entries, and compares FindUserFolder with UserDirsEntry, which reads the entry alone.
 */
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace varn::platform;
using varn::test::IsolatedHome;
using varn::test::WriteText;

TEST(UserFolders, UserDirsFileFirstThenTheUsualFolderInHome)
{
    IsolatedHome home;
    fs::path h = home / "home";
    fs::create_directories(home / "config");
    for (const char* name : {"Downloads", "Desktop", "Videos", "Music", "Bilder", "My \"Docs\""})
        fs::create_directories(h / name);
    // Pictures renamed, documents with quotes, music switched off, the
    // desktop pointing at a missing folder, videos relative (ignored).
    WriteText(home / "config" / "user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
              "  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
              "XDG_MUSIC_DIR=\"$HOME/\"\n"
              "XDG_DESKTOP_DIR=\"/nowhere/Desk\"\n"
              "XDG_VIDEOS_DIR=\"Videos2\"\n");
    EXPECT_EQ(FindUserFolder(UserFolder::kPictures), h / "Bilder");
    EXPECT_EQ(FindUserFolder(UserFolder::kDocuments), h / "My \"Docs\"");
    EXPECT_EQ(FindUserFolder(UserFolder::kDownloads), h / "Downloads");
    EXPECT_EQ(FindUserFolder(UserFolder::kMovies), h / "Videos");
    EXPECT_EQ(FindUserFolder(UserFolder::kMusic), h / "Music");
    EXPECT_EQ(FindUserFolder(UserFolder::kDesktop), h / "Desktop");
    // The entry is returned as written although the folder is missing. FindUserFolder checks that
    // it exists and so fell back to Desktop above.
    EXPECT_EQ(UserDirsEntry("XDG_DESKTOP_DIR"), fs::path("/nowhere/Desk"));
    // An entry that is just the home folder counts as switched off, so there is no value, and the
    // search above ended at the usual Music folder.
    EXPECT_FALSE(UserDirsEntry("XDG_MUSIC_DIR").has_value());
    EXPECT_FALSE(UserDirsEntry("XDG_VIDEOS_DIR").has_value());

    fs::remove(h / "Downloads");
    // With neither an entry nor the usual folder left, there is no value instead of a path that
    // does not exist.
    EXPECT_FALSE(FindUserFolder(UserFolder::kDownloads).has_value());
}
