// The Macintosh wrappers met in old binary posts: the BinHex 4.0 line test,
// the Finder codes of AppleSingle and AppleDouble data, and the MacBinary
// header check.  None of them unwraps a file: the body parser only needs to
// know where such data starts and ends and what its Finder codes are.
#pragma once

#include "foundation/VarnTypes.h"
#include "subjects/DecodeLineResult.h"
#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace varn {

class BinHexDecoder {
public:
    // Answers 0 for an accepted line (also an empty one or one starting with
    // a line end), 3 when a line that is not BinHex ends the data, 4 when
    // that line begins with "--- ".
    DecodeLineResult Decode(const char* line, std::size_t length);
    MimeSubtypeCode GetGuessedFileType() const { return 0; }
    // A length-byte name of at most 255 bytes.
    void SetFilenameFromSubject(const unsigned char* name);
    const unsigned char* GetFileName() const { return fFileName; }

    // Whether every byte is ':' or in the BinHex alphabet (an empty line
    // passes).
    static bool IsBinHexLine(const char* line, std::size_t length);

private:
    unsigned char fFileName[256] = {0};
};

class AppleFileDecoder {
public:
    // The type and creator codes of AppleSingle or AppleDouble data: 0 when
    // the header and its Finder-information entry (ID 9) lie within the
    // data, else 1 and the codes untouched.
    static DecodeLineResult GetFileInfo(const void* data, std::size_t length, OSType* type,
                                        OSType* creator);
    // Decoding the forks is not done here.
    DecodeLineResult Decode(const char*, std::size_t) { return kDecodeError; }
};

class MacBinaryDecoder {
public:
    MacBinaryDecoder(const std::filesystem::path& folder, bool keepResources, bool keepInfo);

    // Unwrapping is not done here: always 1, and the codes stay unknown.
    DecodeLineResult DecodeBuffer(const void* data, std::size_t length);
    OSType GetFileType() const { return kUnknownCode; }
    OSType GetFileCreator() const { return kUnknownCode; }

    // Whether the 128 bytes (fewer fail) are a MacBinary header: *version
    // becomes 1 for MacBinary II, 2 for MacBinary III, -1 otherwise.
    static bool IsValidMacBinary(const void* header, std::size_t length, std::int16_t* version);
    // The CRC-16 of the CCITT polynomial 0x1021, starting at 0.
    static std::uint16_t CRC16(const void* data, std::size_t length);

private:
    std::filesystem::path fFolder;
    bool fKeepResources;
    bool fKeepInfo;
};

}  // namespace varn
