// The menus filled just before they show: signatures and snippets, the
// archive menus and the colour submenus.
#include "ui/base/ActionRouter.h"
#include "ui/base/DynamicMenus.h"
#include "ui/shell/MainMenu.h"
#include "ui/base/Selectors.h"
#include "MenuProbe.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <vector>

namespace varn::ui {
namespace {

// Answers from public fields, so a test can change them between two showings of a menu and see the
// next showing pick up the change. Snippets and the other colour are fixed at none.
class FakeSource : public DynamicMenuSource {
public:
    std::vector<Entry> signatures() override { return signatureList; }
    std::vector<Entry> snippets() override { return {}; }
    std::vector<ToolbarMenuSources::Archive> archives() override { return archiveList; }
    std::optional<QColor> otherColor() override { return std::nullopt; }
    std::int32_t otherColorID() override { return lastColorID; }
    ColumnChoice columns() override { return columnChoice; }

    std::vector<Entry> signatureList;
    std::vector<ToolbarMenuSources::Archive> archiveList;
    // 19 is also the tag the "Other..." item carries when the source offers nothing usable, so the
    // default leaves the colour menus in their plain form.
    std::int32_t lastColorID = 19;
    ColumnChoice columnChoice;
};

// Each item's title, tag and enabled state.
struct Item {
    QString title;
    int tag;
    bool enabled;
    friend bool operator==(const Item&, const Item&) = default;
};

// Sends the signal by hand, so the menu is filled without being opened. The actions are read only
// afterwards, because filling may replace them. Separators are left out, so an index here can
// differ from the index in actions().
std::vector<Item> shownItems(QMenu* menu)
{
    emit menu->aboutToShow();
    std::vector<Item> items;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            items.push_back({action->text(), ActionRouter::tagOf(action), action->isEnabled()});
    }
    return items;
}

std::vector<int> tags(const std::vector<Item>& items)
{
    std::vector<int> out;
    for (const Item& item : items)
        out.push_back(item.tag);
    return out;
}

class DynamicMenusTest : public ::testing::Test {
protected:
    DynamicMenusTest()
    {
        // The bar is built first, so its menus exist when DynamicMenus is handed it. Both bar and
        // source are ready here although they are declared further down, since members are built
        // before the constructor's body runs.
        BuildMainMenuBar(&bar, router);
        new DynamicMenus(&bar, source, router);
    }
    QMenu* menu(const char* name) { return shelltest::MenuProbe(bar).menuNamed(QString::fromLatin1(name)); }
    QMenu* colorMenu(int kind)
    {
        // Takes the first menu of that kind anywhere below the bar, nested submenus included, and
        // gives null when there is none, so callers check before use.
        for (QMenu* candidate : bar.findChildren<QMenu*>()) {
            if (ColorKindOf(candidate) == kind)
                return candidate;
        }
        return nullptr;
    }

    // The last responder: answers and enables every action.
    struct AnswersAll : kit::Responder {
        bool respondsTo(const std::string&) const override { return true; }
    } last;
    // Declared after last, whose address it takes.
    ActionRouter router{&last};
    QMenuBar bar;
    FakeSource source;
};

TEST_F(DynamicMenusTest, TheSignatureMenuKeepsItsItemsWithoutSignaturesAndListsThemOtherwise)
{
    QMenu* signatures = menu("insertSignatureMenu");
    ASSERT_NE(signatures, nullptr);
    signatures->addAction(QStringLiteral("None defined"));
    // With no signatures the menu is left alone, so the item added by the test is still its only
    // one.
    EXPECT_EQ(shownItems(signatures).size(), 1U);

    source.signatureList = {{4, QStringLiteral("Work")}, {9, QStringLiteral("Privat \u00e9")}};
    const std::vector<Item> items = shownItems(signatures);
    // Two and not three: once there are signatures, the list replaces the earlier item and does
    // not follow it.
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].title, QStringLiteral("Work"));
    EXPECT_EQ(items[1].title, QStringLiteral("Privat \u00e9"));
    EXPECT_EQ(tags(items), (std::vector<int>{4, 9}));
    EXPECT_EQ(ActionRouter::selectorOf(signatures->actions()[0]), "insertSignature:");
}

TEST_F(DynamicMenusTest, TheArchiveMenusShowOneDisabledItemWithoutArchives)
{
    for (const char* name : {"moveToMenu", "copyToMenu"}) {
        SCOPED_TRACE(name);
        // The pass for the first menu leaves an archive in the source, so each pass has to start
        // by emptying it.
        source.archiveList.clear();
        const std::vector<Item> none = shownItems(menu(name));
        ASSERT_EQ(none.size(), 1U);
        EXPECT_FALSE(none[0].enabled);
        EXPECT_EQ(none[0].tag, 0);

        source.archiveList = {{31, QStringLiteral("Keep->Linux")}};
        const std::vector<Item> one = shownItems(menu(name));
        ASSERT_EQ(one.size(), 1U);
        // The title has to come through unaltered, and the archive's number travels as the tag.
        // The two menus differ only in the selector their items send.
        EXPECT_EQ(one[0].title, QStringLiteral("Keep->Linux"));
        EXPECT_EQ(one[0].tag, 31);
        EXPECT_EQ(ActionRouter::selectorOf(menu(name)->actions()[0]),
                  std::string(name) == "moveToMenu" ? "moveTo:" : "copyTo:");
    }
}

