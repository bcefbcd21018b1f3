// Adding downloaded audio and video to the music library: M3U playlists in a music
// folder of the test's own.
#include "postprocess/MusicExport.h"

#include "headers/TreeTestSupport.h"
#include "platform/UserDefaultsStore.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// A home whose user-dirs file names a music folder in the scratch folder.
class MusicExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            fSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(folder.Path() / "config");
        fs::create_directories(Music());
        WriteText(folder.Path() / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"" + Music().string() + "\"\n");
        ::setenv("HOME", folder.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.Path() / "config").c_str(), 1);
        services.switches[3350] = true;
        WriteText(Song(), "ID3");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : fSaved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    fs::path Music() { return folder.Path() / "Tunes"; }
    fs::path Song() { return folder.Path() / "song.mp3"; }
    fs::path Playlist(const std::string& name) { return Music() / "Playlists" / (name + ".m3u"); }
    bool Lists(const std::string& name)
    {
        return fs::exists(Playlist(name)) && ReadText(Playlist(name)).find(Song().string() + "\n") != std::string::npos;
    }

    ScratchFolder folder;
    TestServices services;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

}  // namespace

TEST_F(MusicExport, PlaylistTable)
{
    // A playlist of the user's, known by its persistent ID.
    fs::create_directories(Music() / "Playlists");
    WriteText(Playlist("Mix"), "#EXTM3U\n");
    UserPlaylists read;
    ASSERT_EQ(read.playlists(), std::vector<std::string>{"Mix"});
    const std::string mixID = std::to_string(UiTunesUtilities::PersistentIDForName("Mix"));
    struct Case {
        const char* name;
        std::int32_t playlistID;
        std::string persistID;
        const char* playlist;  // where the file goes besides the library; null: the library only
    };
    const Case cases[] = {
        {"default audio playlist, created", -1, "", "Varnholt Audio"},
        {"chosen playlist", 0, mixID, "Mix"},
        {"unknown persistent ID", 0, "12345", nullptr},
        {"no playlist", -3, "", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(Playlist("Varnholt Library"));
        fs::remove(Playlist("Varnholt Audio"));
        WriteText(Playlist("Mix"), "#EXTM3U\n");
        EXPECT_TRUE(UiTunesUtilities::AddFileToLibrary(Song(), k.playlistID, k.persistID, nullptr, 0));
        EXPECT_TRUE(Lists("Varnholt Library"));
        EXPECT_EQ(Lists("Varnholt Audio"), k.playlist && std::string(k.playlist) == "Varnholt Audio");
        EXPECT_EQ(Lists("Mix"), k.playlist && std::string(k.playlist) == "Mix");
        // The playlists refer to the download: it is never deleted.
        EXPECT_TRUE(fs::exists(Song()));
    }
    // A created default playlist is read back with its mark.
    ASSERT_TRUE(UiTunesUtilities::AddFileToLibrary(Song(), -1, "", nullptr, 0));
    UserPlaylists again;
    EXPECT_TRUE(again.hasDefaultAudioPlaylist());
    EXPECT_EQ(again.playlists().at(std::size_t(again.defaultAudioPlaylistIndex())), "Varnholt Audio");
}

TEST_F(MusicExport, ReadingWaitsForAnExportSwitchAndNeedsAMusicFolder)
{
    services.switches[3350] = false;
    UserPlaylists playlists;
    EXPECT_TRUE(playlists.aborted());
    EXPECT_TRUE(playlists.playlists().empty());
    services.switches[3351] = true;
    fs::create_directories(Music() / "Playlists");
    WriteText(Playlist("Road"), "#EXTM3U\n");
    playlists.getPlaylistsIfAborted();
    EXPECT_FALSE(playlists.aborted());
    EXPECT_EQ(playlists.playlists(), std::vector<std::string>{"Road"});

    // Without a music folder nothing is exported.
    fs::remove_all(Music());
    WriteText(folder.Path() / "config" / "user-dirs.dirs", "");
    EXPECT_FALSE(UiTunesUtilities::AddFileToLibrary(Song(), -1, "", nullptr, 0));
    EXPECT_FALSE(fs::exists(Music()));
}

TEST_F(MusicExport, VideoFilesGoToTheVideoPlaylistAndOtherKindsNowhere)
{
    // "AddVideoToiTunes" on alone: a video file goes to the library and to
    // the playlist chosen for video.
    services.switches[3350] = false;
    services.switches[3351] = true;
    const fs::path clip = folder.Path() / "clip.mpg";
    WriteText(clip, "MPEG");
    auto listsClip = [&](const std::string& name) {
        return fs::exists(Playlist(name)) && ReadText(Playlist(name)).find(clip.string() + "\n") != std::string::npos;
    };
    struct Case {
        std::int32_t playlistID;
        bool inVideo;
    };
    for (const Case& k : {Case{-3, false}, Case{-2, true}}) {
        SCOPED_TRACE(k.playlistID);
        fs::remove_all(Music() / "Playlists");
        EXPECT_TRUE(UiTunesUtilities::AddFileToLibrary(clip, k.playlistID, "", nullptr, 0));
        EXPECT_TRUE(listsClip("Varnholt Library"));
        EXPECT_EQ(listsClip("Varnholt Video"), k.inVideo);
        EXPECT_FALSE(fs::exists(Playlist("Varnholt Audio")));
        EXPECT_TRUE(fs::exists(clip));
    }
    // A created default video playlist is read back with its mark.
    UserPlaylists again;
    ASSERT_TRUE(again.hasDefaultVideoPlaylist());
    EXPECT_EQ(again.playlists().at(std::size_t(again.defaultVideoPlaylistIndex())), "Varnholt Video");

    // A file of no audio or video kind is not added.
    fs::remove_all(Music() / "Playlists");
    const fs::path text = folder.Path() / "notes.txt";
    WriteText(text, "words");
    EXPECT_FALSE(UiTunesUtilities::AddFileToLibrary(text, -2, "", nullptr, 0));
    EXPECT_FALSE(fs::exists(Music() / "Playlists"));
}

TEST_F(MusicExport, AChosenDefaultPlaylistIsRememberedByItsIDOnceItExists)
{
    struct ScratchDefaults {
        platform::UserDefaultsStore store;
        explicit ScratchDefaults(const fs::path& file) : store(file)
        {
            platform::UserDefaultsStore::ReplaceStandard(&store);
        }
        ~ScratchDefaults() { platform::UserDefaultsStore::ReplaceStandard(nullptr); }
    } scratch(folder.Path() / "config" / "Varnholt.plist");
    platform::UserDefaultsStore& defaults = scratch.store;
    defaults.SetObjectForKey("AudioPlaylistID", -1);
    defaults.SetObjectForKey("VideoPlaylistID", -2);
    // Before the default playlist exists nothing changes.
    UserPlaylists before;
    EXPECT_EQ(defaults.IntegerForKey("AudioPlaylistID"), -1);
    // Exporting creates it; reading again turns the choice into it.
    ASSERT_TRUE(UiTunesUtilities::AddFileToLibrary(Song(), -1, "", nullptr, 0));
    EXPECT_EQ(defaults.IntegerForKey("AudioPlaylistID"), 0);
    EXPECT_EQ(defaults.StringForKey("AudioPlaylistPersistID"),
              std::to_string(UiTunesUtilities::PersistentIDForName("Varnholt Audio")));
    EXPECT_EQ(defaults.IntegerForKey("VideoPlaylistID"), -2) << "no video default playlist yet";
    // The file now goes to the chosen playlist by its ID.
    iTunesPlaylistData data;
    EXPECT_TRUE(UiTunesUtilities::GetDataForPersistID(*defaults.StringForKey("AudioPlaylistPersistID"), data));
    EXPECT_EQ(data.name, "Varnholt Audio");
}
