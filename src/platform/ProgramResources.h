// The files shipped with the program (images and other resources), found in
// the program's resource folder:
//   $VARNHOLT_RESOURCES when it names an absolute folder;
//   "resources" beside the running program (a build tree);
//   "../share/varnholt" from the program's folder (an installed program);
//   the source tree's "resources" folder, for programs run from a build.
#pragma once

#include <filesystem>
#include <string_view>

namespace varn::platform {

// The first of the folders above that exists; empty when none does.
std::filesystem::path ResourceFolder();
// The path of a resource file in that folder (the name is one file name;
// a name with a "/" or a "." / ".." name gives an empty path).  The file
// itself need not exist.
std::filesystem::path ResourcePath(std::string_view name);

}  // namespace varn::platform
