// yEnc 1.3 attachments with 128-column lines.  Each part of a multi-part
// post is framed by BeginPart ("=ybegin" and "=ypart") and EndPart ("=yend"
// with the part's CRC-32); the parts are cut at "MaxPartLength" kilobytes.
#pragma once

#include "bodies/CEncoder.h"

namespace varn {

class CyEncoder : public CEncoder {
public:
    using CEncoder::CEncoder;

    void PreEncode() override;
    std::uint64_t GetEncodedSize() override;
    const char* GetContentTransferEncoding() const override { return "x-yenc"; }
    // Encodes the current part's bytes.  A byte is encoded only while at
    // least 4 bytes of room are left, so the stream does not depend on the
    // buffer sizes; the column carries over between calls.  The part's last
    // line ends with exactly one CR LF; then 0 until EndPart.
    std::size_t Encode(char* buffer, std::size_t room) override;
    std::size_t BeginPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room) override;
    std::size_t EndPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room) override;

    // Whether the part is done; *left gets the part's bytes not yet encoded.
    bool IsPartDone(std::uint64_t* left) const;
    // The part's offsets in the file, 1-based and inclusive.
    std::uint64_t GetPartBegin() const { return fPartBegin; }
    std::uint64_t GetPartEnd() const { return fPartEnd; }
    // The CRC-32 of the part's bytes encoded so far.
    std::uint32_t GetPartCRC() const { return fCRC; }

    // Bytes per part: "MaxPartLength" kilobytes, 400 when it is absent or
    // not a positive number.
    static std::uint64_t MaxPartBytes();

    static constexpr int kLineLength = 128;

private:
    void DetermineEndOffset(std::uint16_t part, std::uint16_t total);

    std::uint32_t fCRC = 0;
    bool fPartDone = false;
    std::uint64_t fPartBegin = 1;
    std::uint64_t fPartEnd = 0;
    int fColumn = 0;
};

}  // namespace varn
