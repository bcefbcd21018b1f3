// Moving files and folders to the user's trash, as the freedesktop.org
// Trash specification describes: the item goes into the "files" folder of a
// trash on its own filesystem, next to a "<name>.trashinfo" record (its
// original path and the deletion time) in "info", so that file managers can
// restore it.
//
//   home trash   $XDG_DATA_HOME/Trash, for items on the same filesystem;
//   other disks  $topdir/.Trash/$uid (when $topdir/.Trash is a sticky
//                folder), else $topdir/.Trash-$uid.
#pragma once

#include <filesystem>

namespace varn::platform {

// The user's home trash folder (empty when there is no data home).
std::filesystem::path HomeTrashFolder();

// Moves the item (a file, folder or link; a link is trashed itself) into
// the trash.  Answers 0, or an errno value: ENOENT for a missing item,
// EXDEV when no trash can take it, EBUSY and others from the move.
// trashedAs receives the item's new path.
int MoveToTrash(const std::filesystem::path& item, std::filesystem::path* trashedAs = nullptr);

// Removes a file for a clean-up: with toTrash into the trash (tried once
// more when the file is busy), otherwise deleted (tried up to three times
// while busy, then unlinked by its path).  Answers whether it went.
bool RemoveFileOrTrash(const std::filesystem::path& file, bool toTrash);

}  // namespace varn::platform
