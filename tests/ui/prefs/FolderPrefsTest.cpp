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
#include <QStandardItemModel>

namespace varn::ui::prefs::prefstest {
namespace {

// Puts folder choices, menu picks and switch clicks through FolderPrefsController and checks the
// stored defaults, the rebuilt menus and the notices that follow. The first fixture builds its
// view at once and counts the controller's callback for temporary files. The second, for the NZB
// folder menu, builds its view when a test asks for the popup, so the list of folders can be set
// up beforehand. Dialog and alert answers are queued before the action that asks, and two tests
// repeat the wiring through a whole PrefsController.
class FolderPrefs : public PrefsFixture {
protected:
    // The view exists before a test body runs, so defaults a test sets directly come after the
    // menus were first filled.
    FolderPrefs() { folders.view(); }
    ~FolderPrefs() override { delete folders.view(); }
    // A key with nothing stored gives an empty string, which is how the tests recognise a
    // cancelled choice.
    QString Key(const char* key) const { return defaults.objectForKey(QString::fromLatin1(key)).toString(); }
    // A missing value reads as false, the same as a stored false.
    bool On(const char* key) const { return defaults.objectForKey(QString::fromLatin1(key)).toBool(); }

    varn::test::ScriptedDialogs dialogs;
    int tempUpdates = 0;
    // The callback writes to tempUpdates, which is declared earlier and so is already initialized
    // when the controller is built.
    FolderPrefsController folders{defaults, [this] { ++tempUpdates; }};
};

TEST_F(FolderPrefs, EachChooserStoresItsFolderAndItsConfirmation)
{
    struct Case {
        int tag;
        // A null second key means that the folder has no confirmation switch to check.
        const char *key, *confirmed;
    } cases[] = {
        {FolderPrefsController::kDownload, "DownloadFolder", "CONFIRMEDDLFOLDER"},
        {FolderPrefsController::kPictures, "PicturesFolder", nullptr},
        {FolderPrefsController::kMovies, "MoviesFolder", nullptr},
        {FolderPrefsController::kMusic, "MusicFolder", nullptr},
        {FolderPrefsController::kNZBSave, "SearchFolder", "CONFIRMEDNZBFOLDER"},
        {FolderPrefsController::kWatch, "WatchFolder", "CONFIRMEDWATCHFOLDER"},
    };
    // Spans the whole loop: six folders get stored, but a single notice is expected from them
    // together.
    PrefsNotificationCount autoOpen("UpdateAutoOpen");
    for (const Case& k : cases) {
        // The last part of the chosen path is the key itself, so the menu's first item must read,
        // for example, "MusicFolder" and not the full path.
        const std::string chosen = (folder / k.key).string();
        // The cancelled question comes first, while the key is still empty, so a value stored by
        // mistake would show.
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
    // The watch folder is the last row, so the last recorded question is its own.
    EXPECT_EQ(dialogs.folderQuestions().back().message, LocalizedString("Automatically open files in:"));
    EXPECT_EQ(dialogs.folderQuestions().back().prompt, LocalizedString("Choose folder"));
    folders.chooseFolder(499);   // not a chooser
    // Six choosers asked twice each make 12 questions; the unknown tag must not add a thirteenth.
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
    // Cancelling must leave the confirmation unset as well, not just the folder.
    EXPECT_FALSE(On("CONFIRMEDDLFOLDER"));
}

TEST_F(FolderPrefs, ThePartialMenuShowsTheFolderOrTheSubfolderChoice)
{
    defaults.setObjectForKey(QStringLiteral("DownloadFolder"), QString::fromStdString((folder / "Downloads").string()));
    // Switched on at the start, so choosing a folder has to turn it off again.
    defaults.setObjectForKey(QStringLiteral("SubFolderForPartial"), true);
    std::filesystem::create_directories(folder / "Partial");
    dialogs.answerFolder((folder / "Partial").string());
    folders.chooseFolder(FolderPrefsController::kPartial);
    EXPECT_FALSE(On("SubFolderForPartial"));
    EXPECT_EQ(tempUpdates, 1);
    QComboBox* popup = folders.popup(FolderPrefsController::kPartial);
    // With a folder chosen the menu holds that folder, a separator and then the subfolder choice,
    // in that order.
    EXPECT_EQ(popup->itemText(0), "Partial");
    EXPECT_EQ(popup->iconSize(), QSize(16, 16));
    EXPECT_FALSE(popup->itemIcon(0).isNull());
    EXPECT_TRUE(popup->itemText(1).isEmpty());   // the separator
    // The item names just the last part of the download path, "Downloads", after the localized
    // words.
    const QString subfolder = QString::fromStdString(LocalizedString("Subfolder of ")) + "Downloads";
    EXPECT_EQ(popup->itemText(2), subfolder);

    // Sends the signal of a user's pick. The menu is rebuilt in response, so the picked item has
    // moved from index 2 to index 0 in the checks below.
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
    // The third update: one for the chosen folder, one for the switch to the subfolder, one
    // because the download folder above it changed.
    EXPECT_EQ(tempUpdates, 3);
}

TEST_F(FolderPrefs, DeletionRowsAndExtractionSwitches)
{
    // Button ids count from 0 but the stored type counts from 1, so button 1 stores 2 and button 0
    // stores 1.
    folders.deleteNZBGroup()->button(1)->click();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt(), 2);
    folders.deleteNZBGroup()->button(0)->click();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt(), 1);

