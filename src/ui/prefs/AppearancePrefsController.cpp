#include "ui/prefs/AppearancePrefsController.h"

#include "bodies/MCOMessageParser.h"
#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "ui/base/Guarded.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleStyle.h"
#include "ui/display/ArticleView.h"
#include "ui/display/ArticleViewController.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/SettingsServices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace varn::ui::prefs {

namespace {

const QString kListFontKey = QStringLiteral("ArticleListFont");
const QString kArticleFontKey = QStringLiteral("ArticleFont");
constexpr int kFontFieldHeight = 22;
constexpr int kFontRowGap = 12;
constexpr int kFontPaneWidth = 540;
// The quote colour buttons show their colour as a swatch of this size.
constexpr int kQuoteSwatchWidth = 36;
constexpr int kQuoteSwatchHeight = 14;
const char* const kSoundKeys[] = {"NewNewsSound", "NoNewsSound", "PostSentSound"};
// The program's own sounds whose titles are translated.
const char* const kProgramSoundNames[] = {"New News", "No News", "Sent News"};

QString appearanceText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

QString quoteColorKey(int level) { return QStringLiteral("QuoteColor%1").arg(level); }

bool isSoundFile(const std::filesystem::path& file)
{
    const std::string ext = file.extension().string();
    return ext == ".oga" || ext == ".ogg" || ext == ".wav";
}

// The sound files of a folder (and, walking, its subfolders), sorted by
// name so the menu keeps one order.
std::vector<std::filesystem::path> soundFilesIn(const std::filesystem::path& folder, bool walk)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return files;
    auto take = [&](const std::filesystem::directory_entry& entry) {
        if (entry.is_regular_file(error) && isSoundFile(entry.path()))
            files.push_back(entry.path());
    };
    if (walk) {
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            take(*it);
    } else {
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            take(*it);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Holds the preview; the program's reader owns its view, so the reader
// lets go of it before the holder deletes its children.
class QuotePreviewHolder final : public QWidget {
public:
    QuotePreviewHolder(QWidget* parent, std::function<void()> going) : QWidget(parent), fGoing(std::move(going)) {}
    ~QuotePreviewHolder() override;

private:
    std::function<void()> fGoing;
};

QuotePreviewHolder::~QuotePreviewHolder()
{
    if (fGoing)
        fGoing();
}

QString fontSample(const QFont& font)
{
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    return QStringLiteral("%1 %2").arg(font.family()).arg(size);
}

}  // namespace

SoundFolders SoundFolders::standard()
{
    SoundFolders folders;
    folders.program = platform::ResourcePath("Sounds");
    folders.system = {"/usr/share/sounds/freedesktop/stereo"};
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        folders.user = std::filesystem::path(data) / "sounds";
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        folders.user = std::filesystem::path(home) / ".local/share/sounds";
    return folders;
}

std::vector<SoundItem> availableSounds(const SoundFolders& folders)
{
    std::vector<SoundItem> items;
    auto group = [&](const std::vector<std::filesystem::path>& files, int tag) {
        if (files.empty())
            return;
        if (!items.empty())
            items.push_back({});
        for (const std::filesystem::path& file : files) {
            const std::string stem = file.stem().string();
            QString title = QString::fromStdString(stem);
            if (tag == 1)
                for (const char* name : kProgramSoundNames)
                    if (stem == name)
                        title = appearanceText(name);
            // A file shipped in two formats shows once.
            bool seen = false;
            for (const SoundItem& item : items)
                seen = seen || (item.tag == tag && item.title == title && !item.file.empty());
            if (!seen)
                items.push_back({title, tag, file});
        }
    };
    group(soundFilesIn(folders.program, false), 1);
    std::vector<std::filesystem::path> system;
    for (const std::filesystem::path& folder : folders.system) {
        std::vector<std::filesystem::path> found = soundFilesIn(folder, true);
        system.insert(system.end(), found.begin(), found.end());
    }
    group(system, 0);
    group(soundFilesIn(folders.user, true), 0);
    return items;
}

AppearancePrefsController::AppearancePrefsController(UserDefaults& defaults, SettingsServices* services,
                                                     SoundFolders sounds)
    : fDefaults(defaults),
      fServices(services != nullptr ? *services : programSettingsServices()),
      fSoundFolders(std::move(sounds))
{
}

AppearancePrefsController::~AppearancePrefsController()
{
    fQuoteReader.reset();
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* AppearancePrefsController::view()
{
    if (!fView)
        buildView();
    return fView;
}

void AppearancePrefsController::buildView()
{
    auto* view = new QWidget;
    fView = view;

    // The fonts, placed by hand: their fields grow with their fonts.
    fFonts = new QWidget(view);
    fListFontLabel = new QLabel(appearanceText("Article list font:"), fFonts);
    fListFontField = new QLineEdit(fFonts);
    fListFontButton = new QPushButton(appearanceText("Select..."), fFonts);
    fArticleFontLabel = new QLabel(appearanceText("Article font:"), fFonts);
    fArticleFontField = new QLineEdit(fFonts);
    fArticleFontButton = new QPushButton(appearanceText("Select..."), fFonts);
    for (QLineEdit* field : {fListFontField, fArticleFontField}) {
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
    }
    fListFontField->setObjectName(QStringLiteral("ArticleListFontField"));
    fArticleFontField->setObjectName(QStringLiteral("ArticleFontField"));
    QObject::connect(fListFontButton, &QPushButton::clicked, view, [this] { guarded([&] { chooseFont(0); }); });
    QObject::connect(fArticleFontButton, &QPushButton::clicked, view, [this] { guarded([&] { chooseFont(1); }); });
    placeFonts(0, 0);

    // Themes and counts.
    auto* options = new QGridLayout;
    int row = 0;
    auto themeGroup = [&](const char* title, const QString& key, std::function<void(int)> changed) {
        auto* group = new QButtonGroup(view);
        auto* line = new QHBoxLayout;
        // The button's id is the stored theme: 0 the dark theme, 1 the
        // light system look.
        const char* names[] = {"Dark", "Light"};
        for (int tag = 0; tag < 2; ++tag) {
            auto* radio = new QRadioButton(appearanceText(names[tag]), view);
            radio->setObjectName(key + QString::number(tag));
            group->addButton(radio, tag);
            line->addWidget(radio);
        }
        line->addStretch(1);
        if (QAbstractButton* stored = group->button(fDefaults.objectForKey(key).toInt() != 0 ? 1 : 0))
            stored->setChecked(true);
        QObject::connect(group, &QButtonGroup::idClicked, view,
                         [changed = std::move(changed)](int tag) { guarded([&] { changed(tag); }); });
        options->addWidget(new QLabel(appearanceText(title), view), row, 0);
        options->addLayout(line, row++, 1);
    };
    themeGroup("Expanded set pane:", QStringLiteral("FullSidebarTheme"), [this](int tag) { themeExpandedChanged(tag); });
    themeGroup("Collapsed set pane:", QStringLiteral("SidebarTheme"), [this](int tag) { themeCollapsedChanged(tag); });
    auto countPopup = [&](const char* title, const QString& key, std::function<void(int)> changed) {
        auto* popup = new QComboBox(view);
        for (const char* item : {"Unread articles", "Unread files", "No count"})
            popup->addItem(appearanceText(item));
        popup->setCurrentIndex(std::clamp(fDefaults.objectForKey(key).toInt(), 0, 2));
        QObject::connect(popup, &QComboBox::activated, view,
                         [changed = std::move(changed)](int index) { guarded([&] { changed(index); }); });
        options->addWidget(new QLabel(appearanceText(title), view), row, 0);
        options->addWidget(popup, row++, 1);
        return popup;
    };
    fListCount = countPopup("Set list shows:", QStringLiteral("CountInListType"), [this](int i) { unReadInListChanged(i); });
    fDockCount = countPopup("Badge shows:", QStringLiteral("CountInDockType"), [this](int i) { unReadInDockChanged(i); });
    fDisplayCount = new QButtonGroup(view);
    {
        auto* line = new QHBoxLayout;
        const char* names[] = {"Files left to download", "Files downloaded"};
        for (int r = 0; r < 2; ++r) {
            auto* radio = new QRadioButton(appearanceText(names[r]), view);
            fDisplayCount->addButton(radio, r);
            line->addWidget(radio);
        }
        line->addStretch(1);
        fDisplayCount->button(fDefaults.objectForKey(QStringLiteral("FilesDockType")).toInt() != 0 ? 1 : 0)->setChecked(true);
        QObject::connect(fDisplayCount, &QButtonGroup::idClicked, view,
                         [this](int r) { guarded([&] { setDisplayCountRow(r); }); });
        options->addWidget(new QLabel(appearanceText("Badge files:"), view), row, 0);
        options->addLayout(line, row++, 1);
    }

    // Sounds.
    fSounds = availableSounds(fSoundFolders);
    const char* soundTitles[] = {"New articles:", "No new articles:", "Post sent:"};
    for (int which = 0; which < 3; ++which) {
        fSoundPopups[which] = new QComboBox(view);
        fSoundPopups[which]->setObjectName(QString::fromLatin1(kSoundKeys[which]));
        fillSoundPopup(which);
        QObject::connect(fSoundPopups[which], &QComboBox::activated, view,
                         [this, which](int index) { guarded([&] { soundChosen(which, index); }); });
        options->addWidget(new QLabel(appearanceText(soundTitles[which]), view), row, 0);
        options->addWidget(fSoundPopups[which], row++, 1);
    }

    // The quote colours and the switches the lists and readers draw with.
    auto addSwitch = [&](const char* title, const char* key) {
        auto* box = new QCheckBox(appearanceText(title), view);
        box->setObjectName(QString::fromLatin1(key));
        box->setChecked(fDefaults.objectForKey(box->objectName()).toBool());
        QObject::connect(box, &QCheckBox::toggled, view, [this, box](bool on) {
            guarded([&] {
                fDefaults.setObjectForKey(box->objectName(), on);
                displayNeedsRefresh();
            });
        });
        return box;
    };
    fUnreadInBold = addSwitch("Show unread articles in bold", "UnreadInBold");
    options->addWidget(fUnreadInBold, row++, 1);
    auto* wells = new QHBoxLayout;
    const char* levelTitles[] = {"Level 1", "Level 2", "Level 3"};
    for (int level = 1; level <= 3; ++level) {
        QPushButton* well = fQuoteWells[level - 1] = new QPushButton(appearanceText(levelTitles[level - 1]), view);
        well->setObjectName(quoteColorKey(level));
        well->setIconSize(QSize(kQuoteSwatchWidth, kQuoteSwatchHeight));
        QObject::connect(well, &QPushButton::clicked, view, [this, level] { guarded([&] { chooseQuoteColor(level); }); });
        wells->addWidget(well);
        showQuoteColor(level);
    }
    fColorQuoted = addSwitch("Color quoted text", "ColorQuotedText");
    wells->addWidget(fColorQuoted);
    wells->addStretch(1);
    options->addWidget(new QLabel(appearanceText("Quote colors:"), view), row, 0);
    options->addLayout(wells, row++, 1);

    fPreviewHolder = new QuotePreviewHolder(view, [this] { fQuoteReader.reset(); });
    fPreviewHolder->setObjectName(QStringLiteral("QuoteLevelPreview"));
    fPreviewHolder->setMinimumHeight(120);
    auto* previewLayout = new QVBoxLayout(fPreviewHolder);
    previewLayout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(view);
    layout->addWidget(fFonts);
    layout->addLayout(options);
    layout->addWidget(fPreviewHolder, 1);
    fBaseHeight = view->sizeHint().height() + 40;
    view->setProperty(kPrefsPaneSizeProperty, QSize(kFontPaneWidth + 40, fBaseHeight));
}

void AppearancePrefsController::paneShown()
{
    view();
    if (!fPreview) {
        if (fPreviewMaker) {
            fPreview = fPreviewMaker(fPreviewHolder);
        } else {
            // The program's reader in its quote-level mode, showing the
            // sample article shipped with the program.
            fQuoteReader = std::make_unique<ArticleViewController>(&fDefaults);
            fQuoteReader->setIsQuoteLevelView(true);
            QFile sample(QString::fromStdString(platform::ResourcePath("quotelevel.txt").string()));
            if (sample.open(QIODevice::ReadOnly)) {
                const QByteArray data = sample.readAll();
                if (!data.isEmpty())
                    fQuoteReader->setMessage(std::make_shared<const MCOMessageParser>(data.toStdString()));
            }
            fPreview = fQuoteReader->articleView();
        }
        if (fPreview)
            fPreviewHolder->layout()->addWidget(fPreview);
    }
    adjustFontsFieldsForPointSize();
}

void AppearancePrefsController::placeFonts(int listExtra, int articleExtra)
{
    const int labelWidth = 130;
    const int fieldWidth = 300;
    const int buttonWidth = 90;
    const int listHeight = kFontFieldHeight + listExtra;
    const int articleTop = listHeight + kFontRowGap;
    fListFontLabel->setGeometry(0, 2, labelWidth, 18);
    fListFontField->setGeometry(labelWidth + 6, 0, fieldWidth, listHeight);
    fListFontButton->setGeometry(labelWidth + fieldWidth + 16, -2, buttonWidth, 26);
    fArticleFontLabel->setGeometry(0, articleTop + 2, labelWidth, 18);
    fArticleFontField->setGeometry(labelWidth + 6, articleTop, fieldWidth, kFontFieldHeight + articleExtra);
    fArticleFontButton->setGeometry(labelWidth + fieldWidth + 16, articleTop - 2, buttonWidth, 26);
    const int height = articleTop + kFontFieldHeight + articleExtra;
    fFonts->setFixedSize(kFontPaneWidth, height);
}

void AppearancePrefsController::adjustFontsFieldsForPointSize()
{
    if (!fView)
        return;
    const std::optional<QFont> listFont = fontForKey(fDefaults, kListFontKey);
    const std::optional<QFont> articleFont = fontForKey(fDefaults, kArticleFontKey);
    if (!listFont || !articleFont)
        return;
    fListFontField->setFont(*listFont);
    fListFontField->setText(fontSample(*listFont));
    fArticleFontField->setFont(*articleFont);
    fArticleFontField->setText(fontSample(*articleFont));
    auto needed = [](const QFont& font) {
        const int text = QFontMetrics(font).height();
        return text > kFontFieldHeight - 2 ? text + 2 - kFontFieldHeight : 0;
    };
    const int listNeeded = needed(*listFont);
    const int articleNeeded = needed(*articleFont);
    const int listNow = fListFontField->height() - kFontFieldHeight;
    const int articleNow = fArticleFontField->height() - kFontFieldHeight;
    if (listNeeded == 0 && articleNeeded == 0 && listNow == 0 && articleNow == 0)
        return;
    const int delta = listNeeded + articleNeeded - listNow - articleNow;
    placeFonts(listNeeded, articleNeeded);
    if (delta != 0) {
        QSize own = fView->property(kPrefsPaneSizeProperty).toSize();
        own.rheight() += delta;
        fView->setProperty(kPrefsPaneSizeProperty, own);
        QWidget* window = fView->window();
        window->resize(window->width(), window->height() + delta);
    }
    fView->update();
}

void AppearancePrefsController::chooseFont(int tag)
{
    const QString key = tag == 1 ? kArticleFontKey : kListFontKey;
    const QFont current = fontForKey(fDefaults, key).value_or(QFont());
    const std::optional<QFont> chosen = kit::Dialogs::shared().chooseFont(fView ? fView->window() : nullptr, current);
    if (!chosen)
        return;
    setFontForKey(fDefaults, *chosen, key);
    fontsColorsChanged();
}

void AppearancePrefsController::showQuoteColor(int level)
{
    QPushButton* well = quoteColorWell(level);
    if (well == nullptr)
        return;
    QPixmap image(kQuoteSwatchWidth, kQuoteSwatchHeight);
    image.fill(colorForKey(fDefaults, quoteColorKey(level)).value_or(QColor(defaultQuoteColorHex(level))));
    well->setIcon(QIcon(image));
}

void AppearancePrefsController::chooseQuoteColor(int level)
{
    if (level < 1 || level > 3)
        return;
    const QString key = quoteColorKey(level);
    const QColor current = colorForKey(fDefaults, key).value_or(QColor(defaultQuoteColorHex(level)));
    const std::optional<QColor> chosen = kit::Dialogs::shared().chooseColor(fView ? fView->window() : nullptr, current);
    if (!chosen || !chosen->isValid())
        return;
    QColor opaque = *chosen;
    opaque.setAlpha(255);
    setColorForKey(fDefaults, opaque, key);
    showQuoteColor(level);
    fontsColorsChanged();
}

void AppearancePrefsController::displayNeedsRefresh()
{
    platform::NotificationCenter::Default().Post("FontsColorsChanged", this);
}

void AppearancePrefsController::fontsColorsChanged()
{
    platform::NotificationCenter::Default().Post("FontsColorsChanged", this);
    adjustFontsFieldsForPointSize();
}

void AppearancePrefsController::themeExpandedChanged(int tag)
{
    if (tag != 0 && tag != 1)
        return;
    fDefaults.setObjectForKey(QStringLiteral("FullSidebarTheme"), tag);
    platform::NotificationCenter::Default().Post("ThemeExpandedChanged", this);
    if (tag == 1)
        fServices.redrawBrowserWindow();
}

void AppearancePrefsController::themeCollapsedChanged(int tag)
{
    if (tag != 0 && tag != 1)
        return;
    fDefaults.setObjectForKey(QStringLiteral("SidebarTheme"), tag);
    platform::NotificationCenter::Default().Post("ThemeCollapsedChanged", this);
}

void AppearancePrefsController::unReadInListChanged(int index)
{
    if (index < 0 || index >= 3)
        return;
    fDefaults.setObjectForKey(QStringLiteral("CountInListType"), index);
    platform::NotificationCenter::Default().Post("FontsColorsChanged", this);
}

void AppearancePrefsController::unReadInDockChanged(int index)
{
    if (index < 0 || index >= 3)
        return;
    fDefaults.setObjectForKey(QStringLiteral("CountInDockType"), index);
    platform::NotificationCenter::Default().Post("FontsColorsChanged", this);
    if (fServices.hasSetList())
        fServices.updateBadge();
    platform::NotificationCenter::Default().Post("ReloadSetTable", this);
}

void AppearancePrefsController::setDisplayCountRow(int row)
{
    fDefaults.setObjectForKey(QStringLiteral("FilesDockType"), row == 0 ? 0 : 1);
    if (fServices.hasSetList())
        fServices.updateBadge();
}

void AppearancePrefsController::fillSoundPopup(int which)
{
    QComboBox* popup = fSoundPopups[which];
    popup->clear();
    const QString stored = fDefaults.objectForKey(QString::fromLatin1(kSoundKeys[which])).toString();
    int chosen = -1;
    for (std::size_t i = 0; i < fSounds.size(); ++i) {
        if (fSounds[i].file.empty()) {
            popup->insertSeparator(popup->count());
            continue;
        }
        popup->addItem(fSounds[i].title, int(i));
        if (chosen < 0 && fSounds[i].title == stored)
            chosen = popup->count() - 1;
    }
    popup->setCurrentIndex(chosen);
}

void AppearancePrefsController::soundChosen(int which, int index)
{
    if (which < 0 || which >= 3)
        return;
    QComboBox* popup = fSoundPopups[which];
    const QVariant data = popup->itemData(index);
    if (!data.isValid())
        return;
    const SoundItem& item = fSounds.at(std::size_t(data.toInt()));
    // The program's sounds play from their files; the desktop's by file
    // too, so the chosen one is what is heard.
    kit::Services::sound().playFile(item.file.string());
    fDefaults.setObjectForKey(QString::fromLatin1(kSoundKeys[which]), item.title);
}

}  // namespace varn::ui::prefs
