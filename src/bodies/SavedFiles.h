// File operations on the saved files of a stored article: moving them into
// a folder without ever replacing a file there (a taken name gets "-1",
// "-2" ... before its extension), and deleting the ones that really lie
// inside a folder (the program's cache folder), judged by resolved paths.
// The stored article calls them for its file list.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace varn {

class SavedFiles {
public:
    // Moves file into folder under its own name, or the first free
    // numbered name ("movie-1.avi", "README-1").  A file already there is
    // left alone.  Answers 0 with movedTo set, or the error of the first
    // move when it failed for another reason than a taken name.
    static OSErr MoveFileNumbered(const std::filesystem::path& file, const std::filesystem::path& folder,
                                  std::filesystem::path& movedTo);
    // Moves every existing file of the list into folder, updating the
    // list's paths: 0 with no files, 2 when the folder is not there or a
    // move failed (the other files still move), else 1.
    static std::int16_t MoveAllInto(std::vector<std::filesystem::path>& files, const std::filesystem::path& folder);
    // Whether file, with links and "." or ".." resolved, lies inside folder.
    static bool LiesInside(const std::filesystem::path& file, const std::filesystem::path& folder);
    // Deletes (not to the trash) each existing file of the list that lies
    // inside folder; answers how many went.
    static std::size_t DeleteFilesInside(const std::vector<std::filesystem::path>& files,
                                         const std::filesystem::path& folder);
};

}  // namespace varn
