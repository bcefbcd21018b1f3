/*
 * Maps the article filter's menu tags to header-list tests, search fields and localized titles.
 * Each lookup checks its tag against the range first and then uses the offset from the range's
 * start as an array index. The tables therefore depend on their order: adding or moving a tag
 * means changing the matching arrays and the range constants together.
 */
#include "ui/lists/ArticleFilterTables.h"

#include <QCoreApplication>

namespace varn::ui {

namespace {

constexpr std::int32_t kReadStateTest = 9704;
constexpr std::int32_t kContentStateTest = 9705;

// Indexed by tag - 601.
constexpr RestrictionTest kRestrictionTests[11] = {
    {kReadStateTest, 53},     // 601 Unread Thread
    {kReadStateTest, 0},      // 602 Unread
    {kReadStateTest, 2},      // 603 Read
    {kReadStateTest, 1},      // 604 Queued
    {kReadStateTest, 3},      // 605 Followed Up
    {kContentStateTest, 2},   // 606 Not Downloaded
    {kContentStateTest, 3},   // 607 Downloaded
    {kContentStateTest, 4},   // 608 Files Attached
    {kReadStateTest, 50},     // 609 New
    {kReadStateTest, 2},      // 610 Ignored: the same test as Read
    {kReadStateTest, 52},     // 611 Expired
};

// Indexed by tag - 500.
constexpr std::int32_t kSearchFields[5] = {8826, 8817, 8816, 8828, 8829};

// Indexed by tag - 600, one entry more than kRestrictionTests, because "All" has a title but no
// test. Tag 609 reads entry 9 here, "New", but entry 8 there.
const char* const kRestrictionKeys[12] = {"All",  "Unread Thread", "Unread",     "Read", "Queued",  "Followed Up",
                                          "Not Downloaded", "Downloaded", "Files Attached", "New", "Ignored", "Expired"};

const char* const kSearchTitles[5] = {"Subject or Author", "Subject", "Author", "Entire Header", "Entire Message"};

}  // namespace

std::optional<RestrictionTest> ArticleFilterTables::restrictionTest(RestrictTag tag)
{
    // The lower bound is 601, not kRestrictFirst, since 600 would index before the table. Tag 608
    // reads entry 7, the content-state test with value 4.
    if (tag < 601 || tag > kRestrictLast)
        return std::nullopt;
    return kRestrictionTests[tag - 601];
}

std::int32_t ArticleFilterTables::searchField(SearchTag tag)
{
    // Tag 502, "Author", reads entry 2 and answers 8816.
    return tag >= kSearchFirst && tag <= kSearchLast ? kSearchFields[tag - kSearchFirst] : -1;
}

bool ArticleFilterTables::searchesWhileTyping(SearchTag tag)
{
    return tag <= 502;
}

QString ArticleFilterTables::restrictionTitle(RestrictTag tag, int viewIndex)
{
    if (tag < kRestrictFirst || tag > kRestrictLast)
        return {};
    // Only the title depends on the view; restrictionTest gives 601 the same test in both.
    const char* key = tag == 601 && viewIndex == 1 ? "Unread Group" : kRestrictionKeys[tag - kRestrictFirst];
    // translate answers the English key itself when no translation is loaded.
    return QCoreApplication::translate("ThreadFilter", key);
}

QString ArticleFilterTables::searchTitle(SearchTag tag)
{
    if (tag < kSearchFirst || tag > kSearchLast)
        return {};
    return QCoreApplication::translate("ThreadFilter", kSearchTitles[tag - kSearchFirst]);
}

}  // namespace varn::ui
