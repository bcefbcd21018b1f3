/*
 * Checks deleting, creating and opening files by URL, the private temporary folder, the network
 * volume query and the launching of URLs. The file tests work below an isolated home, so the trash
 * and the cache they touch belong to the test. Much of the checking concerns the error code,
 * because related calls report the same failure in different ways.
 */
#include "foundation/FileErrors.h"
#include "foundation/FileUtilities.h"
#include "platform/Launcher.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace varn;
using varn::test::IsolatedHome;

namespace fs = std::filesystem;

TEST(FileUtilities, DeleteByUrlDirectlyOrToTheTrash)
{
    IsolatedHome home;
    varn::test::WriteText(home / "plain", "x");
    varn::test::WriteText(home / "trashed.txt", "y");
    // The inner folder makes "full" non-empty, which is what the refusal at the end depends on.
    fs::create_directories(home / "full/inner");

    EXPECT_EQ(CFURL_delete(nullptr, false), kNilPointerErr);
    URL missing = URL::FileURLWithPath(home / "missing");
    // Deleting something that does not exist counts as success, both directly and by way of the
    // trash.
    EXPECT_EQ(CFURL_delete(&missing, false), kNoErr);
    EXPECT_EQ(CFURL_delete(&missing, true), kNoErr);

    URL plain = URL::FileURLWithPath(home / "plain");
    EXPECT_EQ(CFURL_delete(&plain, false), kNoErr);
    EXPECT_FALSE(fs::exists(home / "plain"));

    URL trashed = URL::FileURLWithPath(home / "trashed.txt");
    EXPECT_EQ(CFURL_delete(&trashed, true), kNoErr);
    EXPECT_FALSE(fs::exists(home / "trashed.txt"));
    // The trash has two parts: the file itself under files, and a .trashinfo record of the same
    // name under info. Both must be there for a desktop to restore the item.
    EXPECT_EQ(varn::test::ReadText(home / "data/Trash/files/trashed.txt"), "y");
    EXPECT_TRUE(fs::exists(home / "data/Trash/info/trashed.txt.trashinfo"));

    URL full = URL::FileURLWithPath(home / "full");
    EXPECT_NE(CFURL_delete(&full, false), kNoErr) << "a folder with items is not removed";
    EXPECT_TRUE(fs::exists(home / "full/inner"));
}

TEST(FileUtilities, CreateAndOpenByUrl)
{
    IsolatedHome home;
    // The order matters: the first case creates new.txt, the second meets it as a duplicate, and
    // the opening below needs it to exist. A URL that is not a file URL, or that names just the
    // root, is refused as unknown.
    struct Case {
        URL url;
        OSErr expected;
    } cases[] = {
        {URL::FileURLWithPath(home / "new.txt"), kNoErr},
        {URL::FileURLWithPath(home / "new.txt"), kDuplicateFileErr},
        {URL::FileURLWithPath(home / "nofolder/x"), kFileNotFoundErr},
        {*URL::FromString("http://host/x"), kURLUnknownErr},
        {*URL::FromString("file:///"), kURLUnknownErr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFURL_create(c.url), c.expected) << c.url.String();

    // A value other than kNoErr, so that the check below shows the call wrote its result.
    OSErr err = 1;
    std::FILE* f = CFURL_fopen(URL::FileURLWithPath(home / "new.txt"), "r", err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, kNoErr);
    std::fclose(f);
    EXPECT_EQ(CFURL_fopen(URL::FileURLWithPath(home / "absent"), "r", err), nullptr);
    EXPECT_EQ(err, ENOENT) << "the system's error number";
    // The same failure as above, but this call answers with a toolbox error code instead of errno.
    EXPECT_EQ(FSRef_fopen(home / "absent", "r", err), nullptr);
    EXPECT_EQ(err, kFileNotFoundErr);
}

TEST(FileUtilities, TemporaryFolderIsPrivate)
{
    IsolatedHome home;
    fs::path folder;
    ASSERT_EQ(GetTemporaryItemsFolder(folder), kNoErr);
    EXPECT_EQ(folder, home / "cache/Varnholt/Temporary Items");

    // On a chosen filesystem: made private, a loose mode is tightened, a
    // link in its place is refused.
    fs::create_directories(home / "dl");
    ASSERT_EQ(GetTemporaryItemsFolder(folder, false, home / "dl"), kNoErr);
    EXPECT_EQ(folder, home / "dl/.Varnholt Temporary Items");
    ::chmod(folder.c_str(), 0777);
    // The folder already exists with mode 0777 now, so this call has to repair it rather than
    // create it.
    ASSERT_EQ(GetTemporaryItemsFolder(folder, false, home / "dl"), kNoErr);
    struct stat st{};
    ::stat(folder.c_str(), &st);
    // The mask drops the file type bits but keeps the set-ID and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // The link's target is a real folder, so the refusal is about the link itself and not about a
    // dangling path.
    fs::create_directories(home / "other" / "target");
    fs::create_directory_symlink(home / "other" / "target", home / "other/.Varnholt Temporary Items");
    fs::path unchanged = folder;
    EXPECT_EQ(GetTemporaryItemsFolder(folder, false, home / "other"), kPermissionErr);
    // A failed call leaves the caller's path as it was.
    EXPECT_EQ(folder, unchanged);

    // Starts with the opposite of the expected answer, so a call that wrote nothing would fail the
    // check.
    bool network = true;
    EXPECT_EQ(IsNetworkVolume(home.Path(), network), kNoErr);
    EXPECT_FALSE(network);
    EXPECT_EQ(IsNetworkVolume(home / "absent", network), kFileNotFoundErr);
}

TEST(FileUtilities, LaunchURLOpensOnlyWebNewsAndMailUrls)
{
    varn::test::ScratchFolder folder;
    // With an opener that does not exist, no program starts, and the error tells how far a URL
    // came: kParamErr means it was refused beforehand, kFileNotFoundErr that it passed the check.
    platform::SetURLOpenerProgram((folder / "absent-opener").string());
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "http://a b", "", "x-apple:foo"})
        EXPECT_EQ(LaunchURL(url, std::strlen(url)), kParamErr) << url;
    EXPECT_EQ(LaunchURL(nullptr, 4), kParamErr);
    const char* allowed = "https://example.org/";
    EXPECT_EQ(LaunchURL(allowed, std::strlen(allowed)), kFileNotFoundErr) << "reached the (missing) opener";
    platform::SetURLOpenerProgram("");
}
