/*
 * Runs a pane that keeps the web search choice in the user defaults and the bookmarks in a
 * BookmarksController. The view is built at the first call of view(), which also reads the stored
 * choice and fills the table; from then on popup, field and check box write straight to the
 * defaults. Changes to the bookmark list follow one pattern: change the list, reload the row
 * count, put the selection back, update the buttons. The selected row also tells the bookmark
 * sheet which entry it edits, so the selection must stay on that entry while the sheet is open.
 */
#include "ui/prefs/SearchPrefsController.h"

#include "app/engine/BookmarksController.h"
#include "foundation/LocalizedStrings.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/ServerTableView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace varn::ui::prefs {

namespace {

// Holds 0 for the user's own address and 1 to 4 for the presets, which differs from the popup's
// item numbers; popupItemForIndex and chooseNZBSearch convert between the two.
const QString kSearchIndexKey = QStringLiteral("SearchIndex");
constexpr const char* kSeparateWindowKey = "SearchSeparateWindow";
const QString kSearchURLKey = QStringLiteral("NZBSearchURL");
// The separator inserted after the four sites takes item 4, which pushes the own address to 5.
constexpr int kOwnAddressItem = 5;
constexpr int kLongestShownText = 1024;

QString searchText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

}  // namespace

QString presetSearchSite(int site)
{
    // The program ships no search site: a translation may name one under
    // these keys, otherwise the preset stays empty.
    const std::string key = "SearchSiteAddress" + std::to_string(site);
    const std::string address = LocalizedString(key);
    // A missing translation is recognised by the key coming back unchanged.
    if (address == key)
        return {};
    const QString text = QString::fromStdString(address);
    return isWebAddress(text) ? text : QString();
}

