// Collections: split pieces, archives and PAR2 files, the bulk operations
// on their headers, files that PAR2 found under a wrong name, and the save
// and extraction folders.
#include "headers/CFileSet.h"

#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/FileNameAttributes.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "subjects/MimeTypes.h"

#include <functional>
#include <system_error>
#include <vector>

namespace varn {

namespace {

constexpr HeaderContentState kContentProcessed = 8;  // the first post-processing result
constexpr HeaderContentState kContentPar2Repaired = 11;
constexpr const char* kGeometryChanged = "GeometryChanged";

// Content states are compared by their order: kContentComplete itself does not count as
// downloaded, while every state above it does, including the post-processing results from 8
// upward.
bool IsDownloaded(const CArticleHeader* header)
{
    return header->GetContent() > kContentComplete;
}

// The first downloaded header, in list order, whose stored article answers
// ask with true; null when none does.
CArticleHeader* FindDownloadedArticle(const CFileSet& set, const std::function<bool(HeaderStoredArticle&)>& ask)
{
    const std::int32_t count = set.NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = set.GetHeader(i);
        if (!IsDownloaded(header))
            continue;
        HeaderStoredArticle* article = header->FindArticle();
        // The callback may act on the article, for example rename its file, so the search stops at
        // the first true answer and later headers are not asked.
        if (article && ask(*article))
            return header;
    }
    return nullptr;
}

// The error_code form keeps is_directory from throwing, so a missing folder, an unreadable one or
// a plain file all simply answer false.
bool Reachable(const std::filesystem::path& folder)
{
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

}  // namespace

// ---- the RAR signature of a downloaded piece -------------------------------------------------

// A RAR-named split piece ("movie.rar.001") that is downloaded is tested
// for the RAR signature: with it the piece is a RAR volume (the first one
// when it is piece 1 or no first volume is known), without it a piece of a
// split file.  Skipped while the list reads its headers from disk.
void CFileSet::TestRARSignature(CArticleHeader* header)
{
    const FileAttributes& attributes = header->GetFileAttributes();
    if (attributes.fileKind != kKindRAR || !attributes.splitPart || !IsDownloaded(header) || fOwner->IsOpening())
        return;
    HeaderStoredArticle* article = header->FindArticle();
    std::filesystem::path file;
    std::error_code ec;
    // Without a stored article or a regular file on disk there is nothing to test, and the header
    // keeps the attributes its name gave it.
    if (!article || !article->GetFileRef(file) || !std::filesystem::is_regular_file(file, ec))
        return;
    FileAttributes changed = attributes;
    if (IsRARFile(file)) {
        // Only the split flag goes; splitPartNumber stays, so GetSplitFileByPartNum and
        // SplitSetComplete still find the volume under its piece number.
        changed.splitPart = 0;
        if (!fFirstVolume || changed.splitPartNumber == 1)
            changed.firstVolume = 1;
    } else {
        changed.firstVolume = 0;
    }
    header->SetFileAttributes(changed);
}

// ---- split pieces, archives and PAR2 ----------------------------------------------------------

CArticleHeader* CFileSet::GetSplitFileByPartNum(std::int16_t part, bool downloadedOnly) const
{
    if (fSplitCount == 0)
        return nullptr;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        // The match is on the part number, not the splitPart flag, so a piece that
        // TestRARSignature turned into a RAR volume is still found. When several headers share a
        // number, the first in list order wins.
        if (header->GetFileAttributes().splitPartNumber == part && (!downloadedOnly || IsDownloaded(header)))
            return header;
    }
    return nullptr;
}

