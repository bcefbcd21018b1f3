/*
 * Replaces a file by writing a temporary file in the same folder and renaming it over the target.
 * The rename happens only after writing, flushing and closing succeeded, and a failure up to that
 * point removes the temporary. Both flushes, of the file and of its folder, are left out when the
 * sync batch takes the file over.
 */
#include "platform/AtomicFile.h"

#include "platform/SyncBatch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varn::platform {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write leaves the rest for the next pass: 4 of 10 bytes written, 6 remain.
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

int SyncFolder(const std::filesystem::path& folder)
{
    // A bare file name has an empty parent path, which stands for the current folder.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some filesystems cannot flush a folder; the rename itself stands.
    return result == EINVAL ? 0 : result;
}

int WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode)
{
    std::filesystem::path folder = file.parent_path();
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    // A file that is new in the thread's sync batch is flushed, with its
    // folder, when the batch is.
    const bool putOff = PutOffSyncOfNewFile(file);
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || (!putOff && ::fsync(fd) != 0))
        error = errno ? errno : EIO;
    // The first error is kept; a close error counts only when nothing failed before.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(pattern.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(pattern.c_str());
        return error;
    }
    return putOff ? 0 : SyncFolder(folder);
}

}  // namespace varn::platform
