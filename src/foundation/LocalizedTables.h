// The built-in English data behind LocalizedStrings.h: the numbered string
// lists, the alert names and the entries of the three string tables.
// Only LocalizedStrings.cpp and the tests read these directly.
#pragma once

#include "foundation/LocalizedStrings.h"

#include <span>

namespace varn::localized {

// Which look-up function answers a numbered list.
enum class StringFamily {
    kNZB,
    kPref,
    kNNTP,
    kMisc,
    kStandard,
    kDisplay,
    kStatus,
    kPostProcessing,
    kAlert,  // lists 5001 and 5002 (table "Alerts")
};

// A numbered list: keys[i] is the key of index i + 1; null marks an index
// the list does not have.
struct NumberedList {
    int number;
    StringFamily family;
    std::span<const char* const> keys;
};

struct AlertNameEntry {
    int number;
    const char* name;
};

std::span<const NumberedList> NumberedLists();
std::span<const AlertNameEntry> AlertNames();

std::span<const LocalizedEntry> DefaultTableEntries();
std::span<const LocalizedEntry> ErrorsTableEntries();
std::span<const LocalizedEntry> AlertsTableEntries();

}  // namespace varn::localized
