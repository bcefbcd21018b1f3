// The Search pane of the preferences window: which site the web search
// opens (a preset or the user's own address), whether it opens in a window
// of its own, and the ordered bookmark list, edited one bookmark at a time
// in the "Bookmark" sheet.  Every change is stored at once.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Observers.h"
#include "ui/kit/RowModel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace varn {
class BookmarksController;
}

namespace varn::ui::kit {
class TableView;
}

namespace varn::ui::prefs {

// The drag type of reordered bookmarks.
inline constexpr const char* kBookmarkTableDragType = "BookmarkTableViewDataType";

// The address of preset site 1 to 4 from the localized strings; empty
// when the program ships none.
QString presetSearchSite(int site);
// Whether text is an address the search may open: http or https.
bool isWebAddress(const QString& text);
// Text shown on one line: control characters become spaces, at most 1,024
// characters.
QString oneLineText(const QString& text);

class SearchPrefsController : public kit::RowModel::DataSource {
public:
    // bookmarks: the list edited (null: the program's).
    explicit SearchPrefsController(UserDefaults& defaults, BookmarksController* bookmarks = nullptr);
    ~SearchPrefsController() override;
    SearchPrefsController(const SearchPrefsController&) = delete;
    SearchPrefsController& operator=(const SearchPrefsController&) = delete;

    QWidget* view();

    // The popup's item: 0-3 the preset sites, 5 the own address.
    void chooseNZBSearch(int item);
    // The own address typed in the field (refused unless http or https).
    void setSearchURL();

    void addBookmark();
    void editBookmark();
    void removeBookmark();
    // The bookmark sheet's buttons.
    void saveBookmark();
    void cancelBookmark();
    void updateBookmarkButtons();
    // A drag of the bookmark at from dropped above row to.
    void acceptDrop(int from, int to);
    // "BookmarkAddedWebview": the table shows the list again.
    void bookmarkAddedFromWebview();

    QComboBox* sitePopup() const { return fSitePopup; }
    QLineEdit* siteField() const { return fSiteField; }
    // "SearchSeparateWindow": the search opens in a window of its own.
    QCheckBox* separateWindowCheck() const { return fSeparateWindow; }
    kit::TableView* table() const { return fTable; }
    QPushButton* editButton() const { return fEdit; }
    QPushButton* removeButton() const { return fRemove; }
    // The open bookmark sheet and its parts (null when none is open).
    QDialog* sheet() const { return fSheet; }
    QLineEdit* titleField() const { return fTitleField; }
    QLineEdit* urlField() const { return fURLField; }
    QPushButton* saveButton() const { return fSave; }
    int selectedRow() const;

    QVariant objectValue(int row, int column, int role) const override;

private:
    void buildView();
    void reload();
    void selectRow(int row);
    void openSheet(bool adding);
    void sheetEnded(int result);
    void saveBookmarksEnabled();
    int popupItemForIndex(int searchIndex) const;

    UserDefaults& fDefaults;
    BookmarksController* fBookmarks;
    QPointer<QWidget> fView;
    QComboBox* fSitePopup = nullptr;
    QLineEdit* fSiteField = nullptr;
    QCheckBox* fSeparateWindow = nullptr;
    kit::TableView* fTable = nullptr;
    kit::RowModel* fModel = nullptr;
    QPushButton* fAdd = nullptr;
    QPushButton* fEdit = nullptr;
    QPushButton* fRemove = nullptr;
    QPointer<QDialog> fSheet;
    QLineEdit* fTitleField = nullptr;
    QLineEdit* fURLField = nullptr;
    QPushButton* fSave = nullptr;
    bool fAdding = false;
    kit::Observers fObservers;
};

}  // namespace varn::ui::prefs