TEST_F(DynamicMenusTest, ColourSubmenusCarryTheTagsOfTheirFormAndTheOtherColoursID)
{
    QMenu* text = colorMenu(3301);
    QMenu* background = colorMenu(3201);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(background, nullptr);
    // Nine items each: seven fixed colours, 8 to 14 for text and 1 to 7 for background, then
    // "Other..." at index 7 and "Remove Color" with tag 15 at index 8.
    EXPECT_EQ(tags(shownItems(text)), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 19, 15}));
    EXPECT_EQ(tags(shownItems(background)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 19, 15}));

    source.lastColorID = 12;
    // 12 is already the tag of a fixed text colour, so the item keeps 19. An ID outside the fixed
    // tags, such as 23 below, is taken over as the item's tag.
    EXPECT_EQ(shownItems(background)[7].tag, 19);
    source.lastColorID = 23;
    const std::vector<Item> items = shownItems(background);
    EXPECT_EQ(items[7].title, QStringLiteral("Other..."));
    EXPECT_EQ(items[7].tag, 23);
    EXPECT_EQ(items[8].title, QStringLiteral("Remove Color"));
}

TEST_F(DynamicMenusTest, TheColumnsMenuCopiesTheSwitchesOfWhatTheBrowserShows)
{
    struct Case {
        const char* name;
        DynamicMenuSource::ColumnChoice shown;
        std::vector<int> tags;
        QString first;
    };
    // The tags of the columns offered for each kind of set. Subscriptions add 5008 and 5009, which
    // makes ten.
    const std::vector<int> eight{5000, 5001, 5002, 5003, 5004, 5005, 5006, 5007};
    std::vector<int> withHide = eight;
    withHide.insert(withHide.end(), {5008, 5009});
    // The three switches stand for the newsgroups view, an outgoing set and a subscription. The
    // last case turns on the first and third together: the newsgroups view wins, and its two
    // columns replace the ten.
    const std::vector<Case> cases = {
        {"an article list", {false, false, false}, eight, QStringLiteral("Author")},
        {"an outgoing set", {false, true, false}, eight, QStringLiteral("To")},
        {"a subscription", {false, false, true}, withHide, QStringLiteral("Author")},
        {"the newsgroups view over a subscription", {true, false, true}, {5000, 5001}, QStringLiteral("Count")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.columnChoice = c.shown;
        const std::vector<Item> items = shownItems(menu("columnsMenu"));
        EXPECT_EQ(tags(items), c.tags);
        ASSERT_FALSE(items.empty());
        // Tags alone cannot tell an outgoing set from an article list, since both have the same
        // eight. The first title does: "To" takes the place of "Author".
        EXPECT_EQ(items.front().title, c.first);
        for (QAction* action : menu("columnsMenu")->actions()) {
            if (!action->isSeparator()) {
                EXPECT_EQ(ActionRouter::selectorOf(action), sel::kColumnChanged);
            }
        }
    }
}

TEST(ColumnMenusTest, TheListsConfigureColumnsMenusFollowTheSetKind)
{
    // Reads the actions without sending aboutToShow(), because these menus come already filled
    // from the functions that make them.
    const auto tagsOf = [](QMenu* menu) {
        std::vector<int> out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out.push_back(ActionRouter::tagOf(action));
        return out;
    };
    // Without a set there is no menu at all, so a caller must be ready for null.
    EXPECT_EQ(ColumnMenuForSet(std::nullopt), nullptr);
    const std::unique_ptr<QMenu> groups = ColumnMenuForGroups();
    EXPECT_EQ(groups->title(), QStringLiteral("Configure Columns"));
    EXPECT_EQ(tagsOf(groups.get()), (std::vector<int>{5000, 5001}));
    const std::unique_ptr<QMenu> subscription = ColumnMenuForSet(7);
    EXPECT_EQ(subscription->title(), QStringLiteral("Configure Columns"));
    EXPECT_EQ(tagsOf(subscription.get()).back(), 5009);
    // Index 8 follows the eight common columns, so the separator stands between them and the two
    // extra items of a subscription.
    EXPECT_EQ(subscription->actions().at(8)->isSeparator(), true);
    const std::unique_ptr<QMenu> sent = ColumnMenuForSet(3);
    // Set 3 gets the outgoing form: "To" comes first, and the two extra items are missing.
    EXPECT_EQ(sent->actions().front()->text(), QStringLiteral("To"));
    EXPECT_EQ(tagsOf(sent.get()).size(), 8U);
}

}  // namespace
}  // namespace varn::ui
