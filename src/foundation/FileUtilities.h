// Files named by path or URL: opening, creating and deleting them (to the
// trash as well), unbuffered writes, the private temporary folder, network
// filesystems and opening URLs in the user's programs.
#pragma once

#include "foundation/URLUtilities.h"
#include "foundation/VarnTypes.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace varn {

// Opens the file at the path with fopen; err receives the file-system code
// of a failure.  Null on failure.
std::FILE* FSRef_fopen(const std::filesystem::path& file, const char* mode, OSErr& err);
// The same for a file URL; err receives the system's errno value when the
// open fails, kParamErr for a URL that names no local file.
std::FILE* CFURL_fopen(const URL& url, const char* mode, OSErr& err);
// Creates an empty file at the URL (its folder must exist); kURLUnknownErr
// when the URL gives no folder or name, kDuplicateFileErr when taken.
OSErr CFURL_create(const URL& url);
// Deletes the item at the URL, or moves it to the trash.  Null gives
// 'nilP', a missing item 0.  A busy item is tried again: twice for the
// trash, three times for deletion, after which its path is removed anyway.
OSErr CFURL_delete(const URL* url, bool toTrash);

// Writes all count bytes at the descriptor's position (through the page
// cache: the kernel writes them back; a caller that needs them on disk
// syncs the file once it is complete); count receives the bytes written.
OSErr FSWriteAll(int fd, std::int64_t& count, const void* bytes);

// The private temporary folder (mode 0700, owned by the user), made when
// missing.  With onFilesystemOf empty it lies in the user's cache folder;
// otherwise it is a hidden folder inside that folder, so that it shares its
// filesystem.  There is one kind of temporary folder here: chewable items
// share it.
OSErr GetTemporaryItemsFolder(std::filesystem::path& folder, bool chewable = false,
                              const std::filesystem::path& onFilesystemOf = {});
// Whether the folder lies on a network filesystem (NFS, SMB/CIFS, FUSE and
// the like).
OSErr IsNetworkVolume(const std::filesystem::path& folder, bool& isNetwork);

// Opens a URL with the user's preferred program.  Only http, https, ftp,
// news, nntp and mailto URLs are opened; any other text answers kParamErr.
OSErr LaunchURL(const char* bytes, std::size_t length);

}  // namespace varn
