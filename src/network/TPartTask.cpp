#include "network/TPartTask.h"

#include "bodies/CArticleObject.h"
#include "bodies/DownloadFolders.h"
#include "bodies/SegmentDecode.h"
#include "bodies/SegmentStream.h"
#include "foundation/MemBlock.h"
#include "foundation/TMutex.h"
#include "foundation/TDynamicBuffer.h"
#include "foundation/TTemporaryFileStream.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderServices.h"
#include "headers/PlacedSegments.h"
#include "network/ItemProgressTracker.h"
#include "sets/CMessageSet.h"

#include "foundation/FileErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace varn {

namespace {

constexpr std::int64_t kSmallChunk = 131072;
constexpr std::int64_t kMiddleChunk = 262144;
constexpr std::int64_t kLargeChunk = 589824;
constexpr std::int32_t kPrefAssembleIncompletes = 3408;
constexpr HeaderContentState kContentSomeParts = 1;
// A reply that lies in a temporary file is read back for the decode up to
// this size (larger ones go to a part file as they are).
constexpr std::int64_t kMostReadBack = 64 * 1024 * 1024;
// Slack on the file size a begin line may claim.
constexpr std::uint64_t kSizeSlack = 1024 * 1024;
// Replies up to this size stay in memory.
constexpr std::int32_t kReplyMemoryLimit = 4 * 1024 * 1024;

// The reply ends with the NUL that makes it one text; it is not part data.
std::int64_t DataLength(TStream& stream)
{
    std::int64_t length = stream.GetLength();
    if (length > 0) {
        char last = 1;
        stream.SetMarker(length - 1, streamFrom_Start);
        if (stream.ReadData(&last, 1) == 1 && last == 0)
            --length;
    }
    stream.SetMarker(0, streamFrom_Start);
    return length;
}

}  // namespace

// The reply's sink: the segment stream, writing into the span the task
// claimed for it.
class TPartTask::Receiver final : public TResponseSink, public SegmentStream::Target {
public:
    explicit Receiver(TPartTask& task) : fTask(task), fStream(*this) {}
    // A claim still held here is not given up: the work file may be gone
    // by now (the task gives its claim up when it finishes).
    ~Receiver() override = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void BeginData() override
    {
        Release();
        fStream.Reset();
        fFinished = false;
        fFileError = kNoErr;
    }
    bool TakeData(const char* bytes, std::size_t length) override { return fStream.Take(bytes, length); }
    bool EndOfData() override
    {
        fFinished = fStream.Finish(fSegment);
        return fStream.GetState() != SegmentStream::State::kDeclined;
    }
    std::string_view HeldData() const override { return fStream.Held(); }

    bool Accept(const DecodedSegment& place) override
    {
        Release();
        fPlaced = fTask.ClaimPlace(place);
        return fPlaced != nullptr;
    }
    bool Write(const unsigned char* bytes, std::size_t count, std::uint64_t offset) override
    {
        DownloadTaskHooks& hooks = GetDownloadTaskHooks();
        const OSErr err = fPlaced->WriteClaimed(
            fTask.fPart, bytes, count, offset,
            [&hooks](int fd, const void* data, std::size_t n, std::uint64_t at) { return hooks.WriteSegment(fd, data, n, at); });
        if (err != kNoErr)
            fFileError = err;
        return err == kNoErr;
    }

    // Gives the claim up (nothing of it is placed).
    void Release()
    {
        if (fPlaced)
            fPlaced->Release(fTask.fPart);
        fPlaced = nullptr;
    }
    // The claim is placed: it is the task's no more.
    void Forget() { fPlaced = nullptr; }

    PlacedSegments* Placed() const { return fPlaced; }
    bool Finished() const { return fFinished; }
    const DecodedSegment& Segment() const { return fSegment; }
    OSErr FileError() const { return fFileError; }
    std::uint64_t TextBytes() const { return fStream.TextBytes(); }

private:
    TPartTask& fTask;
    SegmentStream fStream;
    PlacedSegments* fPlaced = nullptr;
    DecodedSegment fSegment;
    bool fFinished = false;
    OSErr fFileError = kNoErr;
};

std::atomic<std::int16_t> TPartTask::sNumPartsNoCommit{0};
std::atomic<std::int32_t> TPartTask::sMaxPartDataNoCommit{0};

