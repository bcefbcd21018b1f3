// Decoding of HTML and XML character references in NZB text: the named
// references of XML and of HTML's Latin-1 set, two-digit numeric ones, and
// the doubly escaped forms some NZB writers produce ("&#38;#60;" for '<').
// Each reference becomes one byte (Latin-1 for the named ones).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

struct EntityType {
    const char* name;  // with '&' and ';'
    std::uint16_t code;
};

inline constexpr std::size_t kEntityTypeCount = 101;
extern const EntityType kEntityTypes[kEntityTypeCount];

// The first row whose name starts text, or null.
const EntityType* FindByEntityName(const char* text);

// The byte of the length bytes at ref (a whole reference, '&' to ';'):
// Get_Physical_Entity knows the fixed forms only, Lookup_Physical_Entity
// also the table and the numbers.  False when the reference is unknown.
bool Get_Physical_Entity(const char* ref, std::size_t length, bool numeric, bool hex, unsigned char* byte);
bool Lookup_Physical_Entity(const char* ref, std::size_t length, bool numeric, bool hex, unsigned char* byte);

// Decodes the references of the NUL-terminated text in place.  Unknown
// names, numeric references that are not exactly two digits, and
// references to control bytes other than tab, line feed and carriage return
// stay as written.
void Convert_Physical_Entities(char* text);

}  // namespace varn