// Walks the pieces from 1 up to the first one without a downloaded header. The count starts at
// fSplitCount and grows by one for each piece on the way that lost its split flag. It is written
// back even when the answer is false, so callers get the number as far as the walk could tell.
bool CFileSet::SplitSetComplete(std::int16_t& count) const
{
    count = fSplitCount;
    if (fSplitCount == 0)
        return false;
    // One pass over the headers: the first downloaded header of each piece.
    const std::int32_t headers = NumHeadersInSet();
    // Indexed by part number, with slot 0 unused. It grows on demand because part numbers can
    // exceed fSplitCount when some pieces are RAR volumes.
    std::vector<CArticleHeader*> pieces;
    for (std::int32_t i = 1; i <= headers; ++i) {
        CArticleHeader* header = GetHeader(i);
        const std::int16_t part = header->GetFileAttributes().splitPartNumber;
        if (part <= 0 || !IsDownloaded(header))
            continue;
        if (std::size_t(part) >= pieces.size())
            pieces.resize(std::size_t(part) + 1, nullptr);
        // Keeps the first downloaded header of a piece, so a repost of the same part does not
        // replace it.
        if (!pieces[std::size_t(part)])
            pieces[std::size_t(part)] = header;
    }
    // The bound moves during the walk. With fSplitCount 3 and pieces 1 to 4 downloaded, where
    // piece 1 is a RAR volume, n becomes 4 at j = 1, the loop ends with j = 5, and reached equals
    // n at 4.
    std::int32_t n = fSplitCount;
    std::int32_t j = 1;
    for (; j <= n; ++j) {
        CArticleHeader* piece = std::size_t(j) < pieces.size() ? pieces[std::size_t(j)] : nullptr;
        if (!piece)
            break;
        if (!piece->GetFileAttributes().splitPart)
            ++n;  // a RAR volume counted apart
    }
    // At this point j is the first piece not found, or n + 1, so j - 1 is the last piece in the
    // unbroken run. The walk starts at 1, so a set numbered from 0 ends one short of its count:
    // pieces 0, 1 and 2 with a count of 3 reach 2, which fHasPartZero lets pass.
    const std::int32_t reached = j - 1;
    count = std::int16_t(n);
    return reached == n || (fHasPartZero && reached == n - 1);
}

// Sorts the downloaded, unsplit ZIP files by content state: below 8 is pending, exactly 8 is done
// and anything higher is failed. All three results are zeroed first, so a child collection or one
// without ZIP files reports zeros.
void CFileSet::GetUnZippedStatus(std::int32_t& pending, std::int32_t& done, std::int32_t& failed) const
{
    pending = done = failed = 0;
    if (fZIPCount == 0 || !fIsTopLevel)
        return;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const CArticleHeader* header = GetHeader(i);
        const FileAttributes& attributes = header->GetFileAttributes();
        if (attributes.fileKind != kKindZIP || attributes.splitPart || !IsDownloaded(header))
            continue;
        const HeaderContentState content = header->GetContent();
        if (content < kContentProcessed)
            ++pending;
        else if (content == kContentProcessed)
            ++done;
        else
            ++failed;
    }
}

// Counts by splitPartNumber being 0 rather than by the splitPart flag, and looks only at whether
// the file is downloaded, not at any later processing result.
std::int32_t CFileSet::GetNumFilesReadyForUnZIP() const
{
    if (fZIPCount == 0)
        return 0;
    std::int32_t ready = 0;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const CArticleHeader* header = GetHeader(i);
        const FileAttributes& attributes = header->GetFileAttributes();
        if (attributes.fileKind == kKindZIP && attributes.splitPartNumber == 0 && IsDownloaded(header))
            ++ready;
    }
    return ready;
}

// Adds up the blocks of the PAR2 files that are not downloaded yet, meaning those that could still
// be fetched. With files of 4, 8 and 16 blocks of which the 16 is downloaded, the answer is 12.
std::int32_t CFileSet::BlocksAvailable() const
{
    std::int32_t blocks = 0;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const CArticleHeader* header = GetHeader(i);
        if (header->GetFileAttributes().fileKind == kKindPAR2 && !IsDownloaded(header))
            blocks += header->GetFileAttributes().par2BlockCount;
    }
    return blocks;
}

