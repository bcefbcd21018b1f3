// The transfer, mail and music settings of the preferences window: the
// bandwidth limits and their daily period, the daily download start and
// stop, sleeping when done (the Downloads pane); the mail-check interval,
// Check Now and Send Test, the e-mail command switches, allowed senders,
// keyword and confirmation addresses and the playlists
// that receive audio and video files (the General pane); the part sizes of
// posts and the mail account sheets (the Posting pane).  Each change is
// stored and handed to the running service at once.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/prefs/SettingsServices.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace varn::ui::kit {
class DefaultsBinder;
}

namespace varn::ui::prefs {

class MailTester;
class SettingsServices;

// A confirmation address as typed, cleaned: leading white space and
// trailing blanks, tabs and line ends removed; none for text that is not
// ASCII or longer than 511 bytes.
std::optional<QString> cleanedConfirmAddress(const QString& typed);

// The allowed command senders as typed: addresses separated by commas,
// semicolons, blanks or line ends; empty pieces dropped.
QStringList typedCommandSenders(const QString& typed);

class TransferPrefsController {
public:
    TransferPrefsController(UserDefaults& defaults, MailTester& tester, SettingsServices* services = nullptr);
    ~TransferPrefsController();
    TransferPrefsController(const TransferPrefsController&) = delete;
    TransferPrefsController& operator=(const TransferPrefsController&) = delete;

    QWidget* downloadsView();
    QWidget* generalView();
    QWidget* postingView();

    // What the panes' buttons reach in the window.
    void setConfigureSMTP(std::function<void()> open) { fConfigureSMTP = std::move(open); }
    void setConfigurePOP(std::function<void()> open) { fConfigurePOP = std::move(open); }
    void setChooseDownloadFolder(std::function<void()> choose) { fChooseDownloadFolder = std::move(choose); }

    void bwLimitChanged();
    void bwRateChanged();
    void scheduleStartChanged();
    void scheduleStopChanged();
    void sleepChanged();
    void chooseEmailCheckTime(int index);
    void checkEmailNow();
    void sendTestEmail();
    void showErrorLog();
    void emailCommandsSheetShow();
    // The text of the e-mail commands sheet: the commands, and what the
    // program requires before it acts on one, with the settings as they are.
    QString emailCommandsText() const;
    // The allowed senders' or the keyword's field finished editing.
    void commandSendersEdited();
    void commandKeywordEdited();
    // One of the two confirmation address fields finished editing.
    void confirmAddressEdited(QLineEdit* field);
    void partSizesChanged();
    // The window loaded again: the large part-size warning may show again.
    void windowLoaded() { fHasWarnedPartSize = false; }
    bool hasWarnedPartSize() const { return fHasWarnedPartSize; }
    void iTunesChanged();
    void saveAudioPlaylist();
    void saveVideoPlaylist();

    // The playlist popups' titles and identifiers, item for item.
    QStringList playlistTitles(bool video) const;
    std::vector<std::uint64_t> playlistIDs(bool video) const;

    QCheckBox* check(const QString& key) const;
    QSpinBox* number(const QString& key) const;
    QComboBox* emailCheckPopup() const { return fEmailCheck; }
    QLineEdit* confirmToField() const { return fConfirmTo; }
    QLineEdit* confirmFromField() const { return fConfirmFrom; }
    QLineEdit* commandSendersField() const { return fCommandSenders; }
    QLineEdit* commandKeywordField() const { return fCommandKeyword; }
    QComboBox* audioPlaylistPopup() const { return fAudioPlaylist; }
    QComboBox* videoPlaylistPopup() const { return fVideoPlaylist; }
    QPushButton* popButton() const { return fPOPButton; }
    QPushButton* smtpButton() const { return fSMTPButton; }

private:
    void buildViews();
    void fillPlaylistPopup(bool video);
    void savePlaylist(bool video);
    std::optional<double> storedDate(const char* key) const;
    QWidget* anyView() const;

    UserDefaults& fDefaults;
    MailTester& fTester;
    SettingsServices& fServices;
    kit::DefaultsBinder* fBinder = nullptr;
    QPointer<QWidget> fDownloads;
    QPointer<QWidget> fGeneral;
    QPointer<QWidget> fPosting;
    QComboBox* fEmailCheck = nullptr;
    QLineEdit* fConfirmTo = nullptr;
    QLineEdit* fConfirmFrom = nullptr;
    QLineEdit* fCommandSenders = nullptr;
    QLineEdit* fCommandKeyword = nullptr;
    QComboBox* fAudioPlaylist = nullptr;
    QComboBox* fVideoPlaylist = nullptr;
    QPushButton* fSMTPButton = nullptr;
    QPushButton* fPOPButton = nullptr;
    std::vector<QCheckBox*> fChecks;
    std::vector<QSpinBox*> fNumbers;
    PlaylistChoices fPlaylists;
    bool fHasWarnedPartSize = false;
    bool fBuilt = false;
    std::function<void()> fConfigureSMTP;
    std::function<void()> fConfigurePOP;
    std::function<void()> fChooseDownloadFolder;
};

}  // namespace varn::ui::prefs
