// Reading and writing the fields of a header record: tab-separated
// upper-case hexadecimal numbers, single state characters and texts.  A
// field without its tab, an empty number or a digit that is not
// hexadecimal makes the record corrupt ('corr').
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varn {

class RecordCursor {
public:
    explicit RecordCursor(char* line) : fStart(line), fPos(line) {}

    // The next field up to its tab (which becomes a NUL).
    char* Field();
    // A hexadecimal field of 1 to maxDigits digits.
    std::uint64_t Hex(std::size_t maxDigits);
    std::uint32_t Hex32() { return std::uint32_t(Hex(8)); }
    // The first character of a one-character field.
    unsigned char Char();
    // Where the cursor stands, from the start of the line.
    std::size_t Offset() const { return std::size_t(fPos - fStart); }
    char* Position() const { return fPos; }
    void SetPosition(char* position) { fPos = position; }

private:
    char* fStart;
    char* fPos;
};

// The fixed fields of a record of the current file version, each at its
// full width: ID, article number, eight 32-bit numbers (file tree or
// identity ID, lines, bytes, date, stored article ID, set ID, group ID,
// sort ID), score, part count, References length, and eight one-character
// fields (content, state, label, type, cache, watch, colour mask, file
// tree status), each field followed by its TAB.
struct FixedRecordPrefix {
    std::uint32_t id = 0;
    std::uint64_t articleNumber = 0;
    std::uint32_t numbers[8] = {};
    std::uint16_t score = 0;
    std::uint16_t partCount = 0;
    std::uint16_t refsLength = 0;
    unsigned char flags[8] = {};
};

// What CArticleHeader::ParseRecord leaves of a record for FinishRecord,
// which enters the header in its list: the line (its texts cut apart by
// the reading, so it must stay as it is until then) and what the reading
// found.
struct LoadedRecord {
    char* line = nullptr;
    // The record's References text (NUL-terminated inside the line) and
    // its length.
    char* references = nullptr;
    std::size_t referencesLength = 0;
    std::int64_t offset = 0;
    // Part entries read; a part that was downloading when the program
    // stopped is looked at again on entering.
    std::int16_t partsFound = 0;
    bool partDownloading = false;
    bool shortPartList = false;
    // The record differs from what the header writes: a compaction is due.
    bool rewrite = false;
};

// Whether the fixed fields of a record read from line (its tabs possibly
// made NULs by the reading) are prefix, the kRecordFixedLength bytes a
// header writes.  readable: how many bytes of the line are known to lie in
// the record (they are then compared eight at a time); the comparison
// stops at the first byte that differs.
bool FixedPrefixAsRead(const char* line, std::size_t readable, std::string_view prefix);

// Reads the fixed fields of a record laid out at their full widths
// (kRecordFixedLength bytes); false, with the line untouched, when any
// field is not a hexadecimal number of its width or a single character, or
// a TAB is missing: such a record is read field by field by RecordCursor.
bool ReadFixedRecordPrefix(const char* line, FixedRecordPrefix& out);

// The value of a text of hexadecimal digits (either case); false for an
// empty text, more than maxDigits digits or any other character.
bool ParseHexDigits(const char* text, std::size_t length, std::size_t maxDigits, std::uint64_t& value);

// Appends exactly digits upper-case hexadecimal digits of value.
void AppendHex(std::string& out, std::uint64_t value, int digits);

[[noreturn]] inline void ThrowCorrupt()
{
    throw OSErr(kCorruptErr);
}

}  // namespace varn
