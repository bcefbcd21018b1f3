#include "ui/prefs/FolderPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TTemporaryFileStream.h"
#include "platform/NotificationCenter.h"
#include "store/CPrefObjectNews.h"
#include "ui/kit/Dialogs.h"
#include "ui/shell/Guarded.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

namespace varn::ui::prefs {

namespace {

struct FolderRow {
    int tag;
    const char* key;
    const char* label;
    const char* confirmKey;   // set when the folder is chosen; null: none
};

constexpr FolderRow kFolderRows[] = {
    {FolderPrefsController::kDownload, "DownloadFolder", "Download folder:", "CONFIRMEDDLFOLDER"},
    {FolderPrefsController::kPartial, "PartialFolder", "Partial files:", nullptr},
    {FolderPrefsController::kPictures, "PicturesFolder", "Pictures:", nullptr},
    {FolderPrefsController::kMovies, "MoviesFolder", "Movies:", nullptr},
    {FolderPrefsController::kMusic, "MusicFolder", "Music:", nullptr},
    {FolderPrefsController::kNZBSave, "SearchFolder", "Save NZB files to:", "CONFIRMEDNZBFOLDER"},
    {FolderPrefsController::kWatch, "WatchFolder", "Watch folder:", "CONFIRMEDWATCHFOLDER"},
};

const QString kSubfolderKey = QStringLiteral("SubFolderForPartial");
const char* const kExtractionKeys[] = {"EnableUnRAR", "EnableUnZIP", "EnableFileJoin"};

const FolderRow* folderRow(int tag)
{
    for (const FolderRow& row : kFolderRows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

QString folderText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

// The name a folder shows with: its last component, or the path itself
// for a root.
QString folderDisplayName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QIcon folderIcon(const QString& path)
{
    static QFileIconProvider provider;
    const QFileInfo info(path);
    if (!path.isEmpty() && (!info.suffix().isEmpty() || info.exists()))
        return provider.icon(info);
    return provider.icon(QFileIconProvider::Folder);
}

}  // namespace

FolderPrefsController::FolderPrefsController(UserDefaults& defaults, std::function<void()> updateTemp)
    : fDefaults(defaults), fUpdateTemp(std::move(updateTemp))
{
    if (!fUpdateTemp)
        fUpdateTemp = [] {
            std::filesystem::path folder;
            if (CPrefObjectNews::GetPartialDirectory(folder))
                TTemporaryFileStream::UseVolumeForDirectory(folder);
        };
}

FolderPrefsController::~FolderPrefsController()
{
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* FolderPrefsController::view()
{
    if (!fView)
        buildView();
    return fView;
}

QComboBox* FolderPrefsController::popup(int tag) const
{
    const int index = tag - kDownload;
    return index >= 0 && index < int(fPopups.size()) ? fPopups[std::size_t(index)] : nullptr;
}

QCheckBox* FolderPrefsController::switchFor(const QString& key) const
{
    for (QCheckBox* box : fSwitches)
        if (box->objectName() == key)
            return box;
    return nullptr;
}

QString FolderPrefsController::folderKey(int tag) const
{
    const FolderRow* row = folderRow(tag);
    return row != nullptr ? QString::fromLatin1(row->key) : QString();
}

void FolderPrefsController::buildView()
{
    auto* view = new QWidget;
    fView = view;
    auto* form = new QFormLayout;
    for (const FolderRow& row : kFolderRows) {
        auto* popup = new QComboBox(view);
        popup->setIconSize(QSize(16, 16));
        fPopups[std::size_t(row.tag - kDownload)] = popup;
        const int tag = row.tag;
        QObject::connect(popup, &QComboBox::activated, view, [this, tag, popup](int index) {
            guarded([&] {
                const QVariant action = popup->itemData(index);
                if (action == QStringLiteral("choose"))
                    chooseFolder(tag);
                else if (action == QStringLiteral("subfolder"))
                    chooseUseSubfolder();
                else
                    popup->setCurrentIndex(0);
            });
        });
        form->addRow(folderText(row.label), popup);
        showFolder(tag);
    }
    // Switches bound to their keys; each change is stored at once.
    auto addSwitch = [this, view](const char* key, const char* title, std::function<void()> changed) {
        auto* box = new QCheckBox(folderText(title), view);
        box->setObjectName(QString::fromLatin1(key));
        const QVariant stored = fDefaults.objectForKey(box->objectName());
        box->setChecked(stored.isValid() && stored.toBool());
        QObject::connect(box, &QCheckBox::toggled, view, [this, box, changed = std::move(changed)](bool on) {
            if (fFilling)
                return;
            fDefaults.setObjectForKey(box->objectName(), on);
            if (changed)
                guarded(changed);
        });
        fSwitches.push_back(box);
        return box;
    };
    auto postGeometry = [] { platform::NotificationCenter::Default().Post("GeometryChanged"); };
    auto* switches = new QVBoxLayout;
    switches->addWidget(addSwitch("WatchFolderActive", "Open NZB files added to the watch folder",
                                  [] { platform::NotificationCenter::Default().Post("UpdateAutoOpen"); }));
    switches->addWidget(addSwitch("AutoDeleteNZB", "Delete NZB files", nullptr));
    fDeleteNZB = new QButtonGroup(view);
    const char* deleteTitles[] = {"when they are opened", "when their downloads are done"};
    for (int row = 0; row < 2; ++row) {
        auto* radio = new QRadioButton(folderText(deleteTitles[row]), view);
        fDeleteNZB->addButton(radio, row);
        switches->addWidget(radio);
    }
    const int deleteType = fDefaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt();
    fDeleteNZB->button(deleteType == 2 ? 1 : 0)->setChecked(true);
    QObject::connect(fDeleteNZB, &QButtonGroup::idClicked, view, [this](int row) { setDeleteNZBRow(row); });
    switches->addWidget(addSwitch("EnablePar2", "Check and repair with PAR2 files", postGeometry));
    switches->addWidget(addSwitch("EnableUnRAR", "Extract RAR archives", [this] { archiveEnablement(); }));
    switches->addWidget(addSwitch("EnableUnZIP", "Extract ZIP archives", [this] { archiveEnablement(); }));
    switches->addWidget(addSwitch("EnableFileJoin", "Join split files", [this] { archiveEnablement(); }));
    fCleanUp = addSwitch("CleanUpArchives", "Delete archives after extracting", postGeometry);
    switches->addWidget(fCleanUp);
    fFilling = true;
    archiveEnablement();
    fFilling = false;

    auto* layout = new QVBoxLayout(view);
    layout->addLayout(form);
    layout->addLayout(switches);
    layout->addStretch(1);
}

void FolderPrefsController::showFolder(int tag)
{
    if (tag == kPartial) {
        updatePartialPopup();
        return;
    }
    QComboBox* box = popup(tag);
    if (box == nullptr)
        return;
    const QString path = fDefaults.objectForKey(folderKey(tag)).toString();
    box->clear();
    box->addItem(folderIcon(path), path.isEmpty() ? folderText("None") : folderDisplayName(path));
    box->insertSeparator(1);
    box->addItem(folderText("Other..."), QStringLiteral("choose"));
    box->setCurrentIndex(0);
}

void FolderPrefsController::updatePartialPopup()
{
    QComboBox* box = popup(kPartial);
    if (box == nullptr)
        return;
    const QString download = fDefaults.objectForKey(QStringLiteral("DownloadFolder")).toString();
    const QString subfolder = folderText("Subfolder of ") + folderDisplayName(download);
    box->clear();
    if (fDefaults.objectForKey(kSubfolderKey).toBool()) {
        box->addItem(subfolder);
    } else {
        const QString path = fDefaults.objectForKey(QStringLiteral("PartialFolder")).toString();
        box->addItem(folderIcon(path), folderDisplayName(path));
        box->insertSeparator(1);
        box->addItem(subfolder, QStringLiteral("subfolder"));
    }
    box->insertSeparator(box->count());
    box->addItem(folderText("Other..."), QStringLiteral("choose"));
    box->setCurrentIndex(0);
}

void FolderPrefsController::updateTempDirectory()
{
    if (fUpdateTemp)
        guarded(fUpdateTemp, "Setting the temporary files' folder failed");
}

void FolderPrefsController::chooseFolder(int tag)
{
    if (folderRow(tag) == nullptr)
        return;
    askFolder(tag, tag == kWatch ? "Automatically open files in:" : "", QString());
}

void FolderPrefsController::chooseDownloadFolder()
{
    askFolder(kDownload, "Save downloaded files to:", QStringLiteral("DownloadFolder"));
}

void FolderPrefsController::chooseSearchFolder()
{
    askFolder(kNZBSave, "Save nzb files to:", QStringLiteral("DownloadFolder"));
}

void FolderPrefsController::chooseWatchFolder()
{
    askFolder(kWatch, "Automatically open files in:", QStringLiteral("WatchFolder"));
}

void FolderPrefsController::askFolder(int tag, const char* message, const QString& startKey)
{
    kit::FolderQuestion question;
    question.prompt = LocalizedString("Choose folder");
    if (*message != 0)
        question.message = LocalizedString(message);
    if (!startKey.isEmpty())
        question.startFolder = fDefaults.objectForKey(startKey).toString().toStdString();
    question.canCreateFolders = true;
    const std::optional<std::string> chosen =
        kit::Dialogs::shared().chooseFolder(fView ? fView->window() : nullptr, question);
    if (chosen)
        folderChosen(tag, *chosen);
    // In every case the popup shows its folder again.
    showFolder(tag);
    if (tag == kDownload) {
        updatePartialPopup();
        if (fDefaults.objectForKey(kSubfolderKey).toBool())
            updateTempDirectory();
    } else if (tag == kPartial) {
        updateTempDirectory();
    }
}

void FolderPrefsController::folderChosen(int tag, const std::string& path)
{
    const FolderRow* row = folderRow(tag);
    fDefaults.setObjectForKey(QString::fromLatin1(row->key), QString::fromStdString(path));
    if (row->confirmKey != nullptr)
        fDefaults.setObjectForKey(QString::fromLatin1(row->confirmKey), true);
    if (tag == kPartial)
        fDefaults.setObjectForKey(kSubfolderKey, false);
    if (tag == kWatch)
        platform::NotificationCenter::Default().Post("UpdateAutoOpen");
}

void FolderPrefsController::chooseUseSubfolder()
{
    fDefaults.setObjectForKey(kSubfolderKey, true);
    updatePartialPopup();
    updateTempDirectory();
}

void FolderPrefsController::setDeleteNZBRow(int row)
{
    fDefaults.setObjectForKey(QStringLiteral("DeleteNZBType"), row == 0 ? 1 : 2);
}

void FolderPrefsController::archiveEnablement()
{
    bool any = false;
    for (const char* key : kExtractionKeys)
        any = any || fDefaults.objectForKey(QString::fromLatin1(key)).toBool();
    if (fCleanUp != nullptr)
        fCleanUp->setEnabled(any);
    if (!fFilling)
        platform::NotificationCenter::Default().Post("GeometryChanged");
}

}  // namespace varn::ui::prefs
