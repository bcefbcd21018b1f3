/*
 * Checks how the news folder preferences are computed, repaired and stored, with real folders
 * under the fixture's home folder and text keys in the defaults store. The tests go from default
 * folders that follow what exists on disk, through the Update calls that rewrite folder keys, to
 * reads by preference number, where a stored key is used before a computed folder. State carries
 * on within a test: a folder made or a key written in one step decides what the next one answers,
 * so the steps cannot be reordered.
 */
#include "store/CPrefObjectNews.h"

#include "store/PrefsAccessor.h"
#include "store/SettingsFixture.h"

#include <gtest/gtest.h>

using namespace varn;
using platform::PropertyValue;
namespace fs = std::filesystem;

namespace {

class NewsFoldersTest : public test::SettingsFixture {
protected:
    // Starting in the constructor means the settings are already running when a test body makes
    // its first folder.
    NewsFoldersTest() { Start(); }
};

// Derives the device number from a hash of the path, so different folders look like different
// volumes although the test keeps them on one disk. The same path gives the same number within a
// run.
TTemporaryFileStream::VolumeInfo EveryFolderOnItsOwnDevice(const fs::path& folder)
{
    TTemporaryFileStream::VolumeInfo info;
    info.found = true;
    info.device = dev_t(std::hash<std::string>()(folder.string()));
    return info;
}

}  // namespace

TEST_F(NewsFoldersTest, DefaultDownloadFolderIsDownloadsThenDesktop)
{
    struct Case {
        std::vector<const char*> folders;
        // An empty value means the call must answer false, not that it returns an empty path.
        std::optional<const char*> expected;
    };
    // Downloads goes before Desktop, and an existing Varnholt sub-folder goes before its parent.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"Desktop"}, "Desktop"},
        {{"Desktop", "Downloads"}, "Downloads"},
        {{"Downloads", "Downloads/Varnholt"}, "Downloads/Varnholt"},
        {{"Desktop", "Desktop/Varnholt"}, "Desktop/Varnholt"},
    };
    for (const Case& c : cases) {
        // Without emptying the home folder, Downloads/Varnholt from the fourth case would still
        // exist in the fifth, which expects Desktop/Varnholt.
        fs::remove_all(Home());
        fs::create_directories(Home());
        for (const char* folder : c.folders)
            MakeFolder(folder);
        fs::path found;
        EXPECT_EQ(CPrefObjectNews::GetDefaultDownloadDirectory(found), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(found, Home() / *c.expected);
        }
    }

    // The media and watch folders fall back to the download folder.
    fs::path folder;
    // Relies on what the last case left behind: Desktop/Varnholt is the download folder, so music
    // falls back to it until a folder of its own exists.
    ASSERT_TRUE(CPrefObjectNews::GetMusicDirectory(folder));
    EXPECT_EQ(folder, Home() / "Desktop" / "Varnholt");
    MakeFolder("Videos");
    ASSERT_TRUE(CPrefObjectNews::GetMoviesDirectory(folder));
    EXPECT_EQ(folder, Home() / "Videos");
}

