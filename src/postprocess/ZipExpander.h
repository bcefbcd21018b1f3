// Expands a ZIP archive in-process (libarchive), for archives that need a
// password: the password stays inside the program instead of going to
// unzip's command line, where every user could read it.  The expansion
// reports line by line as unzip does ("Archive:  <archive>", "  inflating:
// <file>", "   creating: <folder>/", "   skipping: <name>  incorrect
// password", "  error: ..."), so the ZIP step reads both alike.
//
// Entries are written only inside the folder: names with "..", absolute
// names and names with control characters are refused, folders are never
// passed through a link, and links in the archive are not made.  Each file
// is written to a new file beside its target, flushed and renamed over it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace varn {

// unzip's exit statuses that the expansion answers.
inline constexpr int kZipExpandOK = 0;
inline constexpr int kZipExpandWarning = 1;   // links left out
inline constexpr int kZipExpandError = 2;     // a damaged entry, a write failure
inline constexpr int kZipExpandNotZip = 9;    // not a ZIP archive
inline constexpr int kZipExpandBadPassword = 82;

// Expands archive into folder with password (empty: none) and hands every
// report line to onLine.  Stops between pieces when stop is set.  Answers
// the exit status.
int ExpandZipArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                     const std::string& password, const std::function<void(std::string_view)>& onLine,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace varn
