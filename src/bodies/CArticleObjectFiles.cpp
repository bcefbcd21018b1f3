// What a stored article does with the files decoded from it: filing them by
// the download-location rules and the rules' download actions, moving,
// copying and renaming them, the cached files, the music export, the
// post-processing and NZB hand-offs, and showing or opening them.  Files
// are moved without ever replacing one (SavedFiles); a file that cannot be
// moved keeps its stored path.
#include "bodies/CArticleObject.h"

#include "bodies/CArticleObjectList.h"
#include "bodies/DownloadFolders.h"
#include "bodies/SavedFiles.h"
#include "bodies/StoredArticleServices.h"
#include "foundation/AlertManager.h"
#include "foundation/FileErrors.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderWrapper.h"
#include "platform/Trash.h"
#include "sets/CMessageSet.h"
#include "subjects/MimeTypes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <tuple>

namespace fs = std::filesystem;

namespace varn {

namespace {

// The header's cache states: 0 none, 1 saved out of the cache, 2 and 3 in
// the cache folder, 4 fetched again.
constexpr std::int8_t kCacheStatusNone = 0;
constexpr std::int8_t kCacheStatusMovedOut = 1;

bool InCache(std::int8_t status)
{
    return status == kCacheStatusCached || status == kCacheStatusSaved;
}

// symlink_status looks at the entry itself, so a dangling link still counts as a file to move or
// trash. An empty path, or one that cannot be looked up, counts as absent and does not throw.
bool Exists(const fs::path& path)
{
    std::error_code error;
    return !path.empty() && fs::exists(fs::symlink_status(path, error));
}

// Calls fn(index, path) for each listed file that exists, in list order.
template <typename Fn>
void ForEachExistingFile(const CArticleObject& article, Fn fn)
{
    // The count is read again on each pass and the path is a copy, so fn may replace the entry it
    // is called for. Missing files are passed over silently, and the index is the place in the
    // article's list, not among the existing files.
    for (std::int32_t i = 0; i < article.GetFileCount(); ++i)
        if (std::optional<fs::path> path = article.CreateFileURL(i); path && Exists(*path))
            fn(i, *path);
}

bool IsFolder(const fs::path& path)
{
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// The suffix is looked up with its leading dot, so "list.nzb" asks for ".nzb". No suffix or an
// unknown one gives 0.
MimeSubtypeCode KindOfPath(const fs::path& path)
{
    const std::string suffix = path.extension().string();
    if (suffix.empty())
        return 0;
    const MimeEntry* entry = FindBySuffix(suffix.c_str());
    return entry != nullptr ? entry->subtype : 0;
}

bool IsNZBPath(const fs::path& path)
{
    const MimeSubtypeCode kind = KindOfPath(path);
    return kind == kKindNZB || kind == kKindNZBApplication;
}

// Music preferences.
constexpr std::int32_t kPrefAddAudioToLibrary = 3350;
constexpr std::int32_t kPrefAddVideoToLibrary = 3351;
constexpr std::int32_t kPrefAddAudioToPlaylist = 3352;
constexpr std::int32_t kPrefAddVideoToPlaylist = 3353;
constexpr std::int32_t kPrefVideoPlaylistID = 3209;
constexpr std::int32_t kPrefAudioPlaylistID = 3210;
constexpr std::int32_t kPrefAudioPlaylistPersistID = 3216;
constexpr std::int32_t kPrefVideoPlaylistPersistID = 3217;

// The update code of a file found again after a repair.
constexpr std::int16_t kFileFoundAgainUpdateCode = 8;

// An unset preference gives -1 and text that does not start with a number gives 0: "12" becomes
// 12, "" becomes -1 and "x" becomes 0.
std::int32_t NumberPreference(StoredArticleServices& services, std::int32_t number)
{
    const std::string text = services.PreferenceText(number);
    return text.empty() ? -1 : std::int32_t(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

void CArticleObject::TellImageMoved() const
{
    if (fHeader != nullptr)
        if (HeaderWrapper* wrapper = fHeader->PeekWrapper())
            wrapper->invalidateImagePath();
}

void CArticleObject::AlertMissingFile() const
{
    AlertManager::sharedAlertManager().displayAlert(kFileNotFoundAlert, kOKButtonText, 0, true);
}

// ---- after a download ---------------------------------------------------------------------

bool CArticleObject::RunStepsAfterDownload(const std::function<void()>& workerStep)
{
    // Kept because the rules below may change fHeader; comparing the two afterwards shows whether
    // the article was taken from its header.
    CArticleHeader* header = fHeader;
    bool cached = false;
    if (header != nullptr) {
        const std::int8_t status = header->GetCacheStatus();
        if (status == kCacheStatusDownloadAgain) {
            // PrepareDownloadAgain left this status: the fetched files are wanted in their final
            // place, so the article leaves the cache states before the rules file them.
            header->SetCacheStatus(kCacheStatusMovedOut);
            ApplyLocationsToAllFiles();
        } else if (InCache(status)) {
            // Cached files stay where they are until SaveCachedFiles moves them, so the music
            // export below is skipped for now.
            cached = true;
        } else {
            ApplyLocationsToAllFiles();
        }
    }
    // A rule may archive the article away (its header and this article then
    // belong to the list that removes them) or move its files.
    const std::int16_t ruled = GetStoredArticleServices().ApplyDownloadActions(this);
    // Worked out before workerStep runs, so that a change the step makes to fHeader is not taken
    // for an archived article. The step itself runs in both cases.
    const bool movedAway = ruled == 2 || (header != nullptr && fHeader != header);
    if (workerStep)
        workerStep();
    if (movedAway)
        return false;
    if (!cached)
        iTunesFile();
    if (fHeader != nullptr)
        fHeader->DownloadComplete();
    return true;
}

// Gives each existing file to the location rules and returns the last result that is not 0:
// results 4, 0, 2 give 2, and 4, 0 give 4. A return of 0 means that no file got a result or that
// there was nothing to file.
std::int16_t CArticleObject::ApplyLocationsToAllFiles()
{
    if (fHeader == nullptr || fFileCount == 0)
        return 0;
    StoredArticleServices& services = GetStoredArticleServices();
    std::int16_t last = 0;
    ForEachExistingFile(*this, [&](std::int32_t i, const fs::path& path) {
        fs::path moved;
        bool didMove = false;
        const std::int16_t result = services.ApplyLocationRules(path, moved, didMove, fHeader);
        // A trashed file (2) keeps its path: the article still names what it
        // decoded.
        if (result == 4 && didMove && !moved.empty())
            UpdateFileURL(i, moved);
        if (result != 0)
            last = result;
    });
    return last;
}

// ---- moving and copying ---------------------------------------------------------------------

std::int16_t CArticleObject::MoveFilesInto(const std::function<std::optional<fs::path>(const fs::path&)>& folderFor)
{
    // Starts at 1 for success, and one failure turns it to 2 for good while the other files are
    // still tried. With three files of which the second fails, the first and third are moved and
    // the answer is 2. Listed files that no longer exist do not count as failures.
    std::int16_t result = 1;
    ForEachExistingFile(*this, [&](std::int32_t i, const fs::path& path) {
        std::optional<fs::path> folder = folderFor(path);
        if (!folder) {
            // No folder to move it into: the file stays, and the move failed.
            result = 2;
            return;
        }
        fs::path movedTo;
        if (SavedFiles::MoveFileNumbered(path, *folder, movedTo) != 0) {
            result = 2;
            return;
        }
        // The stored path changes only after the file has moved, so a failure leaves the article
        // naming the old place, where the file still is.
        if (movedTo != path)
            UpdateFileURL(i, movedTo);
        TellImageMoved();
    });
    return result;
}

// Returns 1 when the existing files were moved, 0 when the article lists none, and 2 for a missing
// header, a bad folder or a failed move.
std::int16_t CArticleObject::MoveAll(const fs::path& folder, bool subfolders, bool)
{
    if (fHeader == nullptr)
        return 2;
    if (fFileCount == 0)
        return 0;
    if (!IsFolder(folder))
        return 2;
    fs::path target = folder;
    if (subfolders) {
        fs::path chosen = fHeader->CopyAndUpdateSaveURL(folder, true);
        if (!chosen.empty())
            target = chosen;
        if (!IsFolder(target))
            return 2;
    }
    const std::int16_t result = MoveFilesInto([&](const fs::path&) { return std::optional<fs::path>(target); });
    // The files have left the cache only if no move failed. After a partial move a cached article
    // keeps its status, so that SaveCachedFiles can still move the rest.
    if (result == 1 && fHeader->GetCacheStatus() != kCacheStatusNone)
        fHeader->SetCacheStatus(kCacheStatusMovedOut);
    return result;
}

// The article goes on naming the originals: no stored path and no cache status changes here.
std::int16_t CArticleObject::CopyAll(const fs::path& folder, bool, bool)
{
    if (fFileCount == 0)
        return 0;
    if (fHeader == nullptr || !IsFolder(folder))
        return 2;
    std::int16_t result = 1;
    ForEachExistingFile(*this, [&](std::int32_t, const fs::path& path) {
        std::error_code error;
        // copy_options::none fails on a taken name: nothing is replaced.
        if (!fs::copy_file(path, folder / path.filename(), fs::copy_options::none, error))
            result = 2;
    });
    return result;
}

// Renames the first listed file that exists under oldName, within its own folder. Missing
// arguments and a search without a match give -43, file not found; a failed rename returns its own
// code and leaves the stored path as it was.
OSErr CArticleObject::RenameFile(const char* oldName, const char* newName)
{
    constexpr OSErr kFileNotFound = -43;
    if (fHeader == nullptr || fFileCount == 0 || oldName == nullptr || newName == nullptr || *newName == 0)
        return kFileNotFound;
    // The new name comes from a PAR2 file: one component, nothing else.
    const std::string cleaned = CleanOutsideFileName(newName);
    for (std::int32_t i = 0; i < fFileCount; ++i) {
        std::optional<fs::path> path = CreateFileURL(i);
        if (!path || !Exists(*path) || path->filename() != oldName)
            continue;
        const fs::path target = path->parent_path() / cleaned;
        // RENAME_NOREPLACE makes the test for a taken name and the rename one step, so a file
        // created in between is not overwritten.
        if (::renameat2(AT_FDCWD, path->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            return OSErrFromErrno(errno);
        UpdateFileURL(i, target);
        // The header's name follows when this is the article's only file or when the header was
        // named after it; for another file of several the header keeps its name.
        const char* headerName = fHeader->GetFilename();
        if (fFileCount == 1 || (headerName != nullptr && std::strcmp(headerName, oldName) == 0))
            fHeader->UpdateFileAttributesForFilename(cleaned.c_str(), true);
        return 0;
    }
    return kFileNotFound;
}

void CArticleObject::DeleteFile(const fs::path& file)
{
    if (fHeader == nullptr || fFileCount == 0 || !Exists(file))
        return;
    // i moves on only past an entry that stays. After a removal the next entry has slid into place
    // i, and stepping on would miss it.
    for (std::int32_t i = 0; i < fFileCount;) {
        std::optional<fs::path> path = CreateFileURL(i);
        // The order of the tests matters: MoveToTrash is reached only for an existing entry with
        // exactly this path. If the move to the trash fails, the entry is kept, so the article
        // still names the file.
        if (!path || *path != file || !Exists(*path) || platform::MoveToTrash(*path) != 0) {
            ++i;
            continue;
        }
        RemoveFileURL(i);
        SetDirty();
        ForgetImageCount();
        if (fFileCount == 0) {
            fHeader->SetContent(kContentBody);
            fHeader->SetCacheStatus(kCacheStatusNone);
        }
        TellImageMoved();
    }
}

// ---- cached files ------------------------------------------------------------------------------

std::int32_t CArticleObject::SaveCachedFiles()
{
    GetStoredArticleServices().WillAccessDownloadFolder();
    if (fHeader == nullptr)
        return 2;
    if (!InCache(fHeader->GetCacheStatus()) || fFileCount == 0)
        return 0;
    // The folder is asked for file by file, because the kind of the file is part of the question:
    // two files of one article can end in different folders. A file whose folder is unknown or
    // unreachable stays in place and makes the result 2.
    const std::int16_t result = MoveFilesInto([&](const fs::path& path) -> std::optional<fs::path> {
        fs::path folder;
        bool reachable = false;
        if (DownloadFolders::GetSaveDirectory(fHeader, folder, reachable, KindOfPath(path)) != 0 || !reachable)
            return std::nullopt;
        return folder;
    });
    TellImageMoved();
    // RunStepsAfterDownload leaves cached files out of the music export, so it is made up for
    // here, once no move has failed.
    if (result == 1)
        iTunesFile();
    return result;
}

void CArticleObject::DeleteCachedFiles()
{
    if (fHeader == nullptr || !InCache(fHeader->GetCacheStatus()) || fFileCount == 0)
        return;
    fs::path cache;
    if (!GetStoredArticleServices().CacheFolder(cache))
        return;
    std::vector<fs::path> files;
    for (std::int32_t i = 0; i < fFileCount; ++i)
        if (std::optional<fs::path> path = CreateFileURL(i))
            files.push_back(*path);
    SavedFiles::DeleteFilesInside(files, cache);
}

// For a cached article the two counts add up to fFileCount; for any other both are 0. An entry for
// which no path can be built counts as missing.
void CArticleObject::VerifyCachedFiles(std::int32_t& present, std::int32_t& missing)
{
    present = missing = 0;
    if (fHeader == nullptr || !InCache(fHeader->GetCacheStatus()))
        return;
    for (std::int32_t i = 0; i < fFileCount; ++i) {
        std::optional<fs::path> path = CreateFileURL(i);
        if (path && Exists(*path))
            ++present;
        else
            ++missing;
    }
}

// Turns a cached article back into one still to be fetched, and returns false with nothing changed
// for any other. The status set here is what RunStepsAfterDownload looks for once the files have
// arrived, so that they are filed by the rules and not left in the cache.
bool CArticleObject::PrepareDownloadAgain()
{
    if (fHeader == nullptr || !InCache(fHeader->GetCacheStatus()))
        return false;
    fHeader->SetCacheStatus(kCacheStatusDownloadAgain);
    const std::int16_t notDownloaded = kContentComplete;
    // setValue is handed the address of a 16-bit value, tagged 'shor' to match, so notDownloaded
    // must keep its width.
    setValue(kArticleKeyContent, 'shor', &notDownloaded);
    fHeader->SetContent(kContentComplete);
    fHeader->ResetParts();
    fHeader->ts_SetState(kStateMarked);
    RemoveFileURLs();
    return true;
}

bool CArticleObject::AddMissingCachedFiles(CArticleHeaderList* list)
{
    // The list is tested before anything is reset: without one to put the header in, the article
    // must stay as it was.
    if (list == nullptr || fHeader == nullptr || !InCache(fHeader->GetCacheStatus()))
        return false;
    CArticleHeader* header = fHeader;
    PrepareDownloadAgain();
    list->AddArticle(header);
    return true;
}

bool CArticleObject::AddMissingCachedFiles()
{
    // The file tree adds the header to its list itself.
    return PrepareDownloadAgain();
}

bool CArticleObject::RedownloadCachedFiles(TNNTPThread* thread)
{
    if (!PrepareDownloadAgain())
        return false;
    return ScheduleDownLoad(thread);
}

bool CArticleObject::ScheduleDownLoad(TNNTPThread* thread)
{
    CMessageSet* set = GetMessageSet();
    if (set == nullptr || fHeader == nullptr)
        return false;
    return GetStoredArticleServices().ScheduleDownload(set, fHeader, thread);
}

// ---- music ---------------------------------------------------------------------------------------

void CArticleObject::iTunesFile()
{
    if (fFileCount == 0)
        return;
    StoredArticleServices& services = GetStoredArticleServices();
    const bool audio = services.PreferenceSwitch(kPrefAddAudioToLibrary);
    const bool video = services.PreferenceSwitch(kPrefAddVideoToLibrary);
    if (!audio && !video)
        return;
    // Each file is matched by its suffix, audio first: a kind known as both counts as audio while
    // the audio switch is on. A file of neither kind, or of a kind switched off, is passed over.
    ForEachExistingFile(*this, [&](std::int32_t i, const fs::path& path) {
        const MimeSubtypeCode kind = KindOfPath(path);
        std::int32_t listSwitch = 0;
        std::int32_t listID = 0;
        std::int32_t listPersistID = 0;
        // Without a chosen playlist a file goes to the default playlist of
        // its kind: -1 the audio one, -2 the video one.
        std::int32_t defaultList = -1;
        if (audio && IsKnowniTunesAudioType(kind))
            std::tie(listSwitch, listID, listPersistID) =
                std::tuple(kPrefAddAudioToPlaylist, kPrefAudioPlaylistID, kPrefAudioPlaylistPersistID);
        else if (video && IsKnowniTunesVideoType(kind))
            std::tie(listSwitch, listID, listPersistID, defaultList) =
                std::tuple(kPrefAddVideoToPlaylist, kPrefVideoPlaylistID, kPrefVideoPlaylistPersistID, -2);
        else
            return;
        const bool playlist = services.PreferenceSwitch(listSwitch);
        services.AddFileToLibrary(path, playlist ? NumberPreference(services, listID) : defaultList,
                                  playlist ? services.PreferenceText(listPersistID) : "", this, i);
    });
}

// ---- post-processing ---------------------------------------------------------------------------

void CArticleObject::Par2Check(bool headerOnly)
{
    fs::path first;
    if (fHeader == nullptr || fHeader->GetFileSet() == nullptr || !GetFileRef(first, 0))
        return;
    GetStoredArticleServices().SchedulePar2Check(fHeader->GetFileSet(), fHeader, first, headerOnly);
}

void CArticleObject::ExtractArchive(bool user, const std::string& password)
{
    fs::path first;
    if (fHeader == nullptr || fHeader->GetFileSet() == nullptr || !GetFileRef(first, 0))
        return;
    StoredArticleServices& services = GetStoredArticleServices();
    // The service picks the folder to extract into, while UnZIP below unpacks beside the archive.
    const fs::path folder = services.ExtractionFolder(fHeader->GetFileSet(), first);
    services.ScheduleUnRAR(fHeader->GetFileSet(), fHeader, first, folder, user, password);
}

void CArticleObject::UnZIP(bool user)
{
    fs::path first;
    if (fHeader == nullptr || fHeader->GetFileSet() == nullptr || !GetFileRef(first, 0))
        return;
    GetStoredArticleServices().ScheduleUnZIP(fHeader->GetFileSet(), fHeader, first, first.parent_path(), user,
                                             GetMessageSet());
}

// Looks for a listed file that has vanished from its stored path and now lies beside the PAR2
// index, and points the entry there. For a stored /a/x.rar that is gone and an index file in /b
// that has x.rar next to it, the entry becomes /b/x.rar.
bool CArticleObject::Par2MayHaveMovedFile(const char* name)
{
    if (name == nullptr || *name == 0 || fFileCount == 0 || fHeader == nullptr)
        return false;
    CFileSet* collection = fHeader->GetFileSet();
    // Each step of this chain may come up empty: no set, no index header, no stored article for
    // it, or no first file. Without them there is no folder to look in.
    CArticleHeader* index = collection != nullptr ? collection->GetPar2Index() : nullptr;
    auto* indexArticle = index != nullptr ? dynamic_cast<CArticleObject*>(index->FindArticle()) : nullptr;
    fs::path indexFile;
    if (indexArticle == nullptr || !indexArticle->GetFileRef(indexFile, 0))
        return false;
    // Only a plain name beside the PAR2 files counts.
    if (CleanOutsideFileName(name) != name)
        return false;
    const fs::path candidate = indexFile.parent_path() / name;
    if (!Exists(candidate))
        return false;
    for (std::int32_t i = 0; i < fFileCount; ++i) {
        std::optional<fs::path> path = CreateFileURL(i);
        // An entry whose file still exists is skipped, since that file has not moved. Only the
        // first missing entry of that name is changed.
        if (!path || path->filename() != name || Exists(*path))
            continue;
        UpdateFileURL(i, candidate);
        if (InCache(fHeader->GetCacheStatus()))
            fHeader->SetCacheStatus(kCacheStatusMovedOut);
        GetStoredArticleServices().PostHeaderUpdate(fHeader->GetMessageSet(), fHeader, kFileFoundAgainUpdateCode);
        return true;
    }
    return false;
}

// ---- NZB files ---------------------------------------------------------------------------------

bool CArticleObject::HasNZB() const
{
    fs::path file;
    return GetNZB(file);
}

// The first NZB file in list order wins; the flag is needed because ForEachExistingFile cannot be
// stopped early. When there is none, file is left untouched.
bool CArticleObject::GetNZB(fs::path& file) const
{
    bool found = false;
    ForEachExistingFile(*this, [&](std::int32_t, const fs::path& path) {
        if (!found && IsNZBPath(path)) {
            file = path;
            found = true;
        }
    });
    return found;
}

// Posts each existing NZB file to be opened. The name ends as that of the last one: for a.nzb and
// b.nzb, count is 2 and name is b.nzb. With none, name keeps what the caller put there.
bool CArticleObject::OpenNZBOnMainThread(std::int32_t& count, std::string& name) const
{
    count = 0;
    ForEachExistingFile(*this, [&](std::int32_t, const fs::path& path) {
        if (!IsNZBPath(path))
            return;
        GetStoredArticleServices().PostOpenNZB(path);
        name = path.filename().string();
        ++count;
    });
    return count > 0;
}

// ---- showing and opening ----------------------------------------------------------------------

void CArticleObject::RevealFile(std::int32_t index, bool)
{
    // An index without a path is ignored quietly, but a path whose file is gone is reported to the
    // user.
    std::optional<fs::path> path = CreateFileURL(index);
    if (!path)
        return;
    if (!Exists(*path))
        AlertMissingFile();
    else
        GetStoredArticleServices().RevealFile(*path);
}

void CArticleObject::OpenFile(std::int32_t index)
{
    std::optional<fs::path> path = CreateFileURL(index);
    if (!path)
        return;
    if (!Exists(*path))
        AlertMissingFile();
    else
        GetStoredArticleServices().OpenFile(*path);
}

}  // namespace varn
