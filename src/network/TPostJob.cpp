/*
 * Posts a draft from the outbox as one or more Usenet articles. The job is a small state machine:
 * DoGetTask hands out a POST request task, then the data task that sends one article, and repeats
 * the pair until no part or attachment is left. Item, part and offset move on when a data task is
 * made, not when it has run, and the encoder stays with the job and is lent to the data tasks of
 * one attachment. Results come back through TaskSucceeded and TaskFailed, which keep the draft's
 * sent marks and post counter right for a later attempt.
 */
#include "network/TPostJob.h"

#include "bodies/CDraftObject.h"
#include "bodies/CEncoder.h"
#include "bodies/DraftText.h"
#include "bodies/OutgoingHeaders.h"
#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ThreadProgressTracker.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderMessageSet.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkManager.h"
#include "network/TNNTPConnection.h"
#include "network/TNetworkThread.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/StandardBoxes.h"
#include "sets/TransferCounters.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace varn {

namespace {

std::int32_t NewsAccountID(CDraftObject* draft)
{
    std::int32_t id = 0;
    if (draft)
        draft->getValue(kDraftKeyNewsAccount, 'long', &id);
    return id;
}

// Index 14 is looked up in string list 6100, the other indexes in list 3222. A detail, such as the
// name of a missing file, takes the place of the text for the error code.
void LogPostError(int index, OSErr code, CDraftObject* draft, const char* detail = nullptr)
{
    const LStr255 title(GetLocalizedCText(index == 14 ? 6100 : 3222, index).c_str());
    LogError(0, kErrorAreaNews, code, title.TextPtr(), 0, NewsAccountID(draft), 0,
             detail ? detail : ErrorMessage(code).c_str());
}

// The outbox view: recount (10), update (1) and refresh its row (9).
void PostOutboxUpdate(COutgoingSet* outbox)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = outbox->GetID();
    update.codes[0] = 10;
    update.codes[1] = 1;
    update.codes[2] = 9;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

std::string Clipped(const std::string& text)
{
    return Utf8Prefix(text, 254);
}

// DoGetTask turns this into the data task's MIME flag: attachments in these two encodings go out
// without MIME headers. A null encoder counts as code 0.
bool TransferKindHasNoMIME(const CEncoder* encoder)
{
    const FileEncoding code = encoder ? encoder->GetEncodingCode() : 0;
    return code == kEncodingUUPlain || code == kEncodingYEnc;
}

}  // namespace

// ---- TPostJob ----

std::int64_t TPostJob::MaxPartBytes()
{
    // The preference is in kilobytes. Zero, which is also what an unset key reads as, or a
    // negative number gives the default size.
    std::int64_t kb = platform::UserDefaultsStore::Standard().IntegerForKey(kMaxPartLengthKey);
    if (kb <= 0)
        kb = kDefaultPartKB;
    return kb * 1024;
}

std::int64_t TPostJob::MaxSinglePartBytes()
{
    const std::int64_t kb = platform::UserDefaultsStore::Standard().IntegerForKey(kMaxSinglePartLengthKey);
    return kb > 0 ? kb * 1024 : MaxPartBytes();
}

// An item of exactly "MaxSinglePartLength" KB still goes in one article: the
// count follows the same bound as the length of the first part.
std::int32_t TPostJob::PartCount(std::int64_t size)
{
    // With a single-part limit of 1000 KB and parts of 400 KB, 1000 KB gives 1 part and 1001 KB
    // gives 3, since the division rounds up. An empty or unmeasurable file has size 0 and still
    // takes one article. The cap at 32767 keeps the count within the 16-bit part numbers the tasks
    // carry.
    if (size <= MaxSinglePartBytes())
        return 1;
    const std::int64_t part = MaxPartBytes();
    return std::int32_t(std::min<std::int64_t>((size + part - 1) / part, 32767));
}

void TPostJob::AppendPostLog(const std::string& text)
{
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    if (!outbox || text.empty() || !platform::UserDefaultsStore::Standard().BoolForKey(kPostLoggingKey))
        return;
    outbox->AppendLogFile(text.data(), text.size());
}

