// The folder settings: the folder questions and what they store, the
// partial-files menu, the NZB deletion choice and the post-processing
// switches.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "ui/prefs/FolderPrefsController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>

namespace varn::ui::prefs::prefstest {
namespace {

class FolderPrefs : public PrefsFixture {
protected:
    FolderPrefs() { folders.view(); }
    ~FolderPrefs() override { delete folders.view(); }
    QString Key(const char* key) const { return defaults.objectForKey(QString::fromLatin1(key)).toString(); }
    bool On(const char* key) const { return defaults.objectForKey(QString::fromLatin1(key)).toBool(); }

    varn::test::ScriptedDialogs dialogs;
    int tempUpdates = 0;
    FolderPrefsController folders{defaults, [this] { ++tempUpdates; }};
};

TEST_F(FolderPrefs, EachChooserStoresItsFolderAndItsConfirmation)
{
    struct Case {
        int tag;
        const char *key, *confirmed;
    } cases[] = {
        {FolderPrefsController::kDownload, "DownloadFolder", "CONFIRMEDDLFOLDER"},
        {FolderPrefsController::kPictures, "PicturesFolder", nullptr},
        {FolderPrefsController::kMovies, "MoviesFolder", nullptr},
        {FolderPrefsController::kMusic, "MusicFolder", nullptr},
        {FolderPrefsController::kNZBSave, "SearchFolder", "CONFIRMEDNZBFOLDER"},
        {FolderPrefsController::kWatch, "WatchFolder", "CONFIRMEDWATCHFOLDER"},
    };
    PrefsNotificationCount autoOpen("UpdateAutoOpen");
    for (const Case& k : cases) {
        const std::string chosen = (folder / k.key).string();
        dialogs.answerFolder(std::nullopt);   // cancelled: nothing stored
        folders.chooseFolder(k.tag);
        EXPECT_TRUE(Key(k.key).isEmpty()) << k.key;
        dialogs.answerFolder(chosen);
        folders.chooseFolder(k.tag);
        EXPECT_EQ(Key(k.key).toStdString(), chosen);
        if (k.confirmed != nullptr) {
            EXPECT_TRUE(On(k.confirmed)) << k.key;
        }
        QComboBox* popup = folders.popup(k.tag);
        EXPECT_EQ(popup->currentIndex(), 0);
        EXPECT_EQ(popup->itemText(0), QString::fromLatin1(k.key));
    }
    EXPECT_EQ(autoOpen.count, 1);
    ASSERT_FALSE(dialogs.folderQuestions().empty());
    EXPECT_EQ(dialogs.folderQuestions().back().message, LocalizedString("Automatically open files in:"));
    EXPECT_EQ(dialogs.folderQuestions().back().prompt, LocalizedString("Choose folder"));
    folders.chooseFolder(499);   // not a chooser
    EXPECT_EQ(dialogs.folderQuestions().size(), 12u);
}

TEST_F(FolderPrefs, TheDownloadFolderQuestionStartsInTheStoredFolder)
{
    defaults.setObjectForKey(QStringLiteral("DownloadFolder"), QString::fromStdString(folder.string()));
    dialogs.answerFolder(std::nullopt);
    folders.chooseDownloadFolder();
    ASSERT_EQ(dialogs.folderQuestions().size(), 1u);
    EXPECT_EQ(dialogs.folderQuestions()[0].message, LocalizedString("Save downloaded files to:"));
    EXPECT_EQ(dialogs.folderQuestions()[0].startFolder, folder.string());
    EXPECT_FALSE(On("CONFIRMEDDLFOLDER"));
}

TEST_F(FolderPrefs, ThePartialMenuShowsTheFolderOrTheSubfolderChoice)
{
    defaults.setObjectForKey(QStringLiteral("DownloadFolder"), QString::fromStdString((folder / "Downloads").string()));
    defaults.setObjectForKey(QStringLiteral("SubFolderForPartial"), true);
    std::filesystem::create_directories(folder / "Partial");
    dialogs.answerFolder((folder / "Partial").string());
    folders.chooseFolder(FolderPrefsController::kPartial);
    EXPECT_FALSE(On("SubFolderForPartial"));
    EXPECT_EQ(tempUpdates, 1);
    QComboBox* popup = folders.popup(FolderPrefsController::kPartial);
    EXPECT_EQ(popup->itemText(0), "Partial");
    EXPECT_EQ(popup->iconSize(), QSize(16, 16));
    EXPECT_FALSE(popup->itemIcon(0).isNull());
    EXPECT_TRUE(popup->itemText(1).isEmpty());   // the separator
    const QString subfolder = QString::fromStdString(LocalizedString("Subfolder of ")) + "Downloads";
    EXPECT_EQ(popup->itemText(2), subfolder);

    popup->activated(2);   // the subfolder item
    EXPECT_TRUE(On("SubFolderForPartial"));
    EXPECT_EQ(tempUpdates, 2);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(popup->itemText(0), subfolder);
    EXPECT_TRUE(popup->itemIcon(0).isNull());
    // A new download folder renames the subfolder item and moves the
    // temporary files with it.
    dialogs.answerFolder((folder / "Elsewhere").string());
    folders.chooseDownloadFolder();
    EXPECT_EQ(popup->itemText(0), QString::fromStdString(LocalizedString("Subfolder of ")) + "Elsewhere");
    EXPECT_EQ(tempUpdates, 3);
}

TEST_F(FolderPrefs, DeletionRowsAndExtractionSwitches)
{
    folders.deleteNZBGroup()->button(1)->click();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt(), 2);
    folders.deleteNZBGroup()->button(0)->click();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt(), 1);

    PrefsNotificationCount geometry("GeometryChanged");
    EXPECT_FALSE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnZIP")->click();
    EXPECT_TRUE(On("EnableUnZIP"));
    EXPECT_TRUE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnRAR")->click();
    folders.switchFor("EnableUnZIP")->click();
    EXPECT_TRUE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnRAR")->click();
    EXPECT_FALSE(folders.cleanUpArchives()->isEnabled());
    EXPECT_EQ(geometry.count, 4);
    PrefsNotificationCount autoOpen("UpdateAutoOpen");
    folders.switchFor("WatchFolderActive")->click();
    EXPECT_EQ(autoOpen.count, 1);
    EXPECT_TRUE(On("WatchFolderActive"));
}

TEST_F(FolderPrefs, TheWindowShowsTheFoldersPaneAndAsksForTheDownloadFolder)
{
    PrefsController prefs(defaults, &engine, &tester);
    prefs.window();
    EXPECT_EQ(prefs.paneView(PrefsPane::kFolders), prefs.folders().view());
    dialogs.answerFolder((folder / "Chosen").string());
    prefs.chooseDownloadFolder();
    EXPECT_EQ(Key("DownloadFolder").toStdString(), (folder / "Chosen").string());
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
