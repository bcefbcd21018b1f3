// The set log "<base>.log": posting and post-processing append their lines
// from worker threads; the log window reads what is new.  Appends tell the
// browser window through update code 29, at once and, while more text may
// follow, once more a second later.

#include "sets/CMessageSet.h"

#include "foundation/TMutex.h"
#include "foundation/UThreadUIUpdate.h"

#include <sys/stat.h>

namespace varn {

namespace {

constexpr auto kLogTimerDelay = std::chrono::milliseconds(1000);

void PostLogAppended(std::int32_t setID)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = kUpdateCodeLogAppended;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

}  // namespace

bool CMessageSet::HasLogFile() const
{
    // For any other kind OpenLogFileLocked leaves the stream null, so appended text is dropped and
    // GetNewLogFileText gives nullopt.
    return fType == kSetTypeOutgoing || fType == kSetTypeSubscription || fType == kSetTypeSearch ||
           fType == kSetTypeNZB;
}

// The caller must hold fLogMutex. Success shows only in fLogFile, which stays null if there is no
// URL or the open fails, so callers test it afterwards.
void CMessageSet::OpenLogFileLocked()
{
    if (fLogFile != nullptr || !HasLogFile())
        return;
    std::optional<URL> url = GetFileURL(kSetFileKindLog, true, nullptr, nullptr);
    if (!url)
        return;
    // Append mode writes at the end of the file wherever the stream stands, so GetNewLogFileText
    // can move the position of this shared stream without harming later appends.
    fLogFile = std::fopen(url->FilePath().c_str(), "a+be");
}

void CMessageSet::CloseLogFile()
{
    std::lock_guard<TMutex> lock(fLogMutex);
    if (fLogFile != nullptr) {
        std::fclose(fLogFile);
        fLogFile = nullptr;
    }
    // Forgetting the read position makes the next GetNewLogFileText return the whole file.
    fLogRead = false;
    fLogReadPosition = 0;
}

void CMessageSet::AppendLogFile(const char* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return;
    bool post = false;
    {
        std::lock_guard<TMutex> lock(fLogMutex);
        try {
            // A file deleted under the open stream is made again.
            if (fLogFile != nullptr) {
                std::optional<URL> url = GetFileURL(kSetFileKindLog, false, nullptr, nullptr);
                struct stat info {};
                if (!url || ::stat(url->FilePath().c_str(), &info) != 0) {
                    std::fclose(fLogFile);
                    fLogFile = nullptr;
                }
            }
            OpenLogFileLocked();
            if (fLogFile == nullptr)
                return;
            const std::size_t written = std::fwrite(bytes, 1, length, fLogFile);
            std::fflush(fLogFile);
            // A nonzero fLogTimer means that a post is still to come, so this append needs none of
            // its own. Appends at 0, 300 and 900 ms give one post at once and one about a second
            // later.
            if (written > 0 && fLogTimer == 0) {
                post = true;
                // Reserved here so that concurrent appends post once; the
                // timer itself is scheduled below.
                fLogTimer = ~platform::MainLoopTimers::TimerID(0);
            }
        } catch (...) {
            return;
        }
    }
    if (!post)
        return;
    // Posted after the lock is released, since the reader takes the same mutex in
    // GetNewLogFileText.
    PostLogAppended(fID);
    StartLogTimer();
}

void CMessageSet::StartLogTimer()
{
    const platform::MainLoopTimers::TimerID id =
        platform::MainLoopTimers::Shared().Schedule(kLogTimerDelay, [this]() { LogTimerFired(); });
    std::lock_guard<TMutex> lock(fLogMutex);
    fLogTimer = id;
}

void CMessageSet::LogTimerFired()
{
    {
        std::lock_guard<TMutex> lock(fLogMutex);
        // Cleared before the post, so an append that comes in between posts for itself and is not
        // missed.
        fLogTimer = 0;
    }
    PostLogAppended(fID);
}

std::optional<std::string> CMessageSet::GetNewLogFileText(std::size_t currentLength)
{
    std::lock_guard<TMutex> lock(fLogMutex);
    OpenLogFileLocked();
    if (fLogFile == nullptr)
        return std::nullopt;
    std::fflush(fLogFile);
    if (std::fseek(fLogFile, 0, SEEK_END) != 0)
        return std::nullopt;
    const long size = std::ftell(fLogFile);
    if (size < 0)
        return std::nullopt;
    const bool whole = currentLength == 0 || !fLogRead;
    const std::int64_t from = whole ? 0 : fLogReadPosition;
    // Nothing new gives nullopt, but a whole read of an empty file gives an empty string, so the
    // caller can tell the two apart.
    if (size <= from)
        return whole ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text(std::size_t(size - from), '\0');
    std::fseek(fLogFile, long(from), SEEK_SET);
    const std::size_t got = std::fread(text.data(), 1, text.size(), fLogFile);
    text.resize(got);
    if (got > 0 || whole) {
        // Moves on by the bytes really read. From 100 in a file of 150, a read of 30 leaves 130,
        // and the other 20 come with the next call.
        fLogReadPosition = from + std::int64_t(got);
        fLogRead = true;
    }
    if (text.empty() && !whole)
        return std::nullopt;
    return text;
}

void CMessageSet::LogFileAppended()
{
    if (fLogListener)
        fLogListener();
}

}  // namespace varn
