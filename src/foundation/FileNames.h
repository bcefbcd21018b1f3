// Safe file names and free names in a folder.
#pragma once

#include "foundation/VarnTypes.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace varn {

// In place: a leading "." becomes "_", and "/", ":", ";", "\" and NUL
// become "-".
void MakeMacFileName(StringPtr name);  // length-byte text
void MakeMacFileName(std::string& name);
// In place: a leading "." becomes "_", and "/", ":" and "\" become "-"
// (";" stays).
void MakeMacFileNameC(char* name);  // NUL-terminated text
// The file-name base of a message set: a leading "." becomes "_", ":" and
// "/" become "-"; a name of more than 26 characters keeps its last 26, the
// first of which becomes "~".  Characters are UTF-8 characters.
void MakeSetFileName(StringPtr name);
void MakeSetFileName(std::string& name);

// Serialises every search for a free name.  Taken after the temporary-file
// mutex when both are held.
extern std::mutex gFreeFileNameMutex;

// Changes name into one that no item of the folder has: "_N" goes before
// the extension ("file.txt" -> "file_2.txt"), ".N" after a name without one
// ("readme" -> "readme.1"); a candidate too long for the file system is
// tried as name + ".N", then as "untitled.N".  A name handed out is kept
// reserved until an item of that name exists, so concurrent searches never
// answer the same name.  Answers kFileNotFoundErr: the new name is free.
OSErr AppendUnicodeName(const std::filesystem::path& parentFolder, std::string& name);
// The same for names with an extension of at least 2 characters, falling
// back to "untitled_N.ext" for a candidate that is too long; other names
// go to AppendUnicodeName.
OSErr AppendUnicodeNameWithFiletype(const std::filesystem::path& parentFolder, std::string& name);
// Ends the reservation of a name handed out above (parentFolder / name) once
// its item is made or the attempt given up.  Without it a reservation lasts
// until a later search sees the item, and an item removed before that keeps
// its name taken for the rest of the run.
void ReleaseFreeName(const std::filesystem::path& item);

}  // namespace varn
