// The user's standard folders (downloads, desktop, pictures, videos, music,
// documents) as the freedesktop user-dirs file names them:
// "$XDG_CONFIG_HOME/user-dirs.dirs", lines such as
//   XDG_DOWNLOAD_DIR="$HOME/Downloads"
// A folder the file does not name (or names as $HOME itself, which turns it
// off) falls back to the folder of the usual name in $HOME.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varn::platform {

enum class UserFolder { kDownloads, kDesktop, kPictures, kMovies, kMusic, kDocuments };

// The folder when it exists: the one the user-dirs file names, else the
// usual one in $HOME ("Downloads", "Desktop", "Pictures", "Videos",
// "Music", "Documents").  Nothing when neither is an existing folder.
std::optional<std::filesystem::path> FindUserFolder(UserFolder which);

// The path the user-dirs file gives for a variable ("XDG_DOWNLOAD_DIR"),
// with $HOME expanded; nothing when the file does not name it, names a
// relative path, or names $HOME itself.
std::optional<std::filesystem::path> UserDirsEntry(const std::string& variable);

}  // namespace varn::platform
