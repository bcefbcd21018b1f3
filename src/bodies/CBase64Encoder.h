// Base64 attachments (RFC 4648 alphabet, "=" padding): 54 input bytes make
// one line of 72 characters and CR LF.
#pragma once

#include "bodies/CEncoder.h"

namespace varn {

class CBase64Encoder : public CEncoder {
public:
    using CEncoder::CEncoder;

    std::uint64_t GetEncodedSize() override;
    const char* GetContentTransferEncoding() const override { return "Base64"; }
    // Whole lines only; a line is written when the room left holds it.
    std::size_t Encode(char* buffer, std::size_t room) override;

    static constexpr std::size_t kBytesPerLine = 54;
    static constexpr std::size_t kLineLength = 74;  // 72 characters and CR LF
};

}  // namespace varn
