#include "ui/lists/ArticleListColumns.h"

#include <algorithm>
#include <utility>

namespace varn::ui {

namespace {

constexpr int kArtlistDrafts = 2;
constexpr int kArtlistSent = 3;
constexpr int kArtlistArchive = 6;
constexpr int kArtlistNZB = 10;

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
    return enforceOutgoing({true, true, true, true, false, false, false, false}, setType);
}

ArticleListColumns::Switches ArticleListColumns::enforceOutgoing(Switches switches, std::optional<int> setType)
{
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

QString ArticleListColumns::sizeText(std::int64_t bytes)
{
    const std::int64_t size = std::max<std::int64_t>(bytes, 1024);
    if (size > 1073741824)
        return QString::asprintf("%.2f GB", static_cast<double>(static_cast<float>(size) / 1073741824.0F));
    if (size > 104857600)
        return QString::asprintf("%d MB", static_cast<int>(size / 1048576));
    if (size > 1048576)
        return QString::asprintf("%.1f MB", static_cast<double>(static_cast<float>(size) / 1048576.0F));
    return QString::asprintf("%d KB", static_cast<int>(size / 1024));
}

}  // namespace varn::ui
