/*
 * Decides which folder a downloaded file goes to and creates the file there under a name not yet
 * taken. Settings come through a replaceable DownloadFolderSource; ChooseFolder combines them into
 * one folder for both export and save, adding set and series subfolders where asked. Names from
 * outside pass through CleanOutsideFileName before they become path components, and the resulting
 * paths are checked to stay under their parent. Files are reserved by exclusive creation, and
 * MoveExportFile then renames or copies a finished temporary file over its reservation.
 */
#include "bodies/DownloadFolders.h"

#include "foundation/FileErrors.h"
#include "foundation/FileNames.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TTemporaryFileStream.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "rules/CLocationObject.h"
#include "store/CPrefObjectNews.h"
#include "store/CPreferenceObjectList.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSeriesFolderBytes = 254;
// Enough for any folder a user keeps; a folder that fills up faster than
// this is a fault we report rather than loop on.
constexpr int kMaxCreateAttempts = 10000;

// Null selects the built-in source. The pointer is not owned: whoever installs a source must keep
// it alive while it is in use.
std::atomic<DownloadFolderSource*> sSource{nullptr};

// Whether path is a real folder (a link to one does not count).
bool IsRealFolder(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ExistsNoFollow(const fs::path& path)
{
    // Without following links, even a link that points nowhere counts as taken.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Step 2: the folder of the file's type.
void TypeFolder(DownloadFolderSource& source, std::int16_t kind, bool plain, fs::path& folder)
{
    std::int32_t number = kFolderPrefDownloadFolder;
    if (!plain) {
        if (kind == kFolderKindVideo && source.Switch(kFolderPrefSaveMoviesIn))
            number = kFolderPrefMoviesFolder;
        else if (kind == kFolderKindAudio && source.Switch(kFolderPrefSaveMusicIn))
            number = kFolderPrefMusicFolder;
        else if (kind == kFolderKindImage && source.Switch(kFolderPrefSavePicturesIn))
            number = kFolderPrefPicturesFolder;
    }
    // The type's folder is tried first, then the general download folder; an empty path tells the
    // caller that neither is available.
    if (source.Folder(number, true, folder))
        return;
    if (number != kFolderPrefDownloadFolder && source.Folder(kFolderPrefDownloadFolder, true, folder))
        return;
    folder.clear();
}

// The folder choice shared by the export and save folders.
OSErr ChooseFolder(CArticleHeader* header, fs::path& folder, std::int16_t kind, bool plain, bool applyCache,
                   bool logDenied)
{
    if (!header)
        return kNilPointerErr;
    DownloadFolderSource& source = GetDownloadFolderSource();
    // Missing preferences are thrown, while a null header or an empty folder is returned as an
    // error code, so callers must be ready for both.
    if (!source.HasNewsPreferences())
        throw OSErr(kNilPointerErr);

    bool setSubfolder = !plain && source.Switch(kFolderPrefSaveNZBSubFolder);
    bool seriesSubfolder = !plain && source.Switch(kFolderPrefSaveSeriesSubFolder);

    fs::path result;
    TypeFolder(source, kind, plain, result);
    if (!plain) {
        fs::path chosen;
        // A location set for the header wins over the collection's folder, and either replaces the
        // folder of the file's type. A source that answers true with an empty path is passed over.
        if (source.LocationFolder(header, chosen) && !chosen.empty())
            result = chosen;
        else if (source.CollectionFolder(header, chosen) && !chosen.empty())
            result = chosen;
    }
    if (applyCache) {
        bool cached = false;
        if (!plain && header->GetCacheStatus() != kCacheStatusDownloadAgain) {
            const std::int16_t policy = source.CachePolicy(header);
            fs::path cache;
            // Policy 2 caches files of any kind, policy 1 only images. If the cache folder cannot
            // be had, the folder chosen above stays.
            if ((policy == 2 || (policy == 1 && kind == kFolderKindImage)) && source.CacheFolder(cache)) {
                result = cache;
                // In the cache both subfolder levels are used, whatever the user's switches say.
                setSubfolder = seriesSubfolder = true;
                header->SetCacheStatus(kCacheStatusCached);
                cached = true;
            }
        }
        // The file is going to an ordinary folder now, so a header still marked as cached from
        // earlier must not keep that status.
        if (!cached && header->GetCacheStatus() == kCacheStatusCached)
            header->SetCacheStatus(kCacheStatusSaved);
    }
    if (result.empty())
        return kNilPointerErr;

    // Kept as the fallback and as the limit that the subfolders below may not leave.
    const fs::path base = result;
    if (setSubfolder) {
        // A subfolder that cannot be made is no error: the file then goes into the parent.
        if (HeaderMessageSet* set = header->GetMessageSet()) {
            fs::path sub = DownloadFolders::UseSubfolder(result, set->GetName());
            if (!sub.empty())
                result = sub;
        }
    }
    // The series folder goes inside the set's folder when both are used, giving base/set/series.
    if (seriesSubfolder && header->GetFileSet()) {
        const std::string series = DownloadFolders::SeriesFolderName(source.SeriesName(header));
        if (!series.empty()) {
            OSErr error = 0;
            fs::path sub = DownloadFolders::UseSubfolder(result, series, &error);
            if (!sub.empty())
                result = sub;
            else if (logDenied && error == kAccessDeniedErr)
                source.LogAccessDenied(header);
        }
    }
    folder = PathStaysUnder(result, base) ? result : base;
    return 0;
}

OSErr ChooseFileFolder(CArticleHeader* header, std::int16_t kind, bool partial, fs::path& folder)
{
    OSErr err = partial ? DownloadFolders::GetPartialDirectory(header, folder, kind)
                        : DownloadFolders::GetExportDirectory(header, folder, kind, false);
    // Callers build paths from the folder, so success with an empty one is turned into an error.
    if (err == 0 && folder.empty())
        err = kNilPointerErr;
    return err;
}

}  // namespace

// ---- names ---------------------------------------------------------------------

std::string CleanOutsideFileName(std::string_view name)
{
    // Both kinds of separator count, whatever system the name came from: "a/b\c.txt" leaves
    // "c.txt".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // Leading dots would hide the file: ".profile" becomes "profile", and ".." becomes empty and
    // ends as the untitled name.
    while (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    std::string clean = MakeSafeFileComponent(name);
    // Checked after the cleaning, because that step may itself leave nothing usable.
    if (clean.empty() || clean == "." || clean == "..")
        clean = kUntitledFileName;
    return clean;
}

std::string DownloadFolders::SeriesFolderName(std::string_view series)
{
    auto skipWhite = [&] {
        while (!series.empty() && (series.front() == ' ' || series.front() == '\t'))
            series.remove_prefix(1);
    };
    skipWhite();
    // A leading dash left over from a subject is dropped with the blanks around it: " - Night
    // Train" becomes "Night Train".
    if (series.starts_with("- ")) {
        series.remove_prefix(2);
        skipWhite();
    }
    std::string name(series.substr(0, kMaxSeriesFolderBytes));
    // Keep a cut character whole: drop a trailing partial UTF-8 sequence.
    if (series.size() > kMaxSeriesFolderBytes) {
        // Steps back over continuation bytes to the lead byte. With 252 ASCII bytes and a
        // three-byte character, the cut at 254 leaves two of its bytes; end stops at 253 and the
        // name shrinks to 252.
        std::size_t end = name.size();
        while (end > 0 && (static_cast<unsigned char>(name[end - 1]) & 0xC0) == 0x80)
            --end;
        if (end > 0 && static_cast<unsigned char>(name[end - 1]) >= 0xC0)
            name.resize(end - 1);
    }
    return name;
}

// ---- the source of settings ------------------------------------------------------

DownloadFolderSource::~DownloadFolderSource() = default;

bool DownloadFolderSource::HasNewsPreferences()
{
    return CPreferenceObjectList::GetNewsObject() != nullptr;
}

bool DownloadFolderSource::Switch(std::int32_t number)
{
    return GetHeaderSettings().PreferenceSwitch(number);
}

bool DownloadFolderSource::Folder(std::int32_t number, bool fallback, fs::path& folder)
{
    fs::path value;
    // A stored folder counts only while it exists as a directory, so one since deleted or on an
    // unmounted volume falls through to the default.
    if (CPreferenceObjectList::GetValue(std::uint32_t(number), 'fsrf', &value) && !value.empty() &&
        fs::is_directory(value)) {
        folder = value;
        return true;
    }
    if (!fallback)
        return false;
    // The download directory is updated before the default is read, so that the lookup below sees
    // the current value.
    CPrefObjectNews::UpdateDownloadDirectory();
    value.clear();
    if (CPreferenceObjectList::GetDefaultValue(std::uint32_t(number), 'fsrf', &value) && !value.empty() &&
        fs::is_directory(value)) {
        folder = value;
        return true;
    }
    return false;
}

bool DownloadFolderSource::LocationFolder(CArticleHeader* header, fs::path& folder)
{
    bool stop = false;
    return CLocationObject::GetHeaderSaveLocation(header, folder, stop, false);
}

bool DownloadFolderSource::CollectionFolder(CArticleHeader* header, fs::path& folder)
{
    CFileSet* collection = header ? header->GetFileSet() : nullptr;
    if (!collection)
        return false;
    // The URL is established first, then read; an empty one counts as no folder.
    collection->EstablishCollectionURL();
    folder = collection->GetSaveCollectionURL();
    return !folder.empty();
}

std::string DownloadFolderSource::SeriesName(CArticleHeader* header)
{
    CFileSet* collection = header ? header->GetFileSet() : nullptr;
    return collection ? collection->GetSeriesName() : std::string();
}

bool DownloadFolderSource::CacheFolder(fs::path& folder)
{
    return CLocationObject::GetVarnholtCacheLocation(folder);
}

std::int16_t DownloadFolderSource::CachePolicy(CArticleHeader* header)
{
    HeaderMessageSet* set = header ? header->GetMessageSet() : nullptr;
    // Without a message set the policy is 0, which ChooseFolder treats as no caching.
    return set ? set->GetShortProperty(kPropSetCachePolicy) : 0;
}

void DownloadFolderSource::LogAccessDenied(CArticleHeader*)
{
    const std::string text = LocalizedString("Directory access denied");
    Str255 message;
    // The message is a Pascal string: its first byte holds the length, which therefore cannot pass
    // 255.
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    message[0] = static_cast<unsigned char>(length);
    std::memcpy(message + 1, text.data(), length);
    LogError(0, kErrorAreaNews, kAccessDeniedErr, message);
}

DownloadFolderSource& GetDownloadFolderSource()
{
    static DownloadFolderSource programSource;
    DownloadFolderSource* source = sSource.load(std::memory_order_acquire);
    return source ? *source : programSource;
}

DownloadFolderSource* SetDownloadFolderSource(DownloadFolderSource* source)
{
    // Answers the source that was installed before, or null, so a caller can put it back
    // afterwards.
    return sSource.exchange(source, std::memory_order_acq_rel);
}

// ---- folders --------------------------------------------------------------------

OSErr DownloadFolders::GetExportDirectory(CArticleHeader* header, fs::path& folder, std::int16_t kind, bool plain)
{
    return ChooseFolder(header, folder, kind, plain, true, false);
}

OSErr DownloadFolders::GetSaveDirectory(CArticleHeader* header, fs::path& folder, bool& reachable, std::int16_t kind)
{
    reachable = false;
    fs::path chosen;
    const OSErr err = ChooseFolder(header, chosen, kind, false, false, true);
    if (err != 0)
        return err;
    // A folder that is not there is not an error: the answer is still 0, with reachable false and
    // folder left as the caller had it.
    reachable = fs::is_directory(chosen);
    if (reachable)
        folder = chosen;
    return 0;
}

OSErr DownloadFolders::GetPartialDirectory(CArticleHeader* header, fs::path& folder, std::int16_t kind)
{
    DownloadFolderSource& source = GetDownloadFolderSource();
    // The user's own partial folder is used only with the subfolder switch off, and without a
    // fallback, so a missing one leads to the parts folder below.
    if (!source.Switch(kFolderPrefSubFolderForPartial) && source.Folder(kFolderPrefPartialFolder, false, folder))
        return 0;
    // The parts folder inside the download folder: with the sub-folder
    // switch on, and without a partial folder of the user's (where the
    // assembly looks for the parts then too).
    fs::path download;
    if (source.Folder(kFolderPrefDownloadFolder, true, download)) {
        fs::path parts = UseSubfolder(download, LocalizedString("Varnholt_Parts.noindex"));
        if (!parts.empty()) {
            folder = parts;
            return 0;
        }
    }
    // Reached when there is no download folder or the parts folder cannot be made. This path
    // applies the cache policy and may change the header's cache status.
    return GetExportDirectory(header, folder, kind, false);
}

fs::path DownloadFolders::UseSubfolder(const fs::path& parent, std::string_view text, OSErr* error)
{
    if (error)
        *error = 0;
    // A set or series name is outside text like any file name, but keeps
    // its leading dots only as far as they cannot hide the folder.
    const std::string component = CleanOutsideFileName(text);
    const fs::path folder = parent / component;
    // An empty path is the failure answer throughout. error stays 0 unless mkdir itself failed, so
    // a refused name or a file in the way is not reported as denied access.
    if (!PathStaysUnder(folder, parent))
        return {};
    if (IsRealFolder(folder))
        return folder;
    if (ExistsNoFollow(folder))
        return {};  // a file or a link of that name: not ours to follow
    // Makes one level only; the parent must exist already.
    if (::mkdir(folder.c_str(), 0755) != 0) {
        const int code = errno;
        // One made at the same moment by someone else counts as found.
        if (code == EEXIST && IsRealFolder(folder))
            return folder;
        // Both codes for a refusal become kAccessDeniedErr, the value ChooseFolder looks for
        // before it logs.
        if (error)
            *error = (code == EACCES || code == EPERM) ? kAccessDeniedErr : OSErrFromErrno(code);
        return {};
    }
    return folder;
}

// ---- files ----------------------------------------------------------------------

OSErr DownloadFolders::CreateUniqueFile(const fs::path& folder, std::string_view name, fs::path& file, int& fd)
{
    fd = -1;
    if (folder.empty())
        return kNilPointerErr;
    std::string candidate = CleanOutsideFileName(name);
    // The name the last search handed out: its reservation ends with the
    // attempt that uses it.
    fs::path reserved;
    for (int attempt = 0; attempt < kMaxCreateAttempts; ++attempt) {
        const fs::path path = folder / candidate;
        // The file must lie directly in the folder, so a candidate that would name a deeper path
        // is refused as well.
        if (!PathStaysUnder(path, folder) || path.parent_path() != folder) {
            if (!reserved.empty())
                ReleaseFreeName(reserved);
            return kParamErr;
        }
        // O_EXCL makes the test for an existing file and the creation a single step, so two
        // downloads of the same name cannot both get it. O_NOFOLLOW refuses a link as the last
        // component.
        const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Saved at once, since ReleaseFreeName may change errno before it is examined.
        const int error = errno;
        if (!reserved.empty())
            ReleaseFreeName(reserved);
        if (opened >= 0) {
            fd = opened;
            file = path;
            return 0;
        }
        // Only a taken name is worth another try; a full disk or a refusal would fail the same way
        // each time.
        if (error != EEXIST)
            return OSErrFromErrno(error);
        AppendUnicodeNameWithFiletype(folder, candidate);
        // The reservation is remembered under the name as handed out, before the cleaning on the
        // next line can alter it; otherwise the release might not match.
        reserved = folder / candidate;
        candidate = CleanOutsideFileName(candidate);
    }
    if (!reserved.empty())
        ReleaseFreeName(reserved);
    return kDuplicateFileErr;
}

OSErr DownloadFolders::GetExportFile(fs::path& file, std::string_view name, CArticleHeader* header,
                                     std::int16_t kind, bool partial, int* fd)
{
    fs::path folder;
    const OSErr chosen = ChooseFileFolder(header, kind, partial, folder);
    if (chosen != 0)
        return chosen;
    int opened = -1;
    const OSErr err = CreateUniqueFile(folder, name, file, opened);
    if (err != 0)
        return err;
    // A caller that passes fd takes over the open descriptor and must close it. Otherwise the file
    // stays behind empty, holding its name.
    if (fd)
        *fd = opened;
    else
        ::close(opened);
    return 0;
}

OSErr DownloadFolders::MoveExportFile(fs::path& file, TTemporaryFileStream* stream, std::string_view name,
                                      CArticleHeader* header, std::int16_t kind, bool partial)
{
    fs::path source;
    // -1 means there is no temporary file to move; the same answer is given below when it vanishes
    // before the rename.
    if (!stream || !stream->GetFile(source) || source.empty() || !ExistsNoFollow(source))
        return -1;
    fs::path folder;
    const OSErr chosen = ChooseFileFolder(header, kind, partial, folder);
    if (chosen != 0)
        return chosen;
    // Reserve the name with an exclusive create, then move over the
    // reservation: the rename replaces only the file we made.
    fs::path target;
    int fd = -1;
    const OSErr err = CreateUniqueFile(folder, name, target, fd);
    if (err != 0)
        return err;
    ::close(fd);
    if (::rename(source.c_str(), target.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno. The empty reservation is removed so that
        // a failed move leaves no stray file.
        const int code = errno;
        ::unlink(target.c_str());
        if (code == ENOENT)
            return -1;
        if (code != EXDEV)
            return OSErrFromErrno(code);
        // Another filesystem: copy, then remove the temporary file.
        std::error_code copyError;
        // Overwriting is needed because the name may be taken again since the unlink above. If the
        // copy fails, the target is removed and the temporary file remains.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, copyError);
        if (copyError) {
            ::unlink(target.c_str());
            return OSErrFromErrno(copyError.value());
        }
        ::unlink(source.c_str());
    }
    // A downloaded file must not arrive executable: mode 0755 becomes 0644. Files without an
    // execute bit keep their mode.
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && (info.st_mode & 0111) != 0)
        ::chmod(target.c_str(), info.st_mode & 0666);
    // The data now belongs to the target, so the stream must no longer delete its file. The
    // earlier error returns leave that setting alone.
    stream->SetDeleteOnDestruction(false);
    file = target;
    return 0;
}

}  // namespace varn
