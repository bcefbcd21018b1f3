// How a subscription's stored settings show in the editor's controls and
// how the controls are written back: one function per setting, so the
// editor and its tests share the exact rules.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varn::ui::groups {

// Minutes of the interval popup's items, by index (the item's tag).
inline constexpr std::array<std::int16_t, 7> kIntervalMinutes = {5, 10, 30, 60, 120, 720, 1440};
// The item shown for a stored interval: its index, 1 (10 minutes) for a
// value the popup does not offer.
int intervalItemForMinutes(std::int16_t minutes);
// The minutes of a popup index; none outside 0 to 6 (the stored value is
// then left as it is).
std::optional<std::int16_t> minutesForIntervalItem(int index);

// Purge: -1 is off.  The box is on for any other value; the field shows
// the days, 7 when off.
inline constexpr std::int16_t kPurgeOff = -1;
inline constexpr std::int16_t kDefaultPurgeDays = 7;
bool purgeBoxForValue(std::int16_t stored);
std::int16_t purgeDaysShown(std::int16_t stored);
// Box off: -1.  Box on: the field's days within 1 to 32,767; 0, a
// negative number or text that is no number gives 7, a larger number
// 32,767.
std::int16_t purgeValueSaved(bool box, const QString& field);

// Headers fetched per group and update: -1 shows as 10000; the field's
// number is saved when it is 1 to 2^31 - 1, a larger one as 2^31 - 1, and
// anything else (0, negative, no number) as 10000.
inline constexpr std::int32_t kDefaultRetrieveCount = 10000;
std::int32_t retrieveShown(std::int32_t stored);
std::int32_t retrieveSaved(const QString& field);

// File cache policy: 0 off, else the popup item tagged with the value.
bool cacheBoxForValue(std::int16_t stored);
// Box off: 0; popup index 1 or no selected item (-1): 2; else 1.
std::int16_t cacheValueSaved(bool box, int popupIndex);

// The count display (SetBadgeType): matrix row 0 a count chosen by the
// popup (item 0 new, 1 unread, 2 total), row 1 the queued size, row 2
// nothing.  A stored value of 5 or above counts as 0.
struct CountDisplayShown {
    int row = 0;
    // The popup item to select; -1 leaves the popup as it is.
    int popupItem = -1;
};
CountDisplayShown countDisplayShown(std::int16_t stored);
std::int16_t countDisplaySaved(int row, int popupItem);

// The name as saved: the field's UTF-8 bytes cut at a character boundary
// to 255 bytes.
inline constexpr std::size_t kMaxSetNameBytes = 255;
std::string setNameSaved(const QString& field);

}  // namespace varn::ui::groups
