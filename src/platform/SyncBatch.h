// One flush to the disk for a group of files made together.
//
// Making a message set writes half a dozen small new files (its header
// file, its data file, its property file), each of which would otherwise
// be flushed on its own, with its folder, several times over: a dozen or
// more fsyncs of a few milliseconds each for a few kilobytes.  None of
// those files matters until the set is recorded in the set list, so their
// flushes can wait for one point just before that record is written:
//
//     SyncBatch batch;          // files made from here on...
//     ... make the files ...
//     batch.Flush();            // ...are on the disk (each file, then each
//     ... record them ...       //    folder once) before anything names them
//
// Only files that are new in the batch wait: a file that existed with
// contents before is flushed at once as always, so a crash before Flush
// loses at most the new files, which nothing records yet.  A batch belongs
// to the thread that made it; other threads flush as always.  Batches may
// nest: the inner one is current until it ends.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace varn::platform {

class SyncBatch {
public:
    SyncBatch();
    // Flushes whatever is still pending (errors then go unreported).
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;

    // The calling thread's open batch, or null.
    static SyncBatch* Current();

    // Flushes every pending file, then every pending folder once, and ends
    // the batch: later writes flush at once again.  0, or the errno value
    // of the first flush that failed (the others are still tried).  A file
    // that no longer exists is skipped.
    int Flush();

    // Notes a file made in this batch (a new, empty file): its later writes
    // may wait for Flush.  Its folder waits too.
    void AddNewFile(const std::filesystem::path& file);
    // Whether the file was made in this batch.
    bool IsNew(const std::filesystem::path& file) const;
    // Puts off the flush of a file made in this batch (and of its folder);
    // false (nothing noted) when the file is not new in this batch, which
    // must then be flushed at once.
    bool PutOff(const std::filesystem::path& file);

    // For tests: called with each file and folder Flush syncs, in order,
    // before it is synced; a non-zero answer is taken as that sync's
    // error.  Null restores plain syncing.
    using SyncHook = int (*)(const std::filesystem::path& path, bool isFolder);
    static void SetSyncHook(SyncHook hook);

private:
    std::set<std::string> fNewFiles;
    std::set<std::string> fPendingFiles;
    std::set<std::string> fPendingFolders;
    SyncBatch* fOuter = nullptr;
    bool fOpen = true;
};

// The calling thread's batch takes the flush of a file made in it: true
// when the flush is put off, false when there is no batch or the file is
// not new in it (flush it now).
bool PutOffSyncInBatch(const std::filesystem::path& file);

// The calling thread's batch takes a file that is about to be made or
// replaced: when the file does not exist yet, or was made in the batch, its
// flush is put off and true answered; false means flush it now.
bool PutOffSyncOfNewFile(const std::filesystem::path& file);

}  // namespace varn::platform
