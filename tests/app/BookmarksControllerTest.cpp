/*
 * Drives a bookmark list kept in a property list file: a fixture writes the file, a controller
 * loads it, and the tests compare the controller's rows with what the file holds afterwards. An
 * index number names a bookmark and stays with it, while a row is merely its present position.
 * Adding, moving and removing are expected to save at once and post one notification; title and
 * address changes post but wait for saveBookmarks. Unreadable files load as an empty list and must
 * stay on disk until the list is changed.
 */
#include "app/engine/BookmarksController.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace varn {
namespace {

using platform::PropertyValue;
using test::ReadText;
using test::WriteText;

class Bookmarks : public ::testing::Test {
protected:
    Bookmarks()
    {
        // The list under test does not exist yet, so the observer is added without an object and
        // takes the sender from the note instead. The count therefore covers posts from whichever
        // controller a test makes.
        fObserver = platform::NotificationCenter::Default().AddObserver(
            kUpdateBookmarksNotification, nullptr, [this](const platform::Notification& note) {
                ++posts;
                lastObject = note.object;
            });
    }
    // The callback captures this fixture and the default center outlives it, so the observer has
    // to go before the fixture does.
    ~Bookmarks() override { platform::NotificationCenter::Default().RemoveObserver(fObserver); }

    // A bookmarks file with the index numbers in row order ("Title n" and
    // "http://n.example/").
    void WriteIndexes(const std::vector<std::int64_t>& indexes)
    {
        PropertyValue::Array entries;
        // Numbers are written exactly as given, so duplicates, gaps and negative numbers reach the
        // loader.
        for (std::int64_t index : indexes)
            entries.emplace_back(PropertyValue::Dictionary{
                {"Index", PropertyValue(index)},
                {"TitleString", "Title " + std::to_string(index)},
                {"URLString", "http://" + std::to_string(index) + ".example/"},
            });
        WriteText(file, platform::FormatPropertyList(PropertyValue::Dictionary{{"Bookmarks", std::move(entries)}}));
    }
    static std::vector<std::int64_t> Indexes(const BookmarksController& list)
    {
        std::vector<std::int64_t> indexes;
        // The bound matters: indexForRow answers 0 for a row outside the list, which would look
        // like a real index number here.
        for (std::int64_t row = 0; row < list.numberOfBookmarks(); ++row)
            indexes.push_back(list.indexForRow(row));
        return indexes;
    }
    // The index numbers the file holds, in row order.
    std::vector<std::int64_t> FileIndexes() const
    {
        std::vector<std::int64_t> indexes;
        const auto root = platform::ParsePropertyList(ReadText(file));
        EXPECT_TRUE(root.has_value());
        // A gtest ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded above and an empty list is returned by hand.
        if (!root)
            return indexes;
        // The loop walks references into root, which is why the parsed value is held in a local
        // for the whole loop.
        for (const PropertyValue& entry : root->DictionaryValue().at("Bookmarks").ArrayValue())
            indexes.push_back(entry.DictionaryValue().at("Index").IntegerValue());
        return indexes;
    }

