/*
 * Maps a directory constant to a base folder, appends a folder name and answers the resulting
 * path, making the folder when nothing is there. FindOrCreate holds the order of the steps: an
 * existing folder first, then a link if the caller accepts one, and creation last. The tests
 * differ in whether they follow links, and that decides what counts as a folder and what as an
 * item in the way. Failures come back as an empty optional, with the reason in a DirectoryError if
 * the caller passed one. Nothing is remembered between calls, so each one looks at the file system
 * afresh.
 */
#include "foundation/DirectoryLocations.h"

#include "platform/PlatformFolders.h"

#include <cstdio>
#include <sys/stat.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoPathText = "No path found for directory in domain.";
constexpr const char* kFileExistsText = "File exists at requested directory location.";

// Clears the whole record first, so nothing of an earlier failure remains; fields beyond these
// three must be set after the call. A null error means that the caller does not want the reason.
void SetError(DirectoryError* error, int code, const char* text)
{
    if (!error)
        return;
    *error = DirectoryError{};
    error->domain = kDirectoryLocationDomain;
    error->code = code;
    error->description = text;
}

void SetSystemError(DirectoryError* error, const std::error_code& ec)
{
    if (!error)
        return;
    *error = DirectoryError{};
    error->domain = "errno";
    error->code = ec.value();
    error->description = ec.message();
}

fs::path BaseFolder(SearchPathDirectory directory, unsigned domainMask)
{
    // A bit test, so a mask with further bits set still selects the user folders. The empty path
    // tells callers that there is no base.
    if (!(domainMask & kUserDomainMask))
        return {};
    switch (directory) {
    // Both constants share one base, so supportFolderExistsInLibrary and
    // supportFolderExistsInAppSupport look at the same path.
    case kApplicationSupportDirectory:
    case kLibraryDirectory: return platform::DataHomeBase();
    case kCachesDirectory: return platform::CacheHomeBase();
    }
    return {};
}

bool IsSymlink(const fs::path& path)
{
    struct stat st;
    // lstat examines the link itself; stat would follow it and never report a link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool ItemExists(const fs::path& path)
{
    struct stat st;
    // Also true for a link that leads nowhere, since the link is an item of its own.
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const fs::path& path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a link leads to, when it is an existing folder named
// component.
std::optional<fs::path> ResolveAlias(const fs::path& link, const std::string& component)
{
    if (!IsSymlink(link))
        return std::nullopt;
    std::error_code ec;
    // canonical follows the whole chain of links and fails when the end is missing. The name is
    // then compared at the final target: for the component "news", a link to /mnt/news is accepted
    // and one to /mnt/mail is not.
    fs::path target = fs::canonical(link, ec);
    if (ec || target.filename() != component || !IsFolder(target))
        return std::nullopt;
    return target;
}

fs::path AliasPath(const fs::path& path)
{
    fs::path alias = path;
    // += extends the last name, whereas / would add a child folder.
    alias += " alias";
    return alias;
}

std::optional<fs::path> FindOrCreate(SearchPathDirectory directory, unsigned domainMask,
                                     const std::string& component, bool acceptAlias,
                                     DirectoryError* error)
{
    fs::path base = BaseFolder(directory, domainMask);
    if (base.empty()) {
        SetError(error, 0, kNoPathText);
        // Filled in after SetError, which would otherwise reset them.
        if (error) {
            error->searchPathDirectory = directory;
            error->searchPathDomainMask = domainMask;
        }
        return std::nullopt;
    }
    // Appending an empty component would leave a trailing separator on the path.
    fs::path path = component.empty() ? base : base / component;
    // A link at the path that leads to any folder ends here, whatever its target is called, and
    // the path of the link is answered.
    if (IsFolder(path))
        return path;
    // Has to come before the creation: once a folder stands at the path, the alias beside it is no
    // longer looked at.
    if (acceptAlias) {
        std::optional<fs::path> target;
        if (!ItemExists(path))
            target = ResolveAlias(AliasPath(path), component);
        else
            target = ResolveAlias(path, component);
        if (target)
            return target;
    }
    // A dangling link counts as an item, so it leads to code 1 below and not to an attempt to
    // create.
    if (!ItemExists(path)) {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec || !IsFolder(path)) {
            // When creation reported no error but no folder is there, ec holds 0; the substitute
            // keeps the caller from receiving a failure that reads as success.
            SetSystemError(error, ec ? ec : std::make_error_code(std::errc::not_a_directory));
            return std::nullopt;
        }
        // The program's folders hold private data.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
        return path;
    }
    SetError(error, 1, kFileExistsText);
    return std::nullopt;
}

std::optional<fs::path> ProgramFolder(SearchPathDirectory directory, bool acceptAlias, const char* message)
{
    DirectoryError error;
    // A local record is always passed, so the message below has a reason to print.
    auto folder = FindOrCreate(directory, kUserDomainMask, platform::kProgramName, acceptAlias, &error);
    if (!folder)
        std::fprintf(stderr, "%s%s\n", message, error.description.c_str());
    return folder;
}

bool ProgramItemExists(SearchPathDirectory directory)
{
    fs::path base = BaseFolder(directory, kUserDomainMask);
    // Without the test for an empty base, the name alone would be looked up in the current
    // directory.
    return !base.empty() && ItemExists(base / platform::kProgramName);
}

}  // namespace

// Unlike FindOrCreate, this accepts no alias and leaves the permissions of a new folder as the
// system sets them.
std::optional<fs::path> findOrCreateDirectory(const fs::path& path, DirectoryError* error)
{
    if (IsFolder(path))
        return path;
    if (ItemExists(path)) {
        SetError(error, 1, kFileExistsText);
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !IsFolder(path)) {
        SetSystemError(error, ec ? ec : std::make_error_code(std::errc::not_a_directory));
        return std::nullopt;
    }
    return path;
}

std::optional<fs::path> findOrCreateDirectoryWAliasSupport(SearchPathDirectory directory, unsigned domainMask,
                                                           const std::string& component, DirectoryError* error)
{
    return FindOrCreate(directory, domainMask, component, true, error);
}

std::optional<fs::path> applicationSupportDirectory()
{
    return ProgramFolder(kApplicationSupportDirectory, true,
                         "Unable to find or create application support directory:\n");
}

std::optional<fs::path> cachesDirectory()
{
    return ProgramFolder(kCachesDirectory, false, "Unable to find or create caches directory:\n");
}

std::optional<fs::path> libraryDirectory()
{
    return ProgramFolder(kLibraryDirectory, false, "Unable to find or create library directory:\n");
}

bool supportFolderExistsInLibrary()
{
    return ProgramItemExists(kLibraryDirectory);
}

bool supportFolderExistsInAppSupport()
{
    return ProgramItemExists(kApplicationSupportDirectory);
}

bool supportFolderOrAliasExistsInAppSupport()
{
    fs::path base = BaseFolder(kApplicationSupportDirectory, kUserDomainMask);
    if (base.empty())
        return false;
    fs::path path = base / platform::kProgramName;
    // The folder, or any other item of that name (a link, resolvable or
    // not, or a file), counts; with nothing there a resolvable link
    // "<name> alias" does.
    if (ItemExists(path))
        return true;
    // The same rule as in FindOrCreate, but nothing is created.
    return ResolveAlias(AliasPath(path), platform::kProgramName).has_value();
}

}  // namespace varn
