// One article that carries one yEnc segment of a file, decoded whole as it
// arrives, for the download to write the bytes straight to their place in
// the file.  Only a plain, well-formed segment qualifies: a header block,
// blank lines at most, a begin line, a part line when the file has several
// parts, data lines, an end line and nothing after it but blank lines.  Its
// place must be given and agree with what it holds: begin and end within
// the file's size, as many bytes decoded as they span, and the end line's
// size (when given) the same.  Anything else is left to the decoder that
// reads the whole article (MIME, other encodings, several files, offsets
// missing or at odds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varn {

struct DecodedSegment {
    // The text before the data: header block, blank lines, begin and part
    // lines (a view into the article).
    std::string_view head;
    std::uint64_t fileSize = 0;  // the begin line's size
    std::uint64_t offset = 0;    // where the bytes go (0-based)
    std::uint32_t length = 0;    // bytes decoded (at the front of the buffer)
    std::uint32_t crc = 0;       // CRC-32 of the bytes
    // What the decode met besides data: bit (1 << DecodeLineResult) for a
    // CRC that differs from the declared one or an escape that ends a line.
    std::uint32_t findings = 0;
    bool hasDeclaredCRC = false;
    std::uint32_t declaredCRC = 0;
};

// Decodes the article text (without dot-stuffing) into buffer; false when
// the article is not a segment that qualifies (see above).
bool DecodeYEncSegment(const char* text, std::size_t length, DecodedSegment& segment,
                       std::vector<unsigned char>& buffer);

}  // namespace varn
