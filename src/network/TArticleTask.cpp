/*
 * Fetches an article that consists of one part and feeds the reply to the message parser. The
 * constructor builds the command, the base class sends it and chooses servers, and ProcessResponse
 * then parses the data under the article's mutex. After parsing, FinishCompleteFile may drop the
 * article and its header, so the later steps ask for them again. Two counters shared by all tasks
 * of this class decide when the set's headers and articles are committed. TaskFinished closes the
 * part and the download whether or not the fetch succeeded.
 */
#include "network/TArticleTask.h"

#include "bodies/CArticleObject.h"
#include "bodies/TMessageHandler.h"
#include "foundation/TDynamicBuffer.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"
#include "network/ItemProgressTracker.h"
#include "sets/CMessageSet.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace varn {

namespace {

constexpr std::int64_t kSmallChunk = 32768;
constexpr std::int64_t kMiddleChunk = 65536;
constexpr std::int64_t kLargeChunk = 589824;

}  // namespace

// Shared by tasks on different threads, hence atomic; ParseReply adds to both and sets them back
// to 0 when it commits.
std::atomic<std::int16_t> TArticleTask::sNumArticlesNoCommit{0};
std::atomic<std::int32_t> TArticleTask::sMaxDataNoCommit{0};

TArticleTask::TArticleTask(TJob* job, CArticleObject* article, CArticleHeader* header, CNewsgroupObject* group,
                           bool isNZB, std::int16_t serverChoice)
    : TArticleTaskBase(job, article, header, group, isNZB, serverChoice, kClassID)
{
    if (header && header->GetContent() <= kContentComplete && header->GetMessageID() && GetMessageSet() &&
        (GetCurrentAccount() || IsSubscription())) {
        // The command is built here and not in the base constructor, because BuildCommand calls
        // the virtual FetchMessageID, and this class's override is not in force until the base
        // part is built.
        BuildCommand();
        FormatInfoString(5);
    }
}

const char* TArticleTask::FetchMessageID() const
{
    CArticleHeader* header = GetHeader();
    // Null tells PerformTask of the base class that there is nothing to fetch, which it treats as
    // success and not as a bad Message-ID.
    if (!header || header->GetContent() > kContentComplete)
        return nullptr;
    return header->GetMessageID();
}

std::int64_t TArticleTask::ExpectedBytes() const
{
    // The base class derives the limit on the reply's size from this; 0 leads to its lower bound.
    return GetHeader() ? GetHeader()->GetBytes() : 0;
}

std::string TArticleTask::MissingDetail() const
{
    const CArticleHeader* header = GetHeader();
    if (!header)
        return std::string();
    const char* name = header->GetFilename();
    const char* id = FetchMessageID();
    std::string detail = "file ";
    // A header without a file name is described by its subject instead.
    detail += (name && *name) ? name : header->GetSubject();
    if (id && *id)
        detail += std::string(", article ") + id;
    return detail;
}

void TArticleTask::ExpireOnLastServer()
{
    CArticleHeader* header = GetHeader();
    CArticleObject* article = GetArticle();
    if (!header || !IsNZB() || (article && article->GetContent() > kContentComplete))
        return;
    // The read and marked states each have an expired twin, so the user's mark survives; a header
    // in another state is left as it is.
    switch (header->GetState()) {
    case kStateRead: header->ts_SetState(kStateExpiredRead); break;
    case kStateMarked: header->ts_SetState(kStateExpiredMarked); break;
    case kStateUnread: header->ts_SetState(kStateExpiredUnread); break;
    default: break;
    }
}

OSErr TArticleTask::PerformTask()
{
    if (!GetArticle() || !GetHeader())
        return kNoErr;
    // The base class refuses a task only if both account and group are missing. An NZB task that
    // was given a group would pass that check, so its account is tested here.
    if (IsNZB() && !GetCurrentAccount()) {
        LogOnce(kNoServerErr);
        return kNoServerErr;
    }
    return TArticleTaskBase::PerformTask();
}

void TArticleTask::ProcessResponse()
{
    if (!GetMessageSet() || !GetNNTPConnection())
        throw OSErr(kNilPointerErr);
    TArticleTaskBase::ProcessResponse();
    CArticleObject* article = GetArticle();
    CArticleHeader* header = GetHeader();
    if (!article || !header)
        return;
    // Held until parsing is over. The deleted states are read only under it, so that a reply for
    // an article deleted meanwhile is dropped without being parsed.
    SMutexLock lock(article->getNetworkMutex());
    if (article->GetState() == kStateDeleted || header->GetState() == kStateDeleted)
        return;
    try {
        ParseReply();
    } catch (OSErr code) {
        LogOnce(code);
        throw;
    } catch (...) {
        // No error number is known for other exceptions, so the entry carries kNoErr.
        LogOnce(kNoErr);
        throw;
    }
    CountRetrieved();
}