    test::ScratchFolder folder;
    // Must stay below folder: members are initialised in declaration order and this path is built
    // from it.
    std::filesystem::path file = folder / "Bookmarks.plist";
    int posts = 0;
    void* lastObject = nullptr;

private:
    platform::ObserverToken fObserver = 0;
};

TEST_F(Bookmarks, AddingTakesTheLowestFreeIndexNumber)
{
    // The search starts at 0 and ignores row order: {5, 0, 0} has 0 taken twice and 1 free, so it
    // gives 1, and in {-1, 7} the negative number does not count, so 0 is free. The new bookmark
    // goes to the last row whatever its number, so {0, 1, 3} becomes {0, 1, 3, 2}.
    const struct {
        std::vector<std::int64_t> before;
        std::int64_t added;
    } cases[] = {
        {{0, 1, 3}, 2}, {{1, 2}, 0}, {{}, 0}, {{0, 1, 2}, 3}, {{5, 0, 0}, 1}, {{-1, 7}, 0},
    };
    for (const auto& c : cases) {
        WriteIndexes(c.before);
        BookmarksController list(file);
        // One fixture serves the whole loop, so the count from the previous case has to be
        // cleared.
        posts = 0;
        list.addBookmark();
        std::vector<std::int64_t> expected = c.before;
        expected.push_back(c.added);
        EXPECT_EQ(Indexes(list), expected);
        // An empty string, not nullopt, shows that the bookmark exists and merely has no title
        // yet.
        EXPECT_EQ(list.titleForIndex(c.added), "");
        EXPECT_EQ(list.urlForIndex(c.added), "");
        EXPECT_EQ(FileIndexes(), expected) << "saved at once";
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(lastObject, &list);
    }
}

TEST_F(Bookmarks, MovingCountsTheDropRowBeforeTheMove)
{
    // The drop row names a gap in the list as it was before the move. From 0 to 3, bookmark 10
    // goes in front of 13, which was at row 3, and so ends at row 2 once its old place has closed.
    // Row 4 is the gap after the last bookmark. Dropping row 1 at 1 or 2 keeps the order, yet
    // still posts once.
    const struct {
        std::int64_t from, to;
        std::vector<std::int64_t> after;
    } cases[] = {
        {0, 3, {11, 12, 10, 13}},
        {3, 0, {13, 10, 11, 12}},
        {0, 4, {11, 12, 13, 10}},
        {2, 1, {10, 12, 11, 13}},
        {1, 2, {10, 11, 12, 13}},
        {1, 1, {10, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        WriteIndexes({10, 11, 12, 13});
        BookmarksController list(file);
        posts = 0;
        list.moveBookmarkAtRow(c.from, c.to);
        EXPECT_EQ(Indexes(list), c.after) << c.from << " to " << c.to;
        EXPECT_EQ(FileIndexes(), c.after);
        EXPECT_EQ(posts, 1);
        // The moved bookmark keeps its title and address.
        EXPECT_EQ(list.titleForIndex(10), "Title 10");
        EXPECT_EQ(list.urlForIndex(13), "http://13.example/");
    }
    // Rows outside the list change nothing.
    WriteIndexes({10, 11});
    BookmarksController list(file);
    list.moveBookmarkAtRow(2, 0);
    // Two rows have gaps 0 to 2, so a drop row of 3 is refused although the source row is valid.
    list.moveBookmarkAtRow(0, 3);
    list.moveBookmarkAtRow(-1, 0);
    EXPECT_EQ(Indexes(list), (std::vector<std::int64_t>{10, 11}));
}

TEST_F(Bookmarks, RemovingKeepsTheOtherIndexNumbersAndLookupsFollowRows)
{
    WriteIndexes({4, 0, 9, 2});
    BookmarksController list(file);
    list.removeBookmarkWithRowIndex(1);
    // Row 7 is past the end: nothing is removed and nothing posted, which leaves the count at one
    // for both calls.
    list.removeBookmarkWithRowIndex(7);
    EXPECT_EQ(Indexes(list), (std::vector<std::int64_t>{4, 9, 2}));
    EXPECT_EQ(FileIndexes(), (std::vector<std::int64_t>{4, 9, 2}));
    EXPECT_EQ(posts, 1);

    // Bookmark 9 was at row 2 and moved up when row 1 was removed.
    EXPECT_EQ(list.rowValueForIndex(9), 1);
    EXPECT_EQ(list.rowValueForIndex(0), -1);
    EXPECT_EQ(list.rowValueForIndex(-1), -1);
    // The answer for a row outside the list is 0, which is also a possible index number, so a
    // caller has to check the row itself. The title lookup below tells the two apart: with
    // bookmark 0 removed it gives nullopt.
    EXPECT_EQ(list.indexForRow(-1), 0);
    EXPECT_EQ(list.indexForRow(3), 0);
    EXPECT_EQ(list.titleForIndex(2), "Title 2");
    EXPECT_EQ(list.titleForIndex(0), std::nullopt);
    EXPECT_EQ(list.urlForIndex(0), std::nullopt);
}

TEST_F(Bookmarks, TitleAndAddressChangesPostButSaveOnlyWhenAsked)
{
    WriteIndexes({0, 1});
    const std::string before = ReadText(file);
    BookmarksController list(file);
    list.setTitle("Index site", 1);
    list.setUrl("https://index.example/", 1);
    // No bookmark has index 42, so this call neither changes nor posts anything, and the two calls
    // above account for both posts.
    list.setTitle("ignored", 42);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(ReadText(file), before);

    posts = 0;
    ASSERT_TRUE(list.saveBookmarks());
    EXPECT_EQ(posts, 0);
    // A second controller has to read the file, so its values cannot come from the memory of the
    // first.
    BookmarksController reread(file);
    EXPECT_EQ(reread.titleForIndex(1), "Index site");
    EXPECT_EQ(reread.urlForIndex(1), "https://index.example/");
    EXPECT_EQ(reread.titleForIndex(0), "Title 0");
}

TEST_F(Bookmarks, UnreadableFilesLoadEmptyAndStayUntilTheListChanges)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a property list", "Index=1 Title=News\n"},
        {"declares entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x \"http://evil.example/\">]>\n"
         "<plist version=\"1.0\"><dict><key>Bookmarks</key><array><dict><key>Index</key><integer>0</integer>"
         "<key>URLString</key><string>&x;</string></dict></array></dict></plist>\n"},
        {"root is an array", platform::FormatPropertyList(PropertyValue::Array{PropertyValue("x")})},
        {"cut short", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>Bookmarks</key><array>"},
    };
    for (const auto& c : cases) {
        WriteText(file, c.text);
        BookmarksController list(file);
        EXPECT_EQ(list.numberOfBookmarks(), 0) << c.name;
        // Saving reports false for a list that came from an unreadable file and was not changed,
        // so whatever the user had in that file is still there.
        EXPECT_FALSE(list.saveBookmarks()) << c.name;
        EXPECT_EQ(ReadText(file), c.text) << c.name << ": kept while nothing changed";
        // The first change ends that protection: the old text is replaced by a list holding the
        // one new bookmark, numbered 0.
        list.addBookmark();
        EXPECT_EQ(FileIndexes(), (std::vector<std::int64_t>{0})) << c.name;
    }
}

TEST_F(Bookmarks, AFileWithoutTheListKeyOrWithoutAFileLoadsEmpty)
{
    WriteText(file, platform::FormatPropertyList(PropertyValue::Dictionary{{"Other", "x"}}));
    BookmarksController withoutKey(file);
    EXPECT_EQ(withoutKey.numberOfBookmarks(), 0);

    std::filesystem::remove(file);
    BookmarksController withoutFile(file);
    EXPECT_EQ(withoutFile.numberOfBookmarks(), 0);
    EXPECT_FALSE(std::filesystem::exists(file)) << "loading writes nothing";
    withoutFile.addBookmark();
    EXPECT_EQ(FileIndexes(), (std::vector<std::int64_t>{0}));
}

TEST_F(Bookmarks, SavesReplaceTheFileWholeAndLeaveNothingBeside)
{
    WriteIndexes({0, 1, 2});
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    BookmarksController list(file);
    list.removeBookmarkWithRowIndex(0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Writing in place would keep the inode number. The old file still exists while its
    // replacement is being written, so the two cannot share one.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one";
    EXPECT_EQ(FileIndexes(), (std::vector<std::int64_t>{1, 2}));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // The bookmarks file alone; a temporary file left behind by the save would make it two.
    EXPECT_EQ(files, 1);

    // Entries keep keys this program does not know.
    WriteText(file, platform::FormatPropertyList(PropertyValue::Dictionary{
                        {"Bookmarks", PropertyValue::Array{PropertyValue::Dictionary{
                                          {"Index", PropertyValue(3)}, {"TitleString", "-"}, {"Icon", "star"}}}}}));
    BookmarksController withExtra(file);
    // Adding rewrites the whole list, so the first entry passes through loading and saving. The
    // new bookmark is appended, which leaves the old entry at position 0.
    withExtra.addBookmark();
    const auto root = platform::ParsePropertyList(ReadText(file));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->DictionaryValue().at("Bookmarks").ArrayValue().at(0).DictionaryValue().at("Icon").StringValue(),
              "star");
}

}  // namespace
}  // namespace varn
