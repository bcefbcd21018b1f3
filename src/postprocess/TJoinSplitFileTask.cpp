/*
 * Turns the numbered pieces of a split file into one file and reports the result to the file set.
 * RunStep finds the pieces through the collection, derives the output's name from piece 1 and
 * hands the ordered paths to JoinFilesInto, which knows nothing of headers and answers with an
 * errno value. The output gets its name last, after copying, setting the mode, flushing and
 * closing have succeeded. Once RunStep has seen a message set, every way out goes through Done,
 * which marks piece 1's header before it notifies the services.
 */
#include "postprocess/TJoinSplitFileTask.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/AtomicFile.h"
#include "subjects/MimeTypes.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr HeaderContentState kJoined = 8;
constexpr HeaderContentState kJoinFailed = 9;
constexpr HeaderContentState kJoinedByPar2 = 11;

// The number an extension (without its dot) spells; -1 when it is not all
// digits.
long ExtensionNumber(const std::string& extension)
{
    // At most nine digits are let through, so std::stol cannot overflow even where long has 32
    // bits. Leading zeros do not matter: "001" and "1" both give 1.
    if (extension.empty() || extension.size() > 9 || extension.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(extension);
}

bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Sole owner of one file descriptor, so early returns cannot leak it. Copying is deleted because
// two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fFD(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fFD; }
    int Close()
    {
        int result = 0;
        if (fFD >= 0 && ::close(fFD) != 0)
            result = errno;
        // Forgotten even when close fails, since Linux has released the number by then and a
        // second close could hit a descriptor opened meanwhile. It also lets the destructor run
        // harmlessly after an explicit Close.
        fFD = -1;
        return result;
    }

private:
    int fFD;
};

// Appends the whole file to out through buffer; 0 or the error number.
int CopyInto(const fs::path& part, int out, char* buffer, std::size_t size)
{
    Descriptor in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0)
        return errno;
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        // EIO stands in when errno is 0, because a failed write must not be answered with the 0
        // that means success.
        if (!platform::WriteAll(out, std::string_view(buffer, std::size_t(got))))
            return errno ? errno : EIO;
    }
}

