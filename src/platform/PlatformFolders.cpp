/*
 * Resolves per-user folders in two stages, BaseFrom picking a base from the environment and
 * ProgramFolder appending the program's name, with an empty path carried through as the sign of
 * failure.
 */
#include "platform/PlatformFolders.h"

#include <cstdlib>
#include <system_error>

namespace varn::platform {

namespace fs = std::filesystem;

namespace {

// With XDG_CACHE_HOME set to the relative path "cache" and HOME to /home/u, the result is
// /home/u/.cache.
fs::path BaseFrom(const char* variable, const char* homeRelative)
{
    if (const char* value = std::getenv(variable); value && *value == '/')
        return fs::path(value);
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / homeRelative;
    return {};
}

// Without create the path comes back whether or not the folder exists.
fs::path ProgramFolder(const fs::path& base, bool create)
{
    if (base.empty())
        return {};
    fs::path folder = base / kProgramName;
    if (create) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec || !fs::is_directory(folder, ec))
                return {};
            // Reached just for a folder that was missing above, so one that already existed keeps
            // its mode.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        }
    }
    return folder;
}

}  // namespace

fs::path DataHomeBase() { return BaseFrom("XDG_DATA_HOME", ".local/share"); }
fs::path CacheHomeBase() { return BaseFrom("XDG_CACHE_HOME", ".cache"); }
fs::path ConfigHomeBase() { return BaseFrom("XDG_CONFIG_HOME", ".config"); }

fs::path DataFolder(bool create) { return ProgramFolder(DataHomeBase(), create); }
fs::path CacheFolder(bool create) { return ProgramFolder(CacheHomeBase(), create); }
fs::path ConfigFolder(bool create) { return ProgramFolder(ConfigHomeBase(), create); }

}  // namespace varn::platform
