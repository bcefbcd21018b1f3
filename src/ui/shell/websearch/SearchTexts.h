// The pure rules of the web search browser, kept apart from Chromium so the
// interface tests check them headless: error texts of failed loads, the
// error page, the home page, safe and free download names, the download
// strip's texts and the page-load state.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varn::ui {

// ---- Failed loads -------------------------------------------------------

// Chromium's network error codes that have a page of their own.
inline constexpr int kNetErrorTimedOut = -7;
inline constexpr int kNetErrorNameNotResolved = -105;
inline constexpr int kNetErrorInternetDisconnected = -106;
inline constexpr int kNetErrorConnectionTimedOut = -118;
inline constexpr int kNetErrorNameResolutionFailed = -137;
inline constexpr int kNetErrorTooManyRedirects = -310;

struct ErrorPageText {
    QString title;
    QString message;
    bool operator==(const ErrorPageText&) const = default;
};

// The error page of a failed load's network error code; nothing for codes
// that show no page (a refused connection, an aborted load, HTTP statuses).
std::optional<ErrorPageText> loadErrorText(int code);

// The page of a rejected certificate: it names the host and the reason.
ErrorPageText certificateErrorText(const QString& host, const QString& reason);

// The error page: every "error-title" and "error-message" of the template
// replaced by the title and message, both escaped as HTML text.
QByteArray fillErrorPage(const QByteArray& pageTemplate, const ErrorPageText& text);

// "File Not Found": the page of a typed "file://" address naming nothing.
ErrorPageText fileNotFoundText();

// ---- Typed addresses ----------------------------------------------------

enum class TypedKind { kNothing, kScript, kFile, kLoad };

struct TypedAddress {
    TypedKind kind = TypedKind::kNothing;
    QString text;   // the script, the decoded local path, or the address
};

// What a typed address asks for: blank text nothing, "javascript:" a
// script for the page, "file://" a local path (percent escapes decoded),
// anything else an address to load.
TypedAddress classifyTypedAddress(const QString& typed);

// ---- Home page ----------------------------------------------------------

using SearchPresets = std::array<QString, 4>;

// The preset index sites of this build (a test may replace them).
const SearchPresets& searchPresets();
void setSearchPresets(const std::optional<SearchPresets>& presets);

// "SearchIndex" 0 with a custom address: that address; 1 to 4: the preset;
// anything else (0 without an address included): preset 1.
QString homeURL(int searchIndex, const QString& customURL, const SearchPresets& presets);

// ---- Download names -----------------------------------------------------

// The file name a server suggests, made safe for the search folder: its
// last path component, control characters and leading dots removed;
// nothing when no name is left.
std::optional<std::string> safeDownloadName(const std::string& suggested);

// A path at which nothing exists: path itself, else "<base>-<n>.<ext>" for
// n = 1 to 998; nothing when all are taken.
std::optional<std::filesystem::path> uniqueFilePath(const std::filesystem::path& path,
                                                     const std::function<bool(const std::filesystem::path&)>& exists);

// The last path component of an address, percent escapes decoded.
QString fileNameOfURL(const QUrl& url);

// ---- Download strip -----------------------------------------------------

enum class DownloadStatus { kNew = 0, kDownloading = 1, kCancelled = 2, kDone = 3, kFailed = 4 };

// The strip's text for a record with running downloads in all.
QString downloadStatusText(DownloadStatus status, const QString& displayName, int running,
                           const QString& failure = QString());

// Determinate (a percentage) only for a known length of 3,000,000 bytes or
// more.
bool progressIsDeterminate(qint64 expectedLength);
int percentComplete(qint64 loaded, qint64 expectedLength);

// ---- Page-load state ----------------------------------------------------

enum class PageEvent { kStarted, kFinished, kFailed, kRedirectCancelled, kTurnedIntoDownload };

struct PageLoadState {
    bool progressEnabled = false;
    bool stopEnabled = false;
    bool reloadEnabled = false;
    bool finishedOnce = false;   // a load has ended (reloading allowed since)

    // Applies an event of the page; events of refused navigations are
    // never passed here.
    void apply(PageEvent event);
    bool loading() const { return progressEnabled; }
    // Whether reload may run: the flag is set, a load has ended, and the
    // page shown is not the error page.
    bool mayReload(bool showingErrorPage) const;
};

}  // namespace varn::ui
