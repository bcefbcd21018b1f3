/*
 * Keeps paths in the order they were added, beside a count per path that answers the duplicate
 * test. Adding and removing change both under one lock; disk lookups work on copies after it is
 * released.
 */
#include "headers/TFileList.h"

#include "headers/FileNameAttributes.h"

#include <algorithm>
#include <system_error>

namespace varn {

bool TFileList::AddURLToList(const std::string& path, bool force)
{
    if (path.empty())
        return false;
    SMutexLock lock(fMutex);
    // A new path gets a count of 0 here and 1 below; the refusal needs a count above 0, so it
    // leaves no empty entry.
    std::int32_t& count = fCounts[path];
    if (count > 0 && !force)
        return false;
    ++count;
    fPaths.push_back(path);
    return true;
}

bool TFileList::AddFileToList(const std::filesystem::path& file, bool force)
{
    return AddURLToList(file.string(), force);
}

bool TFileList::RemovePathFromList(const std::string& path)
{
    SMutexLock lock(fMutex);
    auto found = std::find(fPaths.begin(), fPaths.end(), path);
    if (found == fPaths.end())
        return false;
    fPaths.erase(found);
    auto counted = fCounts.find(path);
    // For a path listed twice, the first removal leaves 1, and an unforced add is still refused;
    // the second drops the entry.
    if (counted != fCounts.end() && --counted->second <= 0)
        fCounts.erase(counted);
    return true;
}

std::int32_t TFileList::GetFileCount() const
{
    SMutexLock lock(fMutex);
    return std::int32_t(fPaths.size());
}

bool TFileList::GetFileAtIndex(std::int32_t index, std::filesystem::path& file) const
{
    {
        SMutexLock lock(fMutex);
        if (index < 0 || std::size_t(index) >= fPaths.size())
            return false;
        file = fPaths[std::size_t(index)];
    }
    std::error_code error;
    // With the error code, a failed check answers false instead of throwing; file is already set
    // by then.
    return std::filesystem::exists(file, error);
}

std::vector<std::string> TFileList::GetURLListCopy() const
{
    SMutexLock lock(fMutex);
    return fPaths;
}

std::int32_t TFileList::GetMIMECount(std::int16_t kind, bool countSplitParts) const
{
    std::int32_t count = 0;
    for (const std::string& path : GetURLListCopy()) {
        FileAttributes attributes;
        GetFileAttributesByFileRef(path, attributes);
        if (attributes.fileKind != kind)
            continue;
        if (attributes.splitPartNumber != 0 && !countSplitParts)
            continue;
        ++count;
    }
    return count;
}

}  // namespace varn
