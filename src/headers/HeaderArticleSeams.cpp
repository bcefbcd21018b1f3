/*
 * Supplies the fall-back bodies of the stored article, body decoder and progress tracker
 * interfaces, along with two pieces that do real work: the deferred deletion of a tracker and a
 * scope guard that brackets assembly on one. The defaults store nothing in the object: setters
 * drop their argument and getters answer with fixed values, so what is set can be read back only
 * when a subclass overrides both halves. Most of the article's defaults pass their own name to
 * VARN_QUIET_DEFAULT before answering; those of the decoder and the tracker do not.
 */
#include "headers/HeaderArticleSeams.h"

#include "foundation/HeldObjects.h"
#include "store/QuietDefaults.h"

namespace varn {

HeaderStoredArticle::~HeaderStoredArticle() = default;
void HeaderStoredArticle::SetHeader(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetHeader");
}
CArticleHeader* HeaderStoredArticle::GetHeader() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetHeader");
    return nullptr;
}
std::int16_t HeaderStoredArticle::TS_Archive(HeaderMessageSet*, bool, bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::TS_Archive");
    // The two result scales differ: here 1 means nothing to archive and 0 would claim success,
    // whereas in MoveAll below 0 is the answer for nothing to move.
    return 1;
}
std::int16_t HeaderStoredArticle::MoveAll(const std::filesystem::path&, bool, bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::MoveAll");
    return 0;
}
void HeaderStoredArticle::SetMIMEHeaders(const CMIMEHeaders&, bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetMIMEHeaders");
}
void HeaderStoredArticle::SaveTextFile(const char*, std::size_t)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SaveTextFile");
}
bool HeaderStoredArticle::AddFileURL(const std::filesystem::path&)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::AddFileURL");
    return false;
}
bool HeaderStoredArticle::SyncTextFile()
{
    // True fits the default SaveTextFile, which appends nothing and so leaves nothing to flush.
    return true;
}
OSErr HeaderStoredArticle::RenameFile(const char*, const char*)
{
    return kFileNotFoundErr;
}
bool HeaderStoredArticle::Par2MayHaveMovedFile(const char*)
{
    return false;
}
HeaderReadState HeaderStoredArticle::GetState() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetState");
    // A fixed answer: SetState(x) on an article without overrides is dropped, and this still
    // reports unread.
    return kStateUnread;
}
void HeaderStoredArticle::SetState(HeaderReadState)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetState");
}
HeaderContentState HeaderStoredArticle::GetContent() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetContent");
    // Reports complete whatever SetContent was given, so a subclass that can hold a partial body
    // has to override this.
    return kContentComplete;
}
void HeaderStoredArticle::SetContent(HeaderContentState)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetContent");
}
void HeaderStoredArticle::SetDate(ProgramDate)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetDate");
}
void HeaderStoredArticle::SetAssembling(bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SetAssembling");
}
std::string HeaderStoredArticle::GetFilename() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetFilename");
    return {};
}
std::string HeaderStoredArticle::GetSuffix() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetSuffix");
    return {};
}
std::int32_t HeaderStoredArticle::GetNumImages() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetNumImages");
    // A count of 0 agrees with GetImagePath, which returns an empty path for every index.
    return 0;
}
std::string HeaderStoredArticle::GetImagePath(std::int32_t) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetImagePath");
    return {};
}
bool HeaderStoredArticle::GetFileRef(std::filesystem::path&) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetFileRef");
    return false;
}
bool HeaderStoredArticle::GetNZB(std::filesystem::path&) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetNZB");
    return false;
}
bool HeaderStoredArticle::IsDownloadingNow() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::IsDownloadingNow");
    return false;
}
void HeaderStoredArticle::KillDownload()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::KillDownload");
}
void HeaderStoredArticle::ScheduleDownLoad()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::ScheduleDownLoad");
}
void HeaderStoredArticle::DeleteCachedFiles()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::DeleteCachedFiles");
}
void HeaderStoredArticle::RevealFile(bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::RevealFile");
}
void HeaderStoredArticle::OpenFile()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::OpenFile");
}
void HeaderStoredArticle::Par2Check(bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::Par2Check");
}
void HeaderStoredArticle::ExtractArchive(bool, const std::string&)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::ExtractArchive");
}
void HeaderStoredArticle::UnZIP(bool)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::UnZIP");
}
bool HeaderStoredArticle::GetFullHeaders(char* buffer, std::size_t size) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetFullHeaders");
    // A size of 0 leaves no room even for the NUL, hence the second test. Otherwise the caller
    // finds an empty string in the buffer although the answer is false.
    if (buffer && size)
        buffer[0] = 0;
    return false;
}
bool HeaderStoredArticle::GetText(std::string& text) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetText");
    // Emptied even though the answer is false, so text from an earlier call cannot be mistaken for
    // this article's.
    text.clear();
    return false;
}