TPartTask::TPartTask(TJob* job, CArticleObject* article, CArticleHeader* header, CNewsgroupObject* group,
                     std::int16_t part, bool isNZB, std::int16_t serverChoice)
    : TArticleTaskBase(job, article, header, group, isNZB, serverChoice, kClassID), fPart(part)
{
    // A segment is decoded from memory as it arrives: its reply stays there
    // unless it is far larger than segments are.
    Reply().SetDataMemoryLimit(kReplyMemoryLimit);
    // Room for the segment as the NZB or overview gives its size, with some
    // to spare, so that the reply never moves while it grows.
    if (const std::int64_t expected = ExpectedBytes(); expected > 0)
        Reply().SetDataReserve(expected + expected / 16 + 4096);
    if (header && part >= 1) {
        fReceiver = std::make_unique<Receiver>(*this);
        Reply().SetDataSink(fReceiver.get());
    }
    if (GetMessageSet() && (GetCurrentAccount() || IsSubscription())) {
        BuildCommand();
        FormatInfoString(5);
    }
}

TPartTask::~TPartTask()
{
    Reply().SetDataSink(nullptr);
}

const char* TPartTask::FetchMessageID() const
{
    if (!GetHeader())
        return nullptr;
    // A part always has something to fetch: one without a Message-ID is
    // refused like one that may not be sent, never counted as fetched.
    const char* id = GetHeader()->GetPartMessageIDs(fPart);
    return id ? id : "";
}

std::int64_t TPartTask::ExpectedBytes() const
{
    std::int32_t bytes = 0, status = 0;
    if (GetHeader())
        GetHeader()->GetPartIDs(fPart, bytes, status);
    return bytes;
}

std::string TPartTask::MissingDetail() const
{
    const CArticleHeader* header = GetHeader();
    if (!header)
        return std::string();
    const char* name = header->GetFilename();
    const char* id = header->GetPartMessageIDs(fPart);
    std::string detail = "file ";
    detail += (name && *name) ? name : header->GetSubject();
    detail += ", segment " + std::to_string(fPart) + " of " + std::to_string(header->GetPartCount());
    if (id && *id)
        detail += std::string(" ") + id;
    return detail;
}

void TPartTask::ExpireOnLastServer()
{
    if (CArticleHeader* header = GetHeader()) {
        if (IsNZB())
            header->ExpireNZBPart(fPart);
        else
            header->ExpirePart(fPart);
    }
}

void TPartTask::CommitIfDue()
{
    if (sNumPartsNoCommit.load() <= kPartsPerCommit && sMaxPartDataNoCommit.load() <= kBytesPerCommit)
        return;
    // Of the tasks that find the commit due at once, the one that takes the
    // counts makes it; the others find them taken and go on (what was
    // counted meanwhile stays counted).
    const std::int16_t parts = sNumPartsNoCommit.exchange(0);
    const std::int32_t bytes = sMaxPartDataNoCommit.exchange(0);
    if (parts <= kPartsPerCommit && bytes <= kBytesPerCommit) {
        sNumPartsNoCommit += parts;
        sMaxPartDataNoCommit += bytes;
        return;
    }
    if (CMessageSet* set = GetMessageSet()) {
        set->CommitArticles(true, true);
        set->CommitHeaders(false, true);
    }
}

std::filesystem::path TPartTask::CopyReplyToPartFile(TStream& stream, std::int64_t length, const std::string& name,
                                                     std::int16_t kind)
{
    std::filesystem::path file;
    int fd = -1;
    if (const OSErr err = DownloadFolders::GetExportFile(file, name, GetHeader(), kind, true, &fd); err != kNoErr)
        throw OSErr(err);
    const std::int64_t wanted = length < kSmallChunk ? kSmallChunk : length < kMiddleChunk ? kMiddleChunk : kLargeChunk;
    std::int64_t size = wanted;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::size_t(size)]);
    if (!buffer) {
        size = kSmallChunk;
        buffer.reset(new (std::nothrow) char[std::size_t(size)]);
    }
    auto fail = [&](OSErr code) {
        // A part file cut short would be assembled as if whole: it goes.
        ::close(fd);
        ::unlink(file.c_str());
        throw OSErr(code);
    };
    if (!buffer)
        fail(kNilPointerErr);
    std::int64_t left = length;
    while (left > 0) {
        std::int64_t count = std::min(left, size);
        if (stream.ReadData(buffer.get(), count) != count)
            fail(kIOErr);
        const std::int64_t asked = count;
        if (const OSErr err = GetDownloadTaskHooks().WritePart(fd, count, buffer.get()); err != kNoErr)
            fail(err);
        if (count != asked)
            fail(kIOErr);
        left -= count;
        CommitIfDue();
    }
    if (::close(fd) != 0) {
        const OSErr err = OSErrFromErrno(errno);
        ::unlink(file.c_str());
        throw err;
    }
    return file;
}

