// What the part task (TPartTask) and the article task (TArticleTask) share:
// the fetch of one article by its Message-ID ("ARTICLE <id>") on a news
// thread, and the fail-over across the servers of the header's set.
//
// Servers: an NZB set walks its servers from the task's own (the job's
// account) through every other active server that takes part in downloads,
// normal servers before fill-in servers, each in list order; so a segment
// is asked of every server that may hold it, whichever served the segment
// before.  A subscription walks the groups of its other accounts
// (GetNextGroup; each group stands for its account).  The first attempt of
// an NZB segment runs on the task's own server, the thread being switched
// back to it when an earlier task left it elsewhere.  A server that
// refuses (400, 500, 501, 502, a reset, an unreachable host, any other
// failure) has its position marked as not to be used again in the job; a
// missing article (423, 430) moves on without marking; a missing article on
// the last server expires the part or the article, and for an NZB set the
// errors log names the file, the segment and every server asked.  A server whose
// connection limit is used up by busy threads is passed over.
//
// Each task logs at most one error ("Retrieve article failed" or "Article
// has expired"); the not-to-be-used-again notices are logged each time.
//
// Using a task from a download job (the job is the task's TJob):
//   auto* task = new TPartTask(job, article, header, group, part, isNZB, 0);
//   task->SetAccountIndex(job's remembered server position);   // optional
//   job->GetTaskQueue().QueueLast(task);   // or hand it out from DoGetTask
// The part must already be claimed (status 3, BeginDownloadingPart) and the
// stored article's download begun (BeginDownload); TaskFinished ends both.
// A job that implements DownloadTaskJob below hears of server positions,
// account switches and successes.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/ProgramDate.h"
#include "network/TNNTPTask.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varn {

class CAccountObject;
class CArticleHeader;
class CArticleObject;
class CMessageSet;
class CNZBSet;
class CNewsSet;
class CNewsgroupObject;
class SMessageSetInUse;

// What the download job offers its part and article tasks.  The job
// implements it beside TJob; a task of another job goes without.
class DownloadTaskJob {
public:
    virtual ~DownloadTaskJob();
    // The server at this 1-based position of the set's walk is not to be
    // used again by the job.
    virtual void DontUseAccountAgain(std::int16_t accountIndex) = 0;
    // The article came from the server at this position; date is the
    // header's date.
    virtual void SetLastAccount(std::int16_t accountIndex, ProgramDate date) = 0;
    // The task's thread switched to account: the job switches too and sets
    // up its trackers quietly.
    virtual void SetCurrentAccount(CAccountObject* account) = 0;
    // A part or article of the job arrived.
    virtual void SetPartSucceeded() = 0;
};

// What the tasks call beyond the network engine once an article or file is
// complete; the program's own steps by default.  Tests and later steps
// install their own (null restores the defaults).
class DownloadTaskHooks {
public:
    virtual ~DownloadTaskHooks();
    // The download-location rules move the article's files.
    virtual void ApplyLocations(CArticleObject* article);
    // The files are offered to the music library and its playlists when
    // the user asks for that.
    virtual void ExportToMusic(CArticleObject* article);
    // The rules run on the downloaded article (CFilterObject); the result
    // code (2 or 4 and above: the article was removed or moved).
    virtual std::int16_t ApplyRules(CArticleObject* article);
    // Writes a chunk of a part file (FSWriteAll).
    virtual OSErr WritePart(int fd, std::int64_t& count, const void* bytes);
    // Writes a decoded segment at its offset in the post's work file
    // (PlacedSegments::WriteAt).
    virtual OSErr WriteSegment(int fd, const void* bytes, std::size_t count, std::uint64_t offset);
};
DownloadTaskHooks& GetDownloadTaskHooks();
DownloadTaskHooks* SetDownloadTaskHooks(DownloadTaskHooks* hooks);

class TArticleTaskBase : public TNNTPTask {
public:
    // The code of a task that has no server to fetch from.
    static constexpr OSErr kNoServerErr = 'serV';
    // The code of a Message-ID that may not be sent (not "<...>", or with
    // blanks or control bytes).
    static constexpr OSErr kBadMessageIDErr = kParamErr;
    // The errors-log code of a segment that every server refused.
    static constexpr OSErr kSegmentMissingErr = 'sgMi';
    // The longest reply taken for a part or article: a few times its
    // expected size, at least kReplyFloor, never more than kReplyCeiling.
    static constexpr std::int64_t kReplySizeFactor = 4;
    static constexpr std::int64_t kReplyFloor = 8 * 1024 * 1024;
    static constexpr std::int64_t kReplyCeiling = 256 * 1024 * 1024;

    // serverChoice: 0 any server of the set, 1 the given account only.
    TArticleTaskBase(TJob* job, CArticleObject* article, CArticleHeader* header, CNewsgroupObject* group,
                     bool isNZB, std::int16_t serverChoice, OSType classID);
    ~TArticleTaskBase() override;

    // Fixes the server: a null account changes nothing.
    void SetAccountOnly(CAccountObject* account, bool fixed);
    // Starts the walk at the server at this 1-based position.
    void SetAccountIndex(std::int16_t index);

