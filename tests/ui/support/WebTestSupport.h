// Helpers of the web tests: a fresh search profile in the test's folders,
// waiting for a page's load, running script and reading the page.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>

#include <filesystem>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QImage;

namespace varn::test {

// The folders a web test's search profile keeps its data and cache in.
std::filesystem::path WebDataFolder(const char* name);
std::filesystem::path WebCacheFolder(const char* name);

// The cap, in ms, on a wait for the web engine (a page load, a script's
// answer, the view's layout).  Each wait ends as soon as its condition
// holds, so the cap is only a safety net: generous, because Chromium under
// the sanitizers on a loaded machine can take many seconds for a step.
inline constexpr int kWebWait = 120000;

// Waits (up to timeout ms) until the page has finished a load of url
// (any load when url is empty); answers whether it did.
bool waitForPageURL(QWebEnginePage* page, const QUrl& url, int timeout = kWebWait);

// Runs script in a world of the page and answers its result (invalid on
// a time-out).
QVariant runScript(QWebEnginePage* page, const QString& script,
                   QWebEngineScript::ScriptWorldId world = QWebEngineScript::ApplicationWorld, int timeout = kWebWait);

// Clicks the middle of the element with that id with the mouse (a user's
// click, unlike element.click()); false when there is no such element.
bool clickElement(QWebEngineView* view, const QString& id);

// The page's text, read in the application world.
QString pageText(QWebEnginePage* page);

// Grabs the view once the page reports a drawn frame (host.frameReady after
// two animation frames); without that report, polls the grab for up to 2 s
// until it is not blank.  reported, when given, tells whether the page
// reported its frame through our channel.
QImage grabWhenDrawn(QWebEngineView* view, bool* reported = nullptr);

}  // namespace varn::test
