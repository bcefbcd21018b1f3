// What a stored article asks of the program around it for its saved files
// and its windows: the file manager and the default programs, the source
// window and the reader, the music library, the post-processing tasks, the
// rules and the scheduling of a download.  The base class answers for the
// program (the platform launcher, the location rules and filters, the NZB
// sets' downloads); interface parts without a window yet answer quietly.
// Its bodies are in postprocess/StoredArticleServices.cpp, over the
// post-processing tasks and the network they reach.  Tests install a
// recording double.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleObject;
class CFileSet;
class CMessageSet;
class HeaderMessageSet;
class TNNTPThread;

class StoredArticleServices {
public:
    virtual ~StoredArticleServices();

    // ---- windows -------------------------------------------------------------------
    // The raw-source window of an article: made once (none when there is no
    // interface), then shown and asked to load the article's text.
    virtual void* MakeSourceWindow(CArticleObject* article);
    virtual void ShowSourceWindow(void* window);
    // A reader controller: the article it shows (none), and the HTML of the
    // selection in its view (empty without one).
    virtual CArticleObject* ReaderArticle(void* controller);
    virtual std::string ReaderSelectionHTML(void* controller);
    // The article a reader controller shows is going away (on the main
    // thread, before it is freed): the reader lets go of it at once and
    // empties its view when the notice of it arrives.
    virtual void ReaderArticleGone(void* controller, CArticleObject* article);

    // ---- the desktop ---------------------------------------------------------------
    // 0, or an errno value (ENOENT for a missing file).
    virtual int RevealFile(const std::filesystem::path& file);
    virtual int OpenFile(const std::filesystem::path& file);

    // ---- preferences -----------------------------------------------------------------
    virtual bool PreferenceSwitch(std::int32_t number);
    virtual std::string PreferenceText(std::int32_t number);

    // ---- music library ---------------------------------------------------------------
    // Adds an audio or video file to the music library, into a playlist
    // (-1 and an empty text for none); the library copy may replace the
    // article's path at index.  The library is a folder of M3U playlists
    // (UiTunesUtilities), which never copies the file.
    virtual void AddFileToLibrary(const std::filesystem::path& file, std::int32_t playlistID,
                                  const std::string& playlistPersistID, CArticleObject* article, std::int32_t index);

    // ---- post-processing --------------------------------------------------------------
    // Scheduling a PAR2 check (of the header alone, or its collection), an
    // unRAR into folder (with the password when not empty) and an unZIP
    // into folder for the set: the tasks go to the post-processing threads.
    virtual void SchedulePar2Check(CFileSet* collection, CArticleHeader* header, const std::filesystem::path& first,
                                   bool headerOnly);
    virtual void ScheduleUnRAR(CFileSet* collection, CArticleHeader* header, const std::filesystem::path& first,
                               const std::filesystem::path& folder, bool user, const std::string& password);
    virtual void ScheduleUnZIP(CFileSet* collection, CArticleHeader* header, const std::filesystem::path& first,
                               const std::filesystem::path& folder, bool user, HeaderMessageSet* set);
    // The collection's extraction folder for a file (the folder that holds
    // it when the collection names none).
    virtual std::filesystem::path ExtractionFolder(CFileSet* collection, const std::filesystem::path& file);

    // ---- rules and downloads ----------------------------------------------------------
    // The download-location rules on one file (0 nothing, 2 trashed, 4
    // moved with newPath and moved set).
    virtual std::int16_t ApplyLocationRules(const std::filesystem::path& file, std::filesystem::path& newPath,
                                            bool& moved, CArticleHeader* header);
    // The enabled rules' download actions on an article that has arrived.
    virtual std::int16_t ApplyDownloadActions(CArticleObject* article);
    // Schedules the download of the header of a set on a news thread (none:
    // one of the set's first ordinary account); whether it was scheduled.
    virtual bool ScheduleDownload(CMessageSet* set, CArticleHeader* header, TNNTPThread* thread);
    // The program's cache folder; false when there is none.
    virtual bool CacheFolder(std::filesystem::path& folder);
    // Announces that the download folder is about to be used.
    virtual void WillAccessDownloadFolder();
    // A worker update for the set and header (code 8: a file was found
    // again) and the global update of an NZB file to open (code 44).
    virtual void PostHeaderUpdate(HeaderMessageSet* set, CArticleHeader* header, std::int16_t code);
    virtual void PostOpenNZB(const std::filesystem::path& file);
};

StoredArticleServices& GetStoredArticleServices();
// Installs services (null restores the program's) and answers the old ones.
StoredArticleServices* SetStoredArticleServices(StoredArticleServices* services);

}  // namespace varn
