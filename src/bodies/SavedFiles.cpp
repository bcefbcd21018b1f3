/*
 * Moves and deletes files, leaving it to the file system to say whether a name is free instead of
 * asking beforehand. MoveAllInto calls MoveFileNumbered for each file it finds, and that retries
 * MoveNoReplace under numbered names as long as the answer is EEXIST. DeleteFilesInside asks
 * LiesInside about a path before removing it.
 */
#include "bodies/SavedFiles.h"

#include "foundation/FileErrors.h"
#include "headers/HeaderFileNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

// Enough numbered names for any folder; beyond them the move fails.
constexpr int kMaxNumberedNames = 10000;

// Moves without replacing: EEXIST when the target is taken.  Across
// filesystems the data is copied into a new file made exclusively.
int MoveNoReplace(const fs::path& from, const fs::path& to)
{
    // Check and rename are one step, so a file that appears meanwhile is not replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int code = errno;
    if (code != EXDEV)
        return code;
    // O_EXCL claims the name and gives EEXIST when it is taken, just as the rename does, so the
    // caller's numbering works the same way.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
        return errno;
    ::close(out);
    std::error_code error;
    // Overwriting is meant for the empty file just made.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        ::unlink(to.c_str());
        return error.value();
    }
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

OSErr SavedFiles::MoveFileNumbered(const fs::path& file, const fs::path& folder, fs::path& movedTo)
{
    const fs::path target = folder / file.filename();
    std::error_code error;
    // Without this test a file already in folder would find its own name taken and be renamed to
    // "-1". A target that does not exist answers false, and the move goes on.
    if (fs::equivalent(file, target, error)) {
        movedTo = file;
        return 0;
    }
    int code = MoveNoReplace(file, target);
    if (code == 0) {
        movedTo = target;
        return 0;
    }
    if (code != EEXIST)
        return OSErrFromErrno(code);
    // Only the last extension is split off: "a.tar.gz" gives "a.tar-1.gz", and ".profile" gives
    // ".profile-1".
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();  // with its dot, or empty
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        const fs::path candidate = folder / (stem + "-" + std::to_string(n) + extension);
        code = MoveNoReplace(file, candidate);
        if (code == 0) {
            movedTo = candidate;
            return 0;
        }
        if (code != EEXIST)
            return OSErrFromErrno(code);
    }
    return kDuplicateFileErr;
}

std::int16_t SavedFiles::MoveAllInto(std::vector<fs::path>& files, const fs::path& folder)
{
    if (files.empty())
        return 0;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return 2;
    std::int16_t result = 1;
    for (fs::path& file : files) {
        // Looks at a link itself, so a dangling one still counts as existing. A missing file keeps
        // its path in the list and does not change the result.
        if (!fs::exists(fs::symlink_status(file, error)))
            continue;
        fs::path moved;
        if (MoveFileNumbered(file, folder, moved) != 0) {
            result = 2;
            continue;
        }
        file = moved;
    }
    return result;
}

bool SavedFiles::LiesInside(const fs::path& file, const fs::path& folder)
{
    std::error_code error;
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    if (error || resolvedFolder.empty())
        return false;
    // The file's folder is resolved, the file itself is not followed.
    const fs::path resolvedParent = fs::weakly_canonical(file.parent_path(), error);
    if (error)
        return false;
    // A link is judged by where it is, not by where it points, which fits DeleteFilesInside:
    // fs::remove deletes the link, not its target.
    const fs::path resolved = resolvedParent / file.filename();
    return resolved != resolvedFolder && PathStaysUnder(resolved, resolvedFolder);
}

std::size_t SavedFiles::DeleteFilesInside(const std::vector<fs::path>& files, const fs::path& folder)
{
    std::size_t deleted = 0;
    std::error_code error;
    for (const fs::path& file : files) {
        if (!fs::exists(fs::symlink_status(file, error)) || !LiesInside(file, folder))
            continue;
        if (fs::remove(file, error))
            ++deleted;
    }
    return deleted;
}

}  // namespace varn