TPostJob::TPostJob(CDraftObject* draft) : TNetworkJob(kPostJobType), fDraft(draft), fOutbox(COutgoingSet::sOutbox)
{
    // The constructor cannot return a code, so it throws one; PostDraft catches it and hands it to
    // its caller.
    if (!fDraft || !fOutbox)
        throw OSErr(kNilPointerErr);
    fDraft->ParseDraftFile();
    // Item 0 is the body text and item n is attachment n - 1. A draft with two attachments has the
    // items 0, 1 and 2, and fItem reaching 3 means that nothing is left to send.
    fItemCount = fDraft->GetAttachmentCount() + 1;
    // DoGetTask raises the draft's counter for every POST request. This copy is what RestoreDraft
    // writes back, so articles of an attachment that did not get through completely are not
    // counted.
    fSavedCounter = DraftShort(fDraft, kDraftKeyPostCounter);
    fDraft->SetSending(true);
    fOpen = std::make_unique<SMessageSetOpen>(fOutbox);
    SetAccount(CAccountObject::GetAccountByID(NewsAccountID(fDraft), kNewsAccountType));

    const std::int64_t text = TextLength();
    std::int64_t bytes = 0;
    for (std::int32_t i = std::max(0, fDraft->GetFirstUnsentAttachmentIndex()); i < fItemCount - 1; ++i) {
        if (fDraft->GetAttachmentStatus(std::size_t(i)) == kAttachmentSent)
            continue;
        std::error_code error;
        std::int64_t size = 0;
        if (auto file = fDraft->GetAttachmentNSURL(std::size_t(i))) {
            const auto measured = std::filesystem::file_size(*file, error);
            // A file that cannot be measured counts as 0 bytes but still as one part; DoGetTask
            // looks for the file again when its turn comes.
            size = error ? 0 : std::int64_t(measured);
        }
        ++fUnsentAttachments;
        bytes += size;
        fTotalParts += PartCount(size);
    }
    // The body text travels in the first article of each attachment, so it is counted once per
    // unsent attachment: 200 bytes of text with three attachments add 600. The minimum of 1 covers
    // a draft that has text alone.
    fTotalSize = bytes + text * std::max(fUnsentAttachments, 1);
    // The loop above sees attachments only, so the single article of a text-only draft is added
    // here.
    if (fItemCount == 1)
        fTotalParts = 1;
}

TPostJob::~TPostJob()
{
    // The encoder is still open here when the job ends in the middle of an attachment, or before
    // another DoGetTask call could close it.
    if (fEncoder)
        fEncoder->PostEncode();
    if (fTracker) {
        std::uint8_t flag = 1;
        fTracker->MessageFromThread(ThreadProgressTracker::kResetProgressMessage, &flag);
        fTracker->SetUploading(false);
    }
}

void TPostJob::UpdateGlobalProgress(const UploadTotals& totals)
{
    SGlobalUploadData::sQueuedDrafts.fetch_add(1);
    SGlobalUploadData::sQueuedParts.fetch_add(totals.parts);
    if (totals.attachments > 0)
        SGlobalUploadData::sQueuedAttachments.fetch_add(totals.attachments);
    SGlobalUploadData::sQueuedSize.fetch_add(totals.size);
}

// Both the job and its running task hold the tracker's pointer, so both must let go of it before
// it dies. A notice about some other tracker is ignored. Tracker() asks the thread again at the
// next task.
void TPostJob::ThreadTrackerGoingAway(ThreadProgressTracker* tracker)
{
    if (tracker != fTracker)
        return;
    fTracker = nullptr;
    if (TTask* task = GetCurrentTask())
        task->UseProgressTracker(nullptr);
}

