// The files of a message set: where they lie, how the base name is chosen,
// and creating, renaming and deleting them.

#include "sets/CMessageSet.h"
#include "foundation/TMutex.h"
#include "store/ErrorLog.h"

#include "foundation/FileNames.h"
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeaderList.h"
#include "platform/SyncBatch.h"
#include "sets/CMessageSetList.h"
#include "sets/SetArticleStore.h"
#include "store/UserDataFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <system_error>

namespace varn {

namespace {

namespace fs = std::filesystem;

// The type folder of the set's type inside the data folder's "Messages",
// made when missing; empty when the type has none or the folder cannot be
// made.
fs::path TypeFolder(std::int16_t type)
{
    // Types without a folder name, such as kSetTypeFolder, end here with an empty path, which
    // callers must test before joining names to it.
    const char* name = CMessageSet::TypeFolderName(type);
    if (*name == 0)
        return {};
    const fs::path articles = DataSubfolder("Messages", true);
    if (articles.empty())
        return {};
    const fs::path folder = articles / name;
    std::error_code ec;
    // create_directory answers true only for a folder it has just made, so the permissions of an
    // existing folder are left alone.
    if (fs::create_directory(folder, ec))
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Tests the result on disk, because create_directory also answers false when the folder was
    // already there.
    if (!fs::is_directory(folder, ec))
        return {};
    return folder;
}

bool Exists(const fs::path& path)
{
    std::error_code ec;
    // Looks at the link itself, so a symbolic link with a missing target still counts as a taken
    // name.
    return fs::exists(fs::symlink_status(path, ec));
}

// Moves from to to; a move the file system refuses because the target
// exists goes through a temporary name in the same folder.
void MoveItem(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return;
    // Any other error leaves the item under its old name, and the caller is not told.
    if (ec != std::errc::file_exists && ec != std::errc::directory_not_empty)
        return;
    std::random_device random;
    const fs::path temporary =
        from.parent_path() / (from.filename().string() + "_temp_rename_" + std::to_string(random() % 1000000));
    fs::rename(from, temporary, ec);
    if (ec)
        return;
    // If this move is refused as well, the item goes back to its old name instead of staying under
    // the temporary one.
    fs::rename(temporary, to, ec);
    if (ec)
        fs::rename(temporary, from, ec);
}

void RemoveFile(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

const char* CMessageSet::TypeFolderName(std::int16_t type)
{
    switch (type) {
    case kSetTypeInbox:
    case kSetTypeOutgoing:
    case kSetTypeSent:
    case kSetTypeFour: return "Standard";
    case kSetTypeErrors: return "Errors";
    case kSetTypeArchive: return "Archives";
    case kSetTypeSubscription: return "Subscriptions";
    case kSetTypeSearch: return "Searches";
    case kSetTypeNZB: return "NZB";
    default: return "";
    }
}

// Together with TypeFolder this gives two levels: an archive with the file stem "work" has
// Messages/Archives/Messages/work.dat and Messages/Archives/Headers/work.lst inside the data
// folder.
const char* CMessageSet::FolderForKind(int kind)
{
    switch (kind) {
    case kSetFileKindArticles:
    case kSetFileKindTextFolder: return "Messages";
    case kSetFileKindHeaders:
    case kSetFileKindLog:
    case kSetFileKindSettings: return "Headers";
    default: return "";
    }
}

std::string CMessageSet::FileNameFor(const std::string& base, int kind)
{
    // The rule shortens the base name alone, so every kind keeps the same
    // distinct stem and no two sets share a file or the text folder.
    std::string name = base;
    MakeSetFileName(name);
    switch (kind) {
    case kSetFileKindArticles: return name + ".dat";
    case kSetFileKindHeaders: return name + ".lst";
    case kSetFileKindLog: return name + ".log";
    case kSetFileKindSettings: return name + ".plist";
    case kSetFileKindTextFolder: return name + ".articles";
    default: return {};
    }
}

std::string CMessageSet::FileNameForKind(int kind) const
{
    return FileNameFor(fFileBaseName.c_str(), kind);
}

// Answers where the file belongs, whether or not it is there. After a failed creation the URL
// still comes back with both flags false, so callers that need the file must test them. The result
// is empty for an unknown kind, an empty base name or a folder that cannot be made.
std::optional<URL> CMessageSet::GetFileURL(int kind, bool create, bool* created, bool* exists)
{
    if (created)
        *created = false;
    if (exists)
        *exists = false;
    const char* folderName = FolderForKind(kind);
    if (*folderName == 0 || fFileBaseName.IsEmpty())
        return std::nullopt;
    const fs::path root = TypeFolder(fType);
    if (root.empty())
        return std::nullopt;
    const fs::path folder = root / folderName;
    std::error_code ec;
    // The folder is made even when create is false; that flag governs the item itself.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    const fs::path file = folder / FileNameForKind(kind);
    if (Exists(file)) {
        if (exists)
            *exists = true;
    } else if (create) {
        bool made = false;
        if (kind == kSetFileKindTextFolder) {
            made = fs::create_directory(file, ec);
        } else {
            // O_EXCL makes the open fail if the name was taken after the test above, so created is
            // true only for a file made by this call. PrepareArticleStore and PrepareHeaderFile
            // rely on that before they initialise a file.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                made = true;
            }
        }
        if (made) {
            // A file made while a set is being built is flushed with the
            // others when the set is recorded.
            if (platform::SyncBatch* batch = platform::SyncBatch::Current())
                batch->AddNewFile(file);
            if (created)
                *created = true;
            if (exists)
                *exists = true;
        }
    }
    return URL::FileURLWithPath(file);
}

std::optional<URL> CMessageSet::GetArticleFolder()
{
    // The cached URL is checked on disk each time, so a folder removed in the meantime is made
    // again below.
    if (fArticleFolder && Exists(fArticleFolder->FilePath()))
        return fArticleFolder;
    fArticleFolder = GetFileURL(kSetFileKindTextFolder, true, nullptr, nullptr);
    return fArticleFolder;
}

void CMessageSet::DetermineFileNameX()
{
    // A set without a name takes the localized word as its own name, not just as its file name.
    if (fName.IsEmpty()) {
        std::string untitled = LocalizedString("untitled");
        fName = untitled.empty() ? "untitled" : untitled.c_str();
        SetDirty();
    }
    std::string name = fName.c_str();
    if (name.empty())
        name = "untitled";
    const fs::path root = TypeFolder(fType);
    if (root.empty())
        return;
    std::error_code ec;
    fs::create_directories(root / "Messages", ec);
    fs::create_directories(root / "Headers", ec);
    // Every file of the set, the text folder included, must be free.
    auto isFree = [&root](const std::string& candidate) {
        // Steps through the kinds by number, so the constants from articles to text folder must
        // stay consecutive, and FolderForKind and FileNameFor must know each of them.
        for (int kind = kSetFileKindArticles; kind <= kSetFileKindTextFolder; ++kind)
            if (Exists(root / FolderForKind(kind) / FileNameFor(candidate, kind)))
                return false;
        return true;
    };
    std::string chosen = name;
    // Numbers start at 0 and are added to the original name: if "work" is taken, "work0" is tried,
    // then "work1".
    for (std::uint32_t counter = 0; !isFree(chosen); ++counter)
        chosen = name + std::to_string(counter);
    // Stored before the file name rule is applied; FileNameFor applies it each time a name is
    // built.
    fFileBaseName = chosen.c_str();
    SetDirty();
}

// Call this after fName has changed. The old paths must be gathered before DetermineFileNameX
// replaces fFileBaseName, because FileNameForKind builds names from that field. Items that do not
// exist keep an empty path and are skipped by the move.
void CMessageSet::RenameDatabases()
{
    if (fType == 0 || fType == kSetTypeFolder || fFileBaseName.IsEmpty())
        return;
    const fs::path root = TypeFolder(fType);
    if (root.empty())
        return;
    constexpr int kKinds[] = {kSetFileKindHeaders, kSetFileKindArticles, kSetFileKindLog, kSetFileKindSettings,
                              kSetFileKindTextFolder};
    fs::path oldPaths[5];
    for (int i = 0; i < 5; ++i) {
        const fs::path path = root / FolderForKind(kKinds[i]) / FileNameForKind(kKinds[i]);
        if (Exists(path))
            oldPaths[i] = path;
    }
    {
        // The log file is reopened under its new name on the next append.
        std::lock_guard<TMutex> lock(fLogMutex);
        // The stream is closed under the mutex that guards it, and the lock ends with this block,
        // before any file is moved.
        if (fLogFile != nullptr) {
            std::fclose(fLogFile);
            fLogFile = nullptr;
        }
    }
    // The set's own files still lie under the old name and count as taken, so a set whose name has
    // not changed moves from "work" to "work0".
    DetermineFileNameX();
    for (int i = 0; i < 5; ++i) {
        if (oldPaths[i].empty())
            continue;
        const fs::path target = root / FolderForKind(kKinds[i]) / FileNameForKind(kKinds[i]);
        // Tested because a plain rename would silently replace an existing file; an item whose
        // target is taken stays where it is.
        if (!Exists(target))
            MoveItem(oldPaths[i], target);
    }
    // Dropped by hand: if the old folder could not be moved it still exists, and GetArticleFolder
    // would go on answering it.
    fArticleFolder.reset();
    GetArticleFolder();
    // The header list and the article store keep URLs of their own and would go on using the old
    // paths. With create false, no empty file is made for a set that had none.
    if (fHeaderList)
        if (std::optional<URL> url = GetFileURL(kSetFileKindHeaders, false, nullptr, nullptr))
            fHeaderList->SetURL(*url);
    if (fArticleStore)
        if (std::optional<URL> url = GetFileURL(kSetFileKindArticles, false, nullptr, nullptr))
            fArticleStore->SetURL(*url);
}

void CMessageSet::ClearAllTextFiles()
{
    std::optional<URL> folder = GetFileURL(kSetFileKindTextFolder, false, nullptr, nullptr);
    if (!folder)
        return;
    std::error_code ec;
    // Empties the folder but keeps it. An entry that cannot be removed is passed over, while an
    // error in reading the folder ends the loop.
    for (fs::directory_iterator it(folder->FilePath(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// Each owner lets go of its file before that file is removed: the store before the .dat, the
// header list before the .lst, the log stream before the .log. A failure in one part does not stop
// the others.
void CMessageSet::DeleteFiles()
{
    const fs::path root = TypeFolder(fType);
    auto pathOf = [&](int kind) {
        // The empty path matters: joined to an empty root, the names would form a relative path
        // such as Messages/work.dat, resolved against the working directory, and the removals
        // would act there.
        return root.empty() || fFileBaseName.IsEmpty() ? fs::path()
                                                       : root / FolderForKind(kind) / FileNameForKind(kind);
    };
    try {
        if (fArticleStore)
            fArticleStore->CloseAndDrop();
    } catch (...) {
        LogCurrentException("Closing the stored articles of a deleted set failed", "", GetID());
    }
    if (fs::path dat = pathOf(kSetFileKindArticles); !dat.empty())
        RemoveFile(dat);
    if (fs::path texts = pathOf(kSetFileKindTextFolder); !texts.empty()) {
        std::error_code ec;
        fs::remove_all(texts, ec);
    }
    fArticleFolder.reset();
    try {
        if (fHeaderList) {
            fHeaderList->PurgeArticles();
            fHeaderList->CloseFile(false);
        }
    } catch (...) {
    }
    if (fs::path lst = pathOf(kSetFileKindHeaders); !lst.empty())
        RemoveFile(lst);
    CloseLogFile();
    if (fs::path log = pathOf(kSetFileKindLog); !log.empty())
        RemoveFile(log);
    // The settings kind is not removed through pathOf; it is left to DeleteSettings.
    DeleteSettings();
}

// ---------------------------------------------------------------------------
// Preparing the files

void CMessageSet::PrepareArticleStore()
{
    bool created = false;
    std::optional<URL> url = GetFileURL(kSetFileKindArticles, true, &created, nullptr);
    if (!fArticleStore)
        fArticleStore = MakeSetArticleStore(*this);
    if (!url || !fArticleStore)
        return;
    fArticleStore->SetURL(*url);
    // Limited to a file made just now, so that the articles in an existing file are not wiped.
    if (created)
        fArticleStore->InitEmptyFile();
}

void CMessageSet::PrepareHeaderFile(bool resetCounts)
{
    if (!fHeaderList)
        return;
    bool created = false;
    std::optional<URL> url = GetFileURL(kSetFileKindHeaders, true, &created, nullptr);
    if (!url)
        return;
    fHeaderList->SetURL(*url);
    if (!created)
        return;
    fHeaderList->InitFile();
    fHeaderList->CloseFile(false);
    // The new header file holds no articles, so counts kept from before would no longer match it.
    // With an existing file the method has already returned and the counts stand.
    if (resetCounts) {
        fHeaderCount = 0;
        SetCount(fSecondCount, 0);
        SetCount(fFirstCount, 0);
        SetCount(fMarkedCount, 0);
        SetCount(fThirdCount, 0);
    }
}

// Throws for a type outside 1 to 11 or one without a folder name; folders and sets already
// prepared return without doing anything.
void CMessageSet::InitDataFiles()
{
    if (fType < 1 || fType > 11)
        throw OSErr(kSetTypeWithoutFolderErr);
    if (fType == kSetTypeFolder || fDataFilesInitialised)
        return;
    if (*TypeFolderName(fType) == 0)
        throw OSErr(kSetTypeWithoutFolderErr);
    // Must come before the files are prepared, since GetFileURL answers nothing for an empty base
    // name.
    if (fFileBaseName.IsEmpty())
        DetermineFileNameX();
    PrepareArticleStore();
    GetArticleFolder();
    PrepareHeaderFile(true);
    // Counts are settled after PrepareHeaderFile, which gives the header list its file and may
    // have set the counts to zero.
    SyncObjectCount();
    RecalculateCounts();
    if (HasLogFile()) {
        std::lock_guard<TMutex> lock(fLogMutex);
        OpenLogFileLocked();
    }
    InitSettings();
    // Set last, so an exception in an earlier step leaves it false and the next call goes through
    // the steps again.
    fDataFilesInitialised = true;
}

}  // namespace varn
