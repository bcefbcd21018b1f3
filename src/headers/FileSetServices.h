// What a collection asks of the subsystems around it: the network manager
// (its collection progress tracker, stopping its downloads), the location
// rules (its save and extraction folders), the thread it runs on and the
// notifications it posts, and what its post-processing chain asks (the
// post-processing threads, the location rules).  The program installs an
// implementation; the base class answers quietly where it can (no
// tracker, no folders, nothing to stop, the caller is not the main thread,
// notifications go to the default center), queues tasks with the network
// manager, asks the location rules and hands completions to the chain.
//
// The interface lives here, beside the collections that call it; the base
// class's bodies are in postprocess/FileSetServices.cpp, over the network
// manager, the rules and the chain they reach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CFileSet;
class HeaderMessageSet;
class TFileList;
class HeaderProgressTracker;
class ThreadProgressTracker;
class TPostProcessingThread;
class TPostProcessingTask;

class FileSetServices {
public:
    virtual ~FileSetServices();

    // A new progress tracker for the collection (owned by it), or none.
    virtual HeaderProgressTracker* MakeFileSetTracker(CFileSet* collection);
    // The network manager lets go of the tracker before it is deleted; when
    // this returns no worker uses the tracker any longer.
    virtual void FileSetTrackerGoingAway(HeaderProgressTracker* tracker);
    // Stops all network work on the collection's headers.
    virtual void StopAllForFileSet(CFileSet* collection);
    virtual bool IsMainThread();
    // Posts a notification about the collection on the main thread.
    virtual void PostNotification(const std::string& name, CFileSet* collection);
    // The location rules' folders for the collection; empty for none.
    virtual std::filesystem::path CollectionSaveLocation(CFileSet* collection);
    virtual std::filesystem::path CollectionExtractLocation(CFileSet* collection);

    // Post-processing: the activity row of a post-processing thread (owned
    // by the thread until it is deleted on the main thread), or none.
    virtual ThreadProgressTracker* MakePostProcessTracker(TPostProcessingThread* thread);
    // Posts an update code for the set (null: a global one) to the main
    // thread.
    virtual void PostUpdate(HeaderMessageSet* set, std::int16_t code);
    // Adds a line to the set's log (tool command lines and output).
    virtual void WriteSetLog(HeaderMessageSet* set, const std::string& line);
    // The set's stored archive password (from the secret store, at most 255
    // characters); empty for none.  Called with no lock held.
    virtual std::string ArchivePassword(HeaderMessageSet* set);
    // The set writes its changed headers when enough of them changed.
    virtual void CommitIfNecessary(HeaderMessageSet* set);

    // ---- what the post-processing chain asks (PostProcessChain) ----
    // Queues a post-processing task (owned by the thread from then on): on
    // the thread already busy with set when one is given (ZIP tasks), else
    // on the first idle post-processing thread.
    virtual void SchedulePostProcessTask(TPostProcessingTask* task, HeaderMessageSet* set);
    // Whether any post-processing thread works, and whether one works on
    // the collection.
    virtual bool PostProcessingBusy();
    virtual bool PostProcessingBusyWithFileSet(CFileSet* collection);
    // Posts an update code for the set naming a header and a collection (0
    // for none).
    virtual void PostItemUpdate(HeaderMessageSet* set, std::int16_t code, std::int32_t headerID,
                                std::int32_t fileSetID);
    // The location rules: the folder for a collection's extracted files as
    // a whole; the per-file rules on an extracted file; a move into a
    // folder.  The answers are the rules' (0 nothing, 2 trashed, 4 moved
    // with newPath).
    virtual bool ExtractionMoveLocation(const std::vector<std::string>& files, std::filesystem::path& folder);
    virtual std::int16_t ApplyExtractedFileRules(const std::filesystem::path& file, std::filesystem::path& newPath);
    virtual std::int16_t MoveFileToFolder(const std::filesystem::path& file, const std::filesystem::path& folder,
                                          std::filesystem::path& newPath);

    // A header of the collection finished downloading: its file's first
    // work (PostProcessChain::FileArrived).
    virtual void FileArrived(CFileSet* collection, CArticleHeader* header);
    // Whether the collection's chain starts now, and starting it
    // (PostProcessChain::DecideStart).
    virtual void DecideChainStart(CFileSet* collection);

    // The collection's post-processing chain takes the outcome of a step
    // and decides the next one (PostProcessChain).
    virtual void Par2CheckComplete(CFileSet* collection, bool success, std::int32_t blocksNeeded);
    virtual void UnRARTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                   TFileList& volumeFiles);
    virtual void UnZIPTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                   TFileList& archiveFiles);
    virtual void JoinSplitFilesComplete(CFileSet* collection, bool success, const std::filesystem::path& joinedFile);
};

// The services the header context gives (headers/HeaderServices.h), else
// the base class's.
FileSetServices& GetFileSetServices();

}  // namespace varn