// The tracker is looked up on demand, because it comes from the network thread that runs the job.
// The uploading flag and the name are set only when a tracker is newly picked up; later calls
// return the kept pointer. Null means that there is no network thread or that it has no tracker.
ThreadProgressTracker* TPostJob::Tracker()
{
    if (fTracker)
        return fTracker;
    auto* thread = dynamic_cast<TNetworkThread*>(GetThread());
    if (!thread)
        return nullptr;
    fTracker = thread->GetProgressTracker();
    if (fTracker) {
        fTracker->SetUploading(true);
        CArticleHeader* header = fDraft ? fDraft->GetHeader() : nullptr;
        fTracker->SetNameText(Clipped(header && header->GetSubject() ? header->GetSubject() : "").c_str());
    }
    return fTracker;
}

void TPostJob::ShowItem(std::int16_t item, std::int16_t part, std::int16_t parts)
{
    if (!fTracker)
        return;
    CArticleHeader* header = fDraft->GetHeader();
    const std::string subject = Clipped(header && header->GetSubject() ? header->GetSubject() : "");
    char text[1024];
    std::snprintf(text, sizeof text, GetLocalizedCText(6100, 13).c_str(), subject.c_str());
    fTracker->SetActionText(text);
    text[0] = 0;
    // For the body text, item 0, the scope line is cleared. An attachment in one part shows just
    // its name; a split one also shows the part number and the part count.
    if (item >= 1) {
        const auto file = fDraft->GetAttachmentNSURL(std::size_t(item - 1));
        const std::string name = Clipped(file ? file->filename().string() : std::string());
        if (parts == 1 && part == 1)
            std::snprintf(text, sizeof text, GetLocalizedCText(6100, 17).c_str(), name.c_str());
        else
            std::snprintf(text, sizeof text, GetLocalizedCText(6100, 16).c_str(), name.c_str(), int(part), int(parts));
    }
    fTracker->SetScopeText(text);
}

void TPostJob::SetTrackerTotal(std::int64_t total)
{
    if (!fTracker)
        return;
    std::uint8_t reset = 1;
    if (auto* tracker = dynamic_cast<CThreadProgressTracker*>(fTracker))
        tracker->MessageFromThread(CThreadProgressTracker::kSetTotalMessage, &total, &reset);
}

