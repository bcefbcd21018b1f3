// The posting job ('Post'): posts one outgoing draft to its news server on
// a news thread.  Without attachments the draft is one article; with
// attachments every unsent attachment is encoded (yEnc, uuencode, Base64 or
// text, as the draft says) and split into parts: an attachment below
// "MaxSinglePartLength" KB goes in one article, a larger one in parts of
// "MaxPartLength" KB.  The body text travels in the first article of every
// attachment.  Each article is a pair of tasks: POST and its 340 go-ahead
// ('PosR'), then the header block, text, dot-stuffed data and the end of
// data with its 240 ('PosD').
//
// Success: the draft's news state becomes 3 and it leaves the outbox
// (RemoveIfDone).  Failure: the draft's news state goes back to 1 with the
// Message-ID number it had before the failed article, so posting it again
// starts cleanly; attachments already posted keep status 2 and are skipped
// next time.  A missing attachment file is found before its POST is sent.
// With "PostLoggingEnabled" every transfer is written to the outbox's log.
//
// Entry point: TPostJob::PostDraft(draft) schedules the job on a news thread
// of the draft's news account and returns at once.
#pragma once

#include "network/OutgoingWire.h"
#include "network/TNNTPTask.h"
#include "network/TNetworkJob.h"

#include <cstdint>
#include <memory>
#include <string>

namespace varn {

class CDraftObject;
class CEncoder;
class COutgoingSet;
class SMessageSetOpen;
class TNNTPConnection;
class ThreadProgressTracker;

class TPostJob : public TNetworkJob {
public:
    static constexpr const char* kMaxPartLengthKey = "MaxPartLength";
    static constexpr const char* kMaxSinglePartLengthKey = "MaxSinglePartLength";
    static constexpr const char* kPostLoggingKey = "PostLoggingEnabled";
    static constexpr std::int64_t kDefaultPartKB = 400;
    static constexpr std::uint32_t kEndOfDataTimeout = 180;

    // Throws 'nilP' without a draft or an outbox.
    explicit TPostJob(CDraftObject* draft);
    ~TPostJob() override;

    static OSErr PostDraft(CDraftObject* draft);

    TTask* DoGetTask() override;
    void TaskSucceeded(TTask* task) override;
    void TaskFailed(TTask* task, OSErr code) override;
    void JobSucceeded() override;
    void JobFailed(OSErr code) override;
    HeaderMessageSet* GetJobMessageSet() const override;
    void ThreadTrackerGoingAway(ThreadProgressTracker* tracker) override;

    // What the job adds to the global upload counters: one queued draft,
    // its parts, its unsent attachments and its size.  Read before the job
    // is handed to a thread (which may finish and delete it at once), added
    // once a thread has taken it.
    struct UploadTotals {
        std::int64_t size = 0;
        std::int32_t parts = 0;
        std::int32_t attachments = 0;
    };
    UploadTotals GetUploadTotals() const { return {fTotalSize, fTotalParts, fUnsentAttachments}; }
    static void UpdateGlobalProgress(const UploadTotals& totals);

    // Part sizes in bytes from the user defaults.
    static std::int64_t MaxPartBytes();
    static std::int64_t MaxSinglePartBytes();
    // Parts of an item of size bytes.
    static std::int32_t PartCount(std::int64_t size);
    // Appends to the outbox's posting log when logging is on.
    static void AppendPostLog(const std::string& text);

    std::int64_t GetTotalSize() const { return fTotalSize; }
    std::int32_t GetTotalParts() const { return fTotalParts; }
    CDraftObject* GetDraft() const { return fDraft; }

private:
    void RestoreDraft();
    void CommitOutbox();
    std::int16_t NextUnsentItem() const;
    std::int64_t TextLength();
    // The news thread's tracker, made and marked as posting when missing;
    // null without a thread.
    ThreadProgressTracker* Tracker();
    // The tracker's action and scope lines for the article handed out next.
    void ShowItem(std::int16_t item, std::int16_t part, std::int16_t parts);
    // A new item's encoded size becomes the tracker's total.
    void SetTrackerTotal(std::int64_t total);

    CDraftObject* fDraft;
    COutgoingSet* fOutbox;
    std::unique_ptr<SMessageSetOpen> fOpen;
    bool fActive = true;
    bool fRequestSent = false;
    std::int16_t fItem = 0;
    std::int32_t fItemCount = 1;
    std::int16_t fPart = 1;
    std::int16_t fPartCount = 1;
    std::int64_t fItemSize = 0;
    std::int64_t fOffset = 0;
    std::int16_t fSavedCounter = 0;
    std::int64_t fTotalSize = 0;
    std::int32_t fUnsentAttachments = 0;
    std::int32_t fTotalParts = 0;
    std::unique_ptr<CEncoder> fEncoder;
    ThreadProgressTracker* fTracker = nullptr;
};

// POST and its go-ahead.
class TNNTPPostRequestTask : public TNNTPTask {
public:
    static constexpr OSType kClassID = 'PosR';
    TNNTPPostRequestTask(TJob* job, CDraftObject* draft);
    OSErr PerformTask() override;

private:
    CDraftObject* fDraft;
    bool fLogged = false;
};

// One article: header block, text, one part's data, end of data.
class TNNTPPostDataTask : public TNNTPTask {
public:
    static constexpr OSType kClassID = 'PosD';
    TNNTPPostDataTask(TJob* job, CDraftObject* draft, std::int16_t item, std::int16_t part, std::int16_t parts,
                      std::int64_t offset, std::int64_t length, CEncoder* encoder, bool mimeHeaders);
    OSErr PerformTask() override;

    std::int16_t Item() const { return fItem; }
    std::int16_t Part() const { return fPart; }
    std::int16_t Parts() const { return fParts; }

private:
    void SendArticle(TNNTPConnection& connection);
    // Sends body bytes dot-stuffed (the header block raw with body false).
    // Counted bytes go to the global upload total and the tracker.
    void SendBuffer(TNNTPConnection& connection, std::string_view bytes, bool body = true, bool counted = false);
    // The article ended, sent or not: one more complete part.
    void CountPart() const;

    CDraftObject* fDraft;
    std::int16_t fItem;
    std::int16_t fPart;
    std::int16_t fParts;
    std::int64_t fOffset;
    std::int64_t fLength;
    CEncoder* fEncoder;
    bool fMIMEHeaders;
    bool fLogged = false;
    WireStuffer fStuffer;
    std::string fWire;
};

}  // namespace varn
