// The folder settings of the preferences window: where downloads, partial
// files, pictures, movies, music and NZB files saved from the web search
// go, which folder is watched for NZB files, when NZB files are deleted,
// and the post-processing switches.  Every change is stored at once.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QWidget;

namespace varn::ui::prefs {

class FolderPrefsController {
public:
    // The tags of the folder choosers.
    enum Chooser { kDownload = 500, kPartial, kPictures, kMovies, kMusic, kNZBSave, kWatch };

    // updateTemp tells the temporary files which volume the partial-files
    // folder is on (null: the engine's own).
    explicit FolderPrefsController(UserDefaults& defaults, std::function<void()> updateTemp = nullptr);
    ~FolderPrefsController();
    FolderPrefsController(const FolderPrefsController&) = delete;
    FolderPrefsController& operator=(const FolderPrefsController&) = delete;

    QWidget* view();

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

    UserDefaults& fDefaults;
    std::function<void()> fUpdateTemp;
    QPointer<QWidget> fView;
    std::array<QComboBox*, 7> fPopups{};
    QCheckBox* fCleanUp = nullptr;
    std::vector<QCheckBox*> fSwitches;
    QButtonGroup* fDeleteNZB = nullptr;
    bool fFilling = false;
};

}  // namespace varn::ui::prefs
