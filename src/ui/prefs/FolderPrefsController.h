// The folder settings of the preferences window: where downloads, partial
// files, pictures, movies, music and NZB files saved from the web search
// go, which folder is watched for NZB files, when NZB files are deleted,
// and the post-processing switches.  Every change is stored at once.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Observers.h"

#include <QPointer>
#include <QString>

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace varn::ui::prefs {

class SettingsServices;

class FolderPrefsController {
public:
    // The tags of the folder choosers.
    enum Chooser { kDownload = 500, kPartial, kPictures, kMovies, kMusic, kNZBSave, kWatch };

    // updateTemp tells the temporary files which volume the partial-files
    // folder is on (null: the engine's own); services reach the set list
    // (null: the program's).
    explicit FolderPrefsController(UserDefaults& defaults, std::function<void()> updateTemp = nullptr,
                                   SettingsServices* services = nullptr);
    ~FolderPrefsController();
    FolderPrefsController(const FolderPrefsController&) = delete;
    FolderPrefsController& operator=(const FolderPrefsController&) = delete;

    // The Folders pane; the NZB pane (the folder that receives new NZB
    // sets, when NZB files are deleted); the Post Processing pane.
    QWidget* view();
    QWidget* nzbView();
    QWidget* postProcessingView();
    // A widget the Folders pane shows below its folders (the
    // download-location rules); set before the pane is built.
    void setFolderPaneExtra(QWidget* extra) { fExtra = extra; }

    // Asks for a folder as a sheet of the window; a cancelled question
    // stores nothing.  Unknown tags do nothing.
    void chooseFolder(int tag);
    void chooseDownloadFolder();
    void chooseSearchFolder();
    void chooseWatchFolder();
    // The partial files go to a subfolder of the download folder.
    void chooseUseSubfolder();
    void updatePartialPopup();
    void updateTempDirectory();
    void setDeleteNZBRow(int row);
    void archiveEnablement();

    // The set-list folder menu: rebuilt from the set list's folders, with
    // "New folder..." at its end.
    void rebuildNZBFolderMenu();
    void restoreNZBFolderSelection();
    // "FoldersChanged": the menu follows the set list.
    void foldersChanged();
    // Asks for the name of a new set-list folder and makes it.
    void newFolder();
    // The user chose the item at index.
    void chooseNZBFolder(int index);
    QComboBox* nzbFolderPopup() const { return fNZBFolder; }

    QComboBox* popup(int tag) const;
    QCheckBox* cleanUpArchives() const { return fCleanUp; }
    QCheckBox* switchFor(const QString& key) const;
    QButtonGroup* deleteNZBGroup() const { return fDeleteNZB; }

private:
    void buildView();
    void askFolder(int tag, const char* message, const QString& startKey);
    void folderChosen(int tag, const std::string& path);
    void showFolder(int tag);
    QString folderKey(int tag) const;

    void newFolderNamed(const std::string& name);

    UserDefaults& fDefaults;
    std::function<void()> fUpdateTemp;
    SettingsServices& fServices;
    QPointer<QWidget> fView;
    QPointer<QWidget> fNZBView;
    QPointer<QWidget> fPostView;
    QPointer<QWidget> fExtra;
    QComboBox* fNZBFolder = nullptr;
    kit::Observers fObservers;
    std::array<QComboBox*, 7> fPopups{};
    QCheckBox* fCleanUp = nullptr;
    std::vector<QCheckBox*> fSwitches;
    QButtonGroup* fDeleteNZB = nullptr;
    bool fFilling = false;
};

}  // namespace varn::ui::prefs