void TArticleTask::ParseReply()
{
    TDynamicBuffer* data = GetResponse() ? GetResponse()->GetData() : nullptr;
    TStream* stream = data ? data->GetBufferStream() : nullptr;
    if (!stream)
        return;
    CArticleObject* article = GetArticle();
    CArticleHeader* header = GetHeader();
    stream->SetMarker(0, streamFrom_Start);
    std::int64_t length = stream->GetLength();
    if (length > 0) {
        // The NUL that ends the reply's text is not article text.
        char last = 1;
        stream->SetMarker(length - 1, streamFrom_Start);
        if (stream->ReadData(&last, 1) == 1 && last == 0)
            --length;
        stream->SetMarker(0, streamFrom_Start);
    }
    // Capped before narrowing, so a huge length does not turn negative in the 32-bit sum.
    sMaxDataNoCommit += std::int32_t(std::min<std::int64_t>(length, INT32_MAX));
    ++sNumArticlesNoCommit;

    bool decoded = false;
    {
        TMessageHandler parser(article, false);
        // A length of 10000 takes the 32768-byte buffer, 50000 the 65536-byte one, and from 65536
        // on it is the largest.
        const std::int64_t size = length < kSmallChunk ? kSmallChunk : length < kMiddleChunk ? kMiddleChunk : kLargeChunk;
        std::unique_ptr<char[]> buffer(new char[std::size_t(size)]);
        // Chunks end at a line end where they can: a line cut by the
        // buffer's end starts the next chunk.  A line longer than the
        // buffer goes as it is; the parser holds it until its end arrives.
        std::int64_t kept = 0;
        std::int64_t left = length;
        // With 700000 bytes the first read fills 589824. If the last line end lies at 589700, 124
        // bytes are kept and moved to the front, and the second read adds the remaining 110176,
        // which makes a last chunk of 110300.
        while (left > 0 || kept > 0) {
            const std::int64_t room = size - kept;
            const std::int64_t want = std::min(left, room);
            const std::int64_t got = want > 0 ? stream->ReadData(buffer.get() + kept, want) : 0;
            left -= got;
            std::int64_t filled = kept + got;
            std::int64_t cut = filled;
            if (left > 0) {
                while (cut > 0 && buffer[std::size_t(cut - 1)] != '\n')
                    --cut;
                if (cut == 0)
                    cut = filled;  // a line longer than the buffer goes as it is
            }
            parser.ParseChunk(buffer.get(), std::size_t(cut));
            kept = filled - cut;
            if (kept > 0)
                std::copy(buffer.get() + cut, buffer.get() + filled, buffer.get());
            // Without this a stream that ends early would keep the loop running forever, since
            // left would no longer shrink.
            if (got == 0 && left > 0)
                throw OSErr(kIOErr);
            if (left == 0 && kept > 0) {
                parser.ParseChunk(buffer.get(), std::size_t(kept));
                kept = 0;
            }
        }
        parser.Finish();
        header->SetState(kStateUnread);
        article->SetState(kStateUnread);
        const HeaderContentState content = parser.ContentState();
        decoded = parser.DecodedFile();
        header->SetContent(content);
        article->SetContent(content);
        if (decoded)
            header->FileDetected();
    }
    header->SetHasPart(1);
    // From here on the local article and header must not be used: a rule may have removed or
    // archived them, in which case known is false.
    const bool known = FinishCompleteFile(decoded, true);
    if (known)
        if (CThreadTreeEntry* entry = GetHeader()->GetThreadTreeEntry())
            GetHeaderRedraws().RefreshThreadTreeEntry(entry);
    // The tests are strict: the 16th article commits, or any sum above 32768 bytes, so one article
    // of 40000 bytes commits at once. This happens even if a rule removed the article, as the set
    // also holds those of other tasks.
    if (sNumArticlesNoCommit.load() > kArticlesPerCommit || sMaxDataNoCommit.load() > kBytesPerCommit) {
        sNumArticlesNoCommit = 0;
        sMaxDataNoCommit = 0;
        GetMessageSet()->CommitHeaders(true, true);
        GetMessageSet()->CommitArticles(true, true);
    }
    if (known) {
        // The header is asked for again, since FinishCompleteFile may have changed what the task
        // holds.
        CArticleHeader* kept = GetHeader();
        kept->PartRetrieved(1);
        kept->DownloadComplete();
        if (HeaderWrapper* wrapper = kept->PeekWrapper()) {
            wrapper->invalidateImagePath();
            wrapper->bumpVersionOnly();
        }
    }
}

void TArticleTask::TaskFinished(bool succeeded)
{
    CArticleHeader* header = GetHeader();
    // Closed only if part 1 is still marked as downloading, so a state that was settled elsewhere
    // is not overwritten.
    if (header && header->IsPartDownloading(1))
        header->EndDownloadingPart(1, succeeded ? kPartRetrieved : kPartNotRetrieved);
    if (succeeded)
        if (DownloadTaskJob* job = GetDownloadJob())
            job->SetPartSucceeded();
    if (CArticleObject* article = GetArticle())
        article->EndDownload();
    // Comes last, after the header, the job and the article have been told of the end.
    ForgetArticle();
}

}  // namespace varn
