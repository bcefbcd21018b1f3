/*
 * Runs the par2 tool on an index and turns its text report into counters, a content state for the
 * index header and a result for the collection. RunStep repeats RunOnce, which starts the tool,
 * feeds each line to ReadLine, lets HandleMatches settle wrongly named files and asks Outcome what
 * comes next. ReadLine and its helpers only collect; files are renamed or removed after the tool
 * has ended. The target counters add up until ResetForRetry clears them, while RunOnce itself
 * resets the other values of a run.
 */
#include "postprocess/TPar2CheckTask.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "postprocess/ToolTaskSupport.h"
#include "subjects/MimeTypes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace varn {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kIgnoreMissingPreference = 3117;
constexpr std::int32_t kExcludedNamesPreference = 3252;

constexpr HeaderContentState kAllCorrect = 8;
constexpr HeaderContentState kRepairNeeded = 9;
constexpr HeaderContentState kInvalidIndex = 10;
constexpr HeaderContentState kRepaired = 11;
constexpr HeaderContentState kRepairFailed = 12;
constexpr HeaderContentState kMissingIgnored = 14;
constexpr HeaderContentState kIndexMissing = 15;

// The number a text starts with (after blanks); 0 when none.
std::int32_t LeadingNumber(std::string_view text)
{
    text = SkipLeadingWhiteSpace(text);
    std::int32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A name in the tool's report: leading white space skipped, one leading
// double quote removed, cut at the next (or, with last, the last) double
// quote.  Empty when there is no closing quote.
std::string QuotedName(std::string_view text, bool last)
{
    text = SkipLeadingWhiteSpace(text);
    if (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    const std::size_t end = last ? text.rfind('"') : text.find('"');
    if (end == std::string_view::npos)
        return {};
    return std::string(text.substr(0, end));
}

// A name that can only mean a file in the index's own folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A symbolic link counts as present even if its target is gone, so its name is not taken for free.
// A status that cannot be read counts as absent.
bool Exists(const fs::path& file)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

bool IsDownloaded(const CArticleHeader* header)
{
    return header->GetContent() > kContentComplete;
}

// Whether name is what the tool names a copy it keeps: "<name>.<number>".
bool IsNumberedCopy(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
           std::all_of(name.begin() + std::ptrdiff_t(dot) + 1, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The names of the numbered copies in folder now.
std::vector<std::string> NumberedCopies(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.empty())
        return names;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (std::string name = it->path().filename().string(); IsNumberedCopy(name))
            names.push_back(std::move(name));
    // RemoveRepairBackups searches the list taken before the run with binary_search, which needs
    // sorted names; a folder is listed in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TPar2CheckTask::TPar2CheckTask(CFileSet* collection, const fs::path& par2File, bool)
    : TPostProcessingTask(kPar2Task, collection, nullptr, false), fPar2File(par2File), fToolPath(gPAR2_FullPath)
{
}

// fSingleHeader keeps RunOnce from replacing this header with the collection's index, and Complete
// from reporting to the collection.
TPar2CheckTask::TPar2CheckTask(CArticleHeader* header, const fs::path& par2File)
    : TPostProcessingTask(kPar2Task, header ? header->GetFileSet() : nullptr, header, true),
      fPar2File(par2File),
      fIndexHeader(header),
      fSingleHeader(true),
      fToolPath(gPAR2_FullPath)
{
}

// Needed before each repeated run: RunOnce does not clear these counters, so the targets of two
// runs would otherwise be added together and Outcome's comparisons would fail.
void TPar2CheckTask::ResetForRetry()
{
    fTargetCount = fFoundCount = fDamagedCount = fMissingCount = fIgnorableCount = fMatchCount = fRenameCount = 0;
}

// With the list "sample,.nfo" the name "film.nfo" fails on "sample" and passes on ".nfo". Case
// counts, and so do blanks around a comma.
bool TPar2CheckTask::OKToIgnoreMissing(const char* name)
{
    if (!name)
        return false;
    std::uint8_t split = 0;
    std::uint16_t part = 0;
    if (GetMimeTypeFromFileName(name, &split, &part) == kKindRAR || split)
        return false;
    const std::string list = GetHeaderServices().PreferenceText(kExcludedNamesPreference);
    // Shorter lists are treated as no list; RunOnce uses the same limit when it sets fIgnoring.
    if (list.size() < 2)
        return false;
    const std::string_view text(name);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        // An empty fragment, as in "a,,b", is skipped because it would be found in every name.
        if (end > start && text.find(std::string_view(list).substr(start, end - start)) != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

std::int16_t TPar2CheckTask::FinalTextIndex() const
{
    std::int16_t index = 1, mark = -1;
    GetFileSet()->GetPar2StatusInfo(index, mark, false);
    return index;
}

// The loop ends after three runs at most: Outcome asks for one repeat with all data files, guarded
// by fRetried, and renames cause one more, guarded by fRerunAfterRenames. An abandoned run returns
// without Complete, so the services are not told of an outcome.
OSErr TPar2CheckTask::RunStep()
{
    if (!GetMessageSet())
        return kNoErr;
    for (;;) {
        OSErr error = kNoErr;
        const Next next = RunOnce(error);
        if (next == Next::kAbandon)
            return error;
        if (next == Next::kRunAgain)
            continue;
        // Files renamed: the check runs once more so that they are verified
        // under their names.
        if (fRenameCount > 0 && !fRerunAfterRenames) {
            fRerunAfterRenames = true;
            ResetForRetry();
            continue;
        }
        Complete();
        return kNoErr;
    }
}

// The set's counts limit the search: with 3 split pieces and 2 RAR files the first pass stops
// after 3 files, a pass with fPassAllFiles after 5. PAR2 files are left out, and so are headers
// whose file is not on disk.
std::vector<std::string> TPar2CheckTask::DataFiles() const
{
    const CFileSet* collection = GetFileSet();
    std::int32_t wanted = collection->GetSplitCount();
    if (fPassAllFiles)
        wanted += collection->GetOtherCount() + collection->GetZIPCount() + collection->GetRARCount();
    std::vector<std::string> files;
    const std::int32_t count = collection->NumHeadersInSet();
    for (std::int32_t i = 1; i <= count && wanted > 0 && std::int32_t(files.size()) < wanted; ++i) {
        CArticleHeader* header = collection->GetHeader(i);
        const FileAttributes& attributes = header->GetFileAttributes();
        if (attributes.fileKind == kKindPAR2 || !IsDownloaded(header) || (!fPassAllFiles && !attributes.splitPart))
            continue;
        fs::path file;
        if (header->GetFile(file) && !file.empty() && Exists(file))
            files.push_back(file.string());
    }
    return files;
}

TPar2CheckTask::Next TPar2CheckTask::RunOnce(OSErr& error)
{
    CFileSet* collection = GetFileSet();
    if (!fSingleHeader)
        fIndexHeader = collection->GetPar2Index();
    if (!fIndexHeader)
        return Next::kAbandon;
    fIgnoring = GetHeaderServices().PreferenceSwitch(kIgnoreMissingPreference) &&
                GetHeaderServices().PreferenceText(kExcludedNamesPreference).size() >= 2;
    fs::path par2File = fPar2File;
    if (par2File.empty() && !fIndexHeader->GetFile(par2File))
        return Next::kAbandon;

    // The index comes directly after the command, followed by the data files. Each path is an
    // argument of its own.
    std::vector<std::string> arguments{fToolPath, "r", par2File.string()};
    const std::vector<std::string> dataFiles = DataFiles();
    arguments.insert(arguments.end(), dataFiles.begin(), dataFiles.end());

    if (!GetArticleTracker())
        UseArticleTracker(fIndexHeader->GetProgressTracker(true));
    WriteLog(CommandLogText("Running par2 check, issuing command:", arguments));

    // Clears what the previous run left, so that fBlocksNeeded and the result describe the last
    // run only. fContentSet must be false here for Outcome to notice a run that recorded nothing.
    fSuccess = false;
    fBlocksNeeded = fMissingSummary = fOkSummary = 0;
    fFirstLine = fReading = true;
    fRepairReported = fCountingSummary = fRecoveryFileMissing = fContentSet = false;
    fMatches.clear();
    fTargets.clear();
    ++fRunCount;
    const fs::path folder = par2File.parent_path();
    // Must be taken before the tool starts; a numbered file found later but not in this list
    // appeared during the run.
    const std::vector<std::string> copiesBefore = NumberedCopies(folder);

    ToolRunOptions options = ToolOptionsFor(*this);
    options.carriageReturnEndsLine = true;
    const ToolRunResult result = RunTool(
        fToolPath, arguments,
        [this](std::string_view line) {
            // After a success marker the rest is drained, neither read nor
            // logged, so the tool ends by itself.
            if (fReading)
                fReading = ReadLine(line);
            return true;
        },
        options);
    if (result.error) {
        error = OSErr(result.error);
        return Next::kAbandon;
    }
    WriteLog(ExitStatusLogText("par2", result));
    if (result.stopped)
        return Next::kAbandon;  // the program is quitting

    // Renaming comes first because a backup is removed only when a regular file stands under the
    // original name. The removal needs a reported repair; a run that found all files correct
    // removes nothing.
    HandleMatches();
    if (fSuccess && fIndexHeader->GetContent() == kRepaired)
        RemoveRepairBackups(folder, copiesBefore);
    return Outcome(!dataFiles.empty());
}

// The order of the tests matters. After "Repair is required", the fRepairReported branch takes the
// lines no earlier test claims, so "Target:" and "File:" lines printed during the repair are not
// counted again. "Repair complete" has to be tested before that branch or it would be swallowed
// there.
bool TPar2CheckTask::ReadLine(std::string_view line)
{
    std::string entry(line);
    entry += kLogLineBreak;
    WriteLog(entry);

    std::string_view text = SkipLeadingWhiteSpace(line);
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    // Blank and one-character lines are logged but do not use up fFirstLine, so the first line
    // with real text is the one that counts.
    if (text.size() < 2)
        return true;
    const bool firstLine = fFirstLine;
    fFirstLine = false;

    if (StartsWith(text, "The recovery file does not exist:") || StartsWith(text, "failed to set the main par file")) {
        // Only the tool's first word counts: a later line of this kind
        // belongs to something else.
        if (firstLine)
            fRecoveryFileMissing = true;
    } else if (StartsWith(text, "All files are correct")) {
        SetIndexContent(kAllCorrect);
        fSuccess = true;
        return false;
    } else if (StartsWith(text, "Repair is required")) {
        SetIndexContent(kRepairNeeded);
        fRepairReported = fCountingSummary = true;
    } else if (StartsWith(text, "Main packet not found")) {
        SetIndexContent(kInvalidIndex);
    } else if (StartsWith(text, "You need")) {
        // The number follows the eight characters of "You need": "You need 12 more" gives 12.
        fBlocksNeeded = LeadingNumber(text.substr(8));
        SetIndexContent(kRepairNeeded);
    } else if (StartsWith(text, "Repair is possible")) {
        SetIndexContent(kRepairNeeded);
    } else if (StartsWith(text, "Repairing:")) {
    } else if (StartsWith(text, "Repair complete")) {
        SetIndexContent(kRepaired);
        fSuccess = true;
        return false;
    } else if (fRepairReported) {
        // A line such as "3 file(s) are missing." sets fMissingSummary to 3. These totals come
        // from the tool itself, and Outcome compares them with the counts made from the target
        // lines.
        if (fCountingSummary && std::isdigit(static_cast<unsigned char>(text.front()))) {
            if (Contains(text, "are missing."))
                fMissingSummary = LeadingNumber(text);
            else if (Contains(text, "are ok."))
                fOkSummary = LeadingNumber(text);
        }
    } else if (StartsWith(text, "Verifying source files") || StartsWith(text, "Scanning:")) {
    } else if (StartsWith(text, "Target:")) {
        CountTarget(text);
    } else if (StartsWith(text, "File:")) {
        ++fTargetCount;
        if (Contains(text, " - no data found."))
            ++fDamagedCount;
        else if (!Contains(text, "- found ") && Contains(text, " is a match for"))
            NoteMatch(text);
    }
    return true;
}

void TPar2CheckTask::CountTarget(std::string_view text)
{
    ++fTargetCount;
    // Only plain names are kept, since RemoveRepairBackups later uses them to choose files in the
    // index's folder. The target is counted either way.
    if (std::string name = QuotedName(text.substr(7), true); IsPlainName(name))
        fTargets.push_back(std::move(name));
    if (Contains(text, " - found.")) {
        ++fFoundCount;
    } else if (Contains(text, " - missing.")) {
        ++fMissingCount;
        // Without fIgnoring, fIgnorableCount stays 0, so a missing file in the tool's summary
        // cannot be excused in Outcome.
        if (fIgnoring) {
            const std::string name = QuotedName(text.substr(7), true);
            if (!name.empty() && OKToIgnoreMissing(name.c_str()))
                ++fIgnorableCount;
        }
    } else if (Contains(text, " - damaged.")) {
        ++fDamagedCount;
    }
}

void TPar2CheckTask::NoteMatch(std::string_view text)
{
    ++fMatchCount;
    const std::size_t match = text.find(" is a match for");
    const std::string found = QuotedName(text.substr(6, match - std::min<std::size_t>(match, 6)), false);
    const std::string wanted = match + 16 <= text.size() ? QuotedName(text.substr(match + 16), true) : std::string();
    if (!found.empty() && !wanted.empty())
        fMatches.emplace_back(found, wanted);
}

// fContentSet is set even without a header; it records that the run reported something, which
// keeps Outcome from overwriting the state with kRepairFailed.
void TPar2CheckTask::SetIndexContent(HeaderContentState content)
{
    fContentSet = true;
    if (fIndexHeader)
        fIndexHeader->SetContent(content);
}

// For "movie.avi.1" the original is "movie.avi". The copy goes only if it is new since the run
// began, its original is a reported target or a wanted name, and a regular file stands under that
// original name. A symbolic link is not removed as a copy. A failed removal is passed over and
// does not change the result.
void TPar2CheckTask::RemoveRepairBackups(const fs::path& folder, const std::vector<std::string>& before)
{
    std::vector<std::string> names = fTargets;
    for (const auto& [found, wanted] : fMatches)
        if (IsPlainName(wanted))
            names.push_back(wanted);
    for (const std::string& copy : NumberedCopies(folder)) {
        if (std::binary_search(before.begin(), before.end(), copy))
            continue;
        const std::string original = copy.substr(0, copy.rfind('.'));
        if (std::find(names.begin(), names.end(), original) == names.end())
            continue;
        std::error_code ec;
        // Only once the repaired file is there.
        if (!fs::is_regular_file(folder / original, ec) || !fs::is_regular_file(fs::symlink_status(folder / copy, ec)))
            continue;
        if (fs::remove(folder / copy, ec))
            WriteLog(std::string(kLogLineBreak) + "Removed the copy par2 kept: " + copy + std::string(kLogLineBreak));
    }
}

// par2 renames a file it found under a wrong name itself while it repairs
// (keeping a "name.1" backup of anything in the way); the program renames
// only when the wanted name is still free, and otherwise, when the tool
// did it, points the stored article at the new name.  Names are plain
// names in the index's folder: anything else renames nothing.
void TPar2CheckTask::HandleMatches()
{
    CFileSet* collection = GetFileSet();
    const fs::path folder = fPar2File.empty() ? fs::path() : fPar2File.parent_path();
    for (const auto& [found, wanted] : fMatches) {
        if (!IsPlainName(found) || !IsPlainName(wanted) || folder.empty())
            continue;
        // With equal names there is nothing to rename, so fRenameCount stays as it is and no
        // further check is started; the collection is only informed.
        if (found == wanted) {
            collection->Par2MayHaveMovedFile(found.c_str());
            continue;
        }
        WriteLog(std::string(kLogLineBreak) + "Attempting to rename file...");
        const bool foundThere = Exists(folder / found);
        const bool wantedThere = Exists(folder / wanted);
        // Remains the result when both names exist or neither does: no file is touched then, and
        // the log says the rename failed.
        OSErr result = kFileNotFoundErr;
        if (foundThere && !wantedThere)
            result = collection->RenameMisnamedFile(found.c_str(), wanted.c_str());
        else if (!foundThere && wantedThere)
            result = collection->AdoptRenamedFile(found.c_str(), wanted.c_str());
        if (result == kNoErr) {
            // A count above 0 makes RunStep check once more, unless it has already done so.
            ++fRenameCount;
            WriteLog("rename successful.");
        } else {
            WriteLog("rename failed.");
        }
        WriteLog(std::string(kLogLineBreak));
    }
}

// Example of an excused run: five targets, four found and one missing whose name is on the
// exclusion list. The tool's summary says 1 missing and 4 ok, which equals fIgnorableCount and
// fFoundCount, and nothing is damaged, so the run succeeds. One more missing file that may not be
// ignored would make the summary 2 against 1, and the run would not be excused.
TPar2CheckTask::Next TPar2CheckTask::Outcome(bool passedDataFiles)
{
    if (!fSuccess && fRecoveryFileMissing) {
        fBlocksNeeded = 0;
        SetIndexContent(kIndexMissing);
    } else if (!fSuccess && fTargetCount > 0 && fMissingSummary == fIgnorableCount && fFoundCount == fOkSummary &&
               fDamagedCount == 0) {
        // Only ignorable files are missing (par2 itself exits 2 here).
        SetIndexContent(kMissingIgnored);
        fBlocksNeeded = 0;
        fSuccess = true;
    }
    if (fSuccess)
        return Next::kComplete;

    // A run that recorded nothing (the tool did not start, or ended
    // without a report) failed.
    if (!fContentSet)
        SetIndexContent(kRepairFailed);

    const CFileSet* collection = GetFileSet();
    bool retry = false;
    // If data files were passed, a repeat makes sense only when the set has files other than split
    // pieces to add. If none were passed, a missing target is reason enough.
    if (!fRetried && !fPassAllFiles) {
        if (passedDataFiles)
            retry = fMissingCount > 0 &&
                    collection->GetRARCount() + collection->GetZIPCount() + collection->GetOtherCount() > 0;
        else
            retry = fMissingCount > 0;
    }
    if (!retry)
        return Next::kComplete;
    // Both flags are set together, so this branch is taken once per task. The reset also clears
    // fRenameCount, but the repeated run checks the renamed files anyway.
    fPassAllFiles = fRetried = true;
    ResetForRetry();
    return Next::kRunAgain;
}

// Called once, after the last run, so fBlocksNeeded is that run's number. The commit also takes
// place for a single header's check.
void TPar2CheckTask::Complete()
{
    FileSetServices& services = GetFileSetServices();
    if (!fSingleHeader)
        services.Par2CheckComplete(GetFileSet(), fSuccess, fBlocksNeeded);
    services.CommitIfNecessary(GetMessageSet());
}

}  // namespace varn
