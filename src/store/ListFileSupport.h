// File helpers of the object-store files: chunked reading that ends on line
// breaks, the shared line buffer, and the durable creation, copy and
// replacement of files (written beside the target, fsync'ed, renamed over
// it, then the folder fsync'ed).
#pragma once

#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace varn {

// The calling thread's line buffer of the list readers (kObjectLineBufferSize
// bytes).  Each thread has its own, so readers on different threads never
// wait for each other; a reader must not call another reader of its thread
// while it still reads the buffer.
char* ObjectLineBuffer();

// Copies the line starting at pos (not beyond end) into line, a buffer of
// capacity bytes, NUL-terminated, and moves pos past it.  A line ends at
// LF, CR or CR LF; at most capacity - 1 characters are copied, and the rest
// of a longer line is left for the next call.  Answers the characters
// copied.
std::size_t GetLine(const char*& pos, const char* end, char* line, std::size_t capacity);

namespace listfile {

// The program's code for a system error number; fallback when the number
// names no error.
OSErr ErrnoToOSErr(int error, OSErr fallback);

// Makes a new file in folder, named name or, when taken, "name.1",
// "name.2" ... (mode 0600); answers its descriptor and sets made.  Throws a
// code when no file can be made.
int CreateUniqueFile(const std::filesystem::path& folder, const std::string& name,
                     std::filesystem::path& made);

// Makes the folder's entries durable.
OSErr SyncFolder(const std::filesystem::path& folder);

// Renames newFile over target and syncs their folder.  Answers the
// rename's error; once the rename is done the answer is kNoErr.
OSErr ReplaceDurably(const std::filesystem::path& newFile, const std::filesystem::path& target);

// Writes a copy of source at a new name beside it ("<name><suffix>", or
// with "-2", "-3" ... when taken), durably; answers the code and sets made.
OSErr CopyBeside(const std::filesystem::path& source, const std::string& suffix,
                 std::filesystem::path& made);

// Keeps a copy of a damaged file beside it as "<name>.damaged-<date>"
// (CopyBeside with the local date and time); answers the code and sets
// made.
OSErr KeepDamagedCopy(const std::filesystem::path& source, std::filesystem::path& made);

}  // namespace listfile
}  // namespace varn