void TPartTask::PlacePartFile(const std::filesystem::path& written)
{
    // The assembly reads the part at one path only: a part written under
    // another name (a "_1" beside a leftover, another folder) is moved there,
    // replacing whatever an earlier run left.
    std::filesystem::path readAt;
    if (written.empty() || !GetHeader()->GetPartPath(fPart, readAt) || readAt == written)
        return;
    if (::rename(written.c_str(), readAt.c_str()) == 0)
        return;
    const int code = errno;
    if (code != EXDEV) {
        ::unlink(written.c_str());
        throw OSErr(OSErrFromErrno(code));
    }
    std::error_code copyError;
    std::filesystem::copy_file(written, readAt, std::filesystem::copy_options::overwrite_existing, copyError);
    ::unlink(written.c_str());
    if (copyError)
        throw OSErr(OSErrFromErrno(copyError.value()));
}

void TPartTask::WritePartFile(TDynamicBuffer& data, TStream& stream, std::int64_t length)
{
    CArticleHeader* header = GetHeader();
    std::int16_t kind = 0;
    const std::string name = header->GetPartFilename(fPart, &kind);
    // A part file left by an earlier run is never used: it goes before the
    // new one is written.
    std::filesystem::path stale;
    if (header->GetPartFSRef(fPart, stale))
        ::unlink(stale.c_str());
    bool moved = false;
    std::filesystem::path written;
    if (TTemporaryFileStream* temp = data.GetTempFileStream()) {
        temp->SetLength(length);
        if (DownloadFolders::MoveExportFile(written, temp, name, header, kind, true) == kNoErr)
            moved = true;
    }
    if (moved) {
        // The file is the part file now: the reply lets go of it.
        ResetResponse();
        CommitIfDue();
    } else {
        written = CopyReplyToPartFile(stream, length, name, kind);
    }
    PlacePartFile(written);
}

PlacedSegments* TPartTask::ClaimPlace(const DecodedSegment& place)
{
    CArticleHeader* header = GetHeader();
    CArticleObject* article = GetArticle();
    if (!header || !article || fPart < 1 || fPart > header->GetPartCount() || header->HasPartZero(false))
        return nullptr;
    // The work file is made as long as the begin line says: a size far
    // beyond what the post's segments can hold is not believed.
    const std::int64_t expected = header->GetEstimatedFileSize();
    const std::uint64_t most = expected > 0 ? std::uint64_t(expected) * 2 + kSizeSlack
                                            : std::uint64_t(header->GetPartCount() + 1) * kSizeSlack * 64;
    if (place.fileSize > most)
        return nullptr;
    PlacedSegments* placed = nullptr;
    try {
        SMutexLock lock(article->getNetworkMutex());
        placed = header->PlacedSegmentsFor(place.fileSize);
    } catch (OSErr) {
        // The reply is kept whole; its placing meets the failure again and
        // reports it.
        return nullptr;
    }
    if (!placed || placed->FileSize() != place.fileSize || !placed->Claim(fPart, place.offset, place.length))
        return nullptr;
    return placed;
}

bool TPartTask::PlaceStreamed()
{
    PlacedSegments* placed = fReceiver->Placed();
    if (!fReceiver->Finished() || !placed) {
        fReceiver->Release();
        if (const OSErr err = fReceiver->FileError(); err != kNoErr)
            throw OSErr(err);
        return false;
    }
    const DecodedSegment& segment = fReceiver->Segment();
    try {
        // The head is on disk before the first part's slot can be.
        if (fPart == 1 || !placed->HasHead())
            placed->SetHead(segment.head);
    } catch (OSErr) {
        fReceiver->Release();
        throw;
    }
    PlacedSegments::Segment entry;
    entry.begin = segment.offset;
    entry.length = segment.length;
    entry.crc = segment.crc;
    entry.findings = segment.findings;
    entry.declaredCRC = segment.declaredCRC;
    entry.hasDeclaredCRC = segment.hasDeclaredCRC;
    if (!placed->PlaceClaimed(fPart, entry)) {
        fReceiver->Release();
        return false;
    }
    fReceiver->Forget();
    // A part file an earlier run left for this part is never used.
    std::filesystem::path stale;
    if (GetHeader()->GetPartPath(fPart, stale))
        ::unlink(stale.c_str());
    CommitIfDue();
    return true;
}