void CFileSet::Par2UseRecoveryFileAsIndex()
{
    const std::int32_t count = NumHeadersInSet();
    if (!fIsTopLevel || fPar2Index || fPar2Count <= 0 || fPar2Count >= count)
        return;
    CArticleHeader* fewest = nullptr;
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        const FileAttributes& attributes = header->GetFileAttributes();
        if (attributes.fileKind != kKindPAR2)
            continue;
        // A downloaded PAR2 file wins at once, whatever its size, because it needs no further
        // download. Only without one does the block count decide: among 16, 4 and 8 blocks the
        // file with 4 is taken.
        if (IsDownloaded(header)) {
            fPar2Index = header;
            return;
        }
        if (!fewest || fewest->GetFileAttributes().par2BlockCount == 0 ||
            attributes.par2BlockCount < fewest->GetFileAttributes().par2BlockCount)
            fewest = header;
    }
    fPar2Index = fewest;
}

// Stricter than Par2UseRecoveryFileAsIndex: it accepts only a PAR2 file that already has a
// post-processing result (state 8 or higher), and otherwise leaves the index unset instead of
// choosing a file still to be downloaded.
void CFileSet::EstablishRecoveryFileAsIndex()
{
    const std::int32_t count = NumHeadersInSet();
    if (!fIsTopLevel || fPar2Index || fPar2Count <= 0 || fPar2Count >= count)
        return;
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        if (header->GetFileAttributes().fileKind == kKindPAR2 && header->GetContent() >= kContentProcessed) {
            fPar2Index = header;
            return;
        }
    }
}

// The answer rests on the index file alone, so it is false while no index is set, even if another
// PAR2 file carries the repaired state.
bool CFileSet::WasPar2Repaired() const
{
    return fPar2Index && fPar2Index->GetContent() == kContentPar2Repaired;
}

bool CFileSet::HasExpired() const
{
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const HeaderReadState state = GetHeader(i)->GetState();
        if (state == kStateExpiredUnread || state == kStateExpiredMarked || state == kStateExpiredRead)
            return true;
    }
    return false;
}

// The first header in list order with status 2 or 3 decides for the whole collection; other values
// are passed over and end up as 0.
std::int8_t CFileSet::GetCacheStatus() const
{
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int8_t status = GetHeader(i)->GetCacheStatus();
        if (status == 2 || status == 3)
            return status;
    }
    return 0;
}

// A single header is enough by itself, downloaded or not. With more, exactly one must be
// downloaded and none of the rest may be marked: three headers with one downloaded and two unread
// give true, but marking one of those two gives false. An empty collection gives false.
bool CFileSet::ShouldOpenNZB() const
{
    const std::int32_t count = NumHeadersInSet();
    if (count == 1)
        return true;
    std::int32_t downloaded = 0;
    for (std::int32_t i = 1; i <= count; ++i) {
        const CArticleHeader* header = GetHeader(i);
        if (IsDownloaded(header))
            ++downloaded;
        else if (header->GetState() == kStateMarked)
            return false;
    }
    return downloaded == 1;
}

// ---- bulk header operations ----------------------------------------------------------------------

void CFileSet::MarkReadState(bool read)
{
    if (!fIsTopLevel)
        return;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        // Setting headers to read touches only the two unread states, so a marked header keeps its
        // mark. The way back tests a range and therefore depends on the numeric order of the
        // states from kStateRead to kStateForwarded.
        const HeaderReadState state = header->GetState();
        if (read && (state == kStateUnread || state == kStateExpiredUnread))
            header->SetState(kStateRead);
        else if (!read && state >= kStateRead && state <= kStateForwarded)
            header->SetState(kStateUnread);
    }
}

void CFileSet::SetLabel(std::int8_t label)
{
    if (!fIsTopLevel)
        return;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i)
        GetHeader(i)->SetLabel(label);
}

std::int32_t CFileSet::UnQueueAll()
{
    if (!fIsTopLevel || !fHeaders)
        return 0;
    return fHeaders->SetQueued(false, false, false, false);
}

// Returns one sum or the other, never a mix: the estimates are used only when the exact sizes add
// up to zero.
std::int64_t CFileSet::GetTotalSize() const
{
    std::int64_t exact = 0, estimated = 0;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const CArticleHeader* header = GetHeader(i);
        exact += header->GetTotalBytes();
        estimated += header->GetEstimatedFileSize();
    }
    return exact ? exact : estimated;
}

