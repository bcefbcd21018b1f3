// The records with which workers ask the interface to act.  A UIUpdate names
// a message set, an article header or a collection and up to four update
// codes, run in order (0 does nothing); a UIAlert names a numbered alert.
// Both travel by value inside a notification (UThreadUIUpdate), so the
// writer may reuse its record as soon as it has posted it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace varn {

// 32 bits that each update code reads its own way: as four one-byte flags,
// as its first byte, or as its first 16 bits (two one-byte flags).
struct UIUpdatePacked {
    std::uint8_t bytes[4];

    std::uint8_t Byte(int index) const { return bytes[index]; }
    void SetByte(int index, std::uint8_t value) { bytes[index] = value; }
    std::uint16_t First16() const
    {
        std::uint16_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    void SetFirst16(std::uint16_t value) { std::memcpy(bytes, &value, sizeof value); }
    std::uint32_t Value() const
    {
        std::uint32_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    void SetValue(std::uint32_t value) { std::memcpy(bytes, &value, sizeof value); }
};

// The fixed-width part of a UIUpdate, in record order.
struct UIUpdateFields {
    std::int32_t setID = 0;        // 0: a global command; negative: ignored
    std::int32_t headerID = 0;     // an article header of the set, 0 none
    std::int32_t fileSetID = 0;    // a collection of the set, 0 none
    std::int32_t groupTaskID = 0;  // a finished group-list task (global)
    std::int16_t codes[4] = {};    // update codes, run first to last
    std::int32_t column = 0;       // column argument of a code
    std::int32_t value = 0;        // numeric argument of a code
    UIUpdatePacked packed = {};
    std::uint8_t keepClosed = 0;   // 1: run without opening the set's lists
    std::uint8_t afterKeepClosed = 0;  // a further flag of some codes (25: a large load)
};

struct UIUpdate : UIUpdateFields {
    // A file to open (an NZB file), as a path; only the code that opens a
    // file fills it, and clearing the record leaves it alone.
    std::string fileRef;
};

struct UIAlert {
    std::int16_t alertNumber = 0;
    std::int16_t style = 0;   // 1: shown with the presenter's style flag
};

}  // namespace varn
