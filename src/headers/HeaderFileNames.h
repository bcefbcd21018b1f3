// Names of files and folders the headers derive from subjects and set names
// (outside input): part files in the partial-files folder and the save
// subfolders of a header's decoded files.  Each such name becomes exactly
// one safe component of a path, and a path built from it is checked to stay
// inside the folder it was meant for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

// The longest file-name component the file system takes, in bytes.
inline constexpr std::size_t kMaxFileComponentBytes = 255;

// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// Text made into one path component: bytes that do not form valid UTF-8
// become "_", control bytes (NUL included) become "_", "/" becomes "-"; the
// result is cut to 255 bytes at a character boundary, and "." or ".."
// become "_".  Empty text stays empty (no component can be made of it).
std::string MakeSafeFileComponent(std::string_view text);

// Whether path, taken lexically ("." and ".." resolved without asking the
// file system), is folder or lies inside it.  Both should be absolute or
// both relative; an empty folder contains nothing.
bool PathStaysUnder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace varn