std::int64_t CFileSet::GetAmountDownloaded() const
{
    return fHeaders ? fHeaders->GetDownloadedSize() : 0;
}

void CFileSet::GetProgressSizes(bool queuedOnly, std::int64_t& lines, std::int64_t& linesDone,
                                std::int64_t& bytesDone) const
{
    // Zeroed first because the header list may be absent, and callers then still read defined
    // values.
    lines = linesDone = bytesDone = 0;
    if (fHeaders)
        fHeaders->GetLinesCounts(queuedOnly, lines, linesDone, bytesDone);
}

void CFileSet::GetQueuedSizes(std::int32_t& queued, std::int32_t& completed, std::int64_t& bytesToGo,
                              std::int64_t& bytesDone) const
{
    queued = completed = 0;
    bytesToGo = bytesDone = 0;
    if (fHeaders)
        fHeaders->GetDownloadCounts(queued, completed, bytesToGo, bytesDone);
}

bool CFileSet::AddMissingCachedFiles()
{
    return fFileTreeEntry && fFileTreeEntry->AddMissingCachedFiles(fOwner);
}

void CFileSet::VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed)
{
    verified = failed = 0;
    if (fFileTreeEntry)
        fFileTreeEntry->VerifyCachedFiles(verified, failed);
}

std::int16_t CFileSet::SaveCachedFiles()
{
    if (!fFileTreeEntry)
        return 2;
    return fFileTreeEntry->SaveCachedFiles();
}

// Shows the first downloaded header only. The return follows the try block, so a failure there
// also ends the search and no second file is tried.
void CFileSet::RevealLocation()
{
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        if (!IsDownloaded(header))
            continue;
        try {
            header->RevealLocation();
        } catch (...) {
            // Showing the file is a convenience: nothing to report.
        }
        return;
    }
}

std::string CFileSet::GetAuthorDisplayString() const
{
    const CArticleHeader* first = GetFirstHeader();
    // The null check matters because a std::string must not be built from a null pointer; a
    // collection without headers or author gives an empty text.
    std::string author = first && first->GetDisplayAuthor() ? first->GetDisplayAuthor() : "";
    if (author.size() > 254)
        author.resize(254);
    return author;
}

// ---- files found under a wrong name ---------------------------------------------------------------

OSErr CFileSet::RenameMisnamedFile(const char* foundName, const char* wantedName)
{
    if (!fIsTopLevel || !foundName || !wantedName)
        return kFileNotFoundErr;
    // This stays the answer when no downloaded header has a stored article, since the callback
    // then never runs.
    OSErr result = kFileNotFoundErr;
    CArticleHeader* renamed = FindDownloadedArticle(*this, [&](HeaderStoredArticle& article) {
        result = article.RenameFile(foundName, wantedName);
        // Only "not found" moves the search on to the next article. Any other error also ends it,
        // which is why a header can come back here with a failed result, and why the recount below
        // checks for kNoErr as well.
        return result != kFileNotFoundErr;
    });
    if (renamed && result == kNoErr)
        RecountRenamed(renamed, wantedName);
    return result;
}

void CFileSet::Par2MayHaveMovedFile(const char* name)
{
    if (!fIsTopLevel || !name)
        return;
    CArticleHeader* moved = FindDownloadedArticle(
        *this, [&](HeaderStoredArticle& article) { return article.Par2MayHaveMovedFile(name); });
    if (moved)
        RecountRenamed(moved, name);
}

