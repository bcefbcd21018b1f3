// The browser's controls without a web view: the bookmarks menu and its
// add-bookmark sheet, and the address field following the page's load.
#include "ui/shell/websearch/SearchController.h"

#include "platform/NotificationCenter.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/shell/websearch/EngineSearchBookmarks.h"
#include "ui/shell/websearch/SearchURLField.h"
#include "app/engine/BookmarksController.h"
#include "support/ScratchFolder.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <QMenu>

namespace varn::ui {
namespace {

// A bookmarks list in memory. It does not check rows, so callers must stay below count(), and it
// announces no change by itself.
class ListedBookmarks final : public SearchBookmarks {
public:
    struct Entry {
        QString title, url;
    };
    std::vector<Entry> entries;
    int saves = 0;
    int count() const override { return int(entries.size()); }
    QString titleAt(int row) const override { return entries[std::size_t(row)].title; }
    QString urlAt(int row) const override { return entries[std::size_t(row)].url; }
    void add(const QString& title, const QString& url) override
    {
        entries.push_back({title, url});
        ++saves;
    }
};

struct BookmarkMenuItem {
    QString title;
    bool separator;
    bool enabled;
    // Lets whole menus be compared as vectors, order included.
    bool operator==(const BookmarkMenuItem&) const = default;
};

std::vector<BookmarkMenuItem> ItemsOf(QMenu* menu)
{
    std::vector<BookmarkMenuItem> items;
    for (QAction* action : menu->actions())
        items.push_back({action->text(), action->isSeparator(), action->isEnabled()});
    return items;
}

// The controller is made without showing it and must not create a web view just to fill its menu.
TEST(SearchBookmarksMenu, ListsTitlesSeparatorsAndTheEmptyHint)
{
    ListedBookmarks bookmarks;
    SearchController browser(nullptr, &bookmarks);
    EXPECT_FALSE(browser.hasWebView());
    // With no bookmarks the menu holds one disabled item as a hint, so it is never empty.
    EXPECT_EQ(ItemsOf(browser.bookmarksMenu()),
              (std::vector<BookmarkMenuItem>{{QStringLiteral("No bookmarks have been created yet"), false, false}}));

    bookmarks.entries = {{QStringLiteral("One"), QStringLiteral("http://127.0.0.1:1/one")},
                         {QStringLiteral("-"), QString()},
                         {QString(), QStringLiteral("http://127.0.0.1:1/untitled")},
                         {QStringLiteral("Two"), QStringLiteral("http://127.0.0.1:1/two")}};
    // Assigning entries directly tells nobody, so the test posts the notification that makes the
    // controller read the list again.
    platform::NotificationCenter::Default().Post("UpdateBookmarks");
    // Four entries give three items: "-" turns into a separator without text, and the untitled row
    // is left out.
    EXPECT_EQ(ItemsOf(browser.bookmarksMenu()),
              (std::vector<BookmarkMenuItem>{{QStringLiteral("One"), false, true}, {QString(), true, true}, {QStringLiteral("Two"), false, true}}));
    // The list keeps "-" as a row, so its indexes match the menu's positions: "Two" is at 2 in
    // both, though it is row 3 in the bookmarks.
    EXPECT_EQ(browser.bookmarkList(), (QStringList{QStringLiteral("One"), QStringLiteral("-"), QStringLiteral("Two")}));
}

TEST(SearchBookmarksMenu, SheetStoresTitleAndAddressAndTellsTheEditor)
{
    ListedBookmarks bookmarks;
    SearchController browser(nullptr, &bookmarks);
    // The sheet asks only for a name; the address it stores is the one in the field at that
    // moment.
    browser.setURLText(QStringLiteral("http://127.0.0.1:1/found"));
    int posted = 0;
    const auto token = platform::NotificationCenter::Default().AddObserver(
        "BookmarkAddedWebview", &browser, [&](const platform::Notification&) { ++posted; });
    test::ScriptedAlerts alerts;
    // The answer has to be queued before addBookmark, which has stored the entry by the time it
    // returns.
    alerts.answer(kit::kAlertFirstButtonReturn, false, "Found it");
    browser.addBookmark();
    // The observer writes to a local variable, so it must go before the test ends. Removed here,
    // it also does not see the second addBookmark.
    platform::NotificationCenter::Default().RemoveObserver(token);

    ASSERT_EQ(bookmarks.entries.size(), 1u);
    ASSERT_FALSE(alerts.shown().empty());
    EXPECT_TRUE(alerts.shown().back().request.firstButtonNeedsText) << "Add waits for a name";
    EXPECT_EQ(bookmarks.entries[0].title, QStringLiteral("Found it"));
    EXPECT_EQ(bookmarks.entries[0].url, QStringLiteral("http://127.0.0.1:1/found"));
    EXPECT_EQ(posted, 1);
    // The test posted nothing this time: adding through the sheet refreshes the menu by itself.
    EXPECT_EQ(ItemsOf(browser.bookmarksMenu()), (std::vector<BookmarkMenuItem>{{QStringLiteral("Found it"), false, true}}));

    // A name is supplied along with the second button, so it is the button that keeps the entry
    // out, not a blank name.
    alerts.answer(kit::kAlertSecondButtonReturn, false, "Not this");
    browser.addBookmark();
    EXPECT_EQ(bookmarks.entries.size(), 1u) << "cancelled";
}

TEST(SearchLoadControls, LoadingShowsSpinnerLabelAndStopIdleOnlyReload)
{
    SearchController browser;
    browser.resize(600, 400);
    SearchURLField* field = browser.urlField();
    // A start precedes each of the four ways a load can end, so every step has to flip the
    // controls. An ending that was ignored would leave them in the loading state.
    const struct {
        PageEvent event;
        bool loading;
    } steps[] = {
        {PageEvent::kStarted, true},   {PageEvent::kFinished, false},          {PageEvent::kStarted, true},
        {PageEvent::kFailed, false},   {PageEvent::kStarted, true},            {PageEvent::kRedirectCancelled, false},
        {PageEvent::kStarted, true},   {PageEvent::kTurnedIntoDownload, false},
    };
    for (const auto& step : steps) {
        browser.applyEvent(step.event);
        const int at = int(step.event);
        EXPECT_EQ(field->loadingNow(), step.loading) << at;
        // The browser is never shown, so isVisible() would be false throughout. isVisibleTo()
        // tells whether the widget would show if the field did.
        EXPECT_EQ(field->spinner()->isVisibleTo(field), step.loading) << at;
        EXPECT_EQ(field->loadingLabel()->isVisibleTo(field), step.loading) << at;
        EXPECT_EQ(field->stopButton()->isVisibleTo(field), step.loading) << at;
        EXPECT_EQ(field->stopButton()->isEnabled(), step.loading) << at;
        EXPECT_EQ(field->reloadButton()->isVisibleTo(field), !step.loading) << at;
        EXPECT_EQ(field->reloadButton()->isEnabled(), !step.loading) << at;
    }
    EXPECT_FALSE(browser.hasWebView()) << "no Chromium for the controls";
}

}  // namespace
}  // namespace varn::ui