void TPartTask::FetchWhole()
{
    // This task keeps its replies whole from now on.
    Reply().SetDataSink(nullptr);
    ResetResponse();
    TTaskConnection* connection = GetConnection();
    if (!connection)
        throw OSErr(kNilPointerErr);
    if (const OSErr code = connection->SendCommandWithReply(GetCommand(), GetResponse()); code != kNoErr)
        throw OSErr(code);
}

bool TPartTask::PlaceSegment(TDynamicBuffer& data, TStream& stream, std::int64_t length)
{
    CArticleHeader* header = GetHeader();
    CArticleObject* article = GetArticle();
    // A post with a part numbered 0 (text sent before the file) is
    // assembled from part files: that part's text begins the assembly.
    if (fPart < 1 || fPart > header->GetPartCount() || header->HasPartZero(false) || length <= 0)
        return false;
    const char* text = nullptr;
    std::string copy;
    Handle block = nullptr;
    if (data.GetBufferHandle(block) && block && std::int64_t(GetHandleSize(block)) >= length) {
        text = block->Data();
    } else {
        if (length > kMostReadBack)
            return false;
        copy.resize(std::size_t(length));
        stream.SetMarker(0, streamFrom_Start);
        const bool read = stream.ReadData(copy.data(), length) == length;
        stream.SetMarker(0, streamFrom_Start);
        if (!read)
            return false;
        text = copy.data();
    }
    // The decoded bytes, let go of with the call: replies that come whole
    // are the few the stream declined.
    std::vector<unsigned char> decoded;
    DecodedSegment segment;
    if (!DecodeYEncSegment(text, std::size_t(length), segment, decoded))
        return false;
    // The work file is made as long as the begin line says: a size far
    // beyond what the post's segments can hold is not believed.
    const std::int64_t expected = header->GetEstimatedFileSize();
    const std::uint64_t most = expected > 0 ? std::uint64_t(expected) * 2 + kSizeSlack
                                            : std::uint64_t(header->GetPartCount() + 1) * kSizeSlack * 64;
    if (segment.fileSize > most)
        return false;
    PlacedSegments* placed = nullptr;
    {
        SMutexLock lock(article->getNetworkMutex());
        placed = header->PlacedSegmentsFor(segment.fileSize);
    }
    if (!placed || placed->FileSize() != segment.fileSize)
        return false;
    // The head is on disk before the first part's slot can be.
    if (fPart == 1 || !placed->HasHead())
        placed->SetHead(segment.head);
    PlacedSegments::Segment entry;
    entry.begin = segment.offset;
    entry.length = segment.length;
    entry.crc = segment.crc;
    entry.findings = segment.findings;
    entry.declaredCRC = segment.declaredCRC;
    entry.hasDeclaredCRC = segment.hasDeclaredCRC;
    DownloadTaskHooks& hooks = GetDownloadTaskHooks();
    const PlacedSegments::Writer write = [&hooks](int fd, const void* bytes, std::size_t count,
                                                  std::uint64_t offset) {
        return hooks.WriteSegment(fd, bytes, count, offset);
    };
    if (!placed->Place(fPart, entry, decoded.data(), write))
        return false;
    // A part file an earlier run left for this part is never used.
    std::filesystem::path stale;
    if (header->GetPartPath(fPart, stale))
        ::unlink(stale.c_str());
    CommitIfDue();
    return true;
}

