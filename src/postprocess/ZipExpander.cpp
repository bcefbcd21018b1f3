/*
 * Expands a ZIP archive through libarchive and reports its progress as text lines.
 * ExpandZipArchive walks the entries in archive order: SafeComponents vets the name,
 * MakeFoldersInside prepares the folders, and WriteEntry streams the data into a temporary file
 * that then takes the final name. A refused or failed entry is reported and noted in a flag, and
 * the walk goes on to the next header. The flags decide the result once the changed folders are
 * flushed.
 */
#include "postprocess/ZipExpander.h"

#include "platform/AtomicFile.h"
#include "postprocess/ToolTaskSupport.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlock = 1 << 16;

struct ArchiveCloser {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

std::string ErrorText(struct archive* reader)
{
    // libarchive may have no message to give, and a std::string must not be built from null.
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

// WriteEntry hands back only text, so a password failure is recognised by its wording.
bool MentionsPassphrase(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("passphrase") != std::string::npos || lower.find("password") != std::string::npos ||
           lower.find("decrypt") != std::string::npos;
}

// The entry's folders and name, or nothing when the name may not be
// written.
bool SafeComponents(const std::string& name, std::vector<std::string>& parts)
{
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative
    // and count as control characters.
    if (name.empty() || name.front() == '/' ||
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    parts.clear();
    // "a/./b//c.txt" becomes "a", "b", "c.txt". "a/../b" is refused even though it would end up
    // inside, and "./" is refused because no part remains.
    for (const std::string& part : PathComponents(name)) {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    return !parts.empty();
}

// Writes the entry's data to a new file beside target, flushed, then
// renamed over it.  Answers an empty text or what went wrong (the reader's
// error, or the system's).
std::string WriteEntry(struct archive* reader, const fs::path& target, mode_t mode, const std::atomic<bool>* stop,
                       bool& readFailed)
{
    readFailed = false;
    // The temporary file shares the target's folder so that rename stays within one file system.
    // mkostemp replaces the X's in place, so the string then holds the real name.
    std::string temporary = (target.parent_path() / ".zip-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::string problem;
    std::unique_ptr<char[]> buffer(new char[kReadBlock]);
    for (;;) {
        // Testing before each block lets a stop take effect in the middle of a large entry.
        if (stop && stop->load()) {
            problem = "stopped";
            break;
        }
        const la_ssize_t got = archive_read_data(reader, buffer.get(), kReadBlock);
        if (got == 0)
            break;
        if (got < 0) {
            // Tells the caller that the text came from the reader; a system error must not be
            // searched for password words.
            readFailed = true;
            problem = ErrorText(reader);
            break;
        }
        if (!platform::WriteAll(fd, std::string_view(buffer.get(), std::size_t(got)))) {
            problem = std::strerror(errno);
            break;
        }
    }
    // mkostemp creates the file for its owner alone, so the mode is set explicitly. The flush
    // comes before the rename so that the final name does not appear ahead of its data.
    if (problem.empty() && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        problem = std::strerror(errno);
    // The descriptor is closed on failure too, but an earlier problem keeps its text.
    if (::close(fd) != 0 && problem.empty())
        problem = std::strerror(errno);
    if (problem.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
        problem = std::strerror(errno);
    if (!problem.empty())
        ::unlink(temporary.c_str());
    return problem;
}

}  // namespace

int ExpandZipArchive(const fs::path& archive, const fs::path& folder, const std::string& password,
                     const std::function<void(std::string_view)>& onLine, const std::atomic<bool>* stop)
{
    std::unique_ptr<struct archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) {
        onLine("error: cannot start the ZIP reader");
        return kZipExpandError;
    }
    archive_read_support_format_zip(reader.get());
    if (!password.empty())
        archive_read_add_passphrase(reader.get(), password.c_str());
    if (archive_read_open_filename(reader.get(), archive.c_str(), kReadBlock) != ARCHIVE_OK) {
        onLine("error: cannot open zipfile " + archive.string() + ": " + ErrorText(reader.get()));
        return kZipExpandNotZip;
    }
    onLine("Archive:  " + archive.string());

    int status = kZipExpandOK;
    bool badPassword = false, otherError = false;
    // Starts with the destination itself, and as a set it flushes a folder once however many
    // entries went into it.
    std::set<fs::path> touched{folder};
    struct archive_entry* entry = nullptr;
    int next;
    // ARCHIVE_WARN still delivers a usable entry; other codes, the end of the archive among them,
    // end the loop.
    while ((next = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || next == ARCHIVE_WARN) {
        if (stop && stop->load())
            break;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        // The UTF-8 form is null when the name cannot be converted, so the raw bytes serve next.
        // With neither, the empty name is refused by SafeComponents.
        const std::string name = utf8 ? utf8 : raw ? raw : "";
        std::vector<std::string> parts;
        if (!SafeComponents(name, parts)) {
            // Control characters are masked so that a line break in the name cannot split the
            // report line.
            std::string shown = name;
            std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; },
                            '?');
            onLine("  error:  refusing " + shown + ": nothing is written outside " + folder.string());
            otherError = true;
            continue;
        }
        fs::path target = folder;
        for (const std::string& part : parts)
            target /= part;
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            if (!MakeFoldersInside(folder, parts)) {
                onLine("  error:  cannot create " + target.string());
                otherError = true;
                continue;
            }
            // A new folder is an entry in its parent, so the parent is what needs flushing.
            touched.insert(target.parent_path());
            onLine("   creating: " + target.string() + "/");
            continue;
        }
        if (type != AE_IFREG) {
            onLine("  ignoring: " + target.string() + " (not a plain file)");
            status = std::max(status, kZipExpandWarning);
            continue;
        }
        // SafeComponents leaves at least one part, so dropping the last, the file name, is valid
        // even for a single part.
        const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
        // A folder in the target's place is an error, since rename cannot put a file over it. An
        // existing file or link is replaced itself, without being followed.
        struct stat existing {};
        if (!MakeFoldersInside(folder, folders) ||
            (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))) {
            onLine("  error:  cannot create " + target.string());
            otherError = true;
            continue;
        }
        // One execute bit is enough: 0700 becomes 0755, while 0600 becomes 0644. Other stored
        // permission bits are dropped.
        const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        bool readFailed = false;
        const std::string problem = WriteEntry(reader.get(), target, mode, stop, readFailed);
        if (problem.empty()) {
            touched.insert(target.parent_path());
            onLine("  inflating: " + target.string());
        } else if (readFailed && MentionsPassphrase(problem)) {
            onLine("   skipping: " + name + "  incorrect password");
            badPassword = true;
        } else {
            onLine("  error:  " + target.string() + "  " + problem);
            otherError = true;
        }
    }
    // A normal end gives another code. Files expanded before the reader failed stay in place.
    if (next == ARCHIVE_FATAL || next == ARCHIVE_FAILED) {
        onLine("  error:  " + ErrorText(reader.get()));
        otherError = true;
    }
    // The renames last through a crash only once the folders holding the names are flushed as
    // well.
    for (const fs::path& changed : touched)
        platform::SyncFolder(changed);
    // Other errors outrank a wrong password, which in turn outranks a warning.
    if (otherError)
        return kZipExpandError;
    if (badPassword)
        return kZipExpandBadPassword;
    return status;
}

}  // namespace varn
