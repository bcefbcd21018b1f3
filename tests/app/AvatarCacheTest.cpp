/*
 * Checks how avatar image addresses are formed, how found and missing mail addresses are
 * remembered, and how image files are written and deleted. Each test gets a scratch folder, its
 * own defaults store and its own cache, while the last test uses the program's shared one. Writing
 * an image and recording it for an address are two separate calls: the first yields the file's
 * path, the second lets a lookup find it and a later deletion remove it.
 */
#include "app/engine/AvatarCache.h"
#include "platform/UserDefaultsStore.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varn {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;

class Avatars : public ::testing::Test {
protected:
    Avatars()
    {
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        cache.setImageFolder(folder / "caches");
        fs::create_directories(folder / "caches");
    }
    ~Avatars() override { platform::UserDefaultsStore::ReplaceStandard(nullptr); }

    test::ScratchFolder folder;
    platform::UserDefaultsStore defaults{folder / "Varnholt.plist"};
    AvatarManager cache;
};

TEST_F(Avatars, TheImageAddressIsTheDigestOfTheTrimmedLowerCasedAddress)
{
    const std::string expected =
        "https://www.gravatar.com/avatar/b48def645758b95537d4424c84d1a9ff.JPG?s=512&default=404";
    for (const char* address : {"foo@example.com", "  Foo@Example.COM ", "\tFOO@EXAMPLE.COM\t\t", " foo@example.com"})
        EXPECT_EQ(AvatarGetter::getAvatarURL(address), expected) << '"' << address << '"';
    // An empty address is digested like any other.
    EXPECT_EQ(AvatarGetter::getAvatarURL("  "),
              "https://www.gravatar.com/avatar/d41d8cd98f00b204e9800998ecf8427e.JPG?s=512&default=404");

    // The service's base address is a setting; a missing closing slash is
    // added.
    defaults.SetObjectForKey(AvatarGetter::kServiceKey, "http://127.0.0.1:8080/img");
    EXPECT_EQ(AvatarGetter::getAvatarURL("foo@example.com"),
              "http://127.0.0.1:8080/img/avatar/b48def645758b95537d4424c84d1a9ff.JPG?s=512&default=404");
    // The explicit length of 3 keeps the zero byte in the string; built from the literal alone it
    // would end after the a. Such an address yields no image address at all.
    EXPECT_EQ(AvatarGetter::getAvatarURL(std::string("a\0b", 3)), std::nullopt);
}

TEST_F(Avatars, TheCacheKeepsTheFirstImageOfAnExactAddress)
{
    cache.addAvatar("/c/first.jpg", "foo@example.com");
    cache.addAvatar("/c/second.jpg", "foo@example.com");
    // Here the case of letters does count, unlike in the digest, so this spelling gets an entry of
    // its own.
    cache.addAvatar("/c/upper.jpg", "Foo@Example.com");
    cache.addAvatar("", "empty@example.com");
    cache.addAvatar("/c/nobody.jpg", "");
    EXPECT_EQ(cache.findAvatar("foo@example.com"), fs::path("/c/first.jpg"));
    EXPECT_EQ(cache.findAvatar("Foo@Example.com"), fs::path("/c/upper.jpg"));
    EXPECT_EQ(cache.findAvatar("empty@example.com"), std::nullopt);
    // Five calls leave two entries: the repeated address, the empty path and the empty address add
    // nothing.
    EXPECT_EQ(cache.avatarCount(), 2u);
}

