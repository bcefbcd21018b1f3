// The bandwidth limits chosen by hand from the limit menus (the overall
// menu and the per-connection menu carry the same tags).  A choice is
// stored in the user defaults, marks the limits as overridden until the
// daily limit schedule's next boundary, reaches the global download tracker
// and every open connection, and asks the menus to re-mark their items
// ("UpdateBandwidthMenu").  Main thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace varn {

class ShellNetwork;

class BandwidthMenu {
public:
    static constexpr const char* kOverallOnKey = "LimitOBandwidth";
    static constexpr const char* kOverallLimitKey = "OBandwidthLimit";
    static constexpr const char* kConnectionOnKey = "LimitCBandwidth";
    static constexpr const char* kConnectionLimitKey = "CBandwidthLimit";
    static constexpr const char* kOverriddenKey = "BWOverridden";
    static constexpr std::int64_t kOverallOffTag = 201;
    static constexpr std::int64_t kConnectionOffTag = 301;

    // The limit in KB/s of a menu tag (2 to 17); none for other tags.
    static std::optional<std::int16_t> LimitForTag(std::int64_t tag);

    // Stores the choice of tag in the overall or the per-connection menu and
    // hands both limits to the network.  Tag 0 does nothing; a tag without a
    // limit keeps the stored value; the limit is switched off only by the
    // off tag of its own menu.
    static void handleChooseBandwidth(std::int64_t tag, bool overall, ShellNetwork& network);

    // The limits as stored: KB/s, -1 where the switch is off.
    static std::int16_t OverallLimit();
    static std::int16_t ConnectionLimit();
};

}  // namespace varn
