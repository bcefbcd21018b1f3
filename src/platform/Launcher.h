// Opening URLs in the user's preferred programs through xdg-open.  The URL
// is passed as one argument (no shell is involved), and only web, news and
// mail URLs are opened.
#pragma once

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

// Uses another program in place of xdg-open (for tests); an empty text
// restores xdg-open.
void SetURLOpenerProgram(const std::string& program);

}  // namespace varn::platform
