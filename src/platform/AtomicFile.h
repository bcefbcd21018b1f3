// Replacing a file's contents so that a crash at any moment leaves either
// the old file or the new one, never a mixture: the bytes go to a new file
// beside the old one, which is flushed to the disk, renamed over the old one,
// and then the folder itself is flushed so that the rename is kept.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace varn::platform {

// 0 on success, otherwise the errno value of the step that failed (the old
// file is then unchanged and no temporary file is left behind).  The new
// file gets the given permissions.
int WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

// Writes every byte to an open descriptor, resuming after interruptions and
// short writes; false (errno set) when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Flushes a folder's entries (after a rename or creation in it); 0 or errno.
int SyncFolder(const std::filesystem::path& folder);

}  // namespace varn::platform
