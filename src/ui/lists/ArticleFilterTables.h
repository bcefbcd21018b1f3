// The article filter's tags: the restriction menu (600-611) and the search
// field's menu (500-504), and the header-list tests they stand for.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace varn::ui {

using RestrictTag = std::int64_t;
using SearchTag = std::int64_t;

inline constexpr RestrictTag kRestrictAll = 600;
inline constexpr RestrictTag kRestrictFirst = 600;
inline constexpr RestrictTag kRestrictLast = 611;
inline constexpr RestrictTag kRestrictFilesAttached = 608;
inline constexpr SearchTag kSearchFirst = 500;
inline constexpr SearchTag kSearchLast = 504;
inline constexpr SearchTag kSearchSubjectOrAuthor = 500;

// What the header list tests for a restriction: a read-state test (9704)
// or a content-state test (9705) with its value.
struct RestrictionTest {
    std::int32_t testTag = 0;
    std::int16_t value = 0;
    bool operator==(const RestrictionTest&) const = default;
};

struct ArticleFilterTables {
    // None for 600 ("All") and tags outside 601-611.  610 "Ignored" uses
    // the test of 603 "Read".
    static std::optional<RestrictionTest> restrictionTest(RestrictTag tag);
    // The header field a search type searches (a CArticleHeader property
    // key), -1 outside 500-504.
    static std::int32_t searchField(SearchTag tag);
    // Whether the search field searches while typing (500-502) or only on
    // Return (503, 504).
    static bool searchesWhileTyping(SearchTag tag);
    // The localized title of a restriction (601 reads "Unread Group" in
    // the files view, view index 1); empty outside 600-611.
    static QString restrictionTitle(RestrictTag tag, int viewIndex);
    // The title of a search type (also the field's placeholder).
    static QString searchTitle(SearchTag tag);
};

}  // namespace varn::ui
