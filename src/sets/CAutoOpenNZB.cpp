/*
 * Follows one folder and opens each new NZB file in it through the installed opener. StartWatching
 * sets up inotify and loads the history; ProcessEvents drains the descriptor and turns what it
 * read into events, and FSEventStreamTriggered reduces a batch to at most one scan.
 * CheckAutoOpenDirectory then filters the entries by name, by the paths opened in this run, by the
 * opener's own record and by the history. A file is recorded only after the opener accepts it, so
 * a refused one comes up again at the next scan.
 */
#include "sets/CAutoOpenNZB.h"

#include "platform/AtomicFile.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/PrefsAccessor.h"
#include "store/UserDataFiles.h"
#include "subjects/MimeTypes.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace {

constexpr const char* kHistoryFileName = "AutoLoaded.plist";
constexpr const char* kNameKey = "AutoLoadedFilename";
constexpr const char* kDateKey = "AutoLoadedModDate";
constexpr const char* kSizeKey = "AutoLoadedDataSize";
constexpr std::size_t kMaxPathBytes = 1023;
constexpr std::int64_t kUnixTo2001 = 978307200;
// The data-file error code logged for a name the scan cannot use.
constexpr OSErr kUnusableNameErr = -37;

// Checks lead bytes and the number of continuation bytes. C0 and C1 are refused because they could
// only begin overlong forms, and leads above F4 because they lie beyond the Unicode range.
bool ValidUTF8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // Catches a sequence cut off by the end of the text before the loop below reads past it: a
        // lone C3 as last byte has extra 1 and one byte left, so the name is refused.
        if (extra >= text.size() - i)
            return extra == 0;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// A name for the log: bytes outside printable ASCII as '?'.
std::string PrintableName(std::string_view name)
{
    std::string out;
    // Works byte by byte, so a character of two UTF-8 bytes becomes two question marks.
    for (char c : name.substr(0, 255))
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

// Asks the file system first, so two spellings or a link to the same folder match. When that
// fails, for example because a folder is gone, the paths are compared as text: "/a/x/../b" equals
// "/a/b".
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

NZBOpener::~NZBOpener() = default;

void NZBOpener::NZBFileAutoOpened(const std::filesystem::path& file)
{
    platform::UserNotification note;
    note.title = "NZB Loaded From Watch";
    note.text = file.filename().string();
    note.userInfo.emplace_back("NZBFile", file.string());
    platform::DeliverUserNotification(note);
}

CAutoOpenNZB::CAutoOpenNZB() = default;

CAutoOpenNZB::~CAutoOpenNZB()
{
    StopWatching();
}

bool CAutoOpenNZB::WatchFolderActive()
{
    return platform::UserDefaultsStore::Standard().BoolForKey(kWatchFolderActiveKey);
}

std::optional<std::filesystem::path> CAutoOpenNZB::WatchFolderPreference()
{
    std::optional<std::string> text = platform::UserDefaultsStore::Standard().StringForKey(kWatchFolderKey);
    if (!text || text->empty())
        return std::nullopt;
    return std::filesystem::path(*text);
}

void CAutoOpenNZB::Init()
{
    try {
        if (!WatchFolderActive())
            return;
        std::optional<std::filesystem::path> folder = WatchFolderPreference();
        std::error_code error;
        if (!folder || !std::filesystem::is_directory(*folder, error))
            return;
        if (StartWatching(*folder))
            CheckAutoOpenDirectory(*folder);
    } catch (...) {
        LogCurrentException("Starting the NZB watch folder failed");
    }
}

// An unchanged folder returns early, without a new watch or scan. When no watch is running, for
// instance because the folder was missing at launch, this call tries again.
void CAutoOpenNZB::Update()
{
    try {
        if (!WatchFolderActive()) {
            StopWatching();
            return;
        }
        std::optional<std::filesystem::path> folder = WatchFolderPreference();
        if (!folder)
            return;
        if (fStarted) {
            if (SameFolder(fFolder, *folder))
                return;
            StopWatching();
        }
        if (StartWatching(*folder))
            CheckAutoOpenDirectory(*folder);
    } catch (...) {
        LogCurrentException("Changing the NZB watch folder failed");
    }
}

bool CAutoOpenNZB::StartWatching(const std::filesystem::path& folder)
{
    // An unusable path is refused before StopWatching, so this call leaves a running watch
    // untouched.
    if (folder.empty() || folder.string().size() > kMaxPathBytes || !ValidUTF8(folder.string()))
        return false;
    StopWatching();
    fFolder = folder;
    // Non-blocking mode is required: ProcessEvents reads until nothing is left, and a blocking
    // descriptor would hang the main thread there.
    fDescriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fDescriptor >= 0) {
        fWatch = inotify_add_watch(fDescriptor, folder.c_str(),
                                   IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DELETE_SELF);
        if (fWatch < 0) {
            ::close(fDescriptor);
            fDescriptor = -1;
        }
    }
    // StopWatching has reset fWatch to -1, so this is also false when inotify itself could not be
    // initialised.
    fStarted = fWatch >= 0;
    InitHistory();
    return fStarted;
}

