/*
 * Finds a standard folder by turning the enum value into a variable name and a usual folder name,
 * then trying the user-dirs file and after it $HOME. UserDirsEntry reads the file anew on each
 * call and only interprets the text; FindUserFolder adds the check that the folder exists. Missing
 * files, unusable lines and an unset $HOME lead to an empty result, not to an error.
 */
#include "platform/UserFolders.h"

#include "platform/PlatformFolders.h"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace varn::platform {

namespace fs = std::filesystem;

namespace {

struct FolderNames {
    const char* variable;
    const char* usualName;
};

FolderNames NamesOf(UserFolder which)
{
    switch (which) {
    case UserFolder::kDownloads: return {"XDG_DOWNLOAD_DIR", "Downloads"};
    case UserFolder::kDesktop: return {"XDG_DESKTOP_DIR", "Desktop"};
    case UserFolder::kPictures: return {"XDG_PICTURES_DIR", "Pictures"};
    case UserFolder::kMovies: return {"XDG_VIDEOS_DIR", "Videos"};
    case UserFolder::kMusic: return {"XDG_MUSIC_DIR", "Music"};
    case UserFolder::kDocuments: return {"XDG_DOCUMENTS_DIR", "Documents"};
    }
    return {"", ""};
}

// An unset, empty or relative HOME gives an empty path, which callers must test before building on
// it.
fs::path Home()
{
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? fs::path(home) : fs::path();
}

// The value of a line VARIABLE="value" in shell quoting, with $HOME
// expanded; nothing when the value is not quoted or not usable.
std::optional<std::string> QuotedValue(std::string_view value, const fs::path& home)
{
    if (value.size() < 2 || value.front() != '"')
        return std::nullopt;
    std::string text;
    bool closed = false;
    for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        // The character after a backslash is taken as it is, so \" does not end the value and
        // \$HOME is not expanded.
        if (c == '\\' && i + 1 < value.size()) {
            text += value[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else if (c == '$' && value.substr(i, 5) == "$HOME") {
            if (home.empty())
                return std::nullopt;
            text += home.string();
            // Together with the loop's own ++i this passes the five characters of $HOME: with
            // HOME=/home/user, "$HOME/Music" becomes /home/user/Music.
            i += 4;
        } else {
            text += c;
        }
    }
    if (!closed)
        return std::nullopt;
    return text;
}

bool IsFolder(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

std::optional<fs::path> UserDirsEntry(const std::string& variable)
{
    fs::path base = ConfigHomeBase();
    if (base.empty())
        return std::nullopt;
    std::ifstream in(base / "user-dirs.dirs");
    if (!in)
        return std::nullopt;
    fs::path home = Home();
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '#')
            continue;
        // The "=" test keeps a longer name with the same beginning from matching. It must come
        // second: the first test proves the line is long enough, and substr throws when its start
        // lies past the end.
        if (rest.substr(0, variable.size()) != variable || rest.substr(variable.size(), 1) != "=")
            continue;
        std::optional<std::string> value = QuotedValue(rest.substr(variable.size() + 1), home);
        // An unusable line is skipped and leaves an earlier good one in force; among usable lines
        // the last one wins.
        if (!value || value->empty() || value->front() != '/')
            continue;
        // Normalising keeps a trailing slash, so "$HOME/" gives /home/user/, which differs from
        // /home/user; hence the two comparisons below.
        fs::path path = fs::path(*value).lexically_normal();
        // A folder set to $HOME itself is switched off.
        if (!home.empty() && (path == home.lexically_normal() ||
                              path == (home.lexically_normal() / "")))
            found.reset();
        else
            found = path;
    }
    return found;
}

std::optional<fs::path> FindUserFolder(UserFolder which)
{
    FolderNames names = NamesOf(which);
    // An entry whose folder does not exist is passed over in favour of the usual name. $HOME is
    // needed only for that second try, so an absolute entry works without it.
    if (std::optional<fs::path> entry = UserDirsEntry(names.variable); entry && IsFolder(*entry))
        return entry;
    fs::path home = Home();
    if (home.empty())
        return std::nullopt;
    fs::path usual = home / names.usualName;
    if (IsFolder(usual))
        return usual;
    return std::nullopt;
}

}  // namespace varn::platform
