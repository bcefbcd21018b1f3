#include "platform/Trash.h"

#include "platform/AtomicFile.h"

#include "foundation/URLUtilities.h"

#include "platform/PlatformFolders.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varn::platform {

namespace fs = std::filesystem;

namespace {

// Makes a private folder (0700) unless it is there already.
bool MakeFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A trash folder of ours: a real folder (not a link) owned by the user.
bool IsOwnFolder(const fs::path& folder)
{
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string DeletionDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The n-th name tried for an item: the name itself, then "stem.n.ext".
std::string CandidateName(const std::string& name, int n)
{
    if (n == 1)
        return name;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

// Moves the item into the trash folder with a record whose Path= is
// pathValue.  The record is made first (exclusively, which also reserves
// the name), then the item is moved.
int TrashInto(const fs::path& trash, const fs::path& item, const std::string& pathValue, fs::path* trashedAs)
{
    fs::path files = trash / "files";
    fs::path info = trash / "info";
    if (!MakeFolder(trash) || !MakeFolder(files) || !MakeFolder(info))
        return errno ? errno : EACCES;
    std::string name = item.filename().string();
    std::string record = "[Trash Info]\nPath=" + PercentEncode(pathValue, "-._~/") + "\nDeletionDate=" + DeletionDate() + "\n";
    for (int n = 1; n < 100000; ++n) {
        std::string candidate = CandidateName(name, n);
        fs::path infoFile = info / (candidate + ".trashinfo");
        int fd = ::open(infoFile.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        fs::path target = files / candidate;
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) {
            // A leftover without its record: keep it, use another name.
            ::close(fd);
            ::unlink(infoFile.c_str());
            continue;
        }
        bool written = WriteAll(fd, record) && ::fsync(fd) == 0;
        int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            return writeError ? writeError : EIO;
        }
        if (::rename(item.c_str(), target.c_str()) != 0) {
            int moveError = errno;
            ::unlink(infoFile.c_str());
            return moveError;
        }
        if (trashedAs)
            *trashedAs = target;
        return 0;
    }
    return EEXIST;
}

// The top folder of the filesystem that holds folder (on device).
fs::path MountTop(fs::path folder, dev_t device)
{
    while (folder.has_parent_path() && folder.parent_path() != folder) {
        struct stat st;
        if (::stat(folder.parent_path().c_str(), &st) != 0 || st.st_dev != device)
            break;
        folder = folder.parent_path();
    }
    return folder;
}

}  // namespace

fs::path HomeTrashFolder()
{
    fs::path base = DataHomeBase();
    return base.empty() ? fs::path() : base / "Trash";
}

int MoveToTrash(const fs::path& item, fs::path* trashedAs)
{
    struct stat itemStat;
    if (::lstat(item.c_str(), &itemStat) != 0)
        return errno;
    std::error_code ec;
    fs::path absolute = fs::absolute(item, ec).lexically_normal();
    if (ec)
        return ec.value();
    std::string name = absolute.filename().string();
    if (name.empty()) {
        absolute = absolute.parent_path();
        name = absolute.filename().string();
    }
    if (name.empty() || name == "." || name == "..")
        return EINVAL;
    // The folder is resolved; the item itself is not (a link goes as such).
    fs::path parent = fs::canonical(absolute.parent_path(), ec);
    if (ec)
        return ec.value();
    fs::path original = parent / name;

    fs::path home = HomeTrashFolder();
    if (!home.empty()) {
        std::error_code made;
        fs::create_directories(home.parent_path(), made);
        MakeFolder(home);
        struct stat homeStat;
        if (::stat(home.c_str(), &homeStat) == 0 && homeStat.st_dev == itemStat.st_dev) {
            if (original == home || original.string().rfind(home.string() + "/", 0) == 0)
                return EINVAL;  // the trash itself
            return TrashInto(home, original, original.string(), trashedAs);
        }
    }

    // Another filesystem: its own trash, with paths relative to its top.
    fs::path top = MountTop(parent, itemStat.st_dev);
    std::string relative = original.lexically_relative(top).string();
    std::string uid = std::to_string(::geteuid());
    fs::path shared = top / ".Trash";
    struct stat sharedStat;
    if (::lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX)) {
        fs::path mine = shared / uid;
        if (MakeFolder(mine) && IsOwnFolder(mine))
            return TrashInto(mine, original, relative, trashedAs);
    }
    fs::path own = top / (".Trash-" + uid);
    if (MakeFolder(own) && IsOwnFolder(own))
        return TrashInto(own, original, relative, trashedAs);
    return EXDEV;
}

bool RemoveFileOrTrash(const std::filesystem::path& file, bool toTrash)
{
    auto busy = [](int error) { return error == EBUSY || error == ETXTBSY; };
    if (toTrash) {
        int error = MoveToTrash(file);
        if (busy(error))
            error = MoveToTrash(file);
        return error == 0;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        if (std::filesystem::remove(file, error))
            return true;
        if (!busy(error.value()))
            return false;
    }
    return ::unlink(file.c_str()) == 0;
}

}  // namespace varn::platform