// May be called repeatedly or without a watch. The folder, history and set of opened paths are
// kept, so watching again in the same run does not reopen files.
void CAutoOpenNZB::StopWatching()
{
    if (fDescriptor >= 0) {
        if (fWatch >= 0)
            inotify_rm_watch(fDescriptor, fWatch);
        ::close(fDescriptor);
    }
    fDescriptor = -1;
    fWatch = -1;
    fStarted = false;
}

bool CAutoOpenNZB::ProcessEvents()
{
    if (fDescriptor < 0)
        return false;
    std::vector<Event> events;
    // The records are read in place through a cast pointer, hence the alignment.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // Stops on an empty queue as well as on an error; events gathered up to then are still
        // handled.
        const ssize_t length = ::read(fDescriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        // Records vary in length: a 16-byte header followed by len bytes of padded name. With len
        // 16 the next record starts 32 bytes further on.
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            Event item;
            if (event->mask & IN_Q_OVERFLOW)
                item.flags = kEventsDropped;
            // Every event names an entry directly inside the folder: the
            // folder's contents changed.
            item.path = fFolder;
            events.push_back(std::move(item));
            offset += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
        }
    }
    if (events.empty())
        return false;
    FSEventStreamTriggered(events);
    return true;
}

void CAutoOpenNZB::FSEventStreamTriggered(const std::vector<Event>& events)
{
    if (!fStarted || fFolder.empty())
        return;
    std::error_code error;
    if (!std::filesystem::is_directory(fFolder, error))
        return;
    // The first event that qualifies scans the whole folder and ends the loop, since one scan
    // covers whatever the remaining events announced.
    for (const Event& event : events) {
        std::string path = event.path.string();
        if (path.size() > kMaxPathBytes - 1)
            path.resize(kMaxPathBytes - 1);
        // Trailing slashes would defeat the textual comparison in SameFolder; the size test keeps
        // the root "/" intact.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if ((event.flags & kEventsDropped) != 0 || SameFolder(path, fFolder)) {
            CheckAutoOpenDirectory(fFolder);
            return;
        }
    }
}

void CAutoOpenNZB::CheckAutoOpenDirectory(const std::filesystem::path& folder)
{
    if (!fStarted || !SameFolder(folder, fFolder))
        return;
    if (!fOpened)
        fOpened.emplace();
    DIR* directory = ::opendir(fFolder.c_str());
    if (directory == nullptr)
        return;
    // The names are collected and the directory closed before anything is opened, so the opener's
    // work cannot disturb the listing.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Some file systems report no entry type, so unknown entries pass, as do symbolic links;
        // known directories and special files are dropped here.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        names.push_back(name);
    }
    ::closedir(directory);

    for (const std::string& name : names) {
        if (!AppearsToBeAnNZBFile(name))
            continue;
        const std::filesystem::path path = fFolder / name;
        if (!ValidUTF8(name) || path.string().size() > kMaxPathBytes) {
            // Such a file could be opened but never recorded, and so would
            // open again at every scan: it is left alone, said once.
            if (fSkippedLogged.insert(name).second)
                LogDataFileError(kUnusableNameErr, ("The watch folder skips a file whose name cannot be used: " +
                                                    PrintableName(name)).c_str());
            continue;
        }
        const std::string key = path.string();
        // Keyed by full path, so a file replaced under the same name is not opened again during
        // this run.
        if (fOpened->count(key) != 0)
            continue;
        if (fController != nullptr && fController->HaveOpenedPath(path))
            continue;
        // Comes last among the tests because it needs a stat of the file and a walk through the
        // history.
        if (FileInHistory(path))
            continue;
        if (fController == nullptr || !fController->OpenNZBFile(path, 0, 0))
            continue;  // tried again at the next scan
        // Recorded only after a successful open. A file scanned while still being copied may be
        // refused, and the event for closing it after writing then brings another attempt.
        fOpened->insert(key);
        AddFileToHistory(path);
        fController->NZBFileAutoOpened(path);
    }
}

