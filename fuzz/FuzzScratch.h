// The folder the file-writing fuzz programs work in.  It is made once per
// process and reused by every run, on a memory-backed file system when the
// machine has one (/dev/shm): a run's writes, flushes and renames then cost
// no disk time, and the program keeps a steady thousands of runs a second.
// TMPDIR set by the caller wins; the folder is removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace varn::fuzz {

// Points TMPDIR (where the test doubles make their scratch folders) at the
// memory-backed folder unless the caller named one.  Call before any of
// them is made, from LLVMFuzzerInitialize.
inline void UseMemoryScratch()
{
    const char* named = std::getenv("TMPDIR");
    std::error_code ec;
    if ((!named || !*named) && std::filesystem::is_directory("/dev/shm", ec))
        ::setenv("TMPDIR", "/dev/shm", 1);
}

// Removes what is inside folder, keeping the folder itself.
inline void EmptyFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        std::filesystem::remove_all(it->path(), ec);
}

}  // namespace varn::fuzz
