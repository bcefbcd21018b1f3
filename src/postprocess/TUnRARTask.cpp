/*
 * Extracts a RAR archive by running the unrar tool and interpreting its report line by line.
 * RunStep settles the password, builds the arguments and gives RunTool a callback that feeds
 * ReadLine until a final marker appears. ReadLine writes the log, fills the volume and file lists
 * and raises the failure flags. Those flags and the exit status together decide fSuccess, which
 * sets a header's state before both lists go to UnRARTaskComplete. Flags and lists are not reset
 * at the start, so one object serves one run.
 */
#include "postprocess/TUnRARTask.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "postprocess/ToolTaskSupport.h"

#include <algorithm>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPassword = 1023;
constexpr std::size_t kMaxStoredPassword = 255;
constexpr HeaderContentState kExtracted = 8;
constexpr HeaderContentState kFailed = 9;
constexpr HeaderContentState kFailedWithoutHeader = 10;
constexpr HeaderContentState kWrongPassword = 12;

// A name the tool printed before "OK": the text with the blanks before a
// closing "OK" removed; ok answers whether it ended so.
std::string NameBeforeOK(std::string name, bool& ok)
{
    ok = name.size() >= 2 && name.compare(name.size() - 2, 2, "OK") == 0;
    if (ok) {
        // For "a.txt   OK" the cut leaves "a.txt   ", whose last non-blank is at index 4, so five
        // characters remain; a bare "OK" gives an empty name.
        name.resize(name.size() - 2);
        const std::size_t end = name.find_last_not_of(" \t");
        name.resize(end == std::string::npos ? 0 : end + 1);
    }
    return name;
}

std::string LastComponent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TUnRARTask::TUnRARTask(CFileSet* collection, const fs::path& archiveFile, const fs::path& destinationFolder,
                       CArticleHeader* archiveHeader, bool manual)
    : TPostProcessingTask(kUnRARTask, collection, archiveHeader, manual),
      fArchiveFile(archiveFile),
      fDestination(destinationFolder),
      fToolPath(gUNRAR_FullPath)
{
}

void TUnRARTask::SetPassword(const char* password)
{
    // An empty password does not mean none: RunStep then takes the set's stored one.
    fPassword = password ? std::string(password).substr(0, kMaxPassword) : std::string();
}

std::int16_t TUnRARTask::FinalTextIndex() const
{
    std::int16_t index = 1, mark = -1;
    GetFileSet()->GetUnArchiveStatusInfo(index, mark, false);
    return index;
}

OSErr TUnRARTask::RunStep()
{
    CFileSet* collection = GetFileSet();
    HeaderMessageSet* set = GetMessageSet();
    if (!set)
        return kNoErr;
    // This can still be null when the collection has no first volume. Whether the header is the
    // task's own or borrowed decides the state recorded below.
    CArticleHeader* resultHeader = GetHeader() ? GetHeader() : collection->GetFirstVolume();
    if (fArchiveFile.empty() || fDestination.empty())
        throw OSErr(kNilPointerErr);

    FileSetServices& services = GetFileSetServices();
    std::string password = fPassword;
    if (password.empty())
        password = services.ArchivePassword(set).substr(0, kMaxStoredPassword);
    // The command reads a password line: a line break would cut it.
    const std::size_t lineEnd = password.find_first_of("\r\n");
    // A password that begins with a line break becomes empty here, which selects "-p-" above a run
    // without input.
    if (lineEnd != std::string::npos)
        password.resize(lineEnd);

    // "-p" alone: the password follows on standard input, so it never shows
    // in the process list or the log.
    const std::vector<std::string> arguments{fToolPath,   "x", "-idp", "-o+", password.empty() ? "-p-" : "-p",
                                             "-kb",       fArchiveFile.string(), fDestination.string()};
    if (resultHeader && !GetArticleTracker())
        UseArticleTracker(resultHeader->GetProgressTracker(true));
    WriteLog(CommandLogText("Running unrar archive extraction, issuing command:", arguments));

    ToolRunOptions options = ToolOptionsFor(*this);
    // Filled under the same condition that chose "-p" over "-p-", so the tool gets a password line
    // exactly when it is told to expect one.
    if (!password.empty())
        options.input = password + "\n";
    bool reading = true;
    const ToolRunResult result = RunTool(
        fToolPath, arguments,
        [&](std::string_view line) {
            // After a final marker the rest is drained unread, and the tool
            // ends by itself (it may still be cleaning up its work folder).
            if (reading)
                reading = ReadLine(line);
            return true;
        },
        options);
    // The password copy is not needed any longer.
    std::fill(password.begin(), password.end(), '\0');
    std::fill(options.input.begin(), options.input.end(), '\0');
    if (result.error)
        return OSErr(result.error);
    WriteLog(ExitStatusLogText("unrar", result));
    // Neither the header nor the collection is told, so an interrupted extraction is not recorded
    // as a failure.
    if (result.stopped)
        return kNoErr;  // the program is quitting

    // A tool that failed without saying so (a crash, a non-zero status)
    // failed all the same.
    fSuccess = !fFailed && result.exitStatus == 0;
    // On failure a wrong password gives 12, ahead of 9 for the task's own header or 10 for a
    // borrowed first volume. On success the own header becomes 8 whatever it held, while a
    // borrowed one changes only from a lower state: one at 9 stays at 9.
    if (resultHeader) {
        if (!fSuccess)
            resultHeader->SetContent(fPasswordIncorrect ? kWrongPassword : GetHeader() ? kFailed : kFailedWithoutHeader);
        else if (GetHeader() || resultHeader->GetContent() < kExtracted)
            resultHeader->SetContent(kExtracted);
    } else if (!fSuccess && collection->GetParent()) {
        // A child collection without a first volume shows its failure on the root's first volume;
        // a success leaves that header alone.
        if (CFileSet* root = collection->GetRootParent())
            if (CArticleHeader* first = root->GetFirstVolume())
                first->SetContent(kFailedWithoutHeader);
    }
    services.UnRARTaskComplete(collection, fSuccess, IsManual(), fExtractedFiles, fVolumeFiles);
    return kNoErr;
}