TEST_F(Avatars, MissingAddressesAreForgottenAtTheLimit)
{
    EXPECT_FALSE(cache.findMissing("")) << "empty list";
    cache.addMissing("");
    EXPECT_EQ(cache.missingCount(), 0u);
    cache.addMissing("gone@example.com");
    cache.addMissing("gone@example.com");
    EXPECT_EQ(cache.missingCount(), 1u);
    EXPECT_TRUE(cache.findMissing("gone@example.com"));
    EXPECT_FALSE(cache.findMissing("Gone@example.com"));
    EXPECT_TRUE(cache.findMissing("")) << "an empty address counts as missing while entries exist";

    for (int i = 1; i < 501; ++i)
        cache.addMissing("m" + std::to_string(i) + "@example.com");
    ASSERT_EQ(cache.missingCount(), 501u);
    EXPECT_FALSE(cache.findMissing("gone@example.com"));
    EXPECT_EQ(cache.missingCount(), 0u);

    for (int i = 0; i < 501; ++i)
        cache.addMissing("m" + std::to_string(i) + "@example.com");
    // Adding applies the same limit: with 501 entries present the list is emptied first, so only
    // the new address is left and the count is 1.
    cache.addMissing("new@example.com");
    EXPECT_EQ(cache.missingCount(), 1u);
    EXPECT_TRUE(cache.findMissing("new@example.com"));
    cache.deleteMissing();
    EXPECT_FALSE(cache.findMissing("new@example.com"));
}

TEST_F(Avatars, ImagesFetchedTogetherGetFilesOfTheirOwnAndAreDeletedAtQuit)
{
    std::set<fs::path> files;
    for (int i = 0; i < 20; ++i) {
        const std::string bytes = "JPEG " + std::to_string(i);
        const auto file = cache.writeAvatarImage(bytes);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->parent_path(), folder / "caches");
        EXPECT_EQ(ReadText(*file), bytes);
        // Inserting into a set fails for a value already there, which shows up a file name handed
        // out twice.
        EXPECT_TRUE(files.insert(*file).second) << "a name given twice: " << *file;
        cache.addAvatar(*file, "p" + std::to_string(i) + "@example.com");
    }
    EXPECT_EQ(ReadText(*cache.findAvatar("p3@example.com")), "JPEG 3");

    // A file left by a run that ended without quitting, and a file that is
    // not an avatar.
    WriteText(folder / "caches" / "avatar_left.jpg", "old");
    WriteText(folder / "caches" / "other.dat", "keep");

    // This removes the files recorded in the cache and no others, so avatar_left.jpg from an
    // earlier run is still there afterwards.
    cache.deleteAvatars();
    EXPECT_EQ(cache.avatarCount(), 0u);
    for (const fs::path& file : files)
        EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder / "caches" / "avatar_left.jpg"));
    // Leftovers are found in the folder without any record of them, so other.dat, which is not
    // named like an avatar, has to survive.
    cache.deleteLeftoverImages();
    EXPECT_FALSE(fs::exists(folder / "caches" / "avatar_left.jpg"));
    EXPECT_TRUE(fs::exists(folder / "caches" / "other.dat"));
    // A recorded file already gone is no failure.
    cache.addAvatar(folder / "caches" / "gone.jpg", "gone@example.com");
    cache.deleteAvatars();

    // The missing folder is not created on demand; the write fails and gives no path.
    cache.setImageFolder(folder / "no such folder");
    EXPECT_EQ(cache.writeAvatarImage("x"), std::nullopt);
}

TEST_F(Avatars, TheQuitClearsTheProgramsCache)
{
    AvatarManager& shared = AvatarManager::sharedAvatarManager();
    EXPECT_EQ(&shared, &AvatarManager::sharedAvatarManager());
    shared.setImageFolder(folder / "caches");
    const auto image = shared.writeAvatarImage("JPEG");
    ASSERT_TRUE(image);
    shared.addAvatar(*image, "foo@example.com");
    shared.addMissing("none@example.com");
    WriteText(folder / "caches" / "avatar_crash.jpg", "old");

    // One call does the work of the quit: it clears both lists and deletes recorded images as well
    // as leftovers.
    DeleteCachedAvatars();
    EXPECT_EQ(shared.avatarCount(), 0u);
    EXPECT_EQ(shared.missingCount(), 0u);
    EXPECT_FALSE(fs::exists(*image));
    EXPECT_FALSE(fs::exists(folder / "caches" / "avatar_crash.jpg"));
    // The shared manager lives on after this test while the scratch folder does not, so it must
    // not keep the path.
    shared.setImageFolder(std::nullopt);
}

}  // namespace
}  // namespace varn
