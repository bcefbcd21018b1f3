/*
 * Finds the resource folder by testing candidates in a fixed order on each call, with nothing
 * cached, and joins a checked file name to it.
 */
#include "platform/ProgramResources.h"

#include <cstdlib>
#include <system_error>

namespace varn::platform {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& folder)
{
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

// The link in /proc points at the running executable whatever the working directory is. If it
// cannot be read, the empty path makes ResourceFolder skip the candidates beside the program.
fs::path ProgramDirectory()
{
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : program.parent_path();
}

}  // namespace

fs::path ResourceFolder()
{
    if (const char* value = std::getenv("VARNHOLT_RESOURCES"); value && *value == '/' && IsFolder(value))
        return fs::path(value);
    const fs::path program = ProgramDirectory();
    if (!program.empty()) {
        if (IsFolder(program / "resources"))
            return program / "resources";
        // For /opt/v/bin/prog the program folder is /opt/v/bin, so this tests
        // /opt/v/share/varnholt.
        if (IsFolder(program.parent_path() / "share" / "varnholt"))
            return program.parent_path() / "share" / "varnholt";
    }
#ifdef VARNHOLT_SOURCE_RESOURCES
    if (IsFolder(VARNHOLT_SOURCE_RESOURCES))
        return fs::path(VARNHOLT_SOURCE_RESOURCES);
#endif
    return {};
}

fs::path ResourcePath(std::string_view name)
{
    // A null character would end the path early in system calls, which would then see a different
    // name from the one given.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    fs::path folder = ResourceFolder();
    if (folder.empty())
        return {};
    return folder / fs::path(std::string(name));
}

}  // namespace varn::platform
