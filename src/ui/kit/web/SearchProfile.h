// The web search's profile: persistent, so that index-site logins survive
// restarts ("WebSearch" in the data folder, its cache in the caches
// folder), scripts on, our scheme and page scripts installed, and every
// request carrying the platform's user agent followed by
// "Varnholt/<version>".  Certificate errors are rejected by the pages
// (SearchPage), never bypassed.
#pragma once

#include <QString>

#include <filesystem>

class QObject;
class QWebEngineProfile;

namespace varn::ui::kit::web {

class SchemeHandler;

// The program's version as the user agent names it.
QString programVersion();

// The user agent of the search pages from the platform's: a platform agent
// without "Safari" gets every "Gecko" replaced by "Gecko, Safari"; then
// " Varnholt/<version>" is appended.
QString searchUserAgent(const QString& platformAgent, const QString& version);

// A new search profile keeping its storage in dataFolder/"WebSearch" and
// its cache in cacheFolder/"WebSearch".  Two profiles on the same folder
// must not live at once (Chromium locks the folder); one made after the
// other was destroyed sees its cookies.
QWebEngineProfile* makeSearchProfile(const std::filesystem::path& dataFolder, const std::filesystem::path& cacheFolder,
                                     QObject* parent = nullptr);

// The scheme handler of a profile made here (null for another profile).
SchemeHandler* schemeHandlerOf(QWebEngineProfile* profile);

}  // namespace varn::ui::kit::web
