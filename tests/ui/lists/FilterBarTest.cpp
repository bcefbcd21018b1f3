// The filter bars: restriction and search tags, when the list is filtered
// (inside a recorded list state), counts with bold digits, the focus after
// clearing a search, and the background-progress text and arrows.
#include "platform/NotificationCenter.h"
#include "ui/kit/SearchField.h"
#include "ui/lists/ArticleFilterTables.h"
#include "ui/lists/FilterBarParts.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/support/UiTestEnvironment.h"

#include "ui/lists/ListsFakes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>

namespace varn::ui {
namespace {

using listsfakes::FakeListController;
using listsfakes::FakeStateKeeper;
using Restriction = FakeListController::Restriction;

// Checks the filter bars against a fake list controller and a fake state keeper that log what
// reaches them. Most tests build a FilterWorld, act on the menus, the search field or the
// notification center, and compare the logged restrictions and state records with the expected
// sequence. Since the logs only grow, tests clear them or remember their size before a step that
// must add a known number of entries. The tag tables, the count texts and the painted detail strip
// are checked directly.
TEST(FilterBarTest, TagsMapToTheHeaderListTests)
{
    struct Case {
        RestrictTag tag;
        std::optional<RestrictionTest> test;
        const char* title;
    };
    // 599 and 612 lie just outside the menu and give neither a test nor a title, while 600 has a
    // title but no test. 603 and 610 share one test and differ only in their titles.
    const Case cases[] = {
        {600, std::nullopt, "All"},       {601, RestrictionTest{9704, 53}, "Unread Thread"},
        {602, RestrictionTest{9704, 0}, "Unread"},   {603, RestrictionTest{9704, 2}, "Read"},
        {604, RestrictionTest{9704, 1}, "Queued"},   {605, RestrictionTest{9704, 3}, "Followed Up"},
        {606, RestrictionTest{9705, 2}, "Not Downloaded"}, {607, RestrictionTest{9705, 3}, "Downloaded"},
        {608, RestrictionTest{9705, 4}, "Files Attached"}, {609, RestrictionTest{9704, 50}, "New"},
        {610, RestrictionTest{9704, 2}, "Ignored"},  {611, RestrictionTest{9704, 52}, "Expired"},
        {599, std::nullopt, ""},          {612, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArticleFilterTables::restrictionTest(c.tag), c.test) << c.tag;
        EXPECT_EQ(ArticleFilterTables::restrictionTitle(c.tag, 0), c.title) << c.tag;
    }
    // In view 1 the title speaks of groups where view 0 says "Unread Thread".
    EXPECT_EQ(ArticleFilterTables::restrictionTitle(601, 1), "Unread Group");
    // Indexed by tag minus 500, so the order matters: tag 502 reads entry 2, which is 8816.
    const std::int32_t fields[] = {8826, 8817, 8816, 8828, 8829};
    for (SearchTag tag = 500; tag <= 504; ++tag) {
        EXPECT_EQ(ArticleFilterTables::searchField(tag), fields[tag - 500]);
        EXPECT_EQ(ArticleFilterTables::searchesWhileTyping(tag), tag <= 502);
    }
    // The first tag past the search menu has no field.
    EXPECT_EQ(ArticleFilterTables::searchField(505), -1);
}

// A filter bar above a list, wired to the fakes. list and keeper are declared before bar, so they
// are still alive when it is destroyed.
struct FilterWorld {
    FakeListController list;
    FakeStateKeeper keeper;
    ThreadFilterController bar;
    QWidget window;
    QListWidget* listView;
    explicit FilterWorld(bool shown = false)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar.view());
        listView = new QListWidget;
        // The layout makes the window the parent of the list, which therefore deletes it; the raw
        // pointer must not outlive the window.
        layout->addWidget(listView);
        bar.setThreadViewController(&list, listView);
        bar.setStateKeeper(&keeper);
        window.resize(640, 200);
        if (shown) {
            window.show();
            window.activateWindow();
            // Widgets report keyboard focus only in an active window, so tests that check it must
            // wait until the window manager has activated this one.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        }
    }
};

TEST(FilterBarTest, RestrictionsFilterInsideARecordedStateAndSetTheRefreshButton)
{
    FilterWorld world;
    world.list.count = 12;
    // A new bar starts unrestricted, with nothing to refresh.
    EXPECT_FALSE(world.bar.refreshButton()->isEnabled());
    world.bar.restrictionItem(602)->trigger();
    // One filter run: the tag, the default search type 500 and no search text.
    EXPECT_EQ(world.list.restrictions, (std::vector<Restriction>{{602, 500, std::nullopt}}));
    // The restore has to follow the record, so that the list state from before the filtering can
    // be brought back after it.
    EXPECT_EQ(world.keeper.log, (std::vector<std::string>{"record 5", "restore"}));
    EXPECT_TRUE(world.bar.refreshButton()->isEnabled());
    // The bold run starts at 0 and is 2 long, covering just the "12".
    EXPECT_EQ(world.bar.restrictButton()->title(), (BoldRunTitle{"12 Unread", 0, 2}));
    world.bar.refreshButton()->click();
    // Refreshing applies the same restriction a second time.
    EXPECT_EQ(world.list.restrictions.size(), 2u);
    world.bar.setRestriction(612);   // outside the menu: ignored
    world.bar.restrictionItem(600)->trigger();
    EXPECT_FALSE(world.bar.refreshButton()->isEnabled());
    EXPECT_EQ(world.list.restrictions.back(), (Restriction{600, 500, std::nullopt}));
    // The three runs are 602, its refresh and 600; the attempt with 612 added none.
    EXPECT_EQ(world.list.restrictions.size(), 3u);
    // The old item got its plain title back; only the current one counts.
    EXPECT_EQ(world.bar.restrictionItem(602)->text(), "Unread");
    EXPECT_EQ(world.bar.restrictionItem(600)->text(), "12 articles");

    // Without a record nothing is restored.
    world.keeper.records = false;
    world.keeper.log.clear();
    // Called directly, refresh() runs even though the button is disabled at 600.
    world.bar.refresh();
    EXPECT_EQ(world.keeper.log, std::vector<std::string>{"record 5"});
}

TEST(FilterBarTest, SearchTypesFilterWhileTypingOrOnReturn)
{
    FilterWorld world;
    kit::SearchField& field = *world.bar.searchField();
    // Each key filters with the whole text so far, not just the new character.
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(world.list.restrictions,
              (std::vector<Restriction>{{600, 500, QString("a")}, {600, 500, QString("ab")}}));

    struct Case {
        SearchTag tag;
        bool whileTyping;
    };
    // Every pass starts and ends with "ab" in the field: it types a "c", checks, and takes it out
    // again. The next pass depends on that.
    for (const Case& c : {Case{501, true}, Case{502, true}, Case{503, false}, Case{504, false}}) {
        world.bar.searchItem(c.tag)->trigger();   // filters once with the new field
        ASSERT_EQ(world.bar.currentSearchTag(), c.tag);
        EXPECT_EQ(world.list.restrictions.back(), (Restriction{600, c.tag, QString("ab")}));
        EXPECT_EQ(field.placeholderText(), ArticleFilterTables::searchTitle(c.tag));
        EXPECT_TRUE(world.bar.searchItem(c.tag)->isChecked());
        // Taken after the switch of type, so that the filtering done by the switch itself is not
        // counted below.
        const std::size_t before = world.list.restrictions.size();
        QTest::keyClick(&field, Qt::Key_C);
        // 501 and 502 filter on the key itself, while 503 and 504 wait for Return.
        EXPECT_EQ(world.list.restrictions.size(), before + (c.whileTyping ? 1 : 0)) << c.tag;
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(world.list.restrictions.back(), (Restriction{600, c.tag, QString("abc")})) << c.tag;
        // Both kinds end at one extra run: the first got it from the key, and the second from
        // Return.
        EXPECT_EQ(world.list.restrictions.size(), before + 1) << c.tag;   // the same text is not filtered again
        QTest::keyClick(&field, Qt::Key_Backspace);
        // Return is needed for 503 and 504, which would otherwise still be filtered by "abc".
        QTest::keyClick(&field, Qt::Key_Return);
    }
    // Choosing the current type again does nothing.
    const std::size_t before = world.list.restrictions.size();
    // 504 is the current type because the loop above ended with it.
    world.bar.searchItem(504)->trigger();
    EXPECT_EQ(world.list.restrictions.size(), before);
    // The types exclude each other: just the last one chosen is checked.
    for (SearchTag tag = 500; tag <= 504; ++tag)
        EXPECT_EQ(world.bar.searchItem(tag)->isChecked(), tag == 504);
}

TEST(FilterBarTest, RestoringASavedFilterFiresNoAction)
{
    FilterWorld world;
    // Sets the tag, the search type and the text together, as if chosen by hand, but neither
    // filters nor records a state.
    world.bar.initControlsForCurrentRestriction(604, 503, QString("needle"));
    EXPECT_TRUE(world.list.restrictions.empty());
    EXPECT_TRUE(world.keeper.log.empty());
    EXPECT_EQ(world.bar.currentRestrictTag(), 604);
    EXPECT_EQ(world.bar.currentSearchTag(), 503);
    EXPECT_EQ(world.bar.currentSearchString(), QString("needle"));
    EXPECT_EQ(world.bar.searchField()->text(), "needle");
    // Type 503 does not search while typing, so the field must be switched to sending its text as
    // a whole.
    EXPECT_TRUE(world.bar.searchField()->sendsWholeSearchString());
    EXPECT_TRUE(world.bar.refreshButton()->isEnabled());
    EXPECT_TRUE(world.bar.searchItem(503)->isChecked());
    // Going back to the defaults disables the refresh button and is just as silent.
    world.bar.initControlsForCurrentRestriction(600, 500, std::nullopt);
    EXPECT_FALSE(world.bar.refreshButton()->isEnabled());
    EXPECT_TRUE(world.list.restrictions.empty());
}

TEST(FilterBarTest, ClearingSeveralCharactersFocusesTheListAndOneKeepsTheField)
{
    // Needs a shown, active window, because the test is about keyboard focus.
    FilterWorld world(true);
    kit::SearchField& field = *world.bar.searchField();
    world.bar.focusSearchField();
    ASSERT_TRUE(world.bar.isSearchFieldInFocus());
    QTest::keyClick(&field, Qt::Key_X);
    // Drops the entries from typing the "x", so the log below holds only what the deletion caused.
    world.keeper.log.clear();
    QTest::keyClick(&field, Qt::Key_Backspace);   // the one character
    EXPECT_TRUE(world.bar.isSearchFieldInFocus());
    // While the field has the focus, the state does not restore the focus.
    EXPECT_EQ(world.keeper.log, (std::vector<std::string>{"record 5", "focus off", "restore"}));
    QTest::keyClicks(&field, "xyz");
    // Selecting everything lets a single Backspace remove three characters in one change, unlike
    // the one-character case above.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(world.listView->hasFocus());
    // An emptied field filters with no search text at all, not with an empty string.
    EXPECT_EQ(world.list.restrictions.back(), (Restriction{600, 500, std::nullopt}));
}

TEST(FilterBarTest, CountsReadWithBoldDigits)
{
    struct Case {
        RestrictTag tag;
        std::int64_t count;
        int viewIndex;
        BoldRunTitle title;
    };
    // The bold length is the number of digits: 4 for 1234, 1 for 0. A count of -1 leaves the
    // number out, with a bold length of 0. Tag 608 reads "1 file" for one, but uses its menu title
    // for 3.
    const Case cases[] = {
        {600, 1234, 0, {"1234 articles", 0, 4}}, {600, 1, 0, {"1 article", 0, 1}},
        {600, 0, 0, {"0 articles", 0, 1}},       {608, 1, 0, {"1 file", 0, 1}},
        {608, 3, 0, {"3 Files Attached", 0, 1}}, {602, 12, 0, {"12 Unread", 0, 2}},
        {601, 5, 1, {"5 Unread Group", 0, 1}},   {602, -1, 0, {"Unread", 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadFilterController::countTitle(c.tag, c.count, c.viewIndex), c.title) << c.tag << " " << c.count;

    struct FilesCase {
        std::int64_t count;
        bool files;
        const char* text;
    };
    // Zero is written as "No", and only a count of 1 takes the singular.
    const FilesCase files[] = {
        {0, true, "No files"},         {1, true, "1 file"},         {7, true, "7 files"},
        {0, false, "No collections"},  {1, false, "1 collection"},  {2, false, "2 collections"},
    };
    for (const FilesCase& c : files)
        EXPECT_EQ(HeaderFilterController::countText(c.count, c.files), c.text);

    // A minimal hub for the bar to ask for its row count and whether it shows files. It is
    // declared before the bar, so it outlives it.
    struct Hub final : HeaderFilterController::Hub {
        int rows = 3;
        bool files = false;
        int numberOfRows() const override { return rows; }
        bool inFilesView() const override { return files; }
    } hub;
    HeaderFilterController bar;
    bar.setHeaderViewController(&hub);
    bar.updateArticleCount(99);   // the hub's rows count
    // Three rows outside the files view, so they are counted as collections.
    EXPECT_EQ(bar.countLabel()->text(), "3 collections");
}

TEST(FilterBarTest, BackgroundProgressShowsTextAndArrowsBesideTheCount)
{
    FilterWorld world;
    // A second bar of the other kind, to show that one posted notification reaches both.
    HeaderFilterController filesBar;
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    center.Post("BeginBackgroundProgress", nullptr, {});   // no text: ignored
    EXPECT_TRUE(world.bar.progressText()->isHidden());
    center.Post("BeginBackgroundProgress", nullptr, {{"ProgressString", std::string("Loading headers")}});
    // Runs the same checks on both bars, which differ in the widget their progress sits beside:
    // the restriction pop-up or the count label.
    for (auto [text, arrows, anchor] :
         {std::tuple<QLabel*, ProgressArrows*, QWidget*>{world.bar.progressText(), world.bar.progressArrows(),
                                                        world.bar.restrictButton()},
          std::tuple<QLabel*, ProgressArrows*, QWidget*>{filesBar.progressText(), filesBar.progressArrows(),
                                                        filesBar.countLabel()}}) {
        EXPECT_FALSE(text->isHidden());
        EXPECT_EQ(text->text(), "Loading headers");
        EXPECT_FALSE(arrows->isHidden());
        EXPECT_TRUE(arrows->isAnimating());
        // The text starts 2 pixels after its anchor and the arrows 3 after the text: an anchor at
        // 10 with a width of 80 puts the text at 92.
        EXPECT_EQ(text->x(), anchor->x() + anchor->width() + 2);
        EXPECT_EQ(arrows->x(), text->x() + text->width() + 3);
    }
    // A new count resizes the pop-up and moves the progress with it.
    world.bar.updateArticleCount(123456);
    // Compared with the pop-up's present geometry, so it holds only if the text was moved after
    // the resize.
    EXPECT_EQ(world.bar.progressText()->x(), world.bar.restrictButton()->x() + world.bar.restrictButton()->width() + 2);
    center.Post("EndBackgroundProgress", nullptr, {});
    EXPECT_TRUE(world.bar.progressText()->isHidden());
    EXPECT_TRUE(world.bar.progressArrows()->isHidden());
    // Hiding alone is not enough: the animation must stop as well.
    EXPECT_FALSE(world.bar.progressArrows()->isAnimating());
    EXPECT_TRUE(filesBar.progressText()->isHidden());
}

TEST(FilterBarTest, TheDetailStripDrawsItsGradientBetweenTwoLinesAndNothingWhileHidden)
{
    HeaderDetailView strip;
    strip.resize(120, 22);
    // Differs from the colours expected of the strip, so a pixel that still has it was not
    // painted.
    const QColor untouched(255, 0, 255);
    // Each call paints into a newly filled image, so nothing from an earlier drawing can show
    // through.
    const auto drawn = [&] {
        QImage image(strip.size(), QImage::Format_RGB32);
        image.fill(untouched);
        // No background of the widget's own: only what the strip paints.
        strip.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    const QImage shown = drawn();
    // Both ends and the middle, to show that the lines span the full width; rows 0 and 21 are the
    // first and last of the 22.
    for (int x : {0, 60, 119}) {
        EXPECT_EQ(QColor(shown.pixel(x, 0)), QColor(75, 82, 93)) << x;
        EXPECT_EQ(QColor(shown.pixel(x, 21)), QColor(109, 116, 128)) << x;
    }
    // The gradient runs from its dark colour under the top line to its
    // light one above the bottom line.
    const QColor top(shown.pixel(60, 1)), bottom(shown.pixel(60, 20)), middle(shown.pixel(60, 10));
    // The limit applies to the three channel differences added up, because row 1 may already be a
    // step into the gradient: being off by 4 in each channel gives exactly 12 and still passes.
    EXPECT_LE(std::abs(top.red() - 94) + std::abs(top.green() - 101) + std::abs(top.blue() - 114), 12);
    EXPECT_LE(std::abs(bottom.red() - 136) + std::abs(bottom.green() - 144) + std::abs(bottom.blue() - 160), 12);
    // The middle must lie strictly between the ends, which rules out a flat fill or two plain
    // halves.
    EXPECT_GT(middle.red(), top.red());
    EXPECT_LT(middle.red(), bottom.red());

    strip.setDetailHidden(true);
    EXPECT_TRUE(strip.getHidden());
    const QImage hidden = drawn();
    // Top line, gradient and bottom line all stay unpainted.
    for (int y : {0, 10, 21})
        EXPECT_EQ(QColor(hidden.pixel(60, y)), untouched) << y;
    // It keeps its place in the pane while it draws nothing.
    EXPECT_EQ(strip.size(), QSize(120, 22));
    strip.setDetailHidden(false);
    // Showing it again brings the painting back, top line included.
    EXPECT_EQ(QColor(drawn().pixel(60, 0)), QColor(75, 82, 93));
}

}  // namespace
}  // namespace varn::ui