OSErr TPostJob::PostDraft(CDraftObject* draft)
{
    try {
        auto job = std::make_unique<TPostJob>(draft);
        CAccountObject* account = job->GetAccount();
        if (!account)
            return kNoServerErr;
        // The totals are copied before scheduling, because a news thread may run the job, and
        // finish with it, as soon as it is scheduled.
        const UploadTotals totals = job->GetUploadTotals();
        if (NetworkManager::sharedNetworkManager().scheduleNewsJob(job.get(), account, false) == nullptr) {
            // No news thread took the job: the draft stays waiting.
            job.reset();
            // The constructor marked the draft as sending, so the mark is taken back when the job
            // will not run.
            draft->SetSending(false);
            return kNoServerErr;
        }
        // The job now belongs to the network side; keeping it in the unique_ptr would delete it
        // under the running thread.
        job.release();
        UpdateGlobalProgress(totals);
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

HeaderMessageSet* TPostJob::GetJobMessageSet() const
{
    return fOutbox;
}

std::int64_t TPostJob::TextLength()
{
    if (!fDraft || !fDraft->GetDraftParser(false) || !fDraft->HasBodyText())
        return 0;
    return std::int64_t(DraftPlainText(*fDraft).size());
}

// The item (1-based attachment) after the current one that is not sent
// yet, or the item count when none is left.
std::int16_t TPostJob::NextUnsentItem() const
{
    // The search starts after fItem, so the current attachment is passed over even though its sent
    // mark is not set yet. With three items and attachment 0 already sent, fItem 0 leads to item
    // 2, and from there to 3, the end.
    for (std::int32_t item = std::max<std::int32_t>(fItem + 1, 1); item < fItemCount; ++item) {
        if (fDraft->GetAttachmentStatus(std::size_t(item - 1)) != kAttachmentSent)
            return std::int16_t(item);
    }
    return std::int16_t(fItemCount);
}

void TPostJob::CommitOutbox()
{
    try {
        SMessageSetOpen open(fOutbox);
        fOutbox->RecalculateCounts();
        fOutbox->SyncObjectCount();
        fOutbox->CommitHeaders(true, true);
        fOutbox->CommitArticles(true, true);
    } catch (...) {
        // The counts are made again when the box is next opened.
    }
}

// May run twice for one failure, from TaskFailed and again from JobFailed; it writes the same
// values both times. If the saved counter is 4 and three requests went out for an unfinished
// attachment, the counter goes back from 7 to 4. Once the draft is done fDraft is null and nothing
// is touched.
void TPostJob::RestoreDraft()
{
    if (!fDraft)
        return;
    SetDraftShort(fDraft, kDraftKeyNewsSent, kDraftSendFailed);
    SetDraftShort(fDraft, kDraftKeyPostCounter, fSavedCounter);
    fDraft->SetSending(false);
    fDraft->SaveAttachmentsToDisk();
    CommitOutbox();
}

TTask* TPostJob::DoGetTask()
{
    if (!fActive || !fDraft)
        return nullptr;
    if (ThreadProgressTracker* tracker = Tracker()) {
        try {
            tracker->CheckForCancel();
        } catch (OSErr) {
            // Stopped by the user: the draft goes back to unsent.
            SetError(kUserCanceledErr);
            fActive = false;
            return nullptr;
        }
    }
    // With attachments the text gets no article of its own, so the job goes straight to the first
    // unsent one. If all of them were sent earlier, this gives fItemCount and the job finishes
    // below.
    if (fItem == 0 && fItemCount > 1)
        fItem = NextUnsentItem();
    // Part 1 with an encoder still present means that the encoder belongs to the item before. It
    // is closed here, and not when the last data task was made, because that task still had to
    // read from it.
    if (fPart == 1 && fEncoder) {
        fEncoder->PostEncode();
        fEncoder.reset();
    }
    if (fItem >= fItemCount) {
        // Every article went out.
        SetDraftShort(fDraft, kDraftKeyNewsSent, kDraftSent);
        // The header is told before RemoveIfDone, which may take the draft away; for the same
        // reason fDraft is cleared right after it.
        if (CArticleHeader* header = fDraft->GetHeader())
            header->UploadComplete();
        fDraft->RemoveIfDone();   // the draft may be gone now
        fDraft = nullptr;
        CommitOutbox();
        PostOutboxUpdate(fOutbox);
        PlaySentSound();
        fActive = false;
        TConnection::StartBandwidthTimer();
        return nullptr;
    }
    if (!fRequestSent) {
        if (fItem >= 1 && !fEncoder) {
            // A missing file is found before the server is asked to take
            // an article.
            const auto file = fDraft->GetAttachmentNSURL(std::size_t(fItem - 1));
            std::error_code error;
            if (!file || !std::filesystem::is_regular_file(*file, error)) {
                // A path that exists but is not a regular file leaves the error clear, as does an
                // attachment without a path; both are reported as file not found. Otherwise the
                // system's own code is kept.
                const OSErr code = error ? OSErr(error.value()) : OSErr(kFileNotFoundErr);
                LogPostError(14, code, fDraft, file ? file->filename().string().c_str() : nullptr);
                SetError(code);
                fActive = false;
                return nullptr;
            }
        }
        auto* task = new TNNTPPostRequestTask(this, fDraft);
        task->UseProgressTracker(fTracker);
        // The next call now makes the data task for the same item and part, which clears the flag
        // again. The two kinds of task must alternate, because each article needs its own POST.
        fRequestSent = true;
        SetDraftShort(fDraft, kDraftKeyPostCounter, std::int16_t(DraftShort(fDraft, kDraftKeyPostCounter) + 1));
        TConnection::StartBandwidthTimer();
        return task;
    }

    if (fPart == 1) {
        if (fItem >= 1) {
            const auto file = fDraft->GetAttachmentNSURL(std::size_t(fItem - 1));
            if (!file)
                throw OSErr(kNilPointerErr);
            // One encoder serves all parts of the attachment: every data task goes on reading
            // where the previous one stopped. It is therefore made at part 1 only.
            fEncoder = CEncoder::MakeEncoderForFile(*file, FileEncoding(DraftShort(fDraft, kDraftKeyFileEncoding)),
                                                    false);
            fEncoder->SetArticle(fDraft);
            fEncoder->PreEncode();
            fItemSize = std::int64_t(fEncoder->GetRawSize());
            SetTrackerTotal(std::int64_t(fEncoder->GetEncodedSize()));
        } else {
            fItemSize = TextLength();
            SetTrackerTotal(fItemSize);
        }
        // The body text alone is never split: it goes whole in one article.
        fPartCount = fItem >= 1 ? std::int16_t(PartCount(fItemSize)) : 1;
        fOffset = 0;
    }
    const std::int64_t limit = fPart == 1 ? MaxSinglePartBytes() : MaxPartBytes();
    const std::int64_t remaining = fItemSize - fOffset;
    // With limits of 1000 KB for a single part and 400 KB otherwise, a 1001 KB file goes out as
    // 400, 400 and 201 KB. The test for one part matters when the single limit is the smaller one:
    // with 300 and 400 KB, a 350 KB file exceeds the limit but counts as one part, so it must go
    // whole.
    const std::int64_t length = remaining <= limit || fPartCount == 1 ? remaining : MaxPartBytes();
    const bool mime = fItem == 0 || !TransferKindHasNoMIME(fEncoder.get());
    ShowItem(fItem, fPart, fPartCount);
    auto* task = new TNNTPPostDataTask(this, fDraft, fItem, fPart, fPartCount, fOffset, length, fEncoder.get(), mime);
    task->UseProgressTracker(fTracker);
    fRequestSent = false;
    fOffset += length;
    ++fPart;
    if (fPart > fPartCount) {
        // fItem is 0 here only for a draft without attachments, so its one article leads directly
        // to the end.
        fItem = fItem >= 1 ? NextUnsentItem() : std::int16_t(fItemCount);
        fPart = 1;
        fOffset = 0;
    }
    TConnection::StartBandwidthTimer();
    return task;
}

void TPostJob::TaskSucceeded(TTask* task)
{
    // An attachment counts as sent once its last article was accepted.
    if (auto* data = dynamic_cast<TNNTPPostDataTask*>(task); data && fDraft && data->Item() >= 1 &&
                                                             data->Part() >= data->Parts()) {
        fDraft->SetAttachmentSentStatus(std::size_t(data->Item() - 1), kAttachmentSent);
        fDraft->SaveAttachmentsToDisk();
        // From here on a failure returns the counter to this value, so the articles of finished
        // attachments stay counted. The mark saved above lets a later job skip this attachment.
        fSavedCounter = DraftShort(fDraft, kDraftKeyPostCounter);
        SGlobalUploadData::sCompleteAttachments.fetch_add(1);
    }
    TNetworkJob::TaskSucceeded(task);
}

void TPostJob::TaskFailed(TTask* task, OSErr code)
{
    RestoreDraft();
    fActive = false;
    TNetworkJob::TaskFailed(task, code);
}

void TPostJob::JobSucceeded()
{
    if (fDraft)
        fDraft->SetSending(false);
    TNetworkJob::JobSucceeded();
}

void TPostJob::JobFailed(OSErr code)
{
    RestoreDraft();
    if (fTracker)
        fTracker->SetUploading(false);
    TNetworkJob::JobFailed(code);
    fActive = false;
}

// ---- TNNTPPostRequestTask ----

TNNTPPostRequestTask::TNNTPPostRequestTask(TJob* job, CDraftObject* draft)
    : TNNTPTask(job, kClassID), fDraft(draft)
{
    SetCommand("POST");
    SetDraftShort(fDraft, kDraftKeyNewsSent, kDraftSending);
}

OSErr TNNTPPostRequestTask::PerformTask()
{
    TNNTPConnection* connection = GetNNTPConnection();
    if (!connection)
        return kNilPointerErr;
    connection->SetByteProgress(false);
    // Logs at most one entry for the task, however often it fails, and passes the code through.
    auto fail = [&](int index, OSErr code) {
        if (!fLogged) {
            fLogged = true;
            LogPostError(index, code, fDraft);
        }
        return code;
    };
    if (!connection->IsConnected()) {
        OSErr code = kNoErr;
        try {
            code = ConnectToServer(true);
        } catch (OSErr thrown) {
            code = thrown;
        }
        if (code != kNoErr) {
            connection->DropConnection();
            // The connection is tried a second time only for errors that count as worth a retry.
            // ConnectToServer may return its error or throw it, so both ways end in the same code.
            if (!TNNTPConnection::IsRetryError(code))
                return fail(12, code);
            try {
                code = ConnectToServer(true);
            } catch (OSErr thrown) {
                code = thrown;
            }
            if (code != kNoErr)
                return fail(12, code);
        }
    }
    OSErr code = kNoErr;
    try {
        code = TNNTPTask::PerformTask();   // POST, once more over a new link when it was lost
    } catch (OSErr thrown) {
        code = thrown;
    }
    // 340 is the server's invitation to send the article. Another reply becomes an error that
    // carries its number: 440, posting not permitted, gives kNNTPReplyBase + 440.
    if (code == kNoErr && Reply().GetCode() != 340)
        code = kNNTPReplyBase + Reply().GetCode();
    if (code == kNoErr)
        return kNoErr;
    // These two socket errors go back to the caller without a log entry.
    if (code == kNetNoSocketErr || code == kNetNoSocketErr + 1)
        return code;
    return fail(2, code);
}

// ---- TNNTPPostDataTask ----

TNNTPPostDataTask::TNNTPPostDataTask(TJob* job, CDraftObject* draft, std::int16_t item, std::int16_t part,
                                     std::int16_t parts, std::int64_t offset, std::int64_t length, CEncoder* encoder,
                                     bool mimeHeaders)
    : TNNTPTask(job, kClassID),
      fDraft(draft),
      fItem(item),
      fPart(part),
      fParts(parts),
      fOffset(offset),
      fLength(length),
      fEncoder(encoder),
      fMIMEHeaders(mimeHeaders)
{
}

// Runs once per attempt, at the end of a successful SendArticle or in the failure path of
// PerformTask, so the part totals move on even when a part fails. It adds the unencoded length
// planned by DoGetTask.
void TNNTPPostDataTask::CountPart() const
{
    SGlobalUploadData::sCompleteParts.fetch_add(1);
    SGlobalUploadData::sCompletePartSize.fetch_add(fLength);
}

void TNNTPPostDataTask::SendBuffer(TNNTPConnection& connection, std::string_view bytes, bool body, bool counted)
{
    if (bytes.empty())
        return;
    std::string_view wire = bytes;
    if (body) {
        fWire.clear();
        // In a body, a line that starts with a dot needs a second one, or the server could take it
        // for the end of the article. The stuffer is kept for the whole article, since a line may
        // be split between two buffers.
        fStuffer.Feed(bytes, fWire);
        wire = fWire;
    }
    const bool logging = platform::UserDefaultsStore::Standard().BoolForKey(TPostJob::kPostLoggingKey);
    if (logging) {
        char line[80];
        std::snprintf(line, sizeof line, "Transmitting %ld bytes to server...", long(wire.size()));
        TPostJob::AppendPostLog(line);
    }
    // Goes out in pieces of at most 65535 bytes: 150000 bytes become 65535, 65535 and 18930.
    for (std::size_t done = 0; done < wire.size();) {
        const std::size_t piece = std::min<std::size_t>(wire.size() - done, 65535);
        connection.DoSend(wire.data() + done, std::int32_t(piece));
        done += piece;
    }
    if (logging)
        TPostJob::AppendPostLog("completed without errors.\n");
    if (counted) {
        // Progress counts the bytes before dot-stuffing, so the added dots do not push it past the
        // expected total.
        SGlobalUploadData::sCompleteSize.fetch_add(std::int64_t(bytes.size()));
        if (TTaskProgressTracker* tracker = GetThreadTracker()) {
            std::int32_t amount = std::int32_t(bytes.size());
            tracker->MessageFromThread(ThreadProgressTracker::kProgressMessage, &amount);
        }
    }
}

void TNNTPPostDataTask::SendArticle(TNNTPConnection& connection)
{
    OutgoingDraft& draft = *fDraft;
    const bool multipart = fDraft->GetIsMultipart();
    // The text belongs in the first article of an item only. Later parts, and attachments of a
    // draft without text, get just the headers here, made with the attachment's encoder.
    if (fOffset != 0 || (!fDraft->HasBodyText() && fEncoder)) {
        SendBuffer(connection, OutgoingHeaders::GetNewsHeaders(draft, std::size_t(fItem), std::uint16_t(fPart),
                                                         std::uint16_t(fParts), fEncoder, 0, fMIMEHeaders, nullptr),
             false);
    } else {
        if (!fDraft->GetDraftParser(false))
            throw OSErr(kNilPointerErr);
        std::string text;
        if ((fDraft->NumRecipients(kRecipientsTo) > 0 || fDraft->NumRecipients(kRecipientsCC) > 0) &&
            platform::UserDefaultsStore::Standard().BoolForKey("PostedAndMailedInfo"))
            text = WithLineFeeds(GetLocalizedCText(3220, fDraft->NumRecipients(kRecipientsCC) > 0 ? 8 : 7));
        text += DraftPlainText(*fDraft);
        std::int64_t charset = platform::UserDefaultsStore::Standard().IntegerForKey("DefaultTextEncodingNews");
        if (charset < 0 || charset > 2)
            charset = 0;
        // The text is encoded before the headers are made, because they take the encoder that
        // results from it.
        const EncodedDraftText body =
            EncodeDraftText(text, std::int16_t(charset), std::uint16_t(DraftShort(fDraft, kDraftKeyWrapWidth)));
        SendBuffer(connection,
             OutgoingHeaders::GetNewsHeaders(draft, std::size_t(fItem), std::uint16_t(fPart), std::uint16_t(fParts),
                                             body.encoder.get(), fEncoder ? fEncoder->GetRawSize() : 0, fMIMEHeaders,
                                             fEncoder),
             false);
        if (fMIMEHeaders)
            SendBuffer(connection, OutgoingHeaders::GetSegmentHeaders(draft, 0, body.encoder.get(), multipart, true));
        SendBuffer(connection, body.text, true, true);
    }

    if (fItem >= 1) {
        if (!fEncoder)
            throw OSErr(kNilPointerErr);
        if (fPart == 1) {
            SendBuffer(connection, fMIMEHeaders ? OutgoingHeaders::GetSegmentHeaders(draft, std::size_t(fItem), fEncoder,
                                                                               multipart, true)
                                          : std::string("\r\n"));
        }
        const std::int64_t encoded = std::int64_t(fEncoder->GetEncodedSize());
        const std::int64_t raw = std::int64_t(fEncoder->GetRawSize());
        // An even share of the encoded size, rounded up, plus 80 bytes of slack: 1000000 bytes in
        // 3 parts give 333414.
        std::int64_t budget = (encoded + fParts - 1) / std::max<std::int64_t>(fParts, 1) + 80;
        const bool yEnc = fEncoder->GetEncodingCode() == kEncodingYEnc;
        if (fParts >= 2) {
            const std::int64_t part = TPostJob::MaxPartBytes();
            if (yEnc) {
                budget = part;
            } else if (raw > 0 && raw < encoded) {
                // Scales the raw part size by the growth from encoding, so the parts match the
                // lengths DoGetTask planned. A 1000 KB file that encodes to 1400 KB in three 400
                // KB parts has an even share of about 467 KB, but 400 KB of raw data need 560 KB.
                // A result not above the share, or at least twice as large, is not used.
                const auto scaled = std::int64_t(double(part) * double(encoded) / double(raw));
                if (scaled > budget && scaled < 2 * budget)
                    budget = scaled;
            }
        }
        std::string buffer(std::size_t(std::clamp<std::int64_t>(budget, 1024, 16384)), '\0');
        std::size_t got = fEncoder->BeginPart(std::uint16_t(fPart), std::uint16_t(fParts), buffer.data(), buffer.size());
        SendBuffer(connection, std::string_view(buffer.data(), got), true, true);
        // The last part takes whatever the encoder still has, so no rounding in the budget can
        // lose data. For yEnc the encoder itself ends each part by returning 0, and the budget
        // only sizes the buffer.
        if (yEnc || fPart >= fParts) {
            while ((got = fEncoder->Encode(buffer.data(), buffer.size())) != 0)
                SendBuffer(connection, std::string_view(buffer.data(), got), true, true);
        } else {
            std::int64_t left = budget;
            while (left > 0) {
                got = fEncoder->Encode(buffer.data(), std::size_t(std::min<std::int64_t>(left, std::int64_t(buffer.size()))));
                if (got == 0)
                    break;
                SendBuffer(connection, std::string_view(buffer.data(), got), true, true);
                left -= std::int64_t(got);
            }
        }
        got = fEncoder->EndPart(std::uint16_t(fPart), std::uint16_t(fParts), buffer.data(), buffer.size());
        SendBuffer(connection, std::string_view(buffer.data(), got), true, true);
        // The closing MIME boundary may appear only once, after the last part.
        if (fPart >= fParts && multipart && fMIMEHeaders && !fDraft->GetUniqueID().empty())
            SendBuffer(connection, "\r\n--" + fDraft->GetUniqueID() + "--\r\n");
    }

    // The end of data: the "." line, after a line end when the data did
    // not end with one.
    fWire.clear();
    if (!fStuffer.Finish(fWire))
        fWire += "\r\n";
    if (!fWire.empty())
        connection.DoSend(fWire.data(), std::int32_t(fWire.size()));
    const std::uint32_t timeout = connection.GetReplyTimeout();
    // The server answers only after it has taken in the whole article, so this reply gets its own
    // timeout. The old value is put back on both ways out, or later commands on this connection
    // would inherit it.
    connection.SetReplyTimeout(TPostJob::kEndOfDataTimeout);
    OSErr code = kNoErr;
    try {
        code = connection.TConnection::SendCommandWithReply(".", &Reply());
    } catch (...) {
        connection.SetReplyTimeout(timeout);
        throw;
    }
    connection.SetReplyTimeout(timeout);
    // 240 means that the server accepted the article; another reply number is turned into an error
    // and thrown to PerformTask.
    if (code == kNoErr && Reply().GetCode() != 240)
        code = kNNTPReplyBase + Reply().GetCode();
    if (code != kNoErr) {
        char line[96];
        std::snprintf(line, sizeof line, "End of data marker rejected with error: %d.\n\n", int(code));
        TPostJob::AppendPostLog(line);
        throw code;
    }
    TPostJob::AppendPostLog("Message complete, end of data marker sent without errors.\n\n");
    CountPart();
}

OSErr TNNTPPostDataTask::PerformTask()
{
    TNNTPConnection* connection = GetNNTPConnection();
    // Stays in force when there is no connection, so that case runs through the same failure steps
    // as a broken transfer.
    OSErr code = kNilPointerErr;
    if (connection) {
        try {
            SendArticle(*connection);
            return kNoErr;
        } catch (OSErr thrown) {
            code = thrown;
        }
    }
    // The draft and the attachment are marked as unsent here already, before the job hears of the
    // failure and restores the post counter.
    SetDraftShort(fDraft, kDraftKeyNewsSent, kDraftSendFailed);
    fDraft->SetSending(false);
    if (fItem >= 1)
        fDraft->SetAttachmentSentStatus(std::size_t(fItem - 1), kAttachmentNotSent);
    if (!fLogged) {
        fLogged = true;
        LogPostError(2, code, fDraft);
    }
    CountPart();
    if (connection) {
        // The server may still be reading the article: the link is useless.
        try {
            connection->DropConnection();
        } catch (...) {
            // Dropping loses nothing.
        }
    }
    return code;
}

}  // namespace varn