void TUnRARTask::AddExtracted(const fs::path& file)
{
    // Only files inside the destination are listed, whatever the tool says.
    if (IsExtractedFileInside(file, fDestination))
        fExtractedFiles.AddFileToList(file, false);
}

bool TUnRARTask::ReadLine(std::string_view line)
{
    if (!line.empty()) {
        std::string entry(line);
        entry += kLogLineBreak;
        WriteLog(entry);
    }
    const std::string_view text = SkipLeadingWhiteSpace(line);
    if (text.size() < 2)
        return true;
    // The false answer makes RunStep's callback stop calling ReadLine, so the lines after a final
    // marker are neither interpreted nor logged.
    auto fail = [this]() {
        fFailed = true;
        return false;
    };
    // Has to be tested before the shorter "Extracting " below, which would take a volume line for
    // a file whose name starts with "from".
    if (StartsWith(text, "Extracting from")) {
        const fs::path volume = TextAfter(text, 15);
        std::error_code ec;
        if (!volume.empty() && fs::is_regular_file(volume, ec))
            fVolumeFiles.AddFileToList(volume, false);
    } else if (StartsWith(text, "Cannot find volume") || StartsWith(text, "Unexpected end of archive") ||
               Contains(text, "- CRC failed") || StartsWith(text, "Write error") || StartsWith(text, "ERROR: ")) {
        return fail();
    } else if (StartsWith(text, "Total errors: ")) {
        // The prefix is 14 characters long, so index 14 holds the first digit: "Total errors: 0"
        // reads on, "Total errors: 3" fails.
        if (text.size() > 14 && text[14] != '0')
            return fail();
    } else if (StartsWith(text, "Repairing:") || StartsWith(text, "Encrypted file:  CRC failed")) {
    } else if (StartsWith(text, "No files to extract")) {
        return fail();
    } else if (StartsWith(text, "The specified password is incorrect.")) {
        fPasswordIncorrect = true;
        return fail();
    } else if (Contains(text, "is not RAR archive")) {
        return fail();
    } else if (StartsWith(text, "... ")) {
        bool ok = false;
        const std::string name = NameBeforeOK(TextAfter(text, 4), ok);
        // A file begun as "Extracting big.avi" without "OK" waits in fPendingFile. A later "...
        // big.avi OK" matches on the last path component, and the pending path is listed once and
        // cleared; a continuation without "OK" keeps it waiting for the next volume.
        if (!fPendingFile.empty() && ok && LastComponent(name) == LastComponent(fPendingFile)) {
            AddExtracted(fPendingFile);
            fPendingFile.clear();
        }
    } else if (StartsWith(text, "Extracting ")) {
        bool ok = false;
        const std::string name = NameBeforeOK(TextAfter(text, 11), ok);
        if (ok)
            AddExtracted(name);
        else
            fPendingFile = name;  // continued in the next volume
    }
    return true;
}

}  // namespace varn
