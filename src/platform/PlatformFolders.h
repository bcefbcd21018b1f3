// The per-user folders of the program on a freedesktop system:
//   data   $XDG_DATA_HOME/Varnholt   (default ~/.local/share/Varnholt)
//   cache  $XDG_CACHE_HOME/Varnholt  (default ~/.cache/Varnholt)
//   config $XDG_CONFIG_HOME/Varnholt (default ~/.config/Varnholt)
// The base folders follow the XDG base directory rules: a variable that is
// unset, empty or not an absolute path is ignored in favour of the default.
#pragma once

#include <filesystem>
#include <string>

namespace varn::platform {

// The program's name as it appears in folder names.
inline constexpr const char* kProgramName = "Varnholt";

// The base folders themselves (without the program's name); empty when
// neither the variable nor $HOME gives an absolute path.
std::filesystem::path DataHomeBase();
std::filesystem::path CacheHomeBase();
std::filesystem::path ConfigHomeBase();

// The program's folders under the base folders.  With create set the folder
// (and its parents) is made when missing, mode 0700; an empty path is
// returned when it cannot be found or made.
std::filesystem::path DataFolder(bool create = false);
std::filesystem::path CacheFolder(bool create = false);
std::filesystem::path ConfigFolder(bool create = false);

}  // namespace varn::platform
