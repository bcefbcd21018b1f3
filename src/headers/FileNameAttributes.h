// What a file's name says about the file: its kind, the RAR volume it is,
// the piece of a split file it is, how many PAR2 recovery blocks it holds
// and whether it is the first RAR volume or the PAR2 index.  Headers fill
// their FileAttributes from their file name with it; post-processing reads
// the same record for the files it finds on disk.
#pragma once

#include "headers/CArticleHeader.h"
#include "subjects/MimeTypes.h"

#include <cstdint>
#include <filesystem>

namespace varn {

// Fills attributes from name (UTF-8).  Every field starts at 0; a null or
// empty name leaves them so.  The expected size of the file is not used by
// the name rules; it is taken for callers that have one.
void GetFileAttributesByFileName(const char* name, std::int64_t expectedSize, FileAttributes& attributes);
// The same rules worked through every time: GetFileAttributesByFileName
// remembers the answers for the latest names of the calling thread.
void GetFileAttributesByFileNameUnremembered(const char* name, FileAttributes& attributes);
// GetFileAttributesByFileName for a caller that has asked
// GetMimeTypeFromFileName about the name already: kind, split and part are
// its answer and split-part number, which the rules would work out again.
void GetFileAttributesByFileNameOfKind(const char* name, MimeSubtypeCode kind, std::uint8_t split,
                                       std::uint16_t part, FileAttributes& attributes);

// Fills attributes for a file on disk: its name (UTF-8 bytes as stored, at
// most 1,023 of them) through the name rules, then its first bytes.  A
// file that starts with the RAR signature is no split piece (and is the
// first volume when it is piece 1); a RAR-named file without the signature
// is not a first volume.  A PAR2 index keeps its flag.  Every field is 0
// when the file cannot be found.
void GetFileAttributesByFileRef(const std::filesystem::path& file, FileAttributes& attributes);

// True when the file can be opened and starts with the RAR signature
// "Rar!".
bool IsRARFile(const std::filesystem::path& file);

// The signature step alone, on attributes already taken from the name.
void ApplyRARSignature(bool hasSignature, FileAttributes& attributes);

}  // namespace varn
