// The program's registered defaults: the built-in property list that
// answers for every user-defaults key the user has not set.  Registered once
// at start-up, before any window or worker reads a preference.
#pragma once

#include <string_view>

namespace varn {

namespace platform {
class UserDefaultsStore;
}

// The built-in property list (XML).
std::string_view BuiltInDefaultsPropertyList();

// Registers the built-in defaults with the store, together with the two
// daily limit times (08:00 and 22:00 in the local time zone, on 2000-01-01)
// and the binary-post subject style (format 0, units 0).
// False when the built-in list cannot be read (nothing is registered then).
bool RegisterBuiltInDefaults(platform::UserDefaultsStore& store);

// The absolute time (seconds since 2001-01-01 00:00:00 GMT) of a local
// calendar time in the system's time zone.
double LocalAbsoluteTime(int year, int month, int day, int hour, int minute, double seconds);

}  // namespace varn
