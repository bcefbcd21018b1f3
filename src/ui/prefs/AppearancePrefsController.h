// The Fonts & Colors pane of the preferences window: the article list's and
// the article text's fonts with their sample fields, the set pane's themes,
// which counts the set list and the dock badge show, the three
// notification sounds, and the quote-level preview.  Each change is stored
// and announced; the lists, readers and set pane redraw themselves.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QPointer>
#include <QString>

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varn::ui {
class ArticleViewController;
}

namespace varn::ui::prefs {

class SettingsServices;

// Where sounds are found: the program's own (tag 1), then the desktop's
// sound theme and the user's sounds (tag 0).
struct SoundFolders {
    std::filesystem::path program;
    std::vector<std::filesystem::path> system;
    std::filesystem::path user;
    // The program's resources, the freedesktop theme, ~/.local/share/sounds.
    static SoundFolders standard();
};

struct SoundItem {
    QString title;
    int tag = 0;                   // 1: the program's own
    std::filesystem::path file;    // empty for a separator
};

// Every available sound in menu order; separators between groups.
std::vector<SoundItem> availableSounds(const SoundFolders& folders);

class AppearancePrefsController {
public:
    // The quote-level preview, made when the pane is first shown (null:
    // the program's reader in its quote-level mode).
    using PreviewMaker = std::function<QWidget*(QWidget* parent)>;

    AppearancePrefsController(UserDefaults& defaults, SettingsServices* services = nullptr,
                              SoundFolders sounds = SoundFolders::standard());
    ~AppearancePrefsController();
    AppearancePrefsController(const AppearancePrefsController&) = delete;
    AppearancePrefsController& operator=(const AppearancePrefsController&) = delete;

    void setPreviewMaker(PreviewMaker maker) { fPreviewMaker = std::move(maker); }
    QWidget* view();
    // The pane is shown: the preview is made (once) and the fields fit.
    void paneShown();

    // 1: the article font; any other: the list font.
    void chooseFont(int tag);
    void fontsColorsChanged();
    void adjustFontsFieldsForPointSize();
    void themeExpandedChanged(int tag);
    void themeCollapsedChanged(int tag);
    void unReadInListChanged(int index);
    void unReadInDockChanged(int index);
    void setDisplayCountRow(int row);
    // One of the three sound popups (0 new news, 1 no news, 2 posting).
    void soundChosen(int which, int index);
    // The colour of quote level 1 to 3, asked with the colour chooser and
    // shown at once in the preview.
    void chooseQuoteColor(int level);
    // A list or reader switch changed ("ColorQuotedText", "UnreadInBold").
    void displayNeedsRefresh();

    QLineEdit* listFontField() const { return fListFontField; }
    QLineEdit* articleFontField() const { return fArticleFontField; }
    QLabel* articleFontLabel() const { return fArticleFontLabel; }
    QPushButton* articleFontButton() const { return fArticleFontButton; }
    QComboBox* soundPopup(int which) const { return fSoundPopups[which]; }
    QComboBox* listCountPopup() const { return fListCount; }
    QComboBox* dockCountPopup() const { return fDockCount; }
    QWidget* preview() const { return fPreview; }
    QPushButton* quoteColorWell(int level) const { return level >= 1 && level <= 3 ? fQuoteWells[level - 1] : nullptr; }
    QCheckBox* colorQuotedBox() const { return fColorQuoted; }
    QCheckBox* unreadInBoldBox() const { return fUnreadInBold; }

private:
    void buildView();
    void fillSoundPopup(int which);
    void placeFonts(int listExtra, int articleExtra);
    void setPaneHeight(int height);
    void showQuoteColor(int level);

    UserDefaults& fDefaults;
    SettingsServices& fServices;
    SoundFolders fSoundFolders;
    PreviewMaker fPreviewMaker;
    QPointer<QWidget> fView;
    QWidget* fFonts = nullptr;
    QLabel* fListFontLabel = nullptr;
    QLineEdit* fListFontField = nullptr;
    QPushButton* fListFontButton = nullptr;
    QLabel* fArticleFontLabel = nullptr;
    QLineEdit* fArticleFontField = nullptr;
    QPushButton* fArticleFontButton = nullptr;
    QComboBox* fListCount = nullptr;
    QComboBox* fDockCount = nullptr;
    QButtonGroup* fDisplayCount = nullptr;
    QComboBox* fSoundPopups[3] = {};
    QPushButton* fQuoteWells[3] = {};
    QCheckBox* fColorQuoted = nullptr;
    QCheckBox* fUnreadInBold = nullptr;
    std::vector<SoundItem> fSounds;
    QWidget* fPreviewHolder = nullptr;
    QPointer<QWidget> fPreview;
    std::unique_ptr<ArticleViewController> fQuoteReader;
    int fBaseHeight = 0;
};

}  // namespace varn::ui::prefs
