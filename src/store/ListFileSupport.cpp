/*
 * Supplies the low-level steps for list files: splitting text into lines, creating files under
 * unused names, replacing a file by rename and copying one beside itself. A copy is built under a
 * temporary name, synced, and only then renamed, so its final name never shows a half-written
 * file. Most failures come back as OSErr values, but CreateUniqueFile throws them.
 */
#include "store/ListFileSupport.h"

#include "platform/AtomicFile.h"

#include "foundation/FileErrors.h"
#include "store/CVarnObjectList.h"
#include "store/DebugLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>

namespace varn {

// Callers on one thread share the buffer, so a later use overwrites the earlier line; the pointer
// is valid until the thread ends.
char* ObjectLineBuffer()
{
    // Made on a thread's first read: most threads never read a list.
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(kObjectLineBufferSize);
    return buffer.get();
}

// Takes LF, CR or CR LF as one line end: "ab\r\ncd" returns 2 and leaves pos at 'c'. An empty line
// and the end of the data both return 0, so compare pos with end to tell them apart. Capacity must
// be at least 1.
std::size_t GetLine(const char*& pos, const char* end, char* line, std::size_t capacity)
{
    std::size_t count = 0;
    // Keeps one byte for the terminator. A longer line is cut here, and the next call returns its
    // remainder as a further line.
    while (pos < end && *pos != '\n' && *pos != '\r' && count + 1 < capacity)
        line[count++] = *pos++;
    line[count] = 0;
    if (pos < end && *pos == '\r') {
        ++pos;
        if (pos < end && *pos == '\n')
            ++pos;
    } else if (pos < end && *pos == '\n') {
        ++pos;
    }
    return count;
}

namespace listfile {

OSErr ErrnoToOSErr(int error, OSErr fallback)
{
    return error == 0 ? fallback : OSErrFromErrno(error);
}

// Tries name, name.1 and so on up to name.9999. The caller must close the returned descriptor;
// made is set only on success.
int CreateUniqueFile(const std::filesystem::path& folder, const std::string& name, std::filesystem::path& made)
{
    for (int n = 0; n < 10000; ++n) {
        const std::string candidate = n == 0 ? name : name + "." + std::to_string(n);
        const std::filesystem::path path = folder / candidate;
        // O_EXCL makes the test and the creation one step, so an existing file is never opened or
        // truncated.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            made = path;
            return fd;
        }
        if (errno != EEXIST)
            throw ErrnoToOSErr(errno, kOpenErr);
    }
    throw OSErr(kDuplicateFileErr);
}

OSErr SyncFolder(const std::filesystem::path& folder)
{
    const int err = platform::SyncFolder(folder);
    return err == 0 ? kNoErr : ErrnoToOSErr(err, kIOErr);
}

// Syncs the folder, not the contents of newFile; the caller must have synced those before.
OSErr ReplaceDurably(const std::filesystem::path& newFile, const std::filesystem::path& target)
{
    if (std::rename(newFile.c_str(), target.c_str()) != 0)
        return ErrnoToOSErr(errno, kIOErr);
    // The new file is in place from here on; a folder that cannot be synced
    // only leaves the rename less durable.
    if (SyncFolder(target.parent_path()) != kNoErr)
        DebugMessage("ReplaceDurably: the folder of a replaced file could not be synced");
    return kNoErr;
}

namespace {

OSErr CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return kNoErr;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return ErrnoToOSErr(errno, kIOErr);
        }
        // A write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, std::size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return ErrnoToOSErr(errno, kWriteErr);
            }
            done += put;
        }
    }
}

}  // namespace

OSErr CopyBeside(const std::filesystem::path& source, const std::string& suffix, std::filesystem::path& made)
{
    const std::filesystem::path folder = source.parent_path();
    const std::string base = source.filename().string() + suffix;
    std::filesystem::path target = folder / base;
    // The first copy has no number; later ones get -2, -3 and so on.
    for (int n = 2; std::filesystem::exists(target); ++n)
        target = folder / (base + "-" + std::to_string(n));

    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return ErrnoToOSErr(errno, kOpenErr);
    std::filesystem::path temp;
    int to = -1;
    try {
        to = CreateUniqueFile(folder, base + ".partial", temp);
    } catch (OSErr err) {
        ::close(from);
        return err;
    }
    OSErr err = CopyBytes(from, to);
    ::close(from);
    // Must come before the rename, or a crash could leave the final name on incomplete data.
    if (err == kNoErr && ::fsync(to) != 0)
        err = ErrnoToOSErr(errno, kWriteErr);
    // Closes even after a failure, but keeps the earlier error, which is nearer the cause.
    if (::close(to) != 0 && err == kNoErr)
        err = ErrnoToOSErr(errno, kWriteErr);
    if (err == kNoErr)
        err = ReplaceDurably(temp, target);
    if (err != kNoErr) {
        ::unlink(temp.c_str());
        return err;
    }
    made = target;
    return kNoErr;
}

// The stamp is local time to the second; another copy within that second gets CopyBeside's -2
// ending. The source stays in place.
OSErr KeepDamagedCopy(const std::filesystem::path& source, std::filesystem::path& made)
{
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    return CopyBeside(source, std::string(".damaged-") + date, made);
}

}  // namespace listfile
}  // namespace varn