void TPartTask::ProcessResponse()
{
    if (!GetMessageSet())
        throw OSErr(kNilPointerErr);
    TArticleTaskBase::ProcessResponse();
    CArticleObject* article = GetArticle();
    CArticleHeader* header = GetHeader();
    if (!article || !header || !GetResponse() || !GetResponse()->GetData())
        return;
    // Deleted while its part came in: nothing of it is written any more.
    if (header->GetState() == kStateDeleted || article->GetState() == kStateDeleted)
        return;
    // The part's file is this part's alone: it is written without the stored
    // article's network lock, which the connections fetching the file's other
    // parts would otherwise take in turn for every write and rename.  The
    // header learns of the part, and the file is assembled, under the lock.
    bool streamed = false;
    bool counted = false;
    if (fReceiver && Reply().DataTakenBySink()) {
        counted = true;
        sMaxPartDataNoCommit += std::int32_t(std::min<std::uint64_t>(fReceiver->TextBytes(), INT32_MAX));
        ++sNumPartsNoCommit;
        try {
            streamed = PlaceStreamed();
        } catch (OSErr code) {
            SetFileError(code);
            throw;
        }
        // Not a plain segment after all: its text is needed whole.
        if (!streamed)
            FetchWhole();
    }
    if (!streamed) {
        TDynamicBuffer* data = GetResponse()->GetData();
        TStream* stream = data ? data->GetBufferStream() : nullptr;
        if (!stream)
            return;
        const std::int64_t length = DataLength(*stream);
        if (!counted) {
            sMaxPartDataNoCommit += std::int32_t(std::min<std::int64_t>(length, INT32_MAX));
            ++sNumPartsNoCommit;
        }
        try {
            if (!PlaceSegment(*data, *stream, length))
                WritePartFile(*data, *stream, length);
        } catch (OSErr code) {
            SetFileError(code);
            throw;
        }
    }

    SMutexLock lock(article->getNetworkMutex());
    if (header->GetState() == kStateDeleted || article->GetState() == kStateDeleted)
        return;
    header->SetHasPart(fPart);
    header->SetContent(kContentSomeParts);
    article->SetContent(kContentSomeParts);
    CMessageSet* set = GetMessageSet();
    PostItemUpdate(set->GetID(), header->GetID(), 0, {kUpdateRedrawColumn}, set->GetStateColumn());
    PostItemUpdate(set->GetID(), header->GetID(), 0, {kUpdateRedrawColumn, kUpdateRecount, kUpdateRedrawFlags},
                   set->GetContentColumn(), kAllRedrawFlags);
    set->CommitHeaders(false, true);
    header->PartRetrieved(fPart);
    AssembleAndFinish(GetArticleTracker() != nullptr);
    CountRetrieved();
}

bool TPartTask::AssembleAndFinish(bool showProgress)
{
    CArticleHeader* header = GetHeader();
    if (!header->AssembleParts(showProgress, false))
        return false;
    CMessageSet* set = GetMessageSet();
    if (set->IsDeleted()) {
        ForgetSet();
        return true;
    }
    const bool known = FinishCompleteFile(true, false);
    set->CommitHeaders(true, true);
    set->CommitArticles(true, true);
    if (known)
        GetHeader()->DownloadComplete();
    return true;
}

void TPartTask::TaskFinished(bool succeeded)
{
    // A reply cut off while it was written at its place leaves nothing
    // placed; the part is no longer downloading after this.
    if (fReceiver)
        fReceiver->Release();
    CArticleHeader* header = GetHeader();
    CArticleObject* article = GetArticle();
    if (header && header->IsPartDownloading(fPart))
        header->EndDownloadingPart(fPart, succeeded ? kPartRetrieved : kPartNotRetrieved);
    const bool lastTask = article && article->EndDownload() <= 0;
    if (succeeded)
        if (DownloadTaskJob* job = GetDownloadJob())
            job->SetPartSucceeded();
    if (lastTask && header && header->GetState() != kStateDeleted && header->GetContent() <= kContentComplete &&
        !header->HasPartAvailable() && header->NumPartsDownloading() == 0) {
        // Nothing of the file is left to fetch.
        if (header->HasExpiredPart() && GetMessageSet())
            FinishIncompleteFile();
        else
            header->DownloadComplete();
    }
    ForgetArticle();
}

void TPartTask::FinishIncompleteFile()
{
    CArticleHeader* header = GetHeader();
    CArticleObject* article = GetArticle();
    try {
        SMutexLock lock(article->getNetworkMutex());
        if (header->GetContent() > kContentComplete)
            return;
        // With "assemble incompletes" on, the file is made of what arrived
        // (its gaps for the repair to fill); it keeps its failed status
        // while segments are missing.
        if (IsNZB() && GetHeaderSettings().PreferenceSwitch(kPrefAssembleIncompletes) && AssembleAndFinish(false))
            return;
    } catch (OSErr) {
        // The assembly of what arrived is a bonus: its failure leaves the
        // file given up below.
    }
    if (header->GetContent() > kContentComplete)
        return;
    CMessageSet* set = GetMessageSet();
    header->DownloadGivenUp();
    PostItemUpdate(set->GetID(), header->GetID(), 0, {kUpdateRefreshItem, kUpdateRecount, kUpdateRedrawFlags}, 0,
                   kAllRedrawFlags);
    set->CommitHeaders(true, true);
}

}  // namespace varn
