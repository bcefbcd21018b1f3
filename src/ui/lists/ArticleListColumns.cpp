/*
 * Maps the kind of set on show and the view mode to the names and numbers the article list's
 * columns run on. The functions are static and keep no state between calls, so they can be called
 * in any order. Two fixed tables carry the data: one pairs sort keys with header fields and is
 * read in both directions, the other gives each resizable column three widths. An absent set type
 * is treated like an ordinary set in thread view.
 */
#include "ui/lists/ArticleListColumns.h"

#include <algorithm>
#include <utility>

namespace varn::ui {

namespace {

constexpr int kArtlistDrafts = 2;
constexpr int kArtlistSent = 3;
constexpr int kArtlistArchive = 6;
constexpr int kArtlistNZB = 10;

// The empty optional is tested before it is dereferenced, so a list without a set counts as not
// outgoing.
bool ArtlistOutgoing(std::optional<int> type) { return type && (*type == kArtlistDrafts || *type == kArtlistSent); }

constexpr std::pair<std::string_view, int> kArtlistSortKeys[] = {
    {"Subject", 0},  {"Author", 1},      {"Newsgroup", 2},   {"Date", 3},      {"Lines", 4},
    {"State", 5},    {"Content", 6},     {"Flag", 7},        {"Thread", 8},    {"MessageSet", 9},
    {"To", 10},      {"Account", 11},    {"Filetype", 13},   {"Filesuffix", 14}, {"Filename", 15},
    {"Score", 16},   {"Size", 17},       {"Files", 18},      {"Alias", 19},
};

}  // namespace

QString ArticleListColumns::switchKey(std::optional<int> setType, bool files)
{
    // Without a set the files flag is ignored and the thread key is used.
    if (!setType)
        return QStringLiteral("SubThreadColumns");
    switch (*setType) {
    case kArtlistDrafts: return QStringLiteral("DraftColumns");
    case kArtlistSent: return QStringLiteral("SentColumns");
    case kArtlistArchive: return files ? QStringLiteral("ArchiveFileColumns") : QStringLiteral("ArchiveThreadColumns");
    case kArtlistNZB: return files ? QStringLiteral("NZBFileColumns") : QStringLiteral("NZBThreadColumns");
    default: return files ? QStringLiteral("SubFileColumns") : QStringLiteral("SubThreadColumns");
    }
}

ArticleListColumns::Switches ArticleListColumns::defaultSwitches(std::optional<int> setType)
{
    // The defaults pass through the same rule as stored switches: an ordinary set starts with
    // Author, Flag, Date and Lines on, while type 2 or 3 loses Flag and keeps the other three.
    return enforceOutgoing({true, true, true, true, false, false, false, false}, setType);
}

ArticleListColumns::Switches ArticleListColumns::enforceOutgoing(Switches switches, std::optional<int> setType)
{
    // Indexes 1 and 5 are Flag and Score in the order documented at Switches; reordering that
    // array means changing them here.
    if (ArtlistOutgoing(setType)) {
        switches[1] = false;
        switches[5] = false;
    }
    return switches;
}

QString ArticleListColumns::autosaveName(std::optional<int> setType, bool files, bool newsgroupSuppressed,
                                         bool serverSuppressed)
{
    QString name;
    if (!setType)
        name = QStringLiteral("SubThreadTableInfo");
    else if (*setType == kArtlistDrafts)
        name = QStringLiteral("SentTableInfo");
    else if (*setType == kArtlistSent)
        name = QStringLiteral("DraftsTableInfo");
    else if (*setType == kArtlistArchive)
        name = files ? QStringLiteral("ArchiveFilesTableInfo") : QStringLiteral("ArchiveThreadTableInfo");
    else if (*setType == kArtlistNZB)
        name = files ? QStringLiteral("NZBFilesTableInfo") : QStringLiteral("NZBThreadTableInfo");
    else
        name = files ? QStringLiteral("SubFilesTableInfo") : QStringLiteral("SubThreadTableInfo");
    // The suffix comes last, so each combination of hidden columns keeps a layout of its own: type
    // 6 in the files view with both suppressed gives "ArchiveFilesTableInfoHB".
    if (newsgroupSuppressed && serverSuppressed)
        name += QStringLiteral("HB");
    else if (newsgroupSuppressed)
        name += QStringLiteral("HN");
    else if (serverSuppressed)
        name += QStringLiteral("HS");
    return name;
}

int ArticleListColumns::sortFieldForKey(std::string_view key)
{
    // "Server" is kept out of the table because it shares field 11 with "Account"; that way
    // sortKeyForField(11) has one answer, "Account".
    if (key == "Server")
        return 11;
    for (const auto& [name, field] : kArtlistSortKeys)
        if (name == key)
            return field;
    return -1;
}

std::optional<std::string_view> ArticleListColumns::sortKeyForField(int field)
{
    for (const auto& [name, known] : kArtlistSortKeys)
        if (known == field)
            return name;
    return std::nullopt;
}

// Adds up all three tiers in one pass, then takes the widest tier that fits. With Subject, Author
// and Date shown the sums are 110, 452 and 636; a list 500 wide gets the middle tier, and Subject
// becomes 200 + 48 = 248.
std::optional<std::vector<int>> ArticleListColumns::tierWidths(int listWidth, const std::vector<ShownColumn>& shown)
{
    struct Tiers {
        std::string_view identifier;
        int widths[3];
    };
    static constexpr Tiers kTiers[] = {
        {"Subject", {40, 200, 340}}, {"Author", {40, 108, 132}},    {"To", {40, 108, 132}},
        {"Date", {30, 144, 164}},    {"Lines", {35, 44, 64}},       {"Files", {35, 44, 64}},
        {"Size", {35, 44, 64}},      {"Score", {25, 42, 64}},       {"Newsgroup", {40, 112, 136}},
        {"Alias", {40, 112, 136}},   {"Server", {40, 84, 136}},
    };
    // Runs parallel to shown. A null entry marks a column that keeps its own width, never an
    // unknown one, since those end the function earlier.
    std::vector<const Tiers*> known;
    int totals[3] = {0, 0, 0};
    for (const ShownColumn& column : shown) {
        const std::string_view id = column.identifier;
        if (id == "State" || id == "Content" || id == "Thread" || id == "Flag") {
            known.push_back(nullptr);
            // A fixed column takes the same room in each tier, so its width goes into all three
            // sums.
            for (int& total : totals)
                total += column.width;
            continue;
        }
        const Tiers* found = nullptr;
        for (const Tiers& tiers : kTiers)
            if (tiers.identifier == id)
                found = &tiers;
        if (!found)
            return std::nullopt;
        known.push_back(found);
        for (int tier = 0; tier < 3; ++tier)
            totals[tier] += found->widths[tier];
    }
    for (int tier = 2; tier >= 0; --tier) {
        // The list must be strictly wider than the sum; at exactly 636 in the example above the
        // middle tier is used.
        if (listWidth <= totals[tier])
            continue;
        std::vector<int> widths;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (!known[i]) {
                widths.push_back(shown[i].width);
                continue;
            }
            int width = known[i]->widths[tier];
            // Only Subject absorbs the spare width. If it is not shown, the widths add up to less
            // than the list.
            if (known[i]->identifier == "Subject")
                width += listWidth - totals[tier];
            widths.push_back(width);
        }
        return widths;
    }
    return std::nullopt;
}

QString ArticleListColumns::sizeText(std::int64_t bytes)
{
    // Raising the size to 1024 first makes zero and negative sizes read "1 KB".
    const std::int64_t size = std::max<std::int64_t>(bytes, 1024);
    // The limits are exclusive, so exactly 1073741824 bytes still reads "1024 MB". The
    // whole-number forms cut off the remainder: 2047 bytes is "1 KB". Keeping this order also
    // means the casts to int below see only values that fit.
    if (size > 1073741824)
        return QString::asprintf("%.2f GB", static_cast<double>(static_cast<float>(size) / 1073741824.0F));
    if (size > 104857600)
        return QString::asprintf("%d MB", static_cast<int>(size / 1048576));
    if (size > 1048576)
        return QString::asprintf("%.1f MB", static_cast<double>(static_cast<float>(size) / 1048576.0F));
    return QString::asprintf("%d KB", static_cast<int>(size / 1024));
}

}  // namespace varn::ui
