// Collections built from headers for the post-processing tests: stored
// articles whose files the test chooses, a recording collection tracker and
// the collection services that hand it out.
#pragma once

#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/TFileList.h"

#include "headers/HeaderServices.h"
#include "headers/TreeTestSupport.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varn::test {

// A stored article whose decoded file is a path of the test's choosing.
class FakeArticle : public HeaderStoredArticle {
public:
    std::int32_t GetID() const override { return 1; }
    // An empty path means there is no file; the caller's path is then left as it was.
    bool GetFileRef(std::filesystem::path& path) const override
    {
        if (file.empty())
            return false;
        path = file;
        return true;
    }
    // Succeeds only when the current name equals knows, so a test must set that first. By default
    // it just records the wanted name and touches no file.
    OSErr RenameFile(const char* found, const char* wanted) override
    {
        if (knows != found)
            return kFileNotFoundErr;
        // Recorded before the disk is touched, so it holds the wanted name even when the rename
        // then fails.
        renamedTo = wanted;
        if (renameOnDisk) {
            const std::filesystem::path target = file.parent_path() / wanted;
            std::error_code ec;
            std::filesystem::rename(file, target, ec);
            if (ec)
                return kIOErr;
            // Follows the file only after the rename worked; on an error the article keeps its old
            // path.
            file = target;
        }
        return kNoErr;
    }
    // Takes the named file beside its own as its file.
    bool Par2MayHaveMovedFile(const char* name) override
    {
        const std::filesystem::path beside = file.parent_path() / name;
        std::error_code ec;
        // Refuses unless the test allows adoption and the named file exists. The article's own
        // file is not checked and may be missing.
        if (!adoptsMovedFiles || !std::filesystem::exists(beside, ec))
            return false;
        file = beside;
        adopted = name;
        return true;
    }

    std::filesystem::path file;
    std::string knows, renamedTo, adopted;
    bool renameOnDisk = false;
    bool adoptsMovedFiles = false;
};

// Kept outside the trackers so that the counts outlast them: a tracker's deletion is itself
// recorded here. The log must therefore live longer than the trackers that refer to it.
struct TrackerLog {
    // Trackers of several collections report from their own
    // post-processing threads at once.
    std::mutex guard;
    std::vector<std::int32_t> messages;
    int disposed = 0, resets = 0, indicatorsKilled = 0, deleted = 0, goingAway = 0, stopped = 0;
    std::vector<std::string> notifications;
};

class FakeTracker : public HeaderProgressTracker {
public:
    explicit FakeTracker(TrackerLog& log) : fLog(log) {}
    ~FakeTracker() override
    {
        std::lock_guard<std::mutex> hold(fLog.guard);
        ++fLog.deleted;
    }
    void CheckForCancel() override {}
    void MessageFromThread(std::int32_t message, void*) override
    {
        std::lock_guard<std::mutex> hold(fLog.guard);
        fLog.messages.push_back(message);
    }
    // Only counts the call. The tracker stays alive until it is deleted, which the destructor
    // counts separately, so a test can tell the two apart.
    void Dispose() override
    {
        std::lock_guard<std::mutex> hold(fLog.guard);
        ++fLog.disposed;
    }
    void ResetProgress() override
    {
        std::lock_guard<std::mutex> hold(fLog.guard);
        ++fLog.resets;
    }
    void KillProgressIndicator() override
    {
        std::lock_guard<std::mutex> hold(fLog.guard);
        ++fLog.indicatorsKilled;
    }
    // This and the queries below answer straight from the public fields, which a test sets to put
    // the tracker into a given phase.
    std::int32_t RunningTaskCount() const override { return running; }
    bool IsStopped() const override { return stopped; }
    bool ShowsPar2Phase() const override { return par2Phase; }
    bool ShowsUnArchivePhase() const override { return unArchivePhase; }
    std::int32_t running = 0;
    bool stopped = false, par2Phase = false, unArchivePhase = false;

private:
    TrackerLog& fLog;
};

