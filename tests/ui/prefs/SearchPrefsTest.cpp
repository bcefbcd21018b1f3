// The Search pane: the search site and the own address, the switch that
// keeps the search in a window of its own, and the bookmark list with its
// sheet, reordering and hostile titles.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "app/engine/BookmarksController.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/SearchPrefsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace varn::ui::prefs::prefstest {
namespace {

// Drives the search pane through its controller's actions and widgets, then compares the widgets,
// the stored defaults and the bookmark list. The pane and the tests share one bookmark controller,
// so a bookmark can be changed through the sheet or behind the pane's back. Widgets exist only
// once view() has run, which is why defaults the pane has to pick up are written before that call.
class SearchPrefs : public PrefsFixture {
protected:
    // The destructor body runs before the members are destroyed, so the controller is still alive
    // while its widgets are deleted.
    ~SearchPrefs() override { delete search.view(); }
    int Index() const { return defaults.objectForKey(QStringLiteral("SearchIndex")).toInt(); }
    QString OwnURL() const { return defaults.objectForKey(QStringLiteral("NZBSearchURL")).toString(); }
    // Rows and indexes are different numbers: the setters take an index, so the last row is
    // translated first. This relies on a new bookmark landing in the last row.
    void Add(const std::string& title, const std::string& url)
    {
        bookmarks.addBookmark();
        const std::int64_t index = bookmarks.indexForRow(bookmarks.numberOfBookmarks() - 1);
        bookmarks.setTitle(title, index);
        bookmarks.setUrl(url, index);
    }
    std::string TitleAt(int row) const { return bookmarks.titleForIndex(bookmarks.indexForRow(row)).value_or("?"); }
    QString Cell(int row) const { return search.objectValue(row, 0, Qt::DisplayRole).toString(); }