    OSErr PerformTask() override;
    OSErr RetryTask();
    bool ContinueWithNextServer(OSErr code);
    OSErr CleanupTaskError(OSErr code);

    CArticleObject* GetArticle() const { return fArticle; }
    CArticleHeader* GetHeader() const { return fHeader; }
    CMessageSet* GetMessageSet() const { return fSet; }
    CAccountObject* GetCurrentAccount() const { return fCurrentAccount; }
    // The servers this task asked, in the order it asked them.
    const std::vector<CAccountObject*>& GetAskedServers() const { return fAsked; }
    std::int16_t GetAccountIndex() const { return fAccountIndex; }
    std::int16_t GetServerChoice() const { return fServerChoice; }
    OSErr GetLastError() const { return fLastError; }
    bool IsNZB() const { return fIsNZB; }
    // Whether the task has a command to send (a server and a Message-ID).
    bool HasCommand() const { return GetCommand()[0] != 0; }

protected:
    // The Message-ID the command fetches; none when there is nothing to
    // fetch.
    virtual const char* FetchMessageID() const = 0;
    // The expected size of the reply in bytes (0 when unknown).
    virtual std::int64_t ExpectedBytes() const = 0;
    // The article is missing on the last server.
    virtual void ExpireOnLastServer() = 0;
    // What the errors log says of an article that no server has: the file
    // and the segment.
    virtual std::string MissingDetail() const = 0;
    // After a refused Message-ID has been logged.
    virtual void MessageIDRefused() {}

    // Builds "ARTICLE <id>"; false (and no command) when the Message-ID is
    // missing or may not be sent.
    bool BuildCommand();
    // Logs "Retrieve article failed" (or "Article has expired" with
    // expired) once per task.
    void LogOnce(OSErr code, bool expired = false);
    // Logs without the once-per-task limit (the not-to-be-used notices).
    void LogAlways(OSErr code);
    DownloadTaskJob* GetDownloadJob() const;
    bool HasNextServer() const { return fNextAccount || fNextGroup; }
    // A file error of the part or article writing: it goes to the thread's
    // error policy rather than to the fail-over.
    void SetFileError(OSErr code) { fFileError = code; }
    void ForgetSet();
    void ForgetArticle() { fArticle = nullptr; }
    void ForgetHeader() { fHeader = nullptr; }
    bool IsSubscription() const { return fNews != nullptr; }
    // Messages to the article and collection trackers (and the thread's).
    void NotifyTrackers(std::int32_t message, bool thread);
    // The steps after a file is complete: locations by the header's cache
    // status, rules (which may take the article and header away: the task
    // forgets both), the update codes (10 and 6, with 8 and 19 for a header
    // that still has its article, or 62 with threadTreeRefresh when it has
    // not) and, for a header still known, the music export.  Answers
    // whether the article is still known.
    bool FinishCompleteFile(bool fileDecoded, bool threadTreeRefresh);
    // The thread tracker counts one retrieved article.
    void CountRetrieved();

private:
    void AdvanceCursor();
    void PrepareNextServer();
    // NZB sets: the servers a segment is asked of, the task's own first.
    void BuildWalk();
    CAccountObject* NextInWalk(CAccountObject* account) const;
    void NoteAsked(CAccountObject* account);
    std::string AskedServerNames() const;
    void LogMissingEverywhere(OSErr code);
    bool SeveralServers() const;
    std::int32_t FreeConnections(CAccountObject* account) const;
    CAccountObject* AccountOfGroup(CNewsgroupObject* group) const;
    // The rerun after a lost link asks the same server again on a new
    // link; whether to move on to the next server is decided once, on the
    // rerun's result.
    OSErr RerunOnNewLink() override;
    OSErr ConnectOrReconnect(bool restoreSpeed);
    OSErr FinishWithCode(OSErr code);
    void LogEntry(OSErr code, bool expired);
    void MarkServerBad();
    std::int32_t BusyOnCurrentAccount() const;

    // The article and header stay in memory while the task lives, also
    // when they are deleted meanwhile (they then read as deleted); these
    // go last.
    HeldObjects::Hold fArticleHold;
    HeldObjects::Hold fHeaderHold;
    CArticleObject* fArticle;
    CArticleHeader* fHeader;
    CMessageSet* fSet = nullptr;
    CNZBSet* fNZB = nullptr;
    CNewsSet* fNews = nullptr;
    bool fIsNZB;
    std::unique_ptr<SMessageSetInUse> fInUse;
    CAccountObject* fCurrentAccount = nullptr;
    CAccountObject* fNextAccount = nullptr;
    CAccountObject* fFirstAccount = nullptr;
    CNewsgroupObject* fCurrentGroup = nullptr;
    CNewsgroupObject* fFirstGroup = nullptr;
    CNewsgroupObject* fNextGroup = nullptr;
    std::vector<CAccountObject*> fWalk;
    std::vector<CAccountObject*> fAsked;
    std::int16_t fAccountIndex = 1;
    std::int16_t fServerChoice;
    bool fRetrying = false;
    int fRetries = 0;
    bool fErrorReported = false;
    OSErr fLastError = 0;
    OSErr fFileError = 0;
};

}  // namespace varn
