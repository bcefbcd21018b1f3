/*
 * Expands a ZIP archive into a folder, in-process through ExpandZipArchive when the set has a
 * stored password and otherwise by running unzip. Both routes pass their report lines to ReadLine,
 * which writes the log, collects the archive and extracted files and raises fFailed on an error
 * line. Both also leave their outcome in one ToolRunResult, so RunStep judges them by the same
 * test before it sets the header and calls UnZIPTaskComplete. fFailed and the lists are not reset,
 * so one object serves one run.
 */
#include "postprocess/TUnZIPTask.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "postprocess/ToolTaskSupport.h"
#include "postprocess/ZipExpander.h"

#include <algorithm>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStoredPassword = 255;
constexpr HeaderContentState kExpanded = 8;
constexpr HeaderContentState kFailed = 9;

}  // namespace

TUnZIPTask::TUnZIPTask(CFileSet* collection, const fs::path& zipFile, const fs::path& destinationFolder,
                       CArticleHeader* archiveHeader, bool manual)
    : TPostProcessingTask(kUnZIPTask, collection, archiveHeader, manual),
      fArchiveFile(zipFile),
      fDestination(destinationFolder)
{
}

std::int16_t TUnZIPTask::FinalTextIndex() const
{
    // Index 1 is the answer if the call leaves it alone; mark is there for the call and then
    // ignored.
    std::int16_t index = 1, mark = -1;
    GetFileSet()->GetUnArchiveStatusInfo(index, mark, false);
    return index;
}

OSErr TUnZIPTask::RunStep()
{
    HeaderMessageSet* set = GetMessageSet();
    // Tested before the paths, so a missing set ends the step quietly even when a path is empty,
    // whereas an empty path with a set throws.
    if (!set)
        return kNoErr;
    if (fArchiveFile.empty() || fDestination.empty())
        throw OSErr(kNilPointerErr);

    FileSetServices& services = GetFileSetServices();
    std::string password = services.ArchivePassword(set).substr(0, kMaxStoredPassword);
    ToolRunOptions options = ToolOptionsFor(*this);
    ToolRunResult result;
    if (!password.empty()) {
        // unzip takes a password only on its command line, where every user
        // of the machine could read it: an archive with a password is
        // expanded here instead.
        WriteLog(std::string(kLogLineBreak) +
                 CommandLogText("Expanding the ZIP archive with its password, in-process:",
                                {fArchiveFile.string(), "-d", fDestination.string()}));
        result.exitStatus = ExpandZipArchive(
            fArchiveFile, fDestination, password, [this](std::string_view line) { ReadLine(line); }, options.stop);
        // ExpandZipArchive answers just a status, so a stop is recognised by reading the flag
        // afterwards; without a flag the run counts as not stopped.
        result.stopped = options.stop && options.stop->load();
        std::fill(password.begin(), password.end(), '\0');
        WriteLog(ExitStatusLogText("ZIP expansion", result));
    } else {
        // With "-o" unzip overwrites existing files instead of asking, which matters because this
        // step supplies no answers.
        const std::vector<std::string> arguments{fToolPath, "-o", fArchiveFile.string(), "-d", fDestination.string()};
        WriteLog(std::string(kLogLineBreak) + CommandLogText("Executing unzip, issuing command:", arguments));
        options.newSession = true;
        result = RunTool(
            fToolPath, arguments,
            [this](std::string_view line) {
                // Unlike the RAR step, this one reads on after an error line, so the log gets the
                // rest of the report and later files are still listed.
                ReadLine(line);
                return true;
            },
            options);
        if (result.error)
            return OSErr(result.error);
        WriteLog(ExitStatusLogText("unzip", result));
    }
    if (result.stopped)
        return kNoErr;  // the program is quitting

    // unzip's status 1 means warnings only; 2 and above are errors.
    fSuccess = !fFailed && result.signal == 0 && result.exitStatus >= 0 && result.exitStatus < 2;
    if (fSuccess)
        WriteLog("unzip succeeded" + std::string(kLogLineBreak));
    // Without a header of its own the task records no state here; the collection still learns the
    // outcome from the completion call.
    if (CArticleHeader* header = GetHeader())
        header->SetContent(fSuccess ? kExpanded : kFailed);
    services.UnZIPTaskComplete(GetFileSet(), fSuccess, IsManual(), fExtractedFiles, fArchiveFiles);
    return kNoErr;
}

void TUnZIPTask::ReadLine(std::string_view line)
{
    if (!line.empty()) {
        std::string entry(line);
        entry += kLogLineBreak;
        WriteLog(entry);
    }
    const std::string_view text = SkipLeadingWhiteSpace(line);
    if (text.size() < 2)
        return;
    std::error_code ec;
    if (StartsWith(text, "Archive: ")) {
        const fs::path archive = TextAfter(text, 9);
        if (!archive.empty() && fs::is_regular_file(archive, ec))
            fArchiveFiles.AddFileToList(archive, false);
    } else if (StartsWith(text, "inflating:") || StartsWith(text, "extracting: ")) {
        // The offsets are the prefix lengths: "inflating:" has 10 characters, "extracting: " has
        // 12, so "extracting: out/a.txt" yields "out/a.txt". Folders, reported as "creating:", are
        // not listed.
        const fs::path file = TextAfter(text, StartsWith(text, "inflating:") ? 10 : 12);
        // Only files inside the destination are listed, whatever the tool
        // printed.
        if (IsExtractedFileInside(file, fDestination))
            fExtractedFiles.AddFileToList(file, false);
    } else if (StartsWith(text, "creating:")) {
    } else if (StartsWith(text, "error:") || StartsWith(text, "skipping:") ||
               Contains(text, "End-of-central-directory signature not found") ||
               Contains(text, "cannot find zipfile directory") || Contains(text, "incorrect password") ||
               Contains(text, "bad CRC")) {
        // One such line fails the whole step even when unzip ends with status 0 or 1, because
        // RunStep also requires fFailed to be false.
        fFailed = true;
    }
}

}  // namespace varn