bool isWebAddress(const QString& text)
{
    // Strict parsing rejects malformed text instead of repairing it. QUrl lowercases the scheme,
    // so HTTP in capitals passes, while an ftp address or a scheme with no host after it does not.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString oneLineText(const QString& text)
{
    // Cutting first bounds the loop. Each replaced character gives one space, so two line feeds in
    // a row become two spaces.
    QString line = text.left(kLongestShownText);
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return line;
}

SearchPrefsController::SearchPrefsController(UserDefaults& defaults, BookmarksController* bookmarks)
    : fDefaults(defaults), fBookmarks(bookmarks != nullptr ? bookmarks : &BookmarksController::bookmarks())
{
    fObservers.add("BookmarkAddedWebview", nullptr, [this](const platform::Notification&) {
        guarded([&] { bookmarkAddedFromWebview(); }, "The bookmarks table could not be reloaded");
    });
}

SearchPrefsController::~SearchPrefsController()
{
    // The observer goes first, as its callback holds a bare this and must not run on a
    // half-destroyed pane. The view is deleted here just when it has no parent, since a parent
    // widget deletes its children itself.
    fObservers.removeAll();
    delete fSheet.data();
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* SearchPrefsController::view()
{
    if (!fView)
        buildView();
    return fView;
}

// Turns the stored number into the popup item, for example 3 into item 2 and 0 into item 5. A
// number outside 0 to 4 falls back to the first preset.
int SearchPrefsController::popupItemForIndex(int searchIndex) const
{
    if (searchIndex == 0)
        return kOwnAddressItem;
    if (searchIndex >= 1 && searchIndex <= 4)
        return searchIndex - 1;
    return 0;
}

void SearchPrefsController::buildView()
{
    auto* view = new QWidget;
    fView = view;
    fSitePopup = new QComboBox(view);
    for (int site = 1; site <= 4; ++site)
        fSitePopup->addItem(searchText("Search site ") + QString::number(site));
    fSitePopup->insertSeparator(4);
    fSitePopup->addItem(searchText("Other address"));
    fSiteField = new QLineEdit(view);
    fSiteField->setObjectName(QStringLiteral("SiteURL"));
    // activated fires when the user picks an item and not on setCurrentIndex, so chooseNZBSearch
    // can set the popup without being called again.
    QObject::connect(fSitePopup, &QComboBox::activated, view, [this](int item) { guarded([&] { chooseNZBSearch(item); }); });
    QObject::connect(fSiteField, &QLineEdit::editingFinished, view, [this] { guarded([&] { setSearchURL(); }); });

    kit::RowModel::Column title;
    title.identifier = "Title";
    title.title = searchText("Bookmark");
    title.width = 260;
    fTable = makeListTable(view, {title}, this, [this](int) { updateBookmarkButtons(); },
                           [this](QWidget* parent, kit::RowModel* model) -> kit::TableView* {
                               return new ServerTableView(parent, model, [this](int from, int to) { acceptDrop(from, to); },
                                                          QString::fromLatin1(kBookmarkTableDragType));
                           });
    fTable->setObjectName(QStringLiteral("BookmarkTable"));
    fModel = &fTable->rowModel();
    QObject::connect(fTable, &QAbstractItemView::doubleClicked, view, [this] { guarded([&] { editBookmark(); }); });
    fAdd = new QPushButton(searchText("Add"), view);
    fEdit = new QPushButton(searchText("Edit..."), view);
    fRemove = new QPushButton(searchText("Remove"), view);
    QObject::connect(fAdd, &QPushButton::clicked, view, [this] { guarded([&] { addBookmark(); }); });
    QObject::connect(fEdit, &QPushButton::clicked, view, [this] { guarded([&] { editBookmark(); }); });
    QObject::connect(fRemove, &QPushButton::clicked, view, [this] { guarded([&] { removeBookmark(); }); });

    fSeparateWindow = new QCheckBox(searchText("Open the search in a window of its own"), view);
    fSeparateWindow->setObjectName(QString::fromLatin1(kSeparateWindowKey));
    // Set before toggled is connected, so showing the stored state does not write it back.
    fSeparateWindow->setChecked(fDefaults.objectForKey(fSeparateWindow->objectName()).toBool());
    QObject::connect(fSeparateWindow, &QCheckBox::toggled, view, [this](bool on) {
        guarded([&] { fDefaults.setObjectForKey(fSeparateWindow->objectName(), on); });
    });

    auto* form = new QFormLayout;
    form->addRow(searchText("Search with:"), fSitePopup);
    form->addRow(searchText("Address:"), fSiteField);
    form->addRow(QString(), fSeparateWindow);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fAdd);
    buttons->addWidget(fEdit);
    buttons->addWidget(fRemove);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(view);
    layout->addLayout(form);
    layout->addWidget(new QLabel(searchText("Bookmarks:"), view));
    layout->addWidget(fTable, 1);
    layout->addLayout(buttons);

    // Set-up: the stored site, the list with its first row selected.
    const int item = popupItemForIndex(fDefaults.objectForKey(kSearchIndexKey).toInt());
    fSitePopup->setCurrentIndex(item);
    // Takes the same path as a user's choice, but with the field still empty, so no address is
    // saved here. It also writes the index back, which turns a stored 7 into 1.
    chooseNZBSearch(item);
    reload();
    selectRow(0);
    updateBookmarkButtons();
}

void SearchPrefsController::chooseNZBSearch(int item)
{
    if (fSitePopup == nullptr || item < 0 || item > kOwnAddressItem)
        return;
    // Item 4, the separator, is treated as the first preset.
    const int site = item == kOwnAddressItem ? 0 : item == 4 ? 1 : item + 1;
    // While the own address is the stored choice, the field may hold typed text that is not saved
    // yet. It has to be stored now, before the index changes and the field is overwritten.
    if (fDefaults.objectForKey(kSearchIndexKey).toInt() == 0 && !fSiteField->text().isEmpty())
        setSearchURL();
    if (site > 0) {
        fSiteField->setText(presetSearchSite(site));
        // The disabled field keeps setSearchURL from storing a preset's address as the user's own.
        fSiteField->setEnabled(false);
        fDefaults.setObjectForKey(kSearchIndexKey, site);
    } else {
        const QString own = fDefaults.objectForKey(kSearchURLKey).toString();
        // With no address stored, the first preset's is offered as a starting point.
        fSiteField->setText(own.isEmpty() ? presetSearchSite(1) : own);
        fSiteField->setEnabled(true);
        fSiteField->selectAll();
        fDefaults.setObjectForKey(kSearchIndexKey, 0);
    }
    fSitePopup->setCurrentIndex(site > 0 ? site - 1 : kOwnAddressItem);
}

void SearchPrefsController::setSearchURL()
{
    if (fSiteField == nullptr || !fSiteField->isEnabled())
        return;
    const QString text = fSiteField->text().trimmed();
    if (text.isEmpty() || isWebAddress(text)) {
        fDefaults.setObjectForKey(kSearchURLKey, text);
        return;
    }
    // Only web addresses: the search page is opened in the browser.
    kit::AlertRequest request;
    request.message = LocalizedString("The search address is not a web address.");
    request.informative = LocalizedString("The address must begin with http:// or https://.");
    request.style = kit::AlertStyle::kWarning;
    kit::Services::alerts().beginSheet(fView ? fView->window() : nullptr, request, nullptr);
    // The refused text gives way to the last stored address, so the field and the defaults agree
    // again.
    fSiteField->setText(fDefaults.objectForKey(kSearchURLKey).toString());
}

// ---- the table ------------------------------------------------------------------------

QVariant SearchPrefsController::objectValue(int row, int, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const std::optional<std::string> title = fBookmarks->titleForIndex(fBookmarks->indexForRow(row));
    return title ? oneLineText(QString::fromStdString(*title)) : QString();
}

int SearchPrefsController::selectedRow() const { return fTable != nullptr ? fTable->selectedRow() : -1; }

void SearchPrefsController::reload()
{
    if (fModel != nullptr)
        fModel->setRowCount(int(fBookmarks->numberOfBookmarks()));
}

void SearchPrefsController::selectRow(int row)
{
    if (fTable == nullptr)
        return;
    // An out-of-range row, including the -1 of no selection, clears the selection, so callers can
    // pass back what selectedRow returned.
    if (row < 0 || row >= fTable->numberOfRows()) {
        fTable->deselectAll();
        return;
    }
    fTable->selectRowIndexes(kit::IndexSet(row), false);
    fTable->scrollRowToVisible(row);
}

void SearchPrefsController::updateBookmarkButtons()
{
    const bool selected = selectedRow() >= 0;
    if (fEdit != nullptr)
        fEdit->setEnabled(selected);
    if (fRemove != nullptr)
        fRemove->setEnabled(selected);
}

void SearchPrefsController::bookmarkAddedFromWebview()
{
    // Without a view there is no table to refresh; buildView reads the list when it runs.
    if (!fView)
        return;
    const int selected = selectedRow();
    reload();
    if (selected >= 0)
        selectRow(selected);
    updateBookmarkButtons();
}

void SearchPrefsController::acceptDrop(int from, int to)
{
    // The target names a gap between rows, so count itself is allowed and means below the last
    // row.
    const int count = int(fBookmarks->numberOfBookmarks());
    if (from < 0 || from >= count || to < 0 || to > count)
        return;
    const int selected = selectedRow();
    fBookmarks->moveBookmarkAtRow(from, to);
    // Taking the bookmark out shifts the later rows up by one: dragging row 1 to gap 4 lands it in
    // row 3.
    const int moved = from < to ? to - 1 : to;
    // The selection follows its bookmark, not its row number. With row 2 selected, moving row 1 to
    // row 3 passes it, so it becomes row 1. With nothing selected, -1 comes through unchanged.
    int select = selected;
    if (from == selected)
        select = moved;
    else if (from < selected && moved >= selected)
        select = selected - 1;
    else if (from > selected && moved <= selected)
        select = selected + 1;
    reload();
    selectRow(select);
    updateBookmarkButtons();
}

void SearchPrefsController::removeBookmark()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    fBookmarks->removeBookmarkWithRowIndex(row);
    reload();
    const int count = fTable->numberOfRows();
    // Keeping the row number selects the next bookmark; after removing row 2 of three, the
    // selection moves up to row 1.
    if (count > 0)
        selectRow(row < count ? row : count - 1);
    updateBookmarkButtons();
}

