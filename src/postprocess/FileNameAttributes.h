// What a file's name says about the file: its kind, the RAR volume it is,
// the piece of a split file it is, how many PAR2 recovery blocks it holds
// and whether it is the first RAR volume or the PAR2 index.  Headers fill
// their FileAttributes from their file name with it; post-processing reads
// the same record for the files it finds on disk.
#pragma once

#include "headers/CArticleHeader.h"

#include <cstdint>

namespace varn {

// Fills attributes from name (UTF-8).  Every field starts at 0; a null or
// empty name leaves them so.  The expected size of the file is not used by
// the name rules; it is taken for callers that have one.
void GetFileAttributesByFileName(const char* name, std::int64_t expectedSize, FileAttributes& attributes);

}  // namespace varn
