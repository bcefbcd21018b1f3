// The layout of the program's data folder: the data folder itself (in
// $XDG_DATA_HOME, where a "<name> alias" link may stand in for it), the
// folders inside it and the caches folder.  They are found or made once at
// start-up by initAppFolders; afterwards the getters only read and may be
// called from any thread.
//
//   Varnholt/Groups            the server group lists
//   Varnholt/UserData          the object-store files and property lists
//   Varnholt/Messages/{Subscriptions,Searches,Archives,Errors,Mail,NZB,Standard}
//   $XDG_CACHE_HOME/Varnholt   the caches folder (optional)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace varn {

// The numbered alerts of the folder steps, and their buttons.
inline constexpr std::int16_t kNoDataFolderAlert = 73;          // "NoVarnholtFolder"
inline constexpr std::int16_t kCantCreateDataFolderAlert = 10;  // "CantCreateDataFolder"
inline constexpr std::int16_t kCantCreateArticlesFolderAlert = 54;
inline constexpr std::int16_t kCantCreateStandardFolderAlert = 57;
inline constexpr std::int16_t kCantCreateNZBFolderAlert = 75;
inline constexpr std::int16_t kCantCreateCacheFolderAlert = 60;
inline constexpr std::int16_t kQuitButtonText = 13;
// The style of the folder alerts: critical.
inline constexpr std::int16_t kCriticalAlertStyle = 2;

class URLManager {
public:
    using Path = std::filesystem::path;

    static URLManager& sharedURLManager();

    // Finds or makes every folder, in layout order.  A failed step shows
    // its numbered alert (when asked; button "Quit" when exiting, else
    // "OK") and, when asked, ends the process with status -1.  The caches
    // folder is never fatal.  Answers whether every required folder is
    // there.
    bool initAppFolders(bool showAlerts, bool exitOnFailure);

    std::optional<Path> getVarnholtFolder() const { return fData; }
    std::optional<Path> getFilesFolder() const { return fFiles; }
    std::optional<Path> getArticlesFolder() const { return fArticles; }
    std::optional<Path> getGroupsFolder() const { return fGroups; }
    std::optional<Path> getVarnholtCacheFolder() const { return fCache; }
    // The folder of a set type's files; none for folders (8), 0 and
    // unknown types.
    std::optional<Path> getArticlesSubFolder(std::int32_t setType) const;
    std::optional<Path> getMailFolder() const { return fMail; }

    // Folder access needs no grant on this system: these answer yes and do
    // nothing, so callers keep one code path.
    bool willAccessDownloadFolder() const { return true; }
    bool willAccessSearchFolder() const { return true; }
    void finishedWithDownloadFolder() const {}
    void loadAllSecurityScopedBookmarks() const {}
    void stopAllSecurityScopedBookmarks() const {}

    // How the process ends after a fatal folder alert (std::exit by
    // default; tests record the status instead).  Null restores the default.
    void SetExitFunction(std::function<void(int)> exitFunction);
    // Forgets every folder (tests).
    void Reset();

private:
    URLManager() = default;
    // Shows the step's alert and exits when asked; answers false.
    bool Fail(std::int16_t alert, bool showAlerts, bool exitOnFailure);

    std::optional<Path> fData, fGroups, fFiles, fArticles;
    std::optional<Path> fSubscriptions, fSearches, fArchives, fErrors, fMail, fNZB, fStandard;
    std::optional<Path> fCache;
    std::function<void(int)> fExit;
};

}  // namespace varn