namespace varn::ui {
namespace {

// The program's bookmarks list behind the menu: what the sheet adds lands
// in the list's file, with title and address, and reads back in order.
TEST(SearchBookmarksMenu, TheProgramsListTakesAddedBookmarksAndSavesThem)
{
    test::ScratchFolder folder;
    // Nothing exists at this path yet, and the first list must take that as an empty one.
    const std::filesystem::path file = folder.Path() / "Bookmarks.plist";
    {
        BookmarksController list(file);
        EngineSearchBookmarks bookmarks(list);
        EXPECT_EQ(bookmarks.count(), 0);
        bookmarks.add(QStringLiteral("Index"), QStringLiteral("https://index.example/"));
        // A separator is stored as an ordinary row with an empty address and counts towards the
        // two.
        bookmarks.add(QStringLiteral("-"), QString());
        ASSERT_EQ(bookmarks.count(), 2);
        EXPECT_EQ(bookmarks.titleAt(0), QStringLiteral("Index"));
        EXPECT_EQ(bookmarks.urlAt(0), QStringLiteral("https://index.example/"));
        EXPECT_EQ(bookmarks.titleAt(1), QStringLiteral("-"));
        // Unlike the list in memory above, this one must answer a row past its end with an empty
        // string.
        EXPECT_EQ(bookmarks.titleAt(5), QString()) << "a row outside the list";
    }
    // The first list is gone by now, so these rows can only come from the file.
    BookmarksController again(file);
    EngineSearchBookmarks reread(again);
    ASSERT_EQ(reread.count(), 2);
    EXPECT_EQ(reread.urlAt(0), QStringLiteral("https://index.example/"));
}

}  // namespace
}  // namespace varn::ui
