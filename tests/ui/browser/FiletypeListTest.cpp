// The download file types: the sorted list, its limits, and the five menus
// that show it above the entries they keep.
#include "ui/browser/FiletypeList.h"

#include "ui/base/ActionRouter.h"
#include "ui/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>

namespace varn::ui::browser {
namespace {

// Each row starts again from the default list, so the expected text shows the effect of that one
// suffix alone. A leading dot is dropped (".png" is stored as "png"), and byte order puts capitals
// first, which is why "MKV" lands before "jpg". The two long rows mark the length limit: 31
// letters are accepted and 32 are refused. A refused or already listed suffix must leave the text
// as it was.
TEST(FiletypeList, AddingASuffixKeepsTheListInByteOrder)
{
    struct Case {
        const char* suffix;
        FiletypeAddResult result;
        const char* list;
    };
    const Case cases[] = {
        {"gif", FiletypeAddResult::kAdded, "gif,jpg,mp3,nfo,nzb,par2,rar,"},
        {"zip", FiletypeAddResult::kAdded, "jpg,mp3,nfo,nzb,par2,rar,zip,"},
        {".png", FiletypeAddResult::kAdded, "jpg,mp3,nfo,nzb,par2,png,rar,"},
        {"nfo", FiletypeAddResult::kUnchanged, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"MKV", FiletypeAddResult::kAdded, "MKV,jpg,mp3,nfo,nzb,par2,rar,"},
        {"", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {".", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"a,b", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"../x", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"t\xc3\xa4r", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"abcdefghijabcdefghijabcdefghijab", FiletypeAddResult::kInvalid, "jpg,mp3,nfo,nzb,par2,rar,"},
        {"abcdefghijabcdefghijabcdefghija", FiletypeAddResult::kAdded,
         "abcdefghijabcdefghijabcdefghija,jpg,mp3,nfo,nzb,par2,rar,"},
        {"tar+gz_1-2", FiletypeAddResult::kAdded, "jpg,mp3,nfo,nzb,par2,rar,tar+gz_1-2,"},
    };
    for (const Case& c : cases) {
        std::string list(kDefaultFiletypeList);
        EXPECT_EQ(AddFiletype(list, c.suffix), c.result) << c.suffix;
        EXPECT_EQ(list, c.list) << c.suffix;
    }
}

// Covers the inputs where the safest result is no change at all: text that lacks the closing comma
// of an entry, and a list with no room left.
TEST(FiletypeList, AListWithoutACommaOrOneThatWouldPass255BytesIsLeftAlone)
{
    std::string plain = "jpg";
    EXPECT_EQ(AddFiletype(plain, "gif"), FiletypeAddResult::kUnchanged);
    EXPECT_EQ(plain, "jpg");

    std::string full;
    // Each entry is 10 bytes: an "x", six digits, "00" and the comma. The loop stops at 250 bytes,
    // since 260 would pass 255. The digits grow with the size (100000, 100010 and so on), so the
    // list is also in byte order. Adding 20 letters and a comma would then need 271 bytes.
    while (full.size() + 10 <= 255)
        full += "x" + std::to_string(100000 + full.size()) + "00,";
    const std::string before = full;
    EXPECT_EQ(AddFiletype(full, "zzzzzzzzzzzzzzzzzzzz"), FiletypeAddResult::kTooLong);
    EXPECT_EQ(full, before);
    // An entry counts once its comma is there, so "trailing" is left out and two remain.
    EXPECT_EQ(FiletypeEntries("jpg,mp3,trailing").size(), 2u);
}

// Builds five menus that each hold a separator and an "Other..." entry, the two items a rebuild
// has to keep at the bottom. The menus belong to owned, while the object under test is given plain
// pointers to them.
class FiletypeMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            auto menu = std::make_unique<QMenu>();
            menu->addSeparator();
            ActionRouter::setAction(menu->addAction(QStringLiteral("Other...")), "downloadOtherType:");
            menus.addMenu(menu.get());
            owned.push_back(std::move(menu));
        }
    }
    // Writes a separator as "-", so one list comparison checks its position together with the
    // entry texts.
    static QStringList titles(QMenu& menu)
    {
        QStringList shown;
        for (QAction* action : menu.actions())
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    }

    shelltest::MapDefaults defaults;
    // Built from a reference to defaults, so defaults has to stay declared above it.
    FiletypeMenus menus{defaults};
    std::vector<std::unique_ptr<QMenu>> owned;
};

TEST_F(FiletypeMenusTest, EveryMenuShowsTheTypesInReverseAboveTheTwoKeptEntries)
{
    menus.updateFiletypeMenu();
    const QStringList expected{"rar", "par2", "nzb", "nfo", "mp3", "jpg", "-", "Other..."};
    for (const auto& menu : owned) {
        // The stored order is jpg to rar; the menu runs from rar to jpg, which fits entries being
        // put in at the top one after another.
        EXPECT_EQ(titles(*menu), expected);
        EXPECT_EQ(ActionRouter::selectorOf(menu->actions().front()), "downloadType:");
    }
    // Rebuilding replaces the entries instead of adding more.
    menus.updateFiletypeMenu();
    EXPECT_EQ(titles(*owned.front()), expected);
}

// Follows the three outcomes of an add in turn: unchanged, added and refused. Each is checked by
// its return value and by its effect on the menus, the stored list or the messages.
TEST_F(FiletypeMenusTest, AnAddStoresAndRebuildsOnlyOnAChangeAndRefusesWithAMessage)
{
    std::vector<std::string> refusals;
    menus.setRefusalHandler([&](const std::string& message) { refusals.push_back(message); });
    // The check receives the suffix with its dot, so it has to compare with ".unknowntype"
    // although the test passes "unknowntype".
    const auto known = [](const std::string& dotted) { return dotted != ".unknowntype"; };
    menus.updateFiletypeMenu();
    // Remembers the action itself, not its text: a rebuild would show the same titles, but through
    // other actions.
    QAction* firstEntry = owned.front()->actions().front();
    EXPECT_EQ(menus.addOtherFiletype("nfo", known), FiletypeAddResult::kUnchanged);
    EXPECT_EQ(owned.front()->actions().front(), firstEntry);
    // No stored value means the unchanged add did not write the default list back either.
    EXPECT_FALSE(defaults.objectForKey(QString::fromLatin1(kFiletypeListKey)).isValid());

    EXPECT_EQ(menus.addOtherFiletype("gif", known), FiletypeAddResult::kAdded);
    EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(kFiletypeListKey)).toString(),
              QStringLiteral("gif,jpg,mp3,nfo,nzb,par2,rar,"));
    // With gif added there are seven types. Position 5 skips rar, par2, nzb, nfo and mp3, leaving
    // the last two types and the kept entries.
    for (const auto& menu : owned)
        EXPECT_EQ(titles(*menu).mid(5), (QStringList{"jpg", "gif", "-", "Other..."}));

    EXPECT_EQ(menus.addOtherFiletype("unknowntype", known), FiletypeAddResult::kInvalid);
    EXPECT_EQ(menus.addOtherFiletype("a&b", known), FiletypeAddResult::kInvalid);
    // One message for each of the two refusals; the unchanged and the successful add before them
    // sent none.
    EXPECT_EQ(refusals.size(), 2u);
}

}  // namespace
}  // namespace varn::ui::browser