    PrefsNotificationCount geometry("GeometryChanged");
    // The clean-up box is enabled while at least one kind of extraction is on. ZIP on, RAR on and
    // ZIP off leave it enabled; turning RAR off as well disables it.
    EXPECT_FALSE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnZIP")->click();
    EXPECT_TRUE(On("EnableUnZIP"));
    EXPECT_TRUE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnRAR")->click();
    folders.switchFor("EnableUnZIP")->click();
    EXPECT_TRUE(folders.cleanUpArchives()->isEnabled());
    folders.switchFor("EnableUnRAR")->click();
    EXPECT_FALSE(folders.cleanUpArchives()->isEnabled());
    // Each of the four clicks on an extraction switch posts one notice, whether or not it changes
    // the clean-up box.
    EXPECT_EQ(geometry.count, 4);
    PrefsNotificationCount autoOpen("UpdateAutoOpen");
    folders.switchFor("WatchFolderActive")->click();
    EXPECT_EQ(autoOpen.count, 1);
    EXPECT_TRUE(On("WatchFolderActive"));
}

TEST_F(FolderPrefs, TheWindowShowsTheFoldersPaneAndAsksForTheDownloadFolder)
{
    // A second set of controllers over the fixture's defaults, which is why Key() can read what
    // this window stores.
    PrefsController prefs(defaults, &engine, &tester);
    prefs.window();
    EXPECT_EQ(prefs.paneView(PrefsPane::kFolders), prefs.folders().view());
    dialogs.answerFolder((folder / "Chosen").string());
    prefs.chooseDownloadFolder();
    EXPECT_EQ(Key("DownloadFolder").toStdString(), (folder / "Chosen").string());
}

// The view is not built in a constructor here: a test fills settings.folders first and then calls
// Popup(), so the first filling of the menu already sees them.
class NZBFolderMenu : public PrefsFixture {
protected:
    ~NZBFolderMenu() override { delete folders.view(); }
    // Calls view() first so that the pane has been asked for before its popup is handed out.
    QComboBox* Popup()
    {
        folders.view();
        return folders.nzbFolderPopup();
    }
    // With nothing stored this gives 0, an id that none of the test folders uses.
    int StoredID() const { return defaults.objectForKey(QStringLiteral("NZBFolderID")).toInt(); }
    // QComboBox has no getter for an item's enabled state, so the item is asked through the box's
    // standard model.
    static bool Enabled(QComboBox* box, int index)
    {
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        return model->item(index)->isEnabled();
    }