// Unlike RenameMisnamedFile it does not call RenameFile; it looks for the article whose stored
// file still goes by foundName and tells it the new name.
OSErr CFileSet::AdoptRenamedFile(const char* foundName, const char* wantedName)
{
    if (!fIsTopLevel || !foundName || !wantedName)
        return kFileNotFoundErr;
    CArticleHeader* adopted = FindDownloadedArticle(*this, [&](HeaderStoredArticle& article) {
        std::filesystem::path file;
        // The order of the tests matters: Par2MayHaveMovedFile is reached only for the article
        // whose file name matches, so other articles are not told of a name that is not theirs.
        return article.GetFileRef(file) && file.filename() == foundName && article.Par2MayHaveMovedFile(wantedName);
    });
    if (!adopted)
        return kFileNotFoundErr;
    RecountRenamed(adopted, wantedName);
    return kNoErr;
}

// The shared last step of the three rename paths above. Call it only once the article has accepted
// the new name.
void CFileSet::RecountRenamed(CArticleHeader* header, const char* name)
{
    // Has to be a copy taken before the update, because the next call overwrites the attributes
    // that say which counter the header must leave.
    const FileAttributes old = header->GetFileAttributes();
    header->UpdateFileAttributesForFilename(name, true);
    UpdateForNewAttributes(header, old);
    GetFileSetServices().PostNotification(kGeometryChanged, this);
}

// The header leaves the counter its old attributes put it in and joins the
// one its new attributes name; a renamed RAR volume or PAR2 file that is
// now the first volume or the index becomes so.
void CFileSet::UpdateForNewAttributes(CArticleHeader* header, const FileAttributes& old)
{
    if (!header)
        return;
    const FileAttributes now = header->GetFileAttributes();
    // CountHeader is handed only the header, so the old attributes go back on it for the
    // subtraction and the new ones are restored before the addition. Without the swap, a split
    // piece renamed to a RAR volume would be taken from the RAR count and the split count would
    // stay too high.
    header->SetFileAttributes(old);
    CountHeader(header, -1);
    header->SetFileAttributes(now);
    // The two pointers are dropped when the header no longer fits the role, before it is counted
    // again, so that neither is left on a file that has become something else.
    if (fFirstVolume == header && !(now.fileKind == kKindRAR && now.firstVolume && !now.splitPart))
        fFirstVolume = nullptr;
    if (fPar2Index == header && !(now.fileKind == kKindPAR2 && now.firstVolume))
        fPar2Index = nullptr;
    CountHeader(header, 1);
}

// ---- folders -----------------------------------------------------------------------------------------

void CFileSet::EstablishCollectionURL()
{
    if (fCollectionURLEstablished)
        return;
    // Set before the service is asked, so a further call returns at once, even one made during the
    // lookup or after a lookup that gave no usable folder.
    fCollectionURLEstablished = 1;
    SetSaveCollectionURL(GetFileSetServices().CollectionSaveLocation(this));
}

void CFileSet::SetSaveCollectionURL(const std::filesystem::path& folder)
{
    // A folder that cannot be reached is not stored and also wipes the earlier one. Clearing goes
    // through fPaths directly, so nothing happens when the collection has no paths yet.
    if (Reachable(folder))
        PathsToSet().saveFolder = folder;
    else if (fPaths)
        fPaths->saveFolder.clear();
}

void CFileSet::SetSaveExtractedURL(const std::filesystem::path& folder)
{
    if (Reachable(folder))
        PathsToSet().extractedFolder = folder;
    else if (fPaths)
        fPaths->extractedFolder.clear();
}

// Tries three places in turn: the extract location as adjusted by the first header, the plain
// extract location, and the folder holding the file. For "/dl/a.zip" with no reachable location
// the answer is "/dl".
std::filesystem::path CFileSet::GetExtractionRef(const std::filesystem::path& file)
{
    const std::filesystem::path base = GetFileSetServices().CollectionExtractLocation(this);
    if (!base.empty()) {
        if (CArticleHeader* first = GetFirstHeader()) {
            bool changed = false;
            const std::filesystem::path adjusted = first->CopyAndUpdateSaveURL(base, true, &changed);
            // The adjusted folder is used only if it really differs and already exists as a
            // directory; otherwise the plain base gets its turn.
            if (changed && adjusted != base && Reachable(adjusted))
                return adjusted;
        }
        if (Reachable(base))
            return base;
    }
    return file.parent_path();
}

}  // namespace varn
