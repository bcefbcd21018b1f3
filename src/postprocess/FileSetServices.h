// What a collection asks of the subsystems around it: the network manager
// (its collection progress tracker, stopping its downloads), the location
// rules (its save and extraction folders), the thread it runs on and the
// notifications it posts.  The program installs an implementation; the
// base class answers quietly (no tracker, no folders, nothing to stop, the
// caller is not the main thread, notifications go to the default center).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varn {

class CFileSet;
class HeaderMessageSet;
class TFileList;
class HeaderProgressTracker;
class ThreadProgressTracker;
class TPostProcessingThread;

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

    // The collection's post-processing chain takes the outcome of a step
    // and decides the next one.  The base class does nothing.
    virtual void Par2CheckComplete(CFileSet* collection, bool success, std::int32_t blocksNeeded);
    virtual void UnRARTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                   TFileList& volumeFiles);
    virtual void UnZIPTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                   TFileList& archiveFiles);
    virtual void JoinSplitFilesComplete(CFileSet* collection, bool success, const std::filesystem::path& joinedFile);
};

// The installed services (the base class's when none is).
FileSetServices& GetFileSetServices();
// Installs services (null restores the base class) and returns the previous
// ones.
FileSetServices* SetFileSetServices(FileSetServices* services);

}  // namespace varn
