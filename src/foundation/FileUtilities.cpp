/*
 * Wraps POSIX and stdio file calls, together with the platform layer's trash, cache folder and URL
 * opener, so that callers deal in OSErr codes. Failures are read from errno and mostly translated
 * by OSErrFromErrno, while CFURL_fopen hands back the bare errno. Two local helpers do the
 * delicate work: one vets a temporary folder before GetTemporaryItemsFolder answers it, the other
 * removes an item for CFURL_delete. Nothing is remembered between calls.
 */
#include "foundation/FileUtilities.h"

#include "foundation/FileErrors.h"
#include "platform/Launcher.h"
#include "platform/PlatformFolders.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

// Makes the folder private (0700), or checks that the one already there is
// a real folder of this user; a folder others could write into, or a link,
// would let them place or redirect our temporary files.
OSErr EnsurePrivateFolder(const fs::path& folder)
{
    // A folder that already exists is no failure yet; the checks below decide whether it may be
    // used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return OSErrFromErrno(errno);
    // The later checks and the mode change go through this descriptor, so they concern one and the
    // same folder even if the path is replaced meanwhile. O_NOFOLLOW and O_DIRECTORY turn away a
    // link or a plain file.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? kPermissionErr : OSErrFromErrno(errno);
    struct stat st;
    // Another user's folder is refused, but a wrong mode on our own is repaired. The mask 07777
    // includes the setgid bit, so 02700, as inherited from a setgid parent, is reset to 0700 too.
    OSErr result = kNoErr;
    if (::fstat(fd, &st) != 0)
        result = OSErrFromErrno(errno);
    else if (st.st_uid != ::geteuid())
        result = kPermissionErr;
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        result = OSErrFromErrno(errno);
    ::close(fd);
    return result;
}

// Deletes an item: a file or link, or an empty folder.
int RemoveItem(const fs::path& path)
{
    struct stat st;
    // lstat looks at a link itself, so a link to a folder goes to unlink and its target stays
    // untouched.
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    int result = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    return result == 0 ? 0 : errno;
}

}  // namespace

std::FILE* FSRef_fopen(const fs::path& file, const char* mode, OSErr& err)
{
    std::FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), mode);
    // An empty path never reaches fopen, so errno would be stale and a fixed code is answered.
    err = f ? kNoErr : file.empty() ? kFileNotFoundErr : OSErrFromErrno(errno);
    return f;
}

std::FILE* CFURL_fopen(const URL& url, const char* mode, OSErr& err)
{
    fs::path path = url.FilePath();
    if (path.empty()) {
        err = kParamErr;
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), mode);
    err = f ? kNoErr : OSErr(errno);
    return f;
}

OSErr CFURL_create(const URL& url)
{
    fs::path path = url.FilePath();
    if (path.empty() || !path.has_filename() || !path.has_parent_path())
        return kURLUnknownErr;
    // O_EXCL makes the test for an existing item and the creation one step: of two concurrent
    // callers only one succeeds.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return OSErrFromErrno(errno);
    ::close(fd);
    return kNoErr;
}

OSErr CFURL_delete(const URL* url, bool toTrash)
{
    if (!url)
        return kNilPointerErr;
    fs::path path = url->FilePath();
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return kNoErr;  // nothing to delete
    if (toTrash) {
        int result = platform::MoveToTrash(path);
        if (result == EBUSY)
            result = platform::MoveToTrash(path);
        return OSErrFromErrno(result);
    }
    int result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Only an error that maps to kFileBusyErr leads to another round; success or a different
        // failure is answered at once.
        result = RemoveItem(path);
        if (OSErrFromErrno(result) != kFileBusyErr)
            return OSErrFromErrno(result);
    }
    // Still busy after three attempts: remove the path itself.
    return ::unlink(path.c_str()) == 0 ? kNoErr : OSErrFromErrno(errno);
}

// count is the size wanted on entry and the progress on return, also after an error. If 10 bytes
// are asked for and write takes 6, the next round writes 4 from data + 6.
OSErr FSWriteAll(int fd, std::int64_t& count, const void* bytes)
{
    std::int64_t want = count;
    count = 0;
    if (fd < 0)
        return kRefNumErr;
    const char* data = static_cast<const char*>(bytes);
    while (count < want) {
        ssize_t n = ::write(fd, data + count, std::size_t(want - count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return OSErrFromErrno(errno);
        }
        count += n;
    }
    return kNoErr;
}

OSErr GetTemporaryItemsFolder(fs::path& folder, bool, const fs::path& onFilesystemOf)
{
    // There is no fallback in this branch, since a folder elsewhere would not share the filesystem
    // asked for. On failure folder keeps its old value.
    if (!onFilesystemOf.empty()) {
        fs::path candidate = onFilesystemOf / ".Varnholt Temporary Items";
        OSErr err = EnsurePrivateFolder(candidate);
        if (err == kNoErr)
            folder = candidate;
        return err;
    }
    fs::path cache = platform::CacheFolder(true);
    if (!cache.empty()) {
        fs::path candidate = cache / "Temporary Items";
        if (EnsurePrivateFolder(candidate) == kNoErr) {
            folder = candidate;
            return kNoErr;
        }
    }
    // No usable cache folder: a private folder in the system's temporary
    // folder.
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, because its meaning would change with the working directory.
    fs::path base = tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
    // The user id keeps users of a shared /tmp apart: for id 1000 the name ends in "-1000".
    fs::path candidate = base / ("Varnholt-" + std::to_string(::geteuid()));
    OSErr err = EnsurePrivateFolder(candidate);
    if (err == kNoErr)
        folder = candidate;
    return err;
}

OSErr IsNetworkVolume(const fs::path& folder, bool& isNetwork)
{
    isNetwork = false;
    struct statfs info;
    if (::statfs(folder.c_str(), &info) != 0)
        return OSErrFromErrno(errno);
    // The type is compared as unsigned, since a value such as 0xFF534D42 is negative in a signed
    // 32-bit field.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:       // NFS
    case 0x517BUL:       // SMB
    case 0xFF534D42UL:   // CIFS
    case 0xFE534D42UL:   // SMB2
    case 0x65735546UL:   // FUSE (sshfs and other remote mounts)
    case 0x564CUL:       // NCP
    case 0x5346414FUL:   // AFS
    case 0x73757245UL:   // Coda
    case 0x00C36400UL:   // Ceph
    case 0x01021997UL:   // 9P
        isNetwork = true;
        break;
    default: break;
    }
    return kNoErr;
}

OSErr LaunchURL(const char* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return kParamErr;
    // Bytes outside ASCII are escaped, as a URL carries them.
    static const char* kHex = "0123456789ABCDEF";
    std::string url;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // ASCII passes unchanged, so an existing "%20" is not escaped twice; the UTF-8 bytes C3 A9
        // become "%C3%A9".
        if (c >= 0x80) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        } else {
            url += char(c);
        }
    }
    int result = platform::OpenURL(url);
    return result == EINVAL ? kParamErr : OSErrFromErrno(result);
}

}  // namespace varn
