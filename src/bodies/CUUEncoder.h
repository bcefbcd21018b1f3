// uuencode attachments: a "begin 644 name" line, lines of 45 input bytes
// (a length character, 60 characters, CR LF), then a grave-accent line and
// "end".
#pragma once

#include "bodies/CEncoder.h"

namespace varn {

class CUUEncoder : public CEncoder {
public:
    using CEncoder::CEncoder;

    void PreEncode() override;
    std::uint64_t GetEncodedSize() override;
    const char* GetContentTransferEncoding() const override { return "x-uuencode"; }
    // Whole lines only; a line is written when the room left holds it.
    std::size_t Encode(char* buffer, std::size_t room) override;

    static constexpr std::size_t kBytesPerLine = 45;

private:
    // 0 begin line pending, 1 data lines, 2 end lines pending, 3 done.
    std::uint32_t fState = 0;
};

}  // namespace varn
