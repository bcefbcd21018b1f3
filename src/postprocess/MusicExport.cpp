/*
 * Keeps a music library as M3U files in one folder and adds downloaded audio and video files to
 * it. UserPlaylists reads the folder, derives an ID from each file name and hands both lists to
 * Init, which replaces the shared list of known playlists. AddFileToLibrary looks the chosen
 * playlist up in that list, then appends the file's path to the library playlist and to the chosen
 * one. A playlist can therefore be found by its persistent ID only after a reading has filled the
 * list; the two defaults are found without one.
 */
#include "postprocess/MusicExport.h"

#include "foundation/TMutex.h"
#include "headers/HeaderServices.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserFolders.h"
#include "subjects/MimeTypes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace varn {

namespace fs = std::filesystem;

namespace {

// UserPlaylists reads the folder when at least one of these two switches is on, and otherwise
// marks its reading as abandoned.
constexpr std::int32_t kPrefAddAudio = 3350;
constexpr std::int32_t kPrefAddVideo = 3351;
constexpr std::size_t kMaxText = 254;
constexpr const char* kExtension = ".m3u";
constexpr const char* kHeaderLine = "#EXTM3U\n";

// The list of known playlists, shared by the preferences and the exporting
// threads: a leaf lock, held only to copy in or out.
struct KnownPlaylists {
    TMutex mutex;
    std::vector<iTunesPlaylistData> list;
    bool hasDefaultAudio = false;
    bool hasDefaultVideo = false;
};

// A default playlist found while reading: when the user's choice is that
// default (-1 audio, -2 video), the choice becomes the playlist itself (0)
// with its persistent ID, so it stays chosen by ID.
void ChooseFoundDefault(std::int32_t defaultID, std::uint64_t persistentID)
{
    const bool audio = defaultID == UiTunesUtilities::kDefaultAudioPlaylist;
    const char* idKey = audio ? "AudioPlaylistID" : "VideoPlaylistID";
    const char* persistKey = audio ? "AudioPlaylistPersistID" : "VideoPlaylistPersistID";
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    // A choice of anything else is left alone. After the first conversion the stored value is 0,
    // so later readings stop here and keep the stored persistent ID.
    if (defaults.IntegerForKey(idKey) != defaultID)
        return;
    defaults.SetObjectForKey(idKey, 0);
    defaults.SetObjectForKey(persistKey, std::to_string(persistentID));
}

KnownPlaylists& Known()
{
    // Built on first use; the language makes that initialisation happen once even when several
    // threads arrive together.
    static KnownPlaylists known;
    return known;
}

// The extension is appended, not exchanged, so a dot in the name survives: "Vol.2" becomes
// "Vol.2.m3u", and stem() turns it back into "Vol.2" when the folder is read.
fs::path PlaylistFile(const fs::path& folder, const std::string& name)
{
    return folder / (name + kExtension);
}

// A name that can be a file name in the playlist folder.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Appends a line for the file to the playlist, written anew beside the old
// one and renamed over it.  Answers 0 or an errno value.
int AppendToPlaylist(const fs::path& playlist, const fs::path& file)
{
    std::string text;
    if (std::ifstream in(playlist, std::ios::binary); in) {
        std::ostringstream old;
        old << in.rdbuf();
        text = old.str();
    }
    // A new or empty playlist starts with the header line.
    if (text.empty())
        text = kHeaderLine;
    // An old file that ends without a line break gets one first, or the new path would run on from
    // its last entry.
    if (text.back() != '\n')
        text += '\n';
    text += file.string();
    text += '\n';
    return platform::WriteFileAtomically(playlist, text, 0644);
}

// Answers 0 for anything that is not wholly a number, so 0 serves as "no ID": "12x" stops at the x
// and gives 0, and a value too large for 64 bits sets errno and gives 0. errno is cleared first
// because strtoull does not reset it on success.
std::uint64_t ParseNumber(const std::string& text)
{
    if (text.empty())
        return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' ? value : 0;
}

}  // namespace

std::optional<fs::path> UiTunesUtilities::PlaylistFolder()
{
    const std::optional<fs::path> music = platform::FindUserFolder(platform::UserFolder::kMusic);
    if (!music)
        return std::nullopt;
    return *music / "Playlists";
}

std::string UiTunesUtilities::DefaultPlaylistName(std::int32_t playlistID)
{
    return playlistID == kDefaultVideoPlaylist ? "Varnholt Video" : "Varnholt Audio";
}

std::string UiTunesUtilities::LibraryPlaylistName()
{
    return "Varnholt Library";
}

