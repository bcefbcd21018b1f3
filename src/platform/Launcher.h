// Opening URLs in the user's preferred programs through xdg-open.  The URL
// is passed as one argument (no shell is involved); web, news and mail URLs
// are opened by OpenURL, local files by OpenFile, and RevealFile shows a
// file selected in the file manager.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace varn::platform {

// Whether the text is a URL that may be opened: scheme http, https or ftp
// (with a host), news, nntp or mailto (with something after the ":"), and
// no blanks or control characters.
bool IsOpenableURL(std::string_view url);

// Opens the URL without waiting for the program that handles it.  Answers
// 0, EINVAL for a URL that may not be opened, ENOENT when no opener is
// installed, or the error of starting it.
int OpenURL(std::string_view url);

// Whether opening the file could run something: a desktop launcher
// (".desktop"), a script (by its name or a "#!" first line), a file with
// execute permission, or a program for another system (".exe", ".bat",
// ".jar", ...).  Links are followed.
bool IsRunnableFile(const std::filesystem::path& file);

// Opens an existing local file or folder with its default program
// (xdg-open on its "file://" URL).  Answers as OpenURL; ENOENT also for a
// missing file; EPERM, opening nothing, for a runnable file and for
// anything that is neither a regular file nor a folder (a FIFO, a device).
int OpenFile(const std::filesystem::path& file);

// Shows the existing file selected in the file manager: through
// showInFileManager (given its "file://" URL; the windows pass the
// desktop's file manager) when it answers true, else xdg-open on the
// folder that holds it (never on the file itself, which would run or open
// it).
int RevealFile(const std::filesystem::path& file,
               const std::function<bool(const std::string& fileURL)>& showInFileManager = {});

// Uses another program in place of xdg-open (for tests); an empty text
// restores xdg-open.
void SetURLOpenerProgram(const std::string& program);

}  // namespace varn::platform
