// The post-processing chain of a collection: when its last needed file has
// arrived the collection is checked and repaired with PAR2 (fetching more
// recovery files first when blocks are missing and can be had), split
// parts are joined, RAR archives extracted and ZIP archives expanded; the
// results are filed by the location rules, what is no longer needed is
// cleaned up by the user's settings, and extracted files form child
// collections that run through the same chain.
//
// Each step is a post-processing task; when it ends it calls one of the
// completions below (through FileSetServices), which chooses and queues the
// next step.  Nothing is cleaned up after a step that failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varn {

class CArticleHeader;
class CFileSet;
class CFileSetList;
class TFileList;

class PostProcessChain {
public:
    // Numbered preferences the chain reads.
    static constexpr std::int32_t kPrefPar2Off = 3400;
    static constexpr std::int32_t kPrefUnRAROff = 3401;
    static constexpr std::int32_t kPrefUnZIPOff = 3402;
    static constexpr std::int32_t kPrefJoinOff = 3403;
    static constexpr std::int32_t kPrefCleanUpPar2 = 3410;
    static constexpr std::int32_t kPrefCleanUpArchives = 3411;
    static constexpr std::int32_t kPrefAbortIfPar2Fails = 3412;
    static constexpr std::int32_t kPrefCleanUpToTrash = 3071;
    static constexpr const char* kManualOnlyKey = "PostProcessManualOnly";
    // Update codes for the set, the global one, and the tracker messages.
    static constexpr std::int16_t kRedrawUpdate = 8;
    static constexpr std::int16_t kDownloadFileSetUpdate = 16;
    static constexpr std::int16_t kRecountUpdate = 36;
    static constexpr std::int16_t kOpenNZBUpdate = 43;
    static constexpr std::int16_t kGlobalProgressUpdate = 41;
    static constexpr std::int32_t kFileRetrievedMessage = 1010;
    static constexpr std::int32_t kDownloadMoreMessage = 1015;
    // Alerts of the join command and the "Join" button's text.
    static constexpr std::int16_t kUnableToJoinAlert = 96;
    static constexpr std::int16_t kJoinIncompleteAlert = 97;
    static constexpr std::int16_t kJoinButtonText = 20;
    // Results in the PAR2 index header: more blocks needed than can be had.
    static constexpr std::int16_t kPar2NotEnoughBlocks = 13;
    // Clean-up kinds.
    enum CleanupKind { kCleanRAR = 0, kCleanZIP = 1, kCleanSplit = 2 };

    // A header of the collection finished downloading (news thread):
    // FileDownloaded does both steps; CFileSet::FileDownloaded runs the
    // second for one thread at a time.
    static void FileDownloaded(CFileSet* collection, CArticleHeader* header);
    // The file itself: its kind's first work (a plain ZIP expanded at once
    // while the collection is incomplete, a RAR-named split piece tested,
    // an NZB file opened).
    static void FileArrived(CFileSet* collection, CArticleHeader* header);
    // A complete collection starts its chain, unless the user starts it by
    // hand or a post-processing thread works on it.
    static void DecideStart(CFileSet* collection);
    // Starts the chain of a complete collection.
    static void BeginPostProcessing(CFileSet* collection);
    // Every child collection of the list starts its chain.
    static void BeginPostProcessing(CFileSetList* children);
    // The user's post-processing command: nothing while the collection's
    // downloads or steps are at work.
    static void ManualPostProcessing(CFileSet* collection);

    // The completions of the steps.
    static void Par2CheckComplete(CFileSet* collection, bool success, std::int32_t blocksNeeded);
    static void JoinSplitFilesComplete(CFileSet* collection, bool success, const std::filesystem::path& joinedFile);
    static void UnRARTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                  TFileList& volumeFiles);
    static void UnZIPTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                  TFileList& archiveFiles);

    // The join: forced (a user command) shows alert 96 when there is
    // nothing to join; with checkComplete an incomplete set whose part 1 is
    // there asks with alert 97 whether to join anyway.
    static void ScheduleFileJoin(CFileSet* collection, bool forced, bool checkComplete);
    // Expands every ready ZIP file of the collection.
    static void ScheduleUnZIPTasks(CFileSet* collection, bool manual);
    // The single steps, also the user's commands on a header: PAR2 on the
    // collection's index, RAR on its first volume (password: the user's, or
    // empty for the set's), ZIP on one header's file.
    static void StartPar2Step(CFileSet* collection);
    static void StartRARStep(CFileSet* collection, bool manual, const std::string& password = {});
    static void StartUnZIPStep(CFileSet* collection, CArticleHeader* header, bool manual);

    // Clean-up by the settings (to the Trash or deleted).
    static void CleanupPar2(CFileSet* collection);
    static void CleanupArchives(CFileSet* collection, CleanupKind kind);
    static void CleanupFileList(CFileSet* collection, CleanupKind kind, TFileList& files);
    // Files the extracted files by the location rules (the list is updated
    // to where they went).
    static void ApplyLocationsToFileList(CFileSet* collection, TFileList& files);
    // The extracted files become child collections, which start their own
    // chains.
    static void ParseExtractedRARFiles(CFileSet* collection, TFileList& files);

    // Removes a file as clean-up does: to the Trash (tried again once when
    // busy) or deleted (three tries while busy, then by its path).
    static bool RemoveFile(const std::filesystem::path& file, bool toTrash);
};

}  // namespace varn