// The number is kept in the user defaults as the chosen playlist, so a change to these constants
// would break choices already stored. A renamed playlist file gets another ID for the same reason.
std::uint64_t UiTunesUtilities::PersistentIDForName(const std::string& name)
{
    // FNV-1a: the same name gives the same number in every run.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Moves the results 0 to 3 up to 4 to 7, for example 2 to 6. This keeps 0 free for "no ID",
    // which Init skips and GetDataForPersistID refuses.
    return hash <= 3 ? hash + 4 : hash;
}

void UiTunesUtilities::Init(const std::vector<std::string>& names, const std::vector<std::uint64_t>& ids,
                            bool hasDefaultAudio, bool hasDefaultVideo)
{
    // The new list is built before the lock is taken and swapped in under it, so the lock covers
    // no string copying. The old entries are freed after the lock is gone, as the local list
    // outlives it.
    std::vector<iTunesPlaylistData> list;
    // Stops at the end of the shorter vector, so a difference in length cannot read past either
    // one.
    for (std::size_t i = 0; i < names.size() && i < ids.size(); ++i) {
        if (ids[i] == 0)
            continue;
        iTunesPlaylistData data;
        data.name = names[i].substr(0, kMaxText);
        data.persistentID = std::to_string(ids[i]);
        list.push_back(std::move(data));
    }
    KnownPlaylists& known = Known();
    SMutexLock lock(known.mutex);
    known.list.swap(list);
    known.hasDefaultAudio = hasDefaultAudio;
    known.hasDefaultVideo = hasDefaultVideo;
}

bool UiTunesUtilities::GetDataForID(std::int32_t id, iTunesPlaylistData& data)
{
    // The defaults are answered from their fixed names without the lock, whether or not their
    // files exist, and with an empty persistent ID.
    if (id == kDefaultAudioPlaylist || id == kDefaultVideoPlaylist) {
        data = {DefaultPlaylistName(id), {}, id};
        return true;
    }
    if (id < 0)
        return false;
    KnownPlaylists& known = Known();
    SMutexLock lock(known.mutex);
    // Init leaves playlistID at 0 in its entries, so an ID of 0 finds the first known playlist and
    // a higher one finds none.
    for (const iTunesPlaylistData& entry : known.list)
        if (entry.playlistID == id) {
            data = entry;
            return true;
        }
    return false;
}

bool UiTunesUtilities::GetDataForPersistID(const std::string& text, iTunesPlaylistData& data)
{
    const std::uint64_t wanted = ParseNumber(text);
    if (wanted == 0)
        return false;
    KnownPlaylists& known = Known();
    SMutexLock lock(known.mutex);
    // Both sides are compared as numbers, so leading zeros in the stored text do not matter:
    // "0042" matches "42".
    for (const iTunesPlaylistData& entry : known.list)
        if (ParseNumber(entry.persistentID) == wanted) {
            data = entry;
            return true;
        }
    return false;
}

int UiTunesUtilities::CreateNZBPlaylist(const iTunesPlaylistData& data)
{
    const std::optional<fs::path> folder = PlaylistFolder();
    if (!folder || !PlainName(data.name))
        return ENOENT;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec)
        return ec.value();
    const fs::path playlist = PlaylistFile(*folder, data.name);
    // A playlist that is already there counts as success and keeps its entries.
    if (fs::exists(playlist, ec))
        return 0;
    return platform::WriteFileAtomically(playlist, kHeaderLine, 0644);
}

