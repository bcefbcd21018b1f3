// Where downloaded and decoded files go, and how they are made there.
//
// The folder of a file follows its type (pictures, music and movies may have
// folders of their own), the first download-location rule that matches its
// header, the folder of its collection and the cache policy of its set; set
// and series subfolders may follow.  Names from outside (begin lines, MIME
// parameters, subjects, set and series names) are cleaned in one place and
// every file is created exclusively, never through a symbolic link, without
// execute bits, and checked to lie inside the folder chosen for it.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

class CArticleHeader;
class TTemporaryFileStream;

// Folder kinds: the major MIME type of the file.
inline constexpr std::int16_t kFolderKindImage = 2;
inline constexpr std::int16_t kFolderKindAudio = 3;
inline constexpr std::int16_t kFolderKindVideo = 4;

// Numbered preferences of the folder choice.
inline constexpr std::int32_t kFolderPrefSaveMusicIn = 3115;
inline constexpr std::int32_t kFolderPrefSubFolderForPartial = 3119;
inline constexpr std::int32_t kFolderPrefSavePicturesIn = 3121;
inline constexpr std::int32_t kFolderPrefSaveMoviesIn = 3122;
inline constexpr std::int32_t kFolderPrefDownloadFolder = 3123;
inline constexpr std::int32_t kFolderPrefPicturesFolder = 3124;
inline constexpr std::int32_t kFolderPrefMoviesFolder = 3125;
inline constexpr std::int32_t kFolderPrefMusicFolder = 3126;
inline constexpr std::int32_t kFolderPrefPartialFolder = 3134;
inline constexpr std::int32_t kFolderPrefSaveNZBSubFolder = 3413;
inline constexpr std::int32_t kFolderPrefSaveSeriesSubFolder = 3414;

// Cache states of a header's decoded files.
inline constexpr std::int8_t kCacheStatusCached = 2;
inline constexpr std::int8_t kCacheStatusSaved = 3;
inline constexpr std::int8_t kCacheStatusDownloadAgain = 4;

// The set property of the cache policy: 1 caches images, 2 every file.
inline constexpr std::int32_t kPropSetCachePolicy = 8209;

// The name every unusable outside name becomes.
inline constexpr const char* kUntitledFileName = "untitled";

// An outside name made into one safe file-name component: the last
// component after '/' or '\', leading dots dropped, control bytes and
// broken UTF-8 replaced, at most 255 bytes; an empty result, "." and ".."
// become "untitled".
std::string CleanOutsideFileName(std::string_view name);

// What the folder choice asks of the rest of the program.  The base class
// answers from the settings list, the download-location rules, the
// collections and the program's cache folder; tests install their own.
class DownloadFolderSource {
public:
    virtual ~DownloadFolderSource();

    // Whether the news preferences exist (every choice needs them).
    virtual bool HasNewsPreferences();
    // A switch of the numbered preferences.
    virtual bool Switch(std::int32_t number);
    // The folder of a folder preference; false when it holds no usable
    // folder.  With fallback the preference's default is taken then (after
    // refreshing the download-folder preference).
    virtual bool Folder(std::int32_t number, bool fallback, std::filesystem::path& folder);
    // The folder of the first download-location rule matching the header.
    virtual bool LocationFolder(CArticleHeader* header, std::filesystem::path& folder);
    // The folder the header's collection established, if any.
    virtual bool CollectionFolder(CArticleHeader* header, std::filesystem::path& folder);
    // The series name of the header's collection (empty without one).
    virtual std::string SeriesName(CArticleHeader* header);
    // The program's cache folder, when it exists.
    virtual bool CacheFolder(std::filesystem::path& folder);
    // The cache policy of the header's set (0 none).
    virtual std::int16_t CachePolicy(CArticleHeader* header);
    // Logs a series subfolder that could not be made for lack of access.
    virtual void LogAccessDenied(CArticleHeader* header);
};

DownloadFolderSource& GetDownloadFolderSource();
// Installs a source (null restores the program's) and answers the old one.
DownloadFolderSource* SetDownloadFolderSource(DownloadFolderSource* source);

// The folder operations of downloaded files.
class DownloadFolders {
public:
    // The folder for a decoded file of header: 0, 'nilP' without a header,
    // or the error of making a subfolder.  Throws 'nilP' without news
    // preferences.
    static OSErr GetExportDirectory(CArticleHeader* header, std::filesystem::path& folder, std::int16_t kind,
                                    bool plain);
    // The folder for part files: 0, or 'nilP' when none can be chosen.
    static OSErr GetPartialDirectory(CArticleHeader* header, std::filesystem::path& folder, std::int16_t kind);
    // The save folder used when cached files are kept: the export folder's
    // choice without cache policy or a change of the cache status.
    // reachable tells whether the folder exists.
    static OSErr GetSaveDirectory(CArticleHeader* header, std::filesystem::path& folder, bool& reachable,
                                  std::int16_t kind);

    // Creates a new empty file under the cleaned name in the partial or
    // export folder, made unique ("_1", "_2" ...).  file receives its path;
    // with fd given the file stays open for reading and writing there.
    // Answers 0 or a file-system error ('nilP' when no folder is chosen).
    static OSErr GetExportFile(std::filesystem::path& file, std::string_view name, CArticleHeader* header,
                               std::int16_t kind, bool partial, int* fd = nullptr);
    // Moves the stream's file into the partial or export folder under the
    // cleaned name, made unique: 0, a file-system error, or -1 when there
    // is nothing to move.
    static OSErr MoveExportFile(std::filesystem::path& file, TTemporaryFileStream* stream, std::string_view name,
                                CArticleHeader* header, std::int16_t kind, bool partial);

    // The making of a file inside a chosen folder: the cleaned name, unique,
    // exclusive, not through a link, mode 0644 (less the umask).  fd
    // receives the open descriptor (read and write) or -1 with an error.
    static OSErr CreateUniqueFile(const std::filesystem::path& folder, std::string_view name,
                                  std::filesystem::path& file, int& fd);
    // The subfolder of parent named by the cleaned text, found or made; a
    // link is never followed.  Empty when it cannot be used; error receives
    // the reason of a failed creation.
    static std::filesystem::path UseSubfolder(const std::filesystem::path& parent, std::string_view text,
                                              OSErr* error = nullptr);
    // A series name as a folder name: leading blanks and "- " dropped, at
    // most 254 bytes.
    static std::string SeriesFolderName(std::string_view series);
};

}  // namespace varn