class FakeServices : public FileSetServices {
public:
    FakeServices() = default;
    // Each call makes a new tracker that reports to this object's log; deleting it is left to the
    // code that receives it.
    HeaderProgressTracker* MakeFileSetTracker(CFileSet*) override { return new FakeTracker(log); }
    void FileSetTrackerGoingAway(HeaderProgressTracker*) override { ++log.goingAway; }
    void StopAllForFileSet(CFileSet*) override { ++log.stopped; }
    // Answers true on whatever thread asks, so code that branches on this takes its main thread
    // path.
    bool IsMainThread() override { return true; }
    void PostNotification(const std::string& name, CFileSet*) override { log.notifications.push_back(name); }
    void PostUpdate(HeaderMessageSet*, std::int16_t code) override
    {
        std::lock_guard<std::mutex> lock(updatesMutex);
        updates.push_back(code);
    }
    void WriteSetLog(HeaderMessageSet*, const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(updatesMutex);
        logLines.push_back(line);
    }
    // Returns a copy made under the lock, so a test can walk the lines while other threads go on
    // writing.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(updatesMutex);
        return logLines;
    }
    std::vector<std::int16_t> Updates()
    {
        std::lock_guard<std::mutex> lock(updatesMutex);
        return updates;
    }
    ThreadProgressTracker* MakePostProcessTracker(TPostProcessingThread* thread) override
    {
        // Without a makeRow function the caller gets null, so a test that needs a row must supply
        // one.
        return makeRow ? makeRow(thread) : nullptr;
    }
    std::string ArchivePassword(HeaderMessageSet*) override { return storedPassword; }
    void CommitIfNecessary(HeaderMessageSet*) override { ++commits; }
    void Par2CheckComplete(CFileSet*, bool success, std::int32_t blocksNeeded) override
    {
        completions.push_back({"par2", success, blocksNeeded, {}, {}});
    }
    // The manual flag goes into number as 0 or 1. Both file lists are stored as strings, so the
    // record does not depend on the TFileList objects afterwards.
    void UnRARTaskComplete(CFileSet*, bool success, bool manual, TFileList& extracted, TFileList& volumes) override
    {
        completions.push_back({"unrar", success, manual, extracted.GetURLListCopy(), volumes.GetURLListCopy()});
    }
    void UnZIPTaskComplete(CFileSet*, bool success, bool manual, TFileList& extracted, TFileList& archives) override
    {
        completions.push_back({"unzip", success, manual, extracted.GetURLListCopy(), archives.GetURLListCopy()});
    }
    void JoinSplitFilesComplete(CFileSet*, bool success, const std::filesystem::path& joined) override
    {
        // A join yields one file, so the joined path is the only entry, number is 0 and the second
        // list is empty.
        completions.push_back({"join", success, 0, {joined.string()}, {}});
    }
    // What a step handed to the collection: the step, its success, the
    // blocks needed (PAR2) or the manual flag, and its two file lists.
    struct Completion {
        std::string step;
        bool success;
        std::int32_t number;
        std::vector<std::string> files, others;
    };
    std::vector<Completion> completions;
    std::string storedPassword;
    int commits = 0;
    // The log as one text.
    std::string LogText()
    {
        // Joins the lines without adding separators. It goes through Lines() and must not hold
        // updatesMutex itself, because a std::mutex cannot be locked twice by one thread.
        std::string text;
        for (const std::string& line : Lines())
            text += line;
        return text;
    }
    std::function<ThreadProgressTracker*(TPostProcessingThread*)> makeRow;
    std::mutex updatesMutex;
    std::vector<std::int16_t> updates;
    std::vector<std::string> logLines;
    TrackerLog log;

private:
    // Declared last, so it is built after the other members and destroyed before them; the context
    // names this object only while its log and lists exist.
    ScopedHeaderContext fScope{{.fileSets = this}};
};

// Adds files and collections to a TreeList. Headers get only raw pointers to their stored
// articles, and the articles vector keeps the ownership.
struct Collection : TreeList {
    int next = 0;
    std::vector<std::unique_ptr<FakeArticle>> articles;
    FakeServices collectionServices;

    CArticleHeader* File(const std::string& name, HeaderContentState content = 0, HeaderReadState state = kStateUnread)
    {
        // The counter makes the message IDs unique (<c1@x>, <c2@x>), so two files may share a name
        // and still be separate headers.
        CArticleHeader* header = Header("<c" + std::to_string(++next) + "@x>", 1000, name);
        header->SetFilename(name.c_str());
        header->SetContent(content);
        header->SetState(state);
        return header;
    }
    // A downloaded header whose file on disk starts with bytes.
    CArticleHeader* OnDisk(const std::string& name, const std::string& bytes)
    {
        CArticleHeader* header = File(name, kContentDecodedFile);
        auto article = std::make_unique<FakeArticle>();
        article->file = folder / name;
        // Written before the article is attached, so the header does not point to an article whose
        // file is not there yet.
        WriteText(article->file, bytes);
        header->SetStoredArticle(article.get());
        // Moving the unique_ptr leaves the article at the same address, so the raw pointer given
        // to the header stays valid.
        articles.push_back(std::move(article));
        return header;
    }
    CFileSet* Set(std::initializer_list<CArticleHeader*> headers)
    {
        CFileSet* set = CFileSet::Make(0, "Series", list.get());
        // The set is registered before it gets its headers; with an empty list it stays registered
        // and empty.
        Sets().AddFileSet(set);
        for (CArticleHeader* header : headers) {
            // The link is made in both directions: the header learns its set first, then the set
            // takes the header in.
            header->SetFileSet(set);
            set->AddHeader(header);
        }
        return set;
    }
};


}  // namespace varn::test
