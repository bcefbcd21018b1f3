// The article list's column keys, layout names, sort keys and size texts.
#include "ui/lists/ArticleListColumns.h"

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

// Checks the static helpers of ArticleListColumns, which turn a set's type and view into stored
// names and switches, sort keys into fields and back, a list width into column widths, and a byte
// count into text. Each result depends on the arguments alone, so the tests are tables without a
// list or a set. Most rows sit at a limit or at a pair of names that is easily mixed up.
TEST(ArtlistColumns, SwitchKeysAndLayoutNamesFollowTheSetKindAndView)
{
    struct Case {
        std::optional<int> type;
        bool files;
        const char* key;
        const char* layout;
    };
    // No type gives the same names as type 7. Types 2 and 3 cross over: DraftColumns goes with
    // SentTableInfo and SentColumns with DraftsTableInfo, so neither name can be derived from the
    // other. For type 2 the files flag changes nothing.
    const Case cases[] = {
        {std::nullopt, false, "SubThreadColumns", "SubThreadTableInfo"},
        {2, false, "DraftColumns", "SentTableInfo"},
        {2, true, "DraftColumns", "SentTableInfo"},
        {3, false, "SentColumns", "DraftsTableInfo"},
        {6, false, "ArchiveThreadColumns", "ArchiveThreadTableInfo"},
        {6, true, "ArchiveFileColumns", "ArchiveFilesTableInfo"},
        {10, false, "NZBThreadColumns", "NZBThreadTableInfo"},
        {10, true, "NZBFileColumns", "NZBFilesTableInfo"},
        {7, false, "SubThreadColumns", "SubThreadTableInfo"},
        {7, true, "SubFileColumns", "SubFilesTableInfo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArticleListColumns::switchKey(c.type, c.files), c.key) << c.key;
        EXPECT_EQ(ArticleListColumns::autosaveName(c.type, c.files, false, false), c.layout) << c.layout;
    }
    // The last two flags choose the suffix: the first alone gives HN, both give HB, the second
    // alone HS, and neither, as in the table, none.
    EXPECT_EQ(ArticleListColumns::autosaveName(7, false, true, false), "SubThreadTableInfoHN");
    EXPECT_EQ(ArticleListColumns::autosaveName(7, false, true, true), "SubThreadTableInfoHB");
    EXPECT_EQ(ArticleListColumns::autosaveName(7, false, false, true), "SubThreadTableInfoHS");
}

TEST(ArtlistColumns, DefaultSwitchesKeepFlagAndScoreOffForOutgoingSets)
{
    using S = ArticleListColumns::Switches;
    EXPECT_EQ(ArticleListColumns::defaultSwitches(7), (S{true, true, true, true, false, false, false, false}));
    for (int outgoing : {2, 3}) {
        EXPECT_EQ(ArticleListColumns::defaultSwitches(outgoing), (S{true, false, true, true, false, false, false, false}));
        // Starting with all eight on shows that exactly the second and the sixth are cleared and
        // the other six keep their value.
        const S all{true, true, true, true, true, true, true, true};
        EXPECT_EQ(ArticleListColumns::enforceOutgoing(all, outgoing), (S{true, false, true, true, true, false, true, true}));
    }
}

TEST(ArtlistColumns, SortKeysMapToHeaderFields)
{
    EXPECT_EQ(ArticleListColumns::sortFieldForKey("Server"), 11);
    EXPECT_EQ(ArticleListColumns::sortFieldForKey("Account"), 11);
    EXPECT_EQ(ArticleListColumns::sortFieldForKey("Date"), 3);
    EXPECT_EQ(ArticleListColumns::sortFieldForKey("Alias"), 19);
    EXPECT_EQ(ArticleListColumns::sortFieldForKey("Bogus"), -1);
    // "Server" and "Account" both lead to field 11, but the way back gives "Account". The loop
    // below therefore goes from field to key to field and skips fields without a key.
    EXPECT_EQ(ArticleListColumns::sortKeyForField(11), "Account");
    EXPECT_FALSE(ArticleListColumns::sortKeyForField(12));
    EXPECT_FALSE(ArticleListColumns::sortKeyForField(99));
    for (int field = 0; field <= 19; ++field) {
        if (const auto key = ArticleListColumns::sortKeyForField(field)) {
            EXPECT_EQ(ArticleListColumns::sortFieldForKey(*key), field);
        }
    }
}

TEST(ArtlistColumns, WidthTiersGiveSubjectTheRest)
{
    using C = ArticleListColumns::ShownColumn;
    // Fixed State 20 and Flag 16; Subject, Author, Date.
    const std::vector<C> shown = {{"State", 20}, {"Subject", 0}, {"Author", 0}, {"Date", 0}, {"Flag", 16}};
    // Totals: minimum 146, acceptable 488, ideal 672.
    struct Case {
        int width;
        std::optional<std::vector<int>> widths;
    };
    // A tier applies only when the width is above its total, and Subject gets what is left. 700 is
    // over 672, so Subject gets 340 + 28; 672 itself falls back to the 488 tier and leaves 184. At
    // 146 even the smallest tier no longer applies.
    const Case cases[] = {
        {700, std::vector<int>{20, 340 + 28, 132, 164, 16}},
        {672, std::vector<int>{20, 200 + 184, 108, 144, 16}},
        {500, std::vector<int>{20, 200 + 12, 108, 144, 16}},
        {300, std::vector<int>{20, 40 + 154, 40, 30, 16}},
        {146, std::nullopt},
        {100, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArticleListColumns::tierWidths(c.width, shown), c.widths) << c.width;
    // A column the tiers don't know gives no widths at all, however much room there is.
    EXPECT_EQ(ArticleListColumns::tierWidths(2000, {{"Subject", 0}, {"Mystery", 10}}), std::nullopt);
}

TEST(ArtlistColumns, SizeTextsStepFromKilobytesToGigabytes)
{
    // The limits belong to the smaller step: 1048576 bytes are still "1024 KB" and one byte more
    // is "1.0 MB". Above 100 MB the decimal goes. The last value doesn't fit 32 bits, hence
    // std::int64_t.
    const std::pair<std::int64_t, const char*> cases[] = {
        {500, "1 KB"},
        {1048576, "1024 KB"},
        {1048577, "1.0 MB"},
        {2621440, "2.5 MB"},
        {104857600, "100.0 MB"},
        {104857601, "100 MB"},
        {209715200, "200 MB"},
        {1073741825, "1.00 GB"},
        {3221225472, "3.00 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ArticleListColumns::sizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace varn::ui
