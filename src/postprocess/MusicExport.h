// Adding downloaded audio and video files to the user's music library.  The library
// is a folder of M3U playlists: "Playlists" inside the user's music folder
// (XDG_MUSIC_DIR, else ~/Music; without a music folder nothing is
// exported).  Adding a file appends its path to the named playlist (and to
// the program's library playlist "Varnholt Library"); a file that goes to
// no playlist goes to the library playlist alone.  The default playlists
// "Varnholt Audio" and "Varnholt Video" are created when they are chosen
// and missing.  Audio and video files of the kinds a library imports are
// added (MP3, AIFF, WAV; MPEG, QuickTime, AVI); others are not.  Reading the playlists turns a choice of a default
// playlist ("AudioPlaylistID" -1, "VideoPlaylistID" -2) into that playlist
// by its persistent ID once it exists.  A playlist's persistent ID is a stable number derived from
// its file name.
//
// No music application is involved: the playlists refer to the downloaded
// files, so the library never makes a copy and "DeleteOriginal" never
// deletes a downloaded file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn {

class CArticleObject;

// One known playlist.
struct iTunesPlaylistData {
    std::string name;          // at most 254 characters
    std::string persistentID;  // decimal text, at most 254 characters
    std::int32_t playlistID = 0;  // 0 read from the library; -1, -2 the defaults
};

class UiTunesUtilities {
public:
    // Playlist IDs of the two default playlists.
    static constexpr std::int32_t kDefaultAudioPlaylist = -1;
    static constexpr std::int32_t kDefaultVideoPlaylist = -2;

    // The folder of the playlists ("Playlists" in the music folder), or
    // nothing without a music folder.
    static std::optional<std::filesystem::path> PlaylistFolder();
    // "Varnholt Audio" and "Varnholt Video".
    static std::string DefaultPlaylistName(std::int32_t playlistID);
    // The library playlist's name ("Varnholt Library").
    static std::string LibraryPlaylistName();
    // The persistent ID of a playlist of that name: never 0 to 3.
    static std::uint64_t PersistentIDForName(const std::string& name);

    // Rebuilds the list of known playlists from names and IDs (same
    // length) and notes which defaults exist.
    static void Init(const std::vector<std::string>& names, const std::vector<std::uint64_t>& ids,
                     bool hasDefaultAudio, bool hasDefaultVideo);
    // -1 or -2: the default playlist (name only); 0 or above: the first
    // known playlist with that ID.
    static bool GetDataForID(std::int32_t id, iTunesPlaylistData& data);
    // The known playlist whose persistent ID equals the text read as a
    // number; nothing for 0 or no match.
    static bool GetDataForPersistID(const std::string& text, iTunesPlaylistData& data);
    // No music application runs here: nothing to start.
    static void LaunchiTunes() {}
    // Creates an empty playlist of that name; answers 0 or an errno value.
    static int CreateNZBPlaylist(const iTunesPlaylistData& data);
    // Adds the file to the library, into the chosen playlist (below -2:
    // none).  article and index are the downloaded file's record, which
    // keeps pointing at the file.  Answers whether it was added.
    static bool AddFileToLibrary(const std::filesystem::path& file, std::int32_t playlistID,
                                 const std::string& persistID, CArticleObject* article, std::int32_t index);
};

// The user's playlists for the preferences' menus.
class UserPlaylists {
public:
    // Reads the playlists.
    UserPlaylists();

    void getPlaylists();
    // Reads again when the last reading was abandoned.
    void getPlaylistsIfAborted();
    // The playlist files of the library (the library playlist left out).
    bool readPlaylistsFromLibrary();

    const std::vector<std::string>& playlists() const { return fPlaylists; }
    const std::vector<std::uint64_t>& playlistIDs() const { return fPlaylistIDs; }
    bool hasDefaultAudioPlaylist() const { return fHasDefaultAudio; }
    bool hasDefaultVideoPlaylist() const { return fHasDefaultVideo; }
    std::int32_t defaultAudioPlaylistIndex() const { return fDefaultAudioIndex; }
    std::int32_t defaultVideoPlaylistIndex() const { return fDefaultVideoIndex; }
    bool aborted() const { return fAborted; }

private:
    std::vector<std::string> fPlaylists;
    std::vector<std::uint64_t> fPlaylistIDs;
    bool fHasDefaultAudio = false;
    bool fHasDefaultVideo = false;
    std::int32_t fDefaultAudioIndex = -1;
    std::int32_t fDefaultVideoIndex = -1;
    bool fAborted = false;
};

}  // namespace varn
