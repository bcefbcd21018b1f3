// The folder the file-writing fuzz programs work in.  It is made once per
// process and reused by every run, on a memory-backed file system when the
// machine has one (/dev/shm): a run's writes, flushes and renames then cost
// no disk time, and the program keeps a steady thousands of runs a second.
// TMPDIR set by the caller wins; the folder is removed when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The entries of an open folder, read without the C library's folder
// streams (each allocates a large buffer, which under the address sanitizer
// costs more than the parse): fn(name, type) for each but "." and "..".
// Entries fn removes are not read again.
template <typename Fn>
inline void ForEachEntry(int folder, Fn&& fn)
{
    alignas(8) char buffer[4096];
    bool removed = true;
    while (removed) {
        removed = false;
        ::lseek(folder, 0, SEEK_SET);
        for (;;) {
            const long got = ::getdents64(folder, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name != "." && name != "..")
                    removed |= fn(entry->d_name, entry->d_type);
            }
        }
    }
}

// Removes what is inside the open folder, keeping the folder itself.
inline void EmptyFolder(int folder)
{
    ForEachEntry(folder, [&](const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type == DT_DIR) {
            const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                EmptyFolder(inner);
                ::close(inner);
            }
            return ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
        }
        return ::unlinkat(folder, name, 0) == 0;
    });
}

// Removes what is inside folder, keeping the folder itself.
inline void EmptyFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    EmptyFolder(fd);
    ::close(fd);
}

}  // namespace varn::fuzz