// ---- the bookmark sheet ---------------------------------------------------------------

void SearchPrefsController::addBookmark()
{
    if (fSheet)
        return;
    // The bookmark is made before the sheet opens, so that the sheet has a row to write to.
    // Cancelling removes it again in sheetEnded.
    fBookmarks->addBookmark();
    reload();
    selectRow(fTable->numberOfRows() - 1);
    openSheet(true);
}

void SearchPrefsController::editBookmark()
{
    if (fSheet || selectedRow() < 0)
        return;
    openSheet(false);
}

void SearchPrefsController::openSheet(bool adding)
{
    fAdding = adding;
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("Bookmark"));
    fSheet = sheet;
    fTitleField = new QLineEdit(sheet);
    fURLField = new QLineEdit(sheet);
    auto* buttons = new QDialogButtonBox(sheet);
    fSave = buttons->addButton(searchText("Save"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(searchText("Cancel"), QDialogButtonBox::RejectRole);
    fSave->setDefault(true);
    QObject::connect(fSave, &QPushButton::clicked, sheet, [this] { guarded([&] { saveBookmark(); }); });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [this] { guarded([&] { cancelBookmark(); }); });
    auto* form = new QFormLayout;
    form->addRow(searchText("Title:"), fTitleField);
    form->addRow(searchText("Address:"), fURLField);
    auto* layout = new QVBoxLayout(sheet);
    layout->addLayout(form);
    layout->addWidget(buttons);
    sheet->resize(420, sheet->sizeHint().height());
    // The fields are filled before textChanged is connected, and the Save button is set once by
    // hand afterwards. For a new bookmark they stay empty, so Save starts disabled.
    if (!adding) {
        const std::int64_t index = fBookmarks->indexForRow(selectedRow());
        fTitleField->setText(oneLineText(QString::fromStdString(fBookmarks->titleForIndex(index).value_or(""))));
        fURLField->setText(oneLineText(QString::fromStdString(fBookmarks->urlForIndex(index).value_or(""))));
    }
    QObject::connect(fTitleField, &QLineEdit::textChanged, sheet, [this] { saveBookmarksEnabled(); });
    QObject::connect(fURLField, &QLineEdit::textChanged, sheet, [this] { saveBookmarksEnabled(); });
    saveBookmarksEnabled();
    fTitleField->setFocus();
    kit::Sheets::begin(fView ? fView->window() : nullptr, sheet,
                       [this](int result) { guarded([&] { sheetEnded(result); }); });
}