bool HeaderStoredArticle::ArticleContains(const char*, bool) const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::ArticleContains");
    return false;
}
bool HeaderStoredArticle::IsDraft() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::IsDraft");
    return false;
}
void HeaderStoredArticle::ParseDraftFile()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::ParseDraftFile");
}
std::int32_t HeaderStoredArticle::GetAttachmentCount() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetAttachmentCount");
    return 0;
}
std::int64_t HeaderStoredArticle::GetTotalAttachmentSize() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetTotalAttachmentSize");
    return 0;
}
std::int32_t HeaderStoredArticle::GetDraftBytes() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetDraftBytes");
    return 0;
}
std::int32_t HeaderStoredArticle::GetMailAccountID() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetMailAccountID");
    return 0;
}
std::int32_t HeaderStoredArticle::GetIdentityID() const
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::GetIdentityID");
    return 0;
}
bool HeaderStoredArticle::AddMissingCachedFiles()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::AddMissingCachedFiles");
    return false;
}
void HeaderStoredArticle::VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed)
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::VerifyCachedFiles");
    // Both counts are written on every call, so a caller may pass uninitialised variables.
    verified = failed = 0;
}
std::int32_t HeaderStoredArticle::SaveCachedFiles()
{
    VARN_QUIET_DEFAULT("HeaderStoredArticle::SaveCachedFiles");
    return 0;
}

HeaderBodyDecoder::~HeaderBodyDecoder() = default;
void HeaderBodyDecoder::Finish() {}
bool HeaderBodyDecoder::AdoptDecodedFile(std::string_view, const std::filesystem::path&, const unsigned char*,
                                         std::size_t, std::uint32_t)
{
    // The work file has not been touched at this point, so it remains the caller's to deal with.
    return false;
}
bool HeaderBodyDecoder::DecodedImage() const
{
    // Independent of DecodedFile: a decoder that overrides only the pure virtuals can report a
    // file that is neither image, audio nor video.
    return false;
}
bool HeaderBodyDecoder::DecodedAudio() const
{
    return false;
}
bool HeaderBodyDecoder::DecodedVideo() const
{
    return false;
}

HeaderProgressTracker::~HeaderProgressTracker() = default;

void HeaderProgressTracker::DeleteWhenLetGo(HeaderProgressTracker* tracker)
{
    // The lambda copies the pointer, as it may run after this call has returned. Deletion goes
    // through the virtual destructor, so a subclass is destroyed whole. The tracker must come from
    // new, and the caller must not use it afterwards, since it may already be gone. Null is
    // ignored.
    if (tracker)
        HeldObjects::ReleaseWhenLetGo(tracker, [tracker] { delete tracker; });
}
void HeaderProgressTracker::UpdateState() {}
void HeaderProgressTracker::Reset() {}
void HeaderProgressTracker::ResetProgress() {}
void HeaderProgressTracker::Stop() {}
void HeaderProgressTracker::Resume() {}
void HeaderProgressTracker::WindowClosed() {}
void HeaderProgressTracker::NoLongerDisplayed() {}
void HeaderProgressTracker::KillProgressIndicator() {}
void HeaderProgressTracker::Dispose() {}
bool HeaderProgressTracker::IsStopped() const
{
    return false;
}
std::int32_t HeaderProgressTracker::RunningTaskCount() const
{
    return 0;
}
// Empty rather than pure, so SProgressAssembleParts works with a tracker that shows no phases.
void HeaderProgressTracker::BeginAssembling() {}
void HeaderProgressTracker::EndAssembling() {}
bool HeaderProgressTracker::ShowsPar2Phase() const { return false; }
bool HeaderProgressTracker::ShowsUnArchivePhase() const { return false; }

void SProgressAssembleParts::SetArticleProgress(HeaderProgressTracker* tracker)
{
    // The previous tracker is ended before the new one begins. Setting A, then B, then leaving the
    // scope calls A begin, A end, B begin, B end; setting A twice ends and restarts it, and null
    // only detaches.
    Done();
    // Stored before BeginAssembling, so that if that call throws, the guard's destructor still
    // ends the phase.
    fTracker = tracker;
    if (fTracker)
        fTracker->BeginAssembling();
}

// The guard holds a bare pointer and does not own the tracker, which therefore has to live until
// this has run.
void SProgressAssembleParts::Done()
{
    if (fTracker) {
        HeaderProgressTracker* tracker = fTracker;
        // Cleared before the call, so a second Done, whether from the destructor or from within
        // EndAssembling, finds null and does nothing. Each tracker set is thus ended once.
        fTracker = nullptr;
        tracker->EndAssembling();
    }
}

}  // namespace varn