bool UiTunesUtilities::AddFileToLibrary(const fs::path& file, std::int32_t playlistID, const std::string& persistID,
                                        CArticleObject*, std::int32_t)
{
    std::error_code ec;
    const std::optional<fs::path> folder = PlaylistFolder();
    if (!folder || !fs::is_regular_file(file, ec))
        return false;
    // The library takes the audio and video kinds a music library imports;
    // the caller has chosen the playlist by the file's kind.
    const MimeSubtypeCode kind = GetFileTypeFromName(file.filename().c_str());
    if (!IsKnowniTunesAudioType(kind) && !IsKnowniTunesVideoType(kind))
        return false;
    LaunchiTunes();
    // The playlist: a default one, else the known one with the persistent
    // ID, else none (the library alone).
    std::optional<iTunesPlaylistData> playlist;
    bool isDefault = false;
    // The default IDs -1 and -2 are looked up by name. Other IDs from 0 up rely on persistID
    // alone, and anything below -2 skips the lookup, so the file goes to the library playlist
    // only.
    if (playlistID >= -2) {
        iTunesPlaylistData data;
        if ((playlistID == kDefaultAudioPlaylist || playlistID == kDefaultVideoPlaylist) &&
            GetDataForID(playlistID, data)) {
            playlist = data;
            isDefault = true;
        } else if (GetDataForPersistID(persistID, data)) {
            playlist = data;
        }
    }
    bool created = false;
    if (playlist && !fs::is_regular_file(PlaylistFile(*folder, playlist->name), ec)) {
        if (isDefault && CreateNZBPlaylist(*playlist) == 0)
            created = true;
        else
            playlist.reset();  // a playlist the user removed: the library alone
    }
    // Without a chosen playlist nothing has made the folder yet, and the first append needs it.
    fs::create_directories(*folder, ec);
    // A relative line in an M3U file is read from the playlist's own folder, so the full path is
    // written.
    const fs::path absolute = fs::absolute(file, ec);
    bool added = AppendToPlaylist(PlaylistFile(*folder, LibraryPlaylistName()), absolute) == 0;
    // The append stands to the left of the && so that it runs even when the library append failed.
    // The answer is true only when both succeeded.
    if (playlist && PlainName(playlist->name))
        added = AppendToPlaylist(PlaylistFile(*folder, playlist->name), absolute) == 0 && added;
    // The playlist references the downloaded file: the library made no copy,
    // so the downloaded file is never deleted here.
    if (created) {
        // The constructor does the work: it reads the folder again, which refills the known list
        // and turns a stored choice of -1 or -2 into the new playlist's persistent ID.
        [[maybe_unused]] UserPlaylists reread;  // the known list and the preferences show it
    }
    return added;
}

// ---- the user's playlists ---------------------------------------------------------------------------

UserPlaylists::UserPlaylists()
{
    fAborted = false;
    getPlaylists();
}

void UserPlaylists::getPlaylistsIfAborted()
{
    if (!fAborted)
        return;
    fAborted = false;
    getPlaylists();
}

void UserPlaylists::getPlaylists()
{
    // Everything is reset before the switches are tested, so an abandoned reading leaves this
    // object empty. It does not reach Init, and the shared list keeps its earlier content.
    fHasDefaultAudio = fHasDefaultVideo = false;
    fDefaultAudioIndex = fDefaultVideoIndex = -1;
    fPlaylists.clear();
    fPlaylistIDs.clear();
    HeaderSettings& settings = GetHeaderSettings();
    if (!settings.PreferenceSwitch(kPrefAddAudio) && !settings.PreferenceSwitch(kPrefAddVideo)) {
        fAborted = true;
        return;
    }
    // The answer is not needed: with a missing or empty folder Init still runs and empties the
    // shared list.
    readPlaylistsFromLibrary();
    UiTunesUtilities::Init(fPlaylists, fPlaylistIDs, fHasDefaultAudio, fHasDefaultVideo);
}

bool UserPlaylists::readPlaylistsFromLibrary()
{
    fPlaylists.clear();
    fPlaylistIDs.clear();
    const std::optional<fs::path> folder = UiTunesUtilities::PlaylistFolder();
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec))
        return false;
    std::vector<std::string> names;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() == kExtension && it->is_regular_file(ec))
            names.push_back(path.stem().string());
    }
    // A directory is listed in no fixed order; sorting gives the menus and the default indexes the
    // same order on every reading.
    std::sort(names.begin(), names.end());
    const std::string audio = UiTunesUtilities::DefaultPlaylistName(UiTunesUtilities::kDefaultAudioPlaylist);
    const std::string video = UiTunesUtilities::DefaultPlaylistName(UiTunesUtilities::kDefaultVideoPlaylist);
    for (const std::string& name : names) {
        if (name == UiTunesUtilities::LibraryPlaylistName())
            continue;
        const std::uint64_t id = UiTunesUtilities::PersistentIDForName(name);
        if (name == audio) {
            fHasDefaultAudio = true;
            // Taken before the name is appended, so it is this entry's own position: with two
            // playlists already listed the index is 2. It counts in fPlaylists, from which the
            // library playlist is missing, not in names.
            fDefaultAudioIndex = std::int32_t(fPlaylists.size());
            ChooseFoundDefault(UiTunesUtilities::kDefaultAudioPlaylist, id);
        } else if (name == video) {
            fHasDefaultVideo = true;
            fDefaultVideoIndex = std::int32_t(fPlaylists.size());
            ChooseFoundDefault(UiTunesUtilities::kDefaultVideoPlaylist, id);
        }
        fPlaylists.push_back(name);
        fPlaylistIDs.push_back(id);
    }
    return !fPlaylists.empty();
}

}  // namespace varn
