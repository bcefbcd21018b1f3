// What the settings panes of the preferences window tell the running
// program: the set list (folders for new NZB sets, the dock badge), the
// browser window's redraw, the rate trackers and connections, the daily
// download schedule, the mail check and the music library's playlists.
// The program uses the engine's implementations; tests record the calls.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace varn::ui::prefs {

struct NZBFolderItem {
    std::int32_t setID = 0;
    QString title;   // the folder's full path name ("Top->Inner")
};

// A folder set just made: its address (the "SetPointer" of "SetAdded")
// and its set ID.
struct MadeFolder {
    const void* set = nullptr;
    std::int32_t setID = 0;
};

// The playlists of the music library as the reader found them.
struct PlaylistChoices {
    std::vector<std::string> titles;
    std::vector<std::uint64_t> ids;
    bool hasDefaultAudio = false;
    bool hasDefaultVideo = false;
    int defaultAudioIndex = -1;
    int defaultVideoIndex = -1;
};

class SettingsServices {
public:
    virtual ~SettingsServices();

    // The set list.
    virtual bool hasSetList();
    // The folder sets in list order.
    virtual std::vector<NZBFolderItem> nzbFolders();
    // A new top-level folder set; a null set when it could not be made.
    virtual MadeFolder createFolder(const std::string& name);
    // Recomputes the dock badge now.
    virtual void updateBadge();
    // Redraws the browser window at once.
    virtual void redrawBrowserWindow();

    // Transfer.  Dates are seconds since 2001-01-01 UTC.
    virtual void initRateSchedule(bool on, double start, double end);
    virtual void updateTracking(std::int16_t overall, std::int16_t perConnection);
    virtual void initStartSchedule(bool on, double date);
    virtual void initStopSchedule(bool on, double date);
    // Mail.
    virtual void scheduleMailCheck();
    virtual bool willAccessDownloadFolder();

    // The music library's playlists; reread re-reads an abandoned reading.
    virtual PlaylistChoices playlists(bool reread);
};

// A name stored by the engine: UTF-8 when it reads as UTF-8, else ISO
// 8859-1.
QString storedEngineName(const char* text);
// The sets of the type in the program's set list, in list order, with
// their full path names; none without a set list.
std::vector<NZBFolderItem> setListItems(std::int16_t type);

// The program's services (one per process).
SettingsServices& programSettingsServices();

}  // namespace varn::ui::prefs
