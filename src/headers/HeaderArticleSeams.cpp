#include "headers/HeaderArticleSeams.h"

namespace varn {

HeaderStoredArticle::~HeaderStoredArticle() = default;
void HeaderStoredArticle::SetHeader(CArticleHeader*) {}
CArticleHeader* HeaderStoredArticle::GetHeader() const
{
    return nullptr;
}
std::int16_t HeaderStoredArticle::TS_Archive(HeaderMessageSet*, bool, bool)
{
    return 1;
}
std::int16_t HeaderStoredArticle::MoveAll(const std::filesystem::path&, bool, bool)
{
    return 0;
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
    return kStateUnread;
}
void HeaderStoredArticle::SetState(HeaderReadState) {}
HeaderContentState HeaderStoredArticle::GetContent() const
{
    return kContentComplete;
}
void HeaderStoredArticle::SetContent(HeaderContentState) {}
void HeaderStoredArticle::SetDate(ProgramDate) {}
void HeaderStoredArticle::SetAssembling(bool) {}
std::string HeaderStoredArticle::GetFilename() const
{
    return {};
}
std::string HeaderStoredArticle::GetSuffix() const
{
    return {};
}
std::int32_t HeaderStoredArticle::GetNumImages() const
{
    return 0;
}
std::string HeaderStoredArticle::GetImagePath(std::int32_t) const
{
    return {};
}
bool HeaderStoredArticle::GetFileRef(std::filesystem::path&) const
{
    return false;
}
bool HeaderStoredArticle::GetNZB(std::filesystem::path&) const
{
    return false;
}
bool HeaderStoredArticle::IsDownloadingNow() const
{
    return false;
}
void HeaderStoredArticle::KillDownload() {}
void HeaderStoredArticle::ScheduleDownLoad() {}
void HeaderStoredArticle::DeleteCachedFiles() {}
void HeaderStoredArticle::RevealFile(bool) {}
void HeaderStoredArticle::OpenFile() {}
void HeaderStoredArticle::Par2Check(bool) {}
void HeaderStoredArticle::ExtractArchive(bool, const std::string&) {}
void HeaderStoredArticle::UnZIP(bool) {}
bool HeaderStoredArticle::GetFullHeaders(char* buffer, std::size_t size) const
{
    if (buffer && size)
        buffer[0] = 0;
    return false;
}
bool HeaderStoredArticle::ArticleContains(const char*, bool) const
{
    return false;
}
bool HeaderStoredArticle::IsDraft() const
{
    return false;
}
void HeaderStoredArticle::ParseDraftFile() {}
std::int32_t HeaderStoredArticle::GetAttachmentCount() const
{
    return 0;
}
std::int64_t HeaderStoredArticle::GetTotalAttachmentSize() const
{
    return 0;
}
std::int32_t HeaderStoredArticle::GetDraftBytes() const
{
    return 0;
}
std::int32_t HeaderStoredArticle::GetMailAccountID() const
{
    return 0;
}
bool HeaderStoredArticle::AddMissingCachedFiles()
{
    return false;
}
void HeaderStoredArticle::VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed)
{
    verified = failed = 0;
}
std::int32_t HeaderStoredArticle::SaveCachedFiles()
{
    return 0;
}

HeaderBodyDecoder::~HeaderBodyDecoder() = default;
bool HeaderBodyDecoder::DecodedImage() const
{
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
void HeaderProgressTracker::BeginAssembling() {}
void HeaderProgressTracker::EndAssembling() {}
bool HeaderProgressTracker::ShowsPar2Phase() const { return false; }
bool HeaderProgressTracker::ShowsUnArchivePhase() const { return false; }

void SProgressAssembleParts::SetArticleProgress(HeaderProgressTracker* tracker)
{
    Done();
    fTracker = tracker;
    if (fTracker)
        fTracker->BeginAssembling();
}

void SProgressAssembleParts::Done()
{
    if (fTracker) {
        HeaderProgressTracker* tracker = fTracker;
        fTracker = nullptr;
        tracker->EndAssembling();
    }
}

}  // namespace varn
