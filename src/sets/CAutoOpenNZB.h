// The NZB watch folder: every NZB file that shows up in the folder chosen
// in the preferences is opened once as a new NZB set, through the same
// opener as every other entry point.
//
// The folder is followed with inotify (new, moved-in and closed-after-
// writing direct entries; a queue overflow counts as dropped events, which
// forces a scan); every change scans the whole folder.  A history of the
// files opened ("AutoLoaded.plist" in the user-data folder: an array of
// dictionaries with "AutoLoadedFilename", "AutoLoadedModDate",
// "AutoLoadedDataSize") keeps a file from being opened again after a
// restart, wherever it lies then: the same name, modification date and size
// count as the same file.  The history is written atomically.
//
// Main thread only.  The program's event loop watches EventDescriptor()
// and calls ProcessEvents() when it is readable.
#pragma once

#include "platform/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varn {

// What the watch folder asks of the application's NZB opener.
class NZBOpener {
public:
    virtual ~NZBOpener();
    // Opens the file as a new NZB set; true when it was opened.
    virtual bool OpenNZBFile(const std::filesystem::path& file, std::int16_t sortID, std::int32_t parentID) = 0;
    // Whether any entry point opened the path since the program started.
    virtual bool HaveOpenedPath(const std::filesystem::path& file) = 0;
    // The watch folder opened the file; by default a desktop notification
    // with the file's name tells of it.
    virtual void NZBFileAutoOpened(const std::filesystem::path& file);
};

class CAutoOpenNZB {
public:
    // Flags of a folder event (FSEventStreamTriggered).
    static constexpr std::uint32_t kEventsDropped = 1;

    struct Event {
        std::uint32_t flags = 0;
        std::filesystem::path path;
    };

    CAutoOpenNZB();
    ~CAutoOpenNZB();
    CAutoOpenNZB(const CAutoOpenNZB&) = delete;
    CAutoOpenNZB& operator=(const CAutoOpenNZB&) = delete;

    void SetController(NZBOpener* opener) { fController = opener; }

    // At launch: with "WatchFolderActive" on and "WatchFolder" naming a
    // folder, watches it and scans it once.  Errors are swallowed.
    void Init();
    // Applies changed preferences ("UpdateAutoOpen").
    void Update();

    bool StartWatching(const std::filesystem::path& folder);
    void StopWatching();
    bool IsWatching() const { return fStarted; }
    const std::filesystem::path& GetWatchedFolder() const { return fFolder; }

    // The inotify descriptor (-1 while not watching).
    int EventDescriptor() const { return fDescriptor; }
    // Reads the pending inotify events and scans once when they ask for it;
    // answers whether a scan ran.
    bool ProcessEvents();
    // Scans once for the first event that dropped events or names the
    // watched folder itself; events in sub-folders cause nothing.
    void FSEventStreamTriggered(const std::vector<Event>& events);

    void CheckAutoOpenDirectory(const std::filesystem::path& folder);

    // History.
    static std::filesystem::path GetHistoryURL();
    static std::optional<platform::PropertyValue::Array> ReadHistory();
    void InitHistory();
    static void WriteHistory(const platform::PropertyValue::Array& history);
    static std::optional<platform::PropertyValue::Dictionary> GetDictionaryForFile(const std::filesystem::path& file);
    bool FileInHistory(const std::filesystem::path& file) const;
    void AddFileToHistory(const std::filesystem::path& file);
    std::size_t HistorySize() const { return fHistory ? fHistory->size() : 0; }

private:
    // Reads the watch folder preference; none when unset.
    static std::optional<std::filesystem::path> WatchFolderPreference();
    static bool WatchFolderActive();

    NZBOpener* fController = nullptr;
    std::filesystem::path fFolder;
    std::optional<std::set<std::string>> fOpened;
    std::optional<platform::PropertyValue::Array> fHistory;
    // Names already reported as unusable, so each is logged once.
    std::set<std::string> fSkippedLogged;
    int fDescriptor = -1;
    int fWatch = -1;
    bool fStarted = false;
};

}  // namespace varn