    // Must stay above the controller, which is given its address.
    RecordingSettings settings;
    FolderPrefsController folders{defaults, [] {}, &settings};
};

TEST_F(NZBFolderMenu, WithoutFoldersItOffersOnlyANewFolder)
{
    QComboBox* popup = Popup();
    ASSERT_EQ(popup->count(), 3);
    EXPECT_EQ(popup->itemText(0), QString::fromStdString(LocalizedString("no folders")));
    // The placeholder is the current item but cannot be picked; the last row is the one that can
    // be used.
    EXPECT_FALSE(Enabled(popup, 0));
    EXPECT_TRUE(popup->itemText(1).isEmpty());   // the separator
    EXPECT_EQ(popup->itemText(2), QString::fromStdString(LocalizedString("New folder...")));
    EXPECT_TRUE(Enabled(popup, 2));
    EXPECT_EQ(popup->currentIndex(), 0);
}

TEST_F(NZBFolderMenu, TheOnlyFolderIsSelectedAndTheStoredOneAmongSeveral)
{
    settings.folders = {{7, QStringLiteral("Top->Inner")}};
    QComboBox* popup = Popup();
    // Showing the only folder as selected must not write its id: the default still reads 0.
    EXPECT_EQ(StoredID(), 0);
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(popup->itemText(0), "Top->Inner");

    settings.folders = {{7, "A"}, {9, "B\nline"}, {11, "C"}};
    defaults.setObjectForKey(QStringLiteral("NZBFolderID"), 11);
    // Watches that neither refilling the menu nor picking an existing folder is announced as a new
    // set.
    PrefsNotificationCount none("SetAdded");
    // The menu is open to changes after it was built: this notice makes it read the folders and
    // the stored id again.
    platform::NotificationCenter::Default().Post("FoldersChanged");
    // Three folders, the separator and "New folder..." make five rows.
    EXPECT_EQ(popup->count(), 5);
    EXPECT_EQ(popup->currentText(), "C");
    EXPECT_EQ(popup->itemText(1), "B line");   // one line
    popup->activated(0);
    EXPECT_EQ(StoredID(), 7);
    EXPECT_EQ(none.count, 0);
}

TEST_F(NZBFolderMenu, OpeningTheMenuReadsTheSetListAgain)
{
    settings.folders = {{7, "A"}};
    QComboBox* popup = Popup();
    EXPECT_EQ(popup->count(), 3);
    // A folder made elsewhere, without a notification.
    settings.folders = {{7, "A"}, {9, "B"}};
    defaults.setObjectForKey(QStringLiteral("NZBFolderID"), 9);
    // Opening the menu has to trigger the refill, since nothing was posted after the second folder
    // appeared.
    popup->showPopup();
    EXPECT_EQ(popup->count(), 4);
    EXPECT_EQ(popup->currentText(), "B");
    popup->hidePopup();
    // The list is emptied at the same time, so a menu that still refilled would lose its two
    // folders; it must keep its four rows.
    settings.setList = false;   // without a set list the menu stays
    settings.folders.clear();
    popup->showPopup();
    EXPECT_EQ(popup->count(), 4);
    popup->hidePopup();
}

TEST_F(NZBFolderMenu, NewFolderIsMadeSelectedAndStoredAndAnEmptyNameBeeps)
{
    settings.folders = {{7, "A"}, {9, "B"}};
    QComboBox* popup = Popup();
    PrefsNotificationCount added("SetAdded");
    alerts.answer(kit::kAlertFirstButtonReturn, false, "Incoming");
    // The new-folder item comes last, so its index is the count less one, however many folders
    // there are.
    popup->activated(popup->count() - 1);   // "New folder..."
    ASSERT_EQ(alerts.shown().size(), 1u);
    // A reference into the recorded alerts, so its uses all come before the next alert is raised.
    const kit::AlertRequest& asked = alerts.shown()[0].request;
    EXPECT_EQ(asked.message, LocalizedString("ALERTS_NewFolderName", kAlertsStringTable));
    EXPECT_EQ(asked.accessory, kit::AlertAccessory::kTextField);
    EXPECT_EQ(asked.accessoryValue, "NZB");
    EXPECT_EQ(asked.accessoryWidth, 200);
    EXPECT_EQ(asked.accessoryHeight, 24);
    // Without a suppression key there is no choice to stop asking; a name is needed each time.
    EXPECT_TRUE(asked.suppressionKey.empty());
    EXPECT_EQ(settings.calls, std::vector<std::string>{"create Incoming"});
    EXPECT_EQ(added.count, 1);
    EXPECT_TRUE(added.last.userInfo.count("SetPointer"));
    // Neither of the ids listed at the start, 7 and 9, so the id stored is that of the folder just
    // made.
    EXPECT_EQ(StoredID(), 40);
    EXPECT_EQ(popup->currentText(), "Incoming");

    // The first button with an empty name: a beep, and no folder is created.
    alerts.answer(kit::kAlertFirstButtonReturn, false, "");
    popup->activated(popup->count() - 1);
    EXPECT_EQ(sound.beeps, 1);
    // The second button cancels, so the name typed beside it must be dropped.
    alerts.answer(kit::kAlertSecondButtonReturn, false, "Ignored");
    popup->activated(popup->count() - 1);
    EXPECT_EQ(settings.calls.size(), 1u);
    EXPECT_EQ(added.count, 1);
    // After a refused or cancelled name the menu goes back to the folder in use and does not stay
    // on "New folder...".
    EXPECT_EQ(popup->currentText(), "Incoming");
}

TEST_F(NZBFolderMenu, TheWindowShowsTheNZBAndPostProcessingPanes)
{
    PrefsController prefs(defaults, &engine, &tester, &settings);
    prefs.window();
    // Both panes come from the one folder controller, so they work on the same state.
    EXPECT_EQ(prefs.paneView(PrefsPane::kNZB), prefs.folders().nzbView());
    EXPECT_EQ(prefs.paneView(PrefsPane::kPostProcessing), prefs.folders().postProcessingView());
    EXPECT_NE(prefs.folders().nzbFolderPopup(), nullptr);
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
