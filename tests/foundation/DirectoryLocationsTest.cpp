/*
 * Runs the folder lookup on real directories inside a temporary home and checks the path or the
 * error that comes back. The first test sets up one starting state per row, from nothing at all to
 * links and obstacles, and asks for the same folder each time. The second covers the caches
 * folder, creation of nested folders and an environment without a base folder. Error code 1 means
 * that something is in the way, and 0 that no base path was found.
 */
#include "foundation/DirectoryLocations.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

using namespace varn;
using varn::test::IsolatedHome;
using varn::test::ScopedEnv;

namespace fs = std::filesystem;

TEST(DirectoryLocations, DataFolderIsFoundMadeOrReachedThroughALink)
{
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& root);
        const char* expected;  // relative to the scratch folder; null: an error
        // Compared only in rows where expected is null; the 0 in the other rows is never looked
        // at.
        int errorCode;
    } cases[] = {
        {"made when missing", [](const fs::path&) {}, "data/Varnholt", 0},
        {"existing folder", [](const fs::path& r) { fs::create_directories(r / "data/Varnholt/UserData"); },
         "data/Varnholt", 0},
        {"link named alias", [](const fs::path& r) {
             // The link's target must itself be called Varnholt. The row below with a target named
             // Other shows that such an alias is passed over and a new folder is made instead.
             fs::create_directories(r / "elsewhere/Varnholt");
             fs::create_directories(r / "data");
             fs::create_directory_symlink(r / "elsewhere/Varnholt", r / "data/Varnholt alias");
         }, "elsewhere/Varnholt", 0},
        {"link in place of the folder", [](const fs::path& r) {
             fs::create_directories(r / "elsewhere/Varnholt");
             fs::create_directories(r / "data");
             fs::create_directory_symlink(r / "elsewhere/Varnholt", r / "data/Varnholt");
         }, "data/Varnholt", 0},
        {"alias to a folder of another name is ignored", [](const fs::path& r) {
             fs::create_directories(r / "elsewhere/Other");
             fs::create_directories(r / "data");
             fs::create_directory_symlink(r / "elsewhere/Other", r / "data/Varnholt alias");
         }, "data/Varnholt", 0},
        {"a file in the way", [](const fs::path& r) {
             fs::create_directories(r / "data");
             varn::test::WriteText(r / "data/Varnholt", "x");
         }, nullptr, 1},
        {"a dangling link in the way", [](const fs::path& r) {
             fs::create_directories(r / "data");
             // Following this link finds nothing, yet the name is taken, so the folder can be
             // neither used nor created.
             fs::create_symlink(r / "gone/Varnholt", r / "data/Varnholt");
         }, nullptr, 1},
    };
    for (const Case& c : cases) {
        // A new home for each row, so that folders and links from one row cannot satisfy the next.
        // It has to exist before prepare fills it.
        IsolatedHome home;
        c.prepare(home.Path());
        DirectoryError error;
        auto folder = findOrCreateDirectoryWAliasSupport(kApplicationSupportDirectory, kUserDomainMask, "Varnholt",
                                                         &error);
        if (c.expected) {
            ASSERT_TRUE(folder.has_value()) << c.name << ": " << error.description;
            // Both paths are resolved first, because a link and its target are the same folder:
            // data/Varnholt linked to elsewhere/Varnholt compares equal to either name.
            EXPECT_EQ(fs::weakly_canonical(*folder), fs::weakly_canonical(home / c.expected)) << c.name;
            EXPECT_TRUE(fs::is_directory(*folder)) << c.name;
            EXPECT_TRUE(supportFolderOrAliasExistsInAppSupport()) << c.name;
        } else {
            EXPECT_FALSE(folder.has_value()) << c.name;
            EXPECT_EQ(error.domain, kDirectoryLocationDomain);
            EXPECT_EQ(error.code, c.errorCode) << c.name;
            EXPECT_EQ(error.description, "File exists at requested directory location.");
            EXPECT_TRUE(supportFolderOrAliasExistsInAppSupport()) << c.name << ": something is there";
        }
    }
}

TEST(DirectoryLocations, CachesFolderAcceptsNoAliasAndNoBaseGivesCodeZero)
{
    IsolatedHome home;
    // Asked before anything is created, so both lookups must report an empty home.
    EXPECT_FALSE(supportFolderOrAliasExistsInAppSupport());
    EXPECT_FALSE(supportFolderExistsInAppSupport());

    fs::create_directories(home / "elsewhere/Varnholt");
    fs::create_directories(home / "cache");
    // The same kind of link that the data folder lookup would follow; here the result must be the
    // plain folder beside it.
    fs::create_directory_symlink(home / "elsewhere/Varnholt", home / "cache/Varnholt alias");
    auto caches = cachesDirectory();
    ASSERT_TRUE(caches.has_value());
    EXPECT_EQ(*caches, home / "cache/Varnholt");
    // Masked to the permission bits. The new folder must be open to its owner and to nobody else,
    // mode 0700.
    EXPECT_EQ(fs::status(*caches).permissions() & fs::perms::all, fs::perms::owner_all);

    // Missing parents are made along the way, and the error argument may be null.
    auto made = findOrCreateDirectory(home / "a/b/c", nullptr);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(fs::is_directory(home / "a/b/c"));
    DirectoryError error;
    varn::test::WriteText(home / "file", "");
    EXPECT_FALSE(findOrCreateDirectory(home / "file", &error).has_value());
    EXPECT_EQ(error.code, 1);

    // With both variables empty there is nothing to build a data path from. They are set last
    // because the checks above need the temporary home.
    ScopedEnv noHome("HOME", "");
    ScopedEnv noData("XDG_DATA_HOME", "");
    EXPECT_FALSE(findOrCreateDirectoryWAliasSupport(kApplicationSupportDirectory, kUserDomainMask, "Varnholt", &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.description, "No path found for directory in domain.");
    // The error carries the directory and domain that were asked for, so a caller can tell which
    // lookup failed.
    EXPECT_EQ(error.searchPathDirectory, kApplicationSupportDirectory);
    EXPECT_EQ(error.searchPathDomainMask, kUserDomainMask);
    EXPECT_FALSE(applicationSupportDirectory().has_value());
}
