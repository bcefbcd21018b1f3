/*
 * Converts between a subscription's stored numbers and what the editor's controls show, with no
 * state of its own. Functions come in pairs, one for showing and one for saving, and a change to
 * one usually needs the matching change in the other.
 */
#include "ui/groups/SubscriptionFields.h"

#include "foundation/TextUtilities.h"

#include <limits>

namespace varn::ui::groups {

int intervalItemForMinutes(std::int16_t minutes)
{
    for (std::size_t i = 0; i < kIntervalMinutes.size(); ++i)
        if (kIntervalMinutes[i] == minutes)
            return static_cast<int>(i);
    // A stored 45 matches no item, for example, and shows as item 1.
    return 1;
}

std::optional<std::int16_t> minutesForIntervalItem(int index)
{
    if (index < 0 || index >= static_cast<int>(kIntervalMinutes.size()))
        return std::nullopt;
    return kIntervalMinutes[static_cast<std::size_t>(index)];
}

bool purgeBoxForValue(std::int16_t stored)
{
    return stored != kPurgeOff;
}

std::int16_t purgeDaysShown(std::int16_t stored)
{
    return stored == kPurgeOff ? kDefaultPurgeDays : stored;
}

std::int16_t purgeValueSaved(bool box, const QString& field)
{
    if (!box)
        return kPurgeOff;
    bool ok = false;
    // Parsing in 64 bits lets a value too large for the field be seen and limited: "40000" becomes
    // 32767. Digits beyond 64 bits fail to parse and give the default of 7 instead.
    const qlonglong days = field.trimmed().toLongLong(&ok);
    if (!ok || days <= 0)
        return kDefaultPurgeDays;
    if (days > std::numeric_limits<std::int16_t>::max())
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(days);
}

std::int32_t retrieveShown(std::int32_t stored)
{
    return stored == -1 ? kDefaultRetrieveCount : stored;
}

std::int32_t retrieveSaved(const QString& field)
{
    bool ok = false;
    const qlonglong count = field.trimmed().toLongLong(&ok);
    if (!ok || count <= 0)
        return kDefaultRetrieveCount;
    if (count > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(count);
}

bool cacheBoxForValue(std::int16_t stored)
{
    return stored != 0;
}

std::int16_t cacheValueSaved(bool box, int popupIndex)
{
    if (!box)
        return 0;
    // The saved value is the popup index plus one for the first two items: index 0 saves 1, index
    // 1 saves 2.
    return (popupIndex == 1 || popupIndex < 0) ? 2 : 1;
}

CountDisplayShown countDisplayShown(std::int16_t stored)
{
    // Negative values are treated like those of 5 and above: -1 becomes 0 and shows row 0 with
    // popup item 1.
    switch (stored >= 5 || stored < 0 ? 0 : stored) {
    case 1:
        return {1, -1};
    case 2:
        return {2, -1};
    case 3:
        return {0, 0};
    case 4:
        return {0, 2};
    default:
        return {0, 1};
    }
}

// Reverses countDisplayShown: a stored 4 shows as row 0 with item 2, and that pair saves as 4
// again.
std::int16_t countDisplaySaved(int row, int popupItem)
{
    if (row >= 1 && row <= 4)
        return static_cast<std::int16_t>(row);
    if (row != 0)
        return 0;
    if (popupItem == 0)
        return 3;
    if (popupItem == 2)
        return 4;
    return 0;
}

std::string setNameSaved(const QString& field)
{
    const QByteArray bytes = field.toUtf8();
    // 200 two-byte letters make 400 bytes; a cut at 255 would split the 128th, so 254 bytes are
    // kept.
    const std::size_t cut = Utf8CutLength(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMaxSetNameBytes);
    return std::string(bytes.constData(), cut);
}

}  // namespace varn::ui::groups
