// The program's own folders in the user's folders: the data folder (where a
// symbolic link "<name> alias" may stand in for it), the cache folder and
// the library folder, found or created.
//
// System folders map to the freedesktop base folders: application support
// and library to $XDG_DATA_HOME, caches to $XDG_CACHE_HOME.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varn {

inline constexpr const char* kDirectoryLocationDomain = "DirectoryLocationDomain";

// Why a folder could not be found or made.
struct DirectoryError {
    std::string domain;       // kDirectoryLocationDomain, or "errno" for a system error
    int code = 0;             // 0 no path, 1 a file in the way; an errno value otherwise
    std::string description;
    // Set with code 0: the directory and domain mask that were asked for.
    int searchPathDirectory = 0;
    unsigned searchPathDomainMask = 0;
};

enum SearchPathDirectory : int {
    kLibraryDirectory = 5,
    kCachesDirectory = 13,
    kApplicationSupportDirectory = 14,
};
inline constexpr unsigned kUserDomainMask = 1;

// The path when a folder is there; error code 1 when something else is;
// otherwise the folder is made with its parents and the path answered (a
// creation error is handed back).
std::optional<std::filesystem::path> findOrCreateDirectory(const std::filesystem::path& path,
                                                            DirectoryError* error);

// The system folder of the user domain with the component appended, found,
// made, or reached through a symbolic link: either "<path> alias" when
// nothing is at the path, or the item at the path when it is a link and no
// folder.  A link counts when it leads to an existing folder whose name is
// the component.  No base folder gives code 0; a file in the way code 1.
std::optional<std::filesystem::path> findOrCreateDirectoryWAliasSupport(SearchPathDirectory directory,
                                                                         unsigned domainMask,
                                                                         const std::string& component,
                                                                         DirectoryError* error);

// The program's folders; on failure the reason is written to stderr and
// none is answered.  Only the data folder accepts a link in its place.
std::optional<std::filesystem::path> applicationSupportDirectory();
std::optional<std::filesystem::path> cachesDirectory();
std::optional<std::filesystem::path> libraryDirectory();

// Whether any item with the program's folder name is in the library or
// application-support folder.
bool supportFolderExistsInLibrary();
bool supportFolderExistsInAppSupport();
// Whether the data folder, or a link that stands in for it, exists; an item
// of that name that is neither also counts.
bool supportFolderOrAliasExistsInAppSupport();

}  // namespace varn
