/*
 * Asks the platform layer for the program's data folder and appends the wanted subfolder and file
 * names; an empty path from any step ends the chain and is handed to the caller.
 */
#include "store/UserDataFiles.h"

#include "platform/PlatformFolders.h"

#include <system_error>

namespace varn {

std::filesystem::path UserDataFolder(bool create)
{
    return DataSubfolder(kUserDataFolderName, create);
}

std::filesystem::path DataSubfolder(std::string_view name, bool create)
{
    const std::filesystem::path data = platform::DataFolder(create);
    if (data.empty())
        return {};
    const std::filesystem::path folder = data / name;
    if (create) {
        std::error_code ec;
        // True only for a folder made just now, so one that already exists keeps its mode.
        if (std::filesystem::create_directory(folder, ec))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
        // Also catches a plain file that has the folder's name.
        if (!std::filesystem::is_directory(folder, ec))
            return {};
    }
    return folder;
}

std::filesystem::path UserDataFileURL(std::string_view name, bool create)
{
    const std::filesystem::path folder = UserDataFolder(create);
    if (folder.empty())
        return {};
    return folder / std::filesystem::path(name);
}

}  // namespace varn
