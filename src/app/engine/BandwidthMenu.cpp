/*
 * Turns a menu tag into a stored switch and KB/s value, under either the overall or the
 * per-connection keys. After a choice both pairs are read back through StoredLimit, so the network
 * gets the same values as any other caller of OverallLimit and ConnectionLimit. The class holds no
 * state of its own; the user defaults are the only record.
 */
#include "app/engine/BandwidthMenu.h"

#include "app/engine/ApplicationShell.h"
#include "network/TRateTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>
#include <array>
#include <limits>

namespace varn {

namespace {

// KB/s of tags 2 to 17.
constexpr std::array<std::int16_t, 16> kTagLimits = {5, 10, 20, 30, 40, 50, 75, 100,
                                                    150, 200, 250, 500, 750, 1000, 1500, 2000};

// A limit that is switched off reads as -1, whatever number is stored beside it. The clamp keeps a
// large number from wrapping in the 16-bit cast: a stored 40000 comes back as 32767, not as
// -25536.
std::int16_t StoredLimit(const char* onKey, const char* limitKey)
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    if (!defaults.BoolForKey(onKey))
        return -1;
    const std::int64_t limit = defaults.IntegerForKey(limitKey);
    return std::int16_t(std::clamp<std::int64_t>(limit, std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

std::optional<std::int16_t> BandwidthMenu::LimitForTag(std::int64_t tag)
{
    if (tag < 2 || tag > 17)
        return std::nullopt;
    return kTagLimits[std::size_t(tag - 2)];
}

std::int16_t BandwidthMenu::OverallLimit()
{
    return StoredLimit(kOverallOnKey, kOverallLimitKey);
}

std::int16_t BandwidthMenu::ConnectionLimit()
{
    return StoredLimit(kConnectionOnKey, kConnectionLimitKey);
}

void BandwidthMenu::handleChooseBandwidth(std::int64_t tag, bool overall, ShellNetwork& network)
{
    if (tag == 0)
        return;
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    const char* onKey = overall ? kOverallOnKey : kConnectionOnKey;
    const char* limitKey = overall ? kOverallLimitKey : kConnectionLimitKey;

    std::int64_t limit = defaults.IntegerForKey(limitKey);
    // An off tag has no entry in the table, so the number stays as stored and is not lost while
    // the limit is off.
    if (std::optional<std::int16_t> chosen = LimitForTag(tag))
        limit = *chosen;
    limit = std::clamp<std::int64_t>(limit, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max());
    const bool on = tag != (overall ? kOverallOffTag : kConnectionOffTag);
    {
        platform::UserDefaultsStore::Batch batch(defaults);
        defaults.SetObjectForKey(onKey, platform::PropertyValue(std::int64_t(on ? 1 : 0)));
        defaults.SetObjectForKey(limitKey, platform::PropertyValue(limit));
        defaults.SetObjectForKey(kOverriddenKey, platform::PropertyValue(std::int64_t(1)));
    }
    defaults.Synchronize();

    // Must follow the writes above, because both limits are read back from the defaults.
    network.setBandwidthLimits(OverallLimit(), ConnectionLimit());
    platform::NotificationCenter::Default().Post(TRateTracker::kUpdateBandwidthMenuNotification);
}

}  // namespace varn
