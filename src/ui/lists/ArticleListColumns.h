// The article list's column rules that depend only on the set's kind and
// the view: the user-defaults key of the column switches and their
// defaults, the name the column layout is kept under, the sort keys of the
// columns and the size texts.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::ui {

struct ArticleListColumns {
    // Author (To), Flag, Date, Lines (Files), Size, Score, Newsgroup
    // (Alias), Server.
    using Switches = std::array<bool, 8>;

    // The key of the switches: setType none without a set; files for the
    // files view (text mode, view index 1).
    static QString switchKey(std::optional<int> setType, bool files);
    // The switches when the key holds none; Flag and Score are always off
    // for outgoing sets (types 2 and 3).
    static Switches defaultSwitches(std::optional<int> setType);
    static Switches enforceOutgoing(Switches switches, std::optional<int> setType);
    // The name the layout is kept under, with "HB", "HN" or "HS" when the
    // newsgroup and/or server columns are suppressed.
    static QString autosaveName(std::optional<int> setType, bool files, bool newsgroupSuppressed,
                                bool serverSuppressed);
    // The header field a sort key sorts by ("Server" like "Account"), -1
    // for an unknown key; the key of a field, none for 12 and unknown ones.
    static int sortFieldForKey(std::string_view key);
    static std::optional<std::string_view> sortKeyForField(int field);
    // The widths of the shown columns for a list width: every column its
    // ideal width when the list is wider than their sum, else the
    // acceptable, else the minimum ones, Subject taking the rest; State,
    // Content, Thread and Flag keep theirs.  None when the list is too
    // narrow even for the minimum widths or a column is unknown.
    struct ShownColumn {
        std::string identifier;
        int width = 0;
    };
    static std::optional<std::vector<int>> tierWidths(int listWidth, const std::vector<ShownColumn>& shown);
    // The size column's text of a header or series ("%d KB", "%.1f MB",
    // "%d MB", "%.2f GB"; below 1 KB counts as 1 KB).
    static QString sizeText(std::int64_t bytes);
};

}  // namespace varn::ui
