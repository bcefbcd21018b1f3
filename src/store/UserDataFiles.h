// The folder of the object-store files ("UserData" in the program's data
// folder) and the location of each store's file in it.
#pragma once

#include <filesystem>
#include <string_view>

namespace varn {

inline constexpr const char* kUserDataFolderName = "UserData";

// A folder directly inside the program's data folder; with create set it
// is made when missing (mode 0700).  Empty when the data folder cannot be
// found or the folder made.
std::filesystem::path DataSubfolder(std::string_view name, bool create = true);

// The UserData folder; with create set it is made when missing (mode
// 0700).  Empty when the data folder cannot be found or made.
std::filesystem::path UserDataFolder(bool create = true);

// The file of a store ("Accounts", "Rules", ...) in the UserData folder;
// empty when the folder is not available.
std::filesystem::path UserDataFileURL(std::string_view name, bool create = true);

}  // namespace varn