// Gives the temporary file the final name unless that name exists.
int RenameWithoutReplacing(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only errors that can mean "flag not supported" go on to the link; others, such as EEXIST,
    // are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int JoinFilesInto(const std::vector<fs::path>& parts, const fs::path& output, std::size_t bufferSize)
{
    std::error_code ec;
    // Looks at the name itself rather than at a link's target, so even a dangling symbolic link
    // counts as existing. This early test only saves the copying; the rename at the end settles
    // the matter if the name appears meanwhile.
    if (fs::exists(fs::symlink_status(output, ec)))
        return EEXIST;
    // The temporary file must lie in the output's folder, because neither a rename nor a hard link
    // can cross file systems.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::string pattern = (folder / ".varnholt-join-XXXXXX").string();
    Descriptor out(::mkostemp(pattern.data(), O_CLOEXEC));
    if (out.Get() < 0)
        return errno;
    const fs::path temporary = pattern;
    // A size of 0 becomes 1: a read of 0 bytes returns 0, which CopyInto would take for the end of
    // the file.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize ? bufferSize : 1]);
    int result = buffer ? 0 : ENOMEM;
    for (std::size_t i = 0; result == 0 && i < parts.size(); ++i)
        result = CopyInto(parts[i], out.Get(), buffer.get(), bufferSize ? bufferSize : 1);
    // mkostemp creates the file readable and writable by its owner only.
    if (result == 0 && ::fchmod(out.Get(), 0644) != 0)
        result = errno;
    if (result == 0 && ::fsync(out.Get()) != 0)
        result = errno;
    // Closed before the rename because some file systems report a write error only at close. An
    // earlier error is kept in preference to this one.
    const int closed = out.Close();
    if (result == 0)
        result = closed;
    if (result == 0)
        result = RenameWithoutReplacing(temporary, output);
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    platform::SyncFolder(folder);
    return 0;
}

// For "clip.001.ts" the last dot is at 8 and the one before it at 4; the text between is "001", so
// "clip" and ".ts" are put together. Only three characters are taken from the last dot on, so
// anything after "ts" is dropped. A bare ".001" leaves an empty name, which is refused.
std::string TJoinSplitFileTask::JoinedFileName(const std::string& name, bool transportStream)
{
    const std::size_t lastDot = name.rfind('.');
    if (lastDot == std::string::npos)
        return {};
    const std::string last = name.substr(lastDot + 1);
    std::string joined;
    if (ExtensionNumber(last) == 1) {
        joined = name.substr(0, lastDot);
    } else if (transportStream && last.size() >= 2 && ::strncasecmp(last.c_str(), "ts", 2) == 0 && lastDot > 0) {
        const std::size_t numberDot = name.rfind('.', lastDot - 1);
        if (numberDot == std::string::npos || ExtensionNumber(name.substr(numberDot + 1, lastDot - numberDot - 1)) != 1)
            return {};
        joined = name.substr(0, numberDot) + name.substr(lastDot, 3);
    }
    return IsPlainFileName(joined) ? joined : std::string();
}

TJoinSplitFileTask::TJoinSplitFileTask(CFileSet* collection, bool forced)
    : TPostProcessingTask(kJoinTask, collection, nullptr, forced), fForced(forced)
{
}

std::int16_t TJoinSplitFileTask::FinalTextIndex() const
{
    std::int16_t index = 1, mark = -1;
    GetFileSet()->GetUnArchiveStatusInfo(index, mark, false);
    return index;
}

OSErr TJoinSplitFileTask::RunStep()
{
    CFileSet* collection = GetFileSet();
    if (!GetMessageSet())
        return kNoErr;
    // Piece 1 is looked up first so that every failure shows in its header.
    fFirstPartHeader = collection->GetSplitFileByPartNum(1, true);
    std::int16_t count = collection->GetSplitCount();
    if (count < 1 || (!fForced && !collection->SplitSetComplete(count))) {
        Done(false, false);
        return kNoErr;
    }

    fs::path partOne;
    std::error_code ec;
    if (!fFirstPartHeader || !fFirstPartHeader->GetFile(partOne) || !fs::is_regular_file(partOne, ec)) {
        Done(false, false);
        return kNoErr;
    }
    const bool transportStream = fFirstPartHeader->GetFileAttributes().fileKind == kKindTransportStream;
    const std::string name = JoinedFileName(partOne.filename().string(), transportStream);
    if (name.empty()) {
        Done(false, false);
        return kNoErr;
    }
    const fs::path output = partOne.parent_path() / name;
    if (fs::exists(fs::symlink_status(output, ec))) {
        // PAR2's repair writes the joined file itself.
        if (collection->WasPar2Repaired() && fs::is_regular_file(fs::symlink_status(output, ec))) {
            fJoinedFile = output;
            Done(true, true);
        } else {
            Done(false, false);
        }
        return kNoErr;
    }

    if (!GetArticleTracker())
        UseArticleTracker(fFirstPartHeader->GetProgressTracker(true));
    std::vector<fs::path> parts;
    // A piece without a header is skipped in a forced join, but a header whose file is not on disk
    // fails the join even then. The paths are gathered before anything is written.
    for (std::int16_t i = 1; i <= count; ++i) {
        CArticleHeader* part = collection->GetSplitFileByPartNum(i, true);
        if (!part) {
            // With a piece 000 counted, the last counted piece does not exist.
            if (collection->HasPartZero() && i == count)
                break;
            if (fForced)
                continue;
            Done(false, false);
            return kNoErr;
        }
        fs::path file;
        if (!part->GetFile(file) || !fs::is_regular_file(file, ec)) {
            Done(false, false);
            return kNoErr;
        }
        parts.push_back(file);
    }
    const int result = JoinFilesInto(parts, output, kCopyBufferSize);
    if (result == 0)
        fJoinedFile = output;
    Done(result == 0, false);
    return kNoErr;
}

// joinedByPar2 takes precedence over success when the header's state is chosen. The path is
// cleared on failure before the services are called, so they get an empty one.
void TJoinSplitFileTask::Done(bool success, bool joinedByPar2)
{
    fSuccess = success;
    if (fFirstPartHeader)
        fFirstPartHeader->SetContent(joinedByPar2 ? kJoinedByPar2 : success ? kJoined : kJoinFailed);
    if (!success)
        fJoinedFile.clear();
    GetFileSetServices().JoinSplitFilesComplete(GetFileSet(), success, fJoinedFile);
}

}  // namespace varn
