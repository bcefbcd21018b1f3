// A list of file paths that collections, post-processing tasks and the
// location rules hand to each other: the files of a child collection, the
// files a step produced.  A path is listed once unless the caller forces a
// second copy.
#pragma once

#include "foundation/TMutex.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace varn {

class TFileList {
public:
    TFileList() = default;
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    // Appends the path; unless forced, a path already listed is not added
    // again.  Answers whether it was added.
    bool AddURLToList(const std::string& path, bool force);
    bool AddFileToList(const std::filesystem::path& file, bool force);
    // Removes the first equal path; answers whether one was removed.
    bool RemovePathFromList(const std::string& path);
    std::int32_t GetFileCount() const;
    // The path at a 0-based index; false when out of range or when the file
    // does not exist.
    bool GetFileAtIndex(std::int32_t index, std::filesystem::path& file) const;
    std::vector<std::string> GetURLListCopy() const;
    // How many listed files (attributes taken from the file on disk) are of
    // the kind; split pieces count only with countSplitParts.
    std::int32_t GetMIMECount(std::int16_t kind, bool countSplitParts) const;

private:
    // fMutex guards fPaths and fCounts: a leaf lock (nothing else is taken
    // and no file is touched while it is held).  A child collection's list
    // is filled by a post-processing thread and read by the views.
    mutable TMutex fMutex;
    std::vector<std::string> fPaths;
    // How often each path is listed, so that the duplicate test is not a
    // walk over the list.
    std::unordered_map<std::string, std::int32_t> fCounts;
};

}  // namespace varn