TEST_F(NewsFoldersTest, UpdatesKeepTheFolderKeysPointingAtFolders)
{
    fs::path downloads = MakeFolder("Downloads");
    fs::path documents = MakeFolder("Documents");

    CPrefObjectNews::UpdateDownloadDirectory();
    EXPECT_EQ(Defaults().StringForKey(kDownloadFolderKey), downloads.string());
    fs::path chosen = MakeFolder("chosen");
    Defaults().SetObjectForKey(kDownloadFolderKey, "~/chosen");
    CPrefObjectNews::UpdateDownloadDirectory();
    // The tilde form stays as written. The update checks the folder it stands for but does not
    // replace it with the full path.
    EXPECT_EQ(Defaults().StringForKey(kDownloadFolderKey), "~/chosen") << "an existing folder is kept";
    // Back to Downloads, because the partial folder expected below lies inside the current
    // download folder.
    Defaults().SetObjectForKey(kDownloadFolderKey, downloads.string());

    // A partial folder that was deleted: the default one, as a sub-folder.
    Defaults().SetObjectForKey(kPartialFolderKey, (Home() / "gone").string());
    // Set to false first, so that the true expected below can only come from the update.
    Defaults().SetObjectForKey(kSubFolderForPartialKey, false);
    CPrefObjectNews::UpdatePartialDirectory();
    EXPECT_EQ(Defaults().StringForKey(kPartialFolderKey), (downloads / "Varnholt_Parts.noindex").string());
    EXPECT_EQ(Defaults().ObjectForKey(kSubFolderForPartialKey), PropertyValue(true));
    // No step of the test makes this folder, so the update must have created it as well as stored
    // its path.
    EXPECT_TRUE(fs::is_directory(downloads / "Varnholt_Parts.noindex"));

    // An existing partial folder only becomes the temporary files' home.
    TTemporaryFileStream::SetVolumeProbe(EveryFolderOnItsOwnDevice);
    fs::path partial = MakeFolder("partial");
    Defaults().SetObjectForKey(kPartialFolderKey, partial.string());
    CPrefObjectNews::UpdatePartialDirectory();
    EXPECT_EQ(Defaults().StringForKey(kPartialFolderKey), partial.string());
    EXPECT_EQ(TTemporaryFileStream::TemporaryVolumeFolder(), partial);

    // No watch folder: the documents folder, and watching is off.
    Defaults().SetObjectForKey(kWatchFolderActiveKey, true);
    CPrefObjectNews::UpdateWatchDirectory();
    EXPECT_EQ(Defaults().StringForKey(kWatchFolderKey), documents.string());
    EXPECT_EQ(Defaults().ObjectForKey(kWatchFolderActiveKey), PropertyValue(false));
    // The first update switched watching off. With the watch folder key now naming an existing
    // folder, the second one must leave the switch alone.
    Defaults().SetObjectForKey(kWatchFolderActiveKey, true);
    CPrefObjectNews::UpdateWatchDirectory();
    EXPECT_EQ(Defaults().ObjectForKey(kWatchFolderActiveKey), PropertyValue(true)) << "an existing one is kept";

    // The search folder follows the download folder once, then stays.
    CPrefObjectNews::UpdateSearchDirectory();
    EXPECT_EQ(Defaults().StringForKey(kSearchFolderKey), downloads.string());
    fs::path search;
    ASSERT_TRUE(CPreferenceObjectList::GetValue(3144, 'fsrf', &search));
    EXPECT_EQ(search, downloads);
}

TEST_F(NewsFoldersTest, OldPartsFolderIsRenamedAndBecomesThePartialFolder)
{
    fs::path downloads = MakeFolder("Downloads");
    Defaults().SetObjectForKey(kDownloadFolderKey, downloads.string());
    // The file inside shows that the folder is moved with its contents, not replaced by a new
    // empty one.
    test::WriteText(MakeFolder("Downloads/Parts") / "file.001", "data");

    CPrefObjectNews::ConvertOldPartialDirectoryName();
    EXPECT_FALSE(fs::exists(downloads / "Parts"));
    EXPECT_EQ(test::ReadText(downloads / "Varnholt_Parts.noindex" / "file.001"), "data");
    EXPECT_EQ(Defaults().StringForKey(kPartialFolderKey), (downloads / "Varnholt_Parts.noindex").string());

    // Never over a folder of that name.
    MakeFolder("Downloads/Parts");
    CPrefObjectNews::ConvertOldPartialDirectoryName();
    EXPECT_TRUE(fs::exists(downloads / "Parts"));
    EXPECT_TRUE(fs::exists(downloads / "Varnholt_Parts.noindex" / "file.001"));
}

TEST_F(NewsFoldersTest, StoredFoldersAnswerBeforeComputedOnes)
{
    fs::path downloads = MakeFolder("Downloads");
    CPrefObject* news = CPreferenceObjectList::GetPreferenceObject(83);
    ASSERT_NE(news, nullptr);
    fs::path folder;
    ASSERT_TRUE(news->getValue(3123, 'fsrf', &folder, sizeof folder));
    EXPECT_EQ(folder, downloads);
    // Unlike 3123, which computes Downloads when no folder is stored, 3138 answers false until a
    // download folder has been set.
    EXPECT_FALSE(news->getValue(3138, 'fsrf', &folder, sizeof folder)) << "nothing stored yet";

    fs::path chosen = MakeFolder("chosen");
    ASSERT_TRUE(news->setValue(3123, 'fsrf', &chosen));
    EXPECT_EQ(Defaults().StringForKey(kDownloadFolderKey), chosen.string());
    ASSERT_TRUE(news->getValue(3123, 'fsrf', &folder, sizeof folder));
    EXPECT_EQ(folder, chosen);
    // 3138 was never set itself. It now answers because the download folder stored through 3123
    // stands in for it.
    ASSERT_TRUE(news->getValue(3138, 'fsrf', &folder, sizeof folder));
    EXPECT_EQ(folder, chosen);

    // 3134 with the sub-folder switch on is always the default partial one.
    ASSERT_TRUE(news->getValue(3134, 'fsrf', &folder, sizeof folder));
    EXPECT_EQ(folder, chosen / "Varnholt_Parts.noindex");
}
