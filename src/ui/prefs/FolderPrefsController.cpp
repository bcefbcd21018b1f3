/*
 * Builds three settings panes as one unit (folders, NZB handling, post processing) and keeps their
 * controls in step with the stored defaults. The defaults hold the state: a choice is written
 * there first, then the popups are rebuilt from what was stored, and notifications tell the rest
 * of the program. The first request for any pane builds all three. Popups carry their meaning in
 * item data, either an action word or a set id, and the row for the current value comes first in
 * the folder popups. Changes to the set list arrive as a notification that refills the NZB folder
 * menu.
 */
#include "ui/prefs/FolderPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TTemporaryFileStream.h"
#include "platform/NotificationCenter.h"
#include "store/CPrefObjectNews.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Services.h"
#include "ui/prefs/SettingsServices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>

namespace varn::ui::prefs {

namespace {

// The set-list folder popup: its menu is made anew from the set list each
// time it opens, so folders made or renamed anywhere are offered.
class NZBFolderPopup final : public QComboBox {
public:
    NZBFolderPopup(QWidget* parent, std::function<void()> opening) : QComboBox(parent), fOpening(std::move(opening)) {}
    void showPopup() override
    {
        // The callback must run before the base class opens the list, since it clears and refills
        // the rows that are about to be shown.
        if (fOpening)
            fOpening();
        QComboBox::showPopup();
    }

private:
    std::function<void()> fOpening;
};

struct FolderRow {
    int tag;
    // The default that holds the folder's path; the label is looked up as localized text when the
    // popup is built.
    const char* key;
    const char* label;
    const char* confirmKey;   // set when the folder is chosen; null: none
};

// The order here is the order of the popups in the pane. The tag, not the position, selects the
// slot in fPopups, so rows can be moved freely, but each tag less kDownload must be a valid index
// there.
constexpr FolderRow kFolderRows[] = {
    {FolderPrefsController::kDownload, "DownloadFolder", "Download folder:", "CONFIRMEDDLFOLDER"},
    {FolderPrefsController::kPartial, "PartialFolder", "Partial files:", nullptr},
    {FolderPrefsController::kPictures, "PicturesFolder", "Pictures:", nullptr},
    {FolderPrefsController::kMovies, "MoviesFolder", "Movies:", nullptr},
    {FolderPrefsController::kMusic, "MusicFolder", "Music:", nullptr},
    {FolderPrefsController::kNZBSave, "SearchFolder", "Save NZB files to:", "CONFIRMEDNZBFOLDER"},
    {FolderPrefsController::kWatch, "WatchFolder", "Watch folder:", "CONFIRMEDWATCHFOLDER"},
};

// While this default is true the partial files popup shows a subfolder of the download folder and
// does not read PartialFolder. Choosing a folder for partial files sets it to false.
const QString kSubfolderKey = QStringLiteral("SubFolderForPartial");
const char* const kExtractionKeys[] = {"EnableUnRAR", "EnableUnZIP", "EnableFileJoin"};

// The result points into the static table, so it stays valid; an unknown tag gives null.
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
    // A path that ends in a slash has an empty last component too, so "/srv/news/" is shown whole
    // while "/srv/news" is shown as "news".
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

void setItemEnabled(QComboBox* box, int index, bool enabled)
{
    // A combo box's default model is a QStandardItemModel, whose items can be disabled one by one.
    // With another model, or a row that does not exist, nothing happens.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
}

QIcon folderIcon(const QString& path)
{
    // Made at the first call rather than at program start, because icons need the running GUI
    // application.
    static QFileIconProvider provider;
    const QFileInfo info(path);
    // A path without a suffix that does not exist at the moment, such as one on an unmounted
    // volume, gets the generic folder icon, as does an empty path.
    if (!path.isEmpty() && (!info.suffix().isEmpty() || info.exists()))
        return provider.icon(info);
    return provider.icon(QFileIconProvider::Folder);
}

}  // namespace

// Null services mean the program's own. An empty updateTemp gets a default that points the
// temporary file stream at the partial folder's volume, provided that folder can be determined.
FolderPrefsController::FolderPrefsController(UserDefaults& defaults, std::function<void()> updateTemp,
                                             SettingsServices* services)
    : fDefaults(defaults),
      fUpdateTemp(std::move(updateTemp)),
      fServices(services != nullptr ? *services : programSettingsServices())
{
    fObservers.add("FoldersChanged", nullptr, [this](const platform::Notification&) {
        guarded([&] { foldersChanged(); }, "The NZB folder menu could not follow the set list");
    });
    if (!fUpdateTemp)
        fUpdateTemp = [] {
            std::filesystem::path folder;
            if (CPrefObjectNews::GetPartialDirectory(folder))
                TTemporaryFileStream::UseVolumeForDirectory(folder);
        };
}

FolderPrefsController::~FolderPrefsController()
{
    // Observers go first, so that no folder notification reaches the controller while its views
    // are being deleted.
    fObservers.removeAll();
    // A view placed in a window belongs to its parent, which deletes it; one that was never placed
    // has no other owner and is deleted here. The QPointers turn null for views already gone.
    for (QPointer<QWidget>* view : {&fView, &fNZBView, &fPostView})
        if (*view && (*view)->parent() == nullptr)
            delete view->data();
}

QWidget* FolderPrefsController::view()
{
    if (!fView)
        buildView();
    return fView;
}

QWidget* FolderPrefsController::nzbView()
{
    // Tests fView and not fNZBView, because buildView makes all three panes together and fView
    // marks that it has run.
    if (!fView)
        buildView();
    return fNZBView;
}

QWidget* FolderPrefsController::postProcessingView()
{
    if (!fView)
        buildView();
    return fPostView;
}

QComboBox* FolderPrefsController::popup(int tag) const
{
    // Tags outside the popups' range give null, which callers must check.
    const int index = tag - kDownload;
    return index >= 0 && index < int(fPopups.size()) ? fPopups[std::size_t(index)] : nullptr;
}

QCheckBox* FolderPrefsController::switchFor(const QString& key) const
{
    // addSwitch names each box after its default's key, so the object name serves as the lookup
    // key.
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
        // Must be stored before showFolder below, which finds the box through popup(tag).
        fPopups[std::size_t(row.tag - kDownload)] = popup;
        const int tag = row.tag;
        // The activated signal comes from the user's choice only, so refilling a popup or setting
        // its current row in code does not run this handler.
        QObject::connect(popup, &QComboBox::activated, view, [this, tag, popup](int index) {
            guarded([&] {
                // Read before acting, since both actions clear and refill this popup. The folder's
                // own row has no action word and falls to the last branch, which keeps row 0
                // current.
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
        // A key that was never stored shows as off. The state is set before the signal is
        // connected, so filling in the box does not write to the defaults.
        box->setChecked(stored.isValid() && stored.toBool());
        QObject::connect(box, &QCheckBox::toggled, view, [this, box, changed = std::move(changed)](bool on) {
            if (fFilling)
                return;
            // Stored before the follow-up runs, because archiveEnablement reads the switches back
            // from the defaults and not from the boxes.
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

    // The NZB pane.
    auto* nzb = new QWidget;
    fNZBView = nzb;
    auto* nzbLayout = new QVBoxLayout(nzb);
    auto* nzbForm = new QFormLayout;
    fNZBFolder = new NZBFolderPopup(nzb, [this] { guarded([&] { rebuildNZBFolderMenu(); }); });
    fNZBFolder->setObjectName(QStringLiteral("NZBFolder"));
    nzbForm->addRow(folderText("Put new NZB sets in:"), fNZBFolder);
    nzbLayout->addLayout(nzbForm);
    QObject::connect(fNZBFolder, &QComboBox::activated, nzb,
                     [this](int index) { guarded([&] { chooseNZBFolder(index); }); });
    rebuildNZBFolderMenu();
    nzbLayout->addWidget(addSwitch("AutoDeleteNZB", "Delete NZB files", nullptr));
    fDeleteNZB = new QButtonGroup(nzb);
    const char* deleteTitles[] = {"when they are opened", "when their downloads are done"};
    for (int row = 0; row < 2; ++row) {
        auto* radio = new QRadioButton(folderText(deleteTitles[row]), nzb);
        fDeleteNZB->addButton(radio, row);
        nzbLayout->addWidget(radio);
    }
    nzbLayout->addStretch(1);
    const int deleteType = fDefaults.objectForKey(QStringLiteral("DeleteNZBType")).toInt();
    // The stored type is 1 or 2 while the rows are 0 and 1. Type 2 selects row 1; any other value,
    // including 0 for an unset key, selects row 0.
    fDeleteNZB->button(deleteType == 2 ? 1 : 0)->setChecked(true);
    QObject::connect(fDeleteNZB, &QButtonGroup::idClicked, nzb, [this](int row) { setDeleteNZBRow(row); });

    // The Post Processing pane.
    auto* post = new QWidget;
    fPostView = post;
    auto* postLayout = new QVBoxLayout(post);
    auto* steps = postLayout;
    steps->addWidget(addSwitch("EnablePar2", "Check and repair with PAR2 files", postGeometry));
    steps->addWidget(addSwitch("EnableUnRAR", "Extract RAR archives", [this] { archiveEnablement(); }));
    steps->addWidget(addSwitch("EnableUnZIP", "Extract ZIP archives", [this] { archiveEnablement(); }));
    steps->addWidget(addSwitch("EnableFileJoin", "Join split files", [this] { archiveEnablement(); }));
    fCleanUp = addSwitch("CleanUpArchives", "Delete archives after extracting", postGeometry);
    steps->addWidget(fCleanUp);
    steps->addStretch(1);
    // The switches exist now, so the clean-up box can get its first enabled state. The flag keeps
    // this call from announcing a change that the user did not make.
    fFilling = true;
    archiveEnablement();
    fFilling = false;

    auto* layout = new QVBoxLayout(view);
    layout->addLayout(form);
    layout->addLayout(switches);
    // The extra widget, if there is one, takes the spare height; otherwise the stretch does,
    // keeping the rows at the top.
    if (fExtra)
        layout->addWidget(fExtra, 1);
    else
        layout->addStretch(1);
}

// ---- the set-list folder for new NZB sets ---------------------------------------------

void FolderPrefsController::rebuildNZBFolderMenu()
{
    if (fNZBFolder == nullptr || !fServices.hasSetList())
        return;
    // Only read here: rebuilding the menu never changes the stored choice, even when another row
    // ends up current.
    const std::int32_t stored = fDefaults.objectForKey(QStringLiteral("NZBFolderID")).toInt();
    const std::vector<NZBFolderItem> folders = fServices.nzbFolders();
    fNZBFolder->clear();
    int chosen = -1;
    for (const NZBFolderItem& folder : folders) {
        // Names shown as plain one-line text.
        QString title = folder.title;
        title.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        fNZBFolder->addItem(title, int(folder.setID));
        // The row is recorded while only folders are in the menu. With ids 4, 7 and 9 and 7
        // stored, chosen becomes 1, the separator lands at row 3 and the new-folder row at 4.
        if (folder.setID == stored)
            chosen = fNZBFolder->count() - 1;
    }
    // A single folder is shown as the choice whatever id is stored.
    if (folders.size() == 1)
        chosen = 0;
    if (folders.empty()) {
        // Id 0 marks the placeholder. It is disabled, and chooseNZBFolder stores only ids above 0,
        // so it cannot become the stored folder.
        fNZBFolder->addItem(folderText("no folders"), 0);
        setItemEnabled(fNZBFolder, 0, false);
    }
    fNZBFolder->insertSeparator(fNZBFolder->count());
    fNZBFolder->addItem(folderText("New folder..."), QStringLiteral("new"));
    fNZBFolder->setCurrentIndex(chosen >= 0 ? chosen : 0);
}

// Puts the popup back on the stored folder after a cancelled or failed action, or after a rebuild.
// Without a stored id above 0, or when that id is not in the menu, row 0 becomes current.
void FolderPrefsController::restoreNZBFolderSelection()
{
    if (fNZBFolder == nullptr)
        return;
    const int stored = fDefaults.objectForKey(QStringLiteral("NZBFolderID")).toInt();
    if (stored > 0) {
        const int index = fNZBFolder->findData(stored);
        if (index >= 0) {
            fNZBFolder->setCurrentIndex(index);
            return;
        }
    }
    fNZBFolder->setCurrentIndex(0);
    // The type is checked as well because toInt also gives 0 for missing data; only an integer 0
    // is the placeholder row.
    if (fNZBFolder->itemData(0).toInt() == 0 && fNZBFolder->itemData(0).typeId() == QMetaType::Int)
        setItemEnabled(fNZBFolder, 0, false);
}

void FolderPrefsController::foldersChanged()
{
    // Before the panes exist there is no menu to refresh; buildView fills it from the set list
    // then.
    if (!fView)
        return;
    rebuildNZBFolderMenu();
    restoreNZBFolderSelection();
}

void FolderPrefsController::chooseNZBFolder(int index)
{
    if (fNZBFolder == nullptr || index < 0 || index >= fNZBFolder->count())
        return;
    const QVariant data = fNZBFolder->itemData(index);
    if (data == QStringLiteral("new")) {
        newFolder();
        return;
    }
    if (data.toInt() > 0)
        fDefaults.setObjectForKey(QStringLiteral("NZBFolderID"), data.toInt());
}

void FolderPrefsController::newFolder()
{
    // The popup now stands on the new-folder row, so it is set back to the stored folder before
    // the sheet opens.
    restoreNZBFolderSelection();
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_NewFolderName", kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_NewFolderName", kAlertsStringTable);
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {LocalizedString("Save", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    request.accessory = kit::AlertAccessory::kTextField;
    request.accessoryValue = "NZB";
    request.accessoryWidth = 200;
    request.accessoryHeight = 24;
    QWidget* window = fNZBView ? fNZBView->window() : nullptr;
    kit::Services::alerts().beginSheet(window, request, [this](const kit::AlertAnswer& answer) {
        guarded([&] {
            // Any answer but the first button, Save, leaves the defaults as they were.
            if (answer.button != kit::kAlertFirstButtonReturn) {
                restoreNZBFolderSelection();
                return;
            }
            newFolderNamed(answer.accessoryValue);
        }, "The new folder could not be made");
    });
}

void FolderPrefsController::newFolderNamed(const std::string& typed)
{
    // At most 255 bytes, cut on a character boundary.
    std::string name = typed;
    if (name.size() > 255) {
        // The byte at cut is the first one dropped. While it is a UTF-8 continuation byte the cut
        // moves back, so a character is dropped whole: with a three-byte character at bytes 253 to
        // 255, cut goes from 255 to 253 and the name keeps 253 bytes.
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // An empty name makes no folder; the beep is the only notice the user gets.
    if (name.empty()) {
        kit::Services::sound().beep();
        restoreNZBFolderSelection();
        return;
    }
    const MadeFolder made = fServices.createFolder(name);
    if (made.set == nullptr) {
        restoreNZBFolderSelection();
        return;
    }
    platform::UserInfo info;
    info["SetPointer"] = made.set;
    // Sent only once the set exists, with its pointer in the notification for the receivers.
    platform::NotificationCenter::Default().Post("SetAdded", nullptr, info);
    // Must come before the rebuild, which reads this id to decide which row is current.
    fDefaults.setObjectForKey(QStringLiteral("NZBFolderID"), int(made.setID));
    rebuildNZBFolderMenu();
    restoreNZBFolderSelection();
}

void FolderPrefsController::showFolder(int tag)
{
    // The partial files popup has a subfolder mode and so its own layout.
    if (tag == kPartial) {
        updatePartialPopup();
        return;
    }
    QComboBox* box = popup(tag);
    if (box == nullptr)
        return;
    const QString path = fDefaults.objectForKey(folderKey(tag)).toString();
    box->clear();
    // Row 0 has no item data, which is how the activated handler tells it from "Other...". An
    // unset folder shows as "None".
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
        // In subfolder mode this row is the current choice and has no action. Otherwise the folder
        // is row 0 and the subfolder is offered at row 2 with its action word; in both cases
        // "Other..." comes last.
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
    // Tags outside the table stop here, because folderChosen uses the table row without testing
    // it.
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

// Asks for a folder, stores the answer if there is one, then refreshes what depends on it. An
// empty message or start key leaves that part of the question unset.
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
    // The partial files popup names the download folder, so it is redrawn too. The temporary
    // folder follows the download folder only in subfolder mode. Both steps also run after a
    // cancel, when they just apply the stored values again.
    if (tag == kDownload) {
        updatePartialPopup();
        if (fDefaults.objectForKey(kSubfolderKey).toBool())
            updateTempDirectory();
    } else if (tag == kPartial) {
        updateTempDirectory();
    }
}

// The tag must be one from the table. The path is stored before the watch notification is posted,
// so receivers that read the default find the new folder.
void FolderPrefsController::folderChosen(int tag, const std::string& path)
{
    const FolderRow* row = folderRow(tag);
    fDefaults.setObjectForKey(QString::fromLatin1(row->key), QString::fromStdString(path));
    if (row->confirmKey != nullptr)
        fDefaults.setObjectForKey(QString::fromLatin1(row->confirmKey), true);
    // A folder picked for partial files ends subfolder mode; otherwise the popup would go on
    // showing the subfolder.
    if (tag == kPartial)
        fDefaults.setObjectForKey(kSubfolderKey, false);
    if (tag == kWatch)
        platform::NotificationCenter::Default().Post("UpdateAutoOpen");
}

void FolderPrefsController::chooseUseSubfolder()
{
    // PartialFolder keeps its old path. The flag must be set before the two calls below: the popup
    // reads it to choose its layout.
    fDefaults.setObjectForKey(kSubfolderKey, true);
    updatePartialPopup();
    updateTempDirectory();
}

void FolderPrefsController::setDeleteNZBRow(int row)
{
    // The inverse of the mapping in buildView: row 0 is stored as 1 and row 1 as 2, which leaves 0
    // to mean unset.
    fDefaults.setObjectForKey(QStringLiteral("DeleteNZBType"), row == 0 ? 1 : 2);
}

void FolderPrefsController::archiveEnablement()
{
    bool any = false;
    // One extraction switch is enough. With only EnableUnZIP on, the clean-up box is enabled; with
    // all three off it is disabled, but its stored setting is kept.
    for (const char* key : kExtractionKeys)
        any = any || fDefaults.objectForKey(QString::fromLatin1(key)).toBool();
    if (fCleanUp != nullptr)
        fCleanUp->setEnabled(any);
    if (!fFilling)
        platform::NotificationCenter::Default().Post("GeometryChanged");
}

}  // namespace varn::ui::prefs