void SearchPrefsController::saveBookmarksEnabled()
{
    if (fSave == nullptr || !fSheet)
        return;
    const QString title = fTitleField->text().trimmed();
    const QString url = fURLField->text().trimmed();
    // A title of a single hyphen marks a separator, which may do without an address.
    const bool separator = title == QLatin1String("-");
    // Only web addresses are kept: a bookmark opens in the search browser.
    fSave->setEnabled(!title.isEmpty() && (separator ? url.isEmpty() || isWebAddress(url) : isWebAddress(url)));
}

void SearchPrefsController::saveBookmark()
{
    // The button's state serves as the validity test, so a call that does not come from a click
    // obeys the same rule.
    if (!fSheet || fSave == nullptr || !fSave->isEnabled())
        return;
    const std::int64_t index = fBookmarks->indexForRow(selectedRow());
    const QString title = fTitleField->text().trimmed();
    // A separator is stored without an address, even if a valid one was typed.
    const QString url = title == QLatin1String("-") ? QString() : fURLField->text().trimmed();
    fBookmarks->setTitle(title.toStdString(), index);
    fBookmarks->setUrl(url.toStdString(), index);
    fBookmarks->saveBookmarks();
    // Closing comes last, so that sheetEnded reloads a table with the new title; 1 marks a saved
    // sheet, 0 a cancelled one.
    fSheet->done(1);
}

void SearchPrefsController::cancelBookmark()
{
    if (fSheet)
        fSheet->done(0);
}

void SearchPrefsController::sheetEnded(int result)
{
    // The fields are children of the sheet, so their pointers are dropped with it. A null fSheet
    // lets addBookmark and editBookmark open another one.
    fSheet = nullptr;
    fTitleField = nullptr;
    fURLField = nullptr;
    fSave = nullptr;
    // Escape ends here too, as QDialog rejects with 0. The new bookmark is still the selected row,
    // which is the one removeBookmark takes.
    if (result == 0 && fAdding) {
        // The bookmark made for the sheet goes again.
        removeBookmark();
    } else {
        const int row = selectedRow();
        reload();
        selectRow(row);
    }
    fAdding = false;
    updateBookmarkButtons();
}

}  // namespace varn::ui::prefs