    // Must stay declared before the pane's controller, which is given its address: members are
    // built in this order and destroyed in reverse.
    BookmarksController bookmarks{folder / "Bookmarks.plist"};
    SearchPrefsController search{defaults, &bookmarks};
};

TEST_F(SearchPrefs, SwitchingSitesKeepsTheOwnAddress)
{
    defaults.setObjectForKey(QStringLiteral("SearchIndex"), 0);
    search.view();
    EXPECT_EQ(search.sitePopup()->currentIndex(), 5);
    EXPECT_TRUE(search.siteField()->isEnabled());
    // With none stored, site 1's address is the starting text.
    EXPECT_EQ(search.siteField()->text(), presetSearchSite(1));

    search.siteField()->setText(QStringLiteral("https://search.example/find?q="));
    // The argument is a menu item, not the stored number: item 1 is stored as 2. setSearchURL()
    // was not called, so the switch itself has to store the typed address before the preset's text
    // replaces it.
    search.chooseNZBSearch(1);   // preset site 2
    EXPECT_EQ(OwnURL(), "https://search.example/find?q=");
    EXPECT_EQ(Index(), 2);
    EXPECT_FALSE(search.siteField()->isEnabled());
    EXPECT_EQ(search.siteField()->text(), presetSearchSite(2));

    search.chooseNZBSearch(5);
    EXPECT_EQ(Index(), 0);
    EXPECT_TRUE(search.siteField()->isEnabled());
    EXPECT_EQ(search.siteField()->text(), "https://search.example/find?q=");
    // Equal texts mean that the whole address is selected, so typing replaces it.
    EXPECT_EQ(search.siteField()->selectedText(), search.siteField()->text());
    search.chooseNZBSearch(6);   // past the menu: nothing
    EXPECT_EQ(Index(), 0);
}

TEST_F(SearchPrefs, StoredIndexesPickTheirItem)
{
    // Stored 0 is the own address at item 5, and 1 to 4 are one above their item, so 3 gives item
    // 2. The unknown 9 falls back to the first item.
    const struct {
        int stored, item;
    } cases[] = {{0, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, 0}};
    for (const auto& c : cases) {
        defaults.setObjectForKey(QStringLiteral("SearchIndex"), c.stored);
        // Each round needs a controller whose view is not built yet, and deletes that view itself
        // because the fixture only deletes the one of its own controller.
        SearchPrefsController fresh(defaults, &bookmarks);
        EXPECT_EQ(fresh.sitePopup() == nullptr, true);
        fresh.view();
        EXPECT_EQ(fresh.sitePopup()->currentIndex(), c.item) << c.stored;
        delete fresh.view();
    }
}

TEST_F(SearchPrefs, TheSwitchKeepsTheSearchInAWindowOfItsOwn)
{
    const QString key = QStringLiteral("SearchSeparateWindow");
    defaults.setObjectForKey(key, true);
    search.view();
    QCheckBox* apart = search.separateWindowCheck();
    ASSERT_NE(apart, nullptr);
    EXPECT_TRUE(apart->isChecked());
    // click() acts like the user and emits clicked(), which setChecked() would not do.
    apart->click();
    EXPECT_FALSE(defaults.objectForKey(key).toBool());
    apart->click();
    EXPECT_TRUE(defaults.objectForKey(key).toBool());
}

TEST_F(SearchPrefs, OnlyWebAddressesAreTheOwnAddress)
{
    defaults.setObjectForKey(QStringLiteral("SearchIndex"), 0);
    defaults.setObjectForKey(QStringLiteral("NZBSearchURL"), QStringLiteral("https://ok.example/"));
    search.view();
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    search.siteField()->setText(QStringLiteral("javascript:alert(1)"));
    // A refused address leaves the stored one alone and puts it back into the field, with one
    // alert.
    search.setSearchURL();
    EXPECT_EQ(OwnURL(), "https://ok.example/");
    EXPECT_EQ(search.siteField()->text(), "https://ok.example/");
    EXPECT_EQ(alerts.shown().size(), 1u);
    search.siteField()->setText(QStringLiteral("http://other.example/s"));
    search.setSearchURL();
    EXPECT_EQ(OwnURL(), "http://other.example/s");
}

TEST_F(SearchPrefs, TheSheetSavesAndCancelsBookmarks)
{
    search.view();
    EXPECT_FALSE(search.editButton()->isEnabled());
    // The new row is in the list as soon as the sheet opens, before anything is saved, so
    // cancelling has to take it out again.
    search.addBookmark();
    ASSERT_NE(search.sheet(), nullptr);
    EXPECT_EQ(search.table()->numberOfRows(), 1);
    EXPECT_FALSE(search.saveButton()->isEnabled());
    search.titleField()->setText(QStringLiteral("-"));
    EXPECT_TRUE(search.saveButton()->isEnabled());   // a separator needs no address
    // The button follows each change of the title: once it is no longer a separator, the empty
    // address blocks saving again.
    search.titleField()->setText(QStringLiteral("News"));
    EXPECT_FALSE(search.saveButton()->isEnabled());
    search.urlField()->setText(QStringLiteral("https://news.example/"));
    EXPECT_TRUE(search.saveButton()->isEnabled());
    search.saveBookmark();
    EXPECT_EQ(search.sheet(), nullptr);
    EXPECT_EQ(TitleAt(0), "News");
    EXPECT_TRUE(search.editButton()->isEnabled());

    // Cancelling a new bookmark removes it; cancelling an edit keeps all.
    search.addBookmark();
    EXPECT_EQ(bookmarks.numberOfBookmarks(), 2);
    search.cancelBookmark();
    EXPECT_EQ(bookmarks.numberOfBookmarks(), 1);
    EXPECT_EQ(search.selectedRow(), 0);
    search.editBookmark();
    EXPECT_EQ(search.titleField()->text(), "News");
    search.titleField()->setText(QStringLiteral("Changed"));
    search.cancelBookmark();
    EXPECT_EQ(TitleAt(0), "News");

    // A separator saves without an address.
    search.addBookmark();
    search.titleField()->setText(QStringLiteral("-"));
    search.urlField()->setText(QStringLiteral("https://dropped.example/"));
    search.saveBookmark();
    EXPECT_EQ(TitleAt(1), "-");
    // The address typed for the separator is dropped. The fallback "?" tells a bookmark without a
    // value from one with an empty address.
    EXPECT_EQ(bookmarks.urlForIndex(bookmarks.indexForRow(1)).value_or("?"), "");
}

TEST_F(SearchPrefs, DraggingKeepsTheSelectedBookmarkAndRemovingSelectsTheLastRow)
{
    for (const char* title : {"zero", "one", "two", "three", "four"})
        Add(title, "https://example.org/");
    search.view();
    search.table()->selectRowIndexes(kit::IndexSet(2), false);
    // The target is a gap counted before the row is taken out. Gap 4 lies between "three" and
    // "four", so "zero" ends in row 3 and the selected "two" moves up from row 2 to row 1.
    search.acceptDrop(0, 4);   // row 0 dropped below row 3
    EXPECT_EQ(TitleAt(3), "zero");
    EXPECT_EQ(search.selectedRow(), 1);
    EXPECT_EQ(TitleAt(1), "two");

    search.table()->selectRowIndexes(kit::IndexSet(4), false);
    search.removeBookmark();
    EXPECT_EQ(bookmarks.numberOfBookmarks(), 4);
    EXPECT_EQ(search.selectedRow(), 3);
}

TEST_F(SearchPrefs, AHostileBookmarkFromAPageShowsAsOneLineOfPlainText)
{
    search.view();
    std::string title(10 * 1024, 'x');
    // The replacement is 14 characters long as well, so the title stays at 10240. It sits near the
    // front, so that cutting the cell to 1024 cannot be what removes the control characters.
    title.replace(10, 14, "<b>bold</b>\n\t\x01");
    Add(title, "javascript:alert(document.cookie)");
    // The bookmark was added directly to the controller after the pane was built over an empty
    // list; this post announces it to the pane.
    platform::NotificationCenter::Default().Post("BookmarkAddedWebview");
    ASSERT_EQ(search.table()->numberOfRows(), 1);
    const QString cell = Cell(0);
    EXPECT_FALSE(cell.contains(QLatin1Char('\n')));
    EXPECT_FALSE(cell.contains(QChar(1)));
    EXPECT_TRUE(cell.contains(QStringLiteral("<b>bold</b>")));   // shown as text
    EXPECT_LE(cell.size(), 1024);
    search.table()->selectRowIndexes(kit::IndexSet(0), false);
    search.editBookmark();
    ASSERT_NE(search.sheet(), nullptr);
    EXPECT_FALSE(search.titleField()->text().contains(QLatin1Char('\n')));
    // The script address cannot be saved back.
    EXPECT_FALSE(search.saveButton()->isEnabled());
    search.cancelBookmark();
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