std::filesystem::path CAutoOpenNZB::GetHistoryURL()
{
    return UserDataFileURL(kHistoryFileName);
}

// Gives none alike for a file that is missing, cannot be parsed or has a root other than an array;
// InitHistory starts empty in each case.
std::optional<platform::PropertyValue::Array> CAutoOpenNZB::ReadHistory()
{
    std::ifstream in(GetHistoryURL(), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<platform::PropertyValue> root = platform::ParsePropertyList(text.str());
    if (!root || !root->Is(platform::PropertyValue::Kind::kArray))
        return std::nullopt;
    return root->ArrayValue();
}

// Reads the file once per object. An empty fHistory optional means not loaded yet, which differs
// from a loaded history without entries.
void CAutoOpenNZB::InitHistory()
{
    if (fHistory)
        return;
    std::optional<platform::PropertyValue::Array> read = ReadHistory();
    fHistory = read ? std::move(*read) : platform::PropertyValue::Array{};
}

// A failed write is only noted in the debug log; the entry stays in memory and goes out with the
// next write.
void CAutoOpenNZB::WriteHistory(const platform::PropertyValue::Array& history)
{
    const std::string text = platform::FormatPropertyList(platform::PropertyValue(history));
    const int result = platform::WriteFileAtomically(GetHistoryURL(), text);
    if (result != 0)
        DebugMessage("CAutoOpenNZB: the watch folder history could not be written (" + std::to_string(result) + ")");
}

// The date is stored as seconds since the start of 2001: a Unix time of 978307260 becomes 60. stat
// follows links, so a link is described by its target's date and size but its own name.
std::optional<platform::PropertyValue::Dictionary> CAutoOpenNZB::GetDictionaryForFile(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    platform::PropertyValue::Dictionary entry;
    entry[kNameKey] = platform::PropertyValue(file.filename().string());
    // Whole seconds: the property list keeps dates to the second.
    entry[kDateKey] = platform::PropertyValue::Date(double(std::int64_t(info.st_mtim.tv_sec) - kUnixTo2001));
    entry[kSizeKey] = platform::PropertyValue(static_cast<long long>(info.st_size));
    return entry;
}

// Answers false when the history is not loaded or the file cannot be examined, so the caller goes
// on to try opening it.
bool CAutoOpenNZB::FileInHistory(const std::filesystem::path& file) const
{
    if (!fHistory)
        return false;
    std::optional<platform::PropertyValue::Dictionary> entry = GetDictionaryForFile(file);
    if (!entry)
        return false;
    const platform::PropertyValue& name = entry->at(kNameKey);
    const platform::PropertyValue& date = entry->at(kDateKey);
    const platform::PropertyValue& size = entry->at(kSizeKey);
    for (const platform::PropertyValue& item : *fHistory) {
        const auto& dictionary = item.DictionaryValue();
        auto found = [&](const char* key, const platform::PropertyValue& value) {
            auto it = dictionary.find(key);
            return it != dictionary.end() && it->second == value;
        };
        // All three must agree. The folder is not compared, so a moved file is still recognised,
        // while an edited one with a new date or size counts as new.
        if (found(kNameKey, name) && found(kDateKey, date) && found(kSizeKey, size))
            return true;
    }
    return false;
}

// Does nothing before InitHistory, which keeps an unread history file from being overwritten by a
// list holding just this entry. Each addition rewrites the whole file.
void CAutoOpenNZB::AddFileToHistory(const std::filesystem::path& file)
{
    if (!fHistory)
        return;
    std::optional<platform::PropertyValue::Dictionary> entry = GetDictionaryForFile(file);
    if (!entry)
        return;
    fHistory->push_back(platform::PropertyValue(std::move(*entry)));
    WriteHistory(*fHistory);
}

}  // namespace varn
