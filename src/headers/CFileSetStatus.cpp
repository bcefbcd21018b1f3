// What a collection's row shows: its status and the status text, the title
// with the size, the row height, and the text and result mark of its PAR2
// step and of its extraction step.  The post-processing tasks show the same
// step texts in their threads' activity rows.
#include "headers/CFileSet.h"

#include "foundation/LocalizedStrings.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"

#include <cstdio>
#include <string>

namespace varn {

namespace {

// GetStatusText adds one to the status before looking it up here, so status 0 asks for item 1.
constexpr int kStatusList = 6214;

// These switches turn steps off: CalculateRowHeight negates each, so a switch that is not set
// leaves its step on.
constexpr std::int32_t kPrefPar2Off = 3400;
constexpr std::int32_t kPrefUnRAROff = 3401;
constexpr std::int32_t kPrefUnZIPOff = 3402;
constexpr std::int32_t kPrefJoinOff = 3403;

constexpr std::int16_t kMinFileSetHeightWithPBar = 70;
constexpr std::int16_t kMinFileSetHeightNoPBar = 59;
constexpr std::int16_t kContentLineHeight = 14;
constexpr std::int16_t kPostProcessBufferOneTask = 20;
constexpr std::int16_t kPostProcessBufferTwoTasks = 35;

// Counted in bytes, and applied before the size is appended, so a title with its size can be
// longer.
constexpr std::size_t kTitleMax = 254;

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kMB = 1024 * kKB;
constexpr std::int64_t kGB = 1024 * kMB;

// A missing header counts as content 0, which no caller here takes for a result or an error.
HeaderContentState ContentOf(const CArticleHeader* header)
{
    return header ? header->GetContent() : 0;
}

}  // namespace

void CFileSet::GetStatusString(std::string& text) const
{
    text = GetStatusText(GetStatus());
}

std::string CFileSet::GetStatusText(FileSetStatus status)
{
    const char* key = varn::GetStatusString(kStatusList, int(status) + 1);
    return key ? LocalizedString(key) : std::string();
}

// Fractions are dropped for KB and whole MB, and the upper limits are inclusive: 1 byte gives "1
// KB", 1536 bytes "1 KB", exactly 1 MB "1024 KB", 1.5 MB "1.5 MB", and exactly 1 GB "1024 MB".
// Zero or a negative count gives "0 KB".
std::string CFileSet::SizeText(std::int64_t bytes)
{
    char text[64];
    if (bytes < kKB)
        std::snprintf(text, sizeof text, "%d KB", bytes > 0 ? 1 : 0);
    else if (bytes <= kMB)
        std::snprintf(text, sizeof text, "%d KB", int(bytes / kKB));
    else if (bytes <= 100 * kMB)
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(kMB));
    else if (bytes <= kGB)
        std::snprintf(text, sizeof text, "%d MB", int(bytes / kMB));
    else
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / double(kGB));
    return text;
}

// A lone file is titled by its file name, or by its subject when a prefix is wanted or the name is
// empty. Several files take the file series if the collection goes by file names. Everything else,
// including a collection whose file series is empty, takes the subject series.
std::string CFileSet::GetSeriesDisplayString(bool withSize, bool withPrefix) const
{
    const std::int32_t count = NumHeadersInSet();
    const std::string fileSeries = GetSeriesFromFileName();
    std::string name;
    if (!fileSeries.empty() && (UsesFileNameSeries() || count == 1)) {
        if (count == 1) {
            const CArticleHeader* header = GetHeader(1);
            const char* fileName = header->GetFilename();
            name = (!withPrefix && fileName && *fileName) ? fileName : header->GetSubject();
        } else {
            name = fileSeries;
        }
    } else {
        name = GetSeries();
    }
    // The subject series goes in front only when it is not empty and differs from the name, so a
    // title never repeats itself.
    if (withPrefix && count > 1 && UsesFileNameSeries() && name != GetSeries() && *GetSeries())
        name = std::string(GetSeries()) + " " + name;
    if (name.empty())
        name = GetSeries();
    if (name.empty())
        name = LocalizedString("GenericCollectionString");
    if (name.size() > kTitleMax) {
        // In UTF-8 a byte of the form 10xxxxxx continues a character. If the first byte to be
        // dropped is one, the cut moves back to that character's lead byte: a three-byte character
        // starting at 253 makes the cut 253, not 254.
        std::size_t cut = kTitleMax;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;  // never half a character
        name.resize(cut);
    }
    if (withSize)
        name += " (" + SizeText(GetTotalSize()) + ")";
    return name;
}

// ---- step lines and row height ----------------------------------------------------------

bool CFileSet::Par2HasRun() const
{
    if (!fPar2Index)
        return false;
    // Contents from 8 up are the step's results, as GetPar2StatusInfo maps them; below that, only
    // a tracker showing the phase counts as a run.
    if (fPar2Index->GetContent() > 7)
        return true;
    HeaderProgressTracker* tracker = CurrentTracker();
    return tracker && tracker->ShowsPar2Phase();
}

bool CFileSet::UnArchiveHasRun() const
{
    HeaderProgressTracker* tracker = CurrentTracker();
    if (tracker && tracker->ShowsUnArchivePhase())
        return true;
    return ContentOf(fFirstVolume) > 7;
}

// Besides returning the height, this stores which step lines the row has, so both come from one
// decision and must be changed together.
std::int16_t CFileSet::CalculateRowHeight()
{
    HeaderServices& prefs = GetHeaderServices();
    const bool par2On = !prefs.PreferenceSwitch(kPrefPar2Off);
    const bool unRAROn = !prefs.PreferenceSwitch(kPrefUnRAROff);
    const bool unZIPOn = !prefs.PreferenceSwitch(kPrefUnZIPOff);
    const bool joinOn = !prefs.PreferenceSwitch(kPrefJoinOff);

    const bool archives = fRARCount > 0 || fZIPCount > 0 || fSplitCount > 0;
    const bool archiveStepActive =
        (fRARCount > 0 && unRAROn) || (fZIPCount > 0 && unZIPOn) || (fSplitCount > 0 && joinOn);
    // A step switched off in the preferences keeps its line once it has run, so its result stays
    // visible.
    const bool par2Line = fPar2Count > 0 && (par2On || Par2HasRun());
    const bool archiveLine = archiveStepActive || (archives && UnArchiveHasRun());

    const int contentLines = (fPar2Count > 0 ? 1 : 0) + (archives ? 1 : 0) + (fOtherCount > 0 ? 1 : 0);
    // The bar is left out only when the collection is not queued and its content is also something
    // other than 3.
    const bool progressBar = !(GetStatus() == kStatusNotQueued && GetContent() != 3);
    int height = progressBar ? kMinFileSetHeightWithPBar : kMinFileSetHeightNoPBar;
    // The base height covers one content line. With PAR2, RAR and other files, a progress bar and
    // both step lines, the row is 70 + 28 + 35 + 3 = 136; without the bar it is 59 + 28 + 3 = 90.
    if (contentLines >= 2)
        height += kContentLineHeight * (contentLines - 1);
    if (progressBar) {
        if (par2Line && archiveLine)
            height += kPostProcessBufferTwoTasks;
        else if (par2Line || archiveLine)
            height += kPostProcessBufferOneTask;
    }
    height += 3;
    fShowsPar2Line = par2Line ? 1 : 0;
    fShowsArchiveLine = archiveLine ? 1 : 0;
    return std::int16_t(height);
}

// The index picks the step's text; the mark is 2 for a good result, 3 for a failure and -1 for
// none.
void CFileSet::GetPar2StatusInfo(std::int16_t& index, std::int16_t& mark, bool running)
{
    if (!fPar2Index) {
        // This call still reports the neutral text, even when running; an index file established
        // here can only count from the next call on.
        EstablishRecoveryFileAsIndex();
        index = 1;
        mark = -1;
        return;
    }
    const HeaderContentState content = fPar2Index->GetContent();
    switch (content) {
    case 8: index = 6; mark = 2; break;
    case 9: index = 7; mark = 3; break;
    case 10: index = 10; mark = 3; break;
    case 11: index = 13; mark = 2; break;
    case 12: index = 14; mark = 3; break;
    case 13: index = 8; mark = 3; break;
    case 14: index = 9; mark = 2; break;
    case 15: index = 11; mark = 3; break;
    default: index = 1; mark = -1; break;
    }
    // Only the text changes while running. The mark of the previous result stays: content 9 gives
    // text 12 with mark 3.
    if (running)
        index = content == 9 ? 12 : 5;
}

// One kind of archive speaks for the whole collection: RAR before ZIP before split files.
void CFileSet::GetUnArchiveStatusInfo(std::int16_t& index, std::int16_t& mark, bool running) const
{
    const bool rar = fRARCount > 0;
    const bool zip = fZIPCount > 0;
    HeaderContentState value;
    if (rar) {
        value = ContentOf(fFirstVolume);
    } else if (zip) {
        std::int32_t pending = 0, done = 0, failed = 0;
        GetUnZippedStatus(pending, done, failed);
        // ZIP files are judged together: any pending one outweighs failures, and any failure
        // outweighs successes. With none pending, four done and one failed, the value is 9, giving
        // text 20 and mark 3.
        value = pending ? 3 : failed ? 9 : done ? 8 : 3;
    } else {
        value = ContentOf(GetSplitFileByPartNum(1, true));
    }
    // The text when the step failed, for each kind of archive.
    const std::int16_t failedIndex = rar ? 17 : zip ? 20 : 23;
    index = 2;
    mark = -1;
    switch (value) {
    case 8: mark = 2; index = rar ? 16 : zip ? 19 : 22; break;
    case 11: mark = 2; index = 24; break;
    // Only RAR has a text of its own for a wrong password; otherwise the general failure text
    // serves.
    case 12: mark = 3; index = rar ? 25 : failedIndex; break;
    case 9:
    case 10: mark = 3; index = failedIndex; break;
    default:
        // With no result yet, RAR keeps text 2 from above, while ZIP and split files take 3 and 4.
        if (!rar)
            index = zip ? 3 : 4;
        break;
    }
    if (running)
        index = rar ? 15 : zip ? 18 : 21;
}

bool CFileSet::HasPar2Error() const
{
    // A missing recovery file (15) shows the failure mark but is not an
    // error here; filters for failed collections check 15 themselves.
    const HeaderContentState content = ContentOf(fPar2Index);
    // A collection without an index file has content 0 here and so reports no error.
    return content == 9 || content == 10 || content == 12 || content == 13;
}

bool CFileSet::HasUnArchiveError() const
{
    // A wrong password (12) shows the failure mark but is not an error
    // here; filters for failed collections check 12 themselves.
    if (fRARCount > 0) {
        const HeaderContentState content = ContentOf(fFirstVolume);
        return content == 9 || content == 10;
    }
    if (fZIPCount > 0) {
        std::int32_t pending = 0, done = 0, failed = 0;
        GetUnZippedStatus(pending, done, failed);
        // Failures count only once no ZIP file is pending: one pending and two failed is not yet
        // an error.
        return pending == 0 && failed > 0;
    }
    if (fSplitCount > 0) {
        // The first part carries the result for the whole split file.
        const HeaderContentState content = ContentOf(GetSplitFileByPartNum(1, true));
        return content == 9 || content == 10;
    }
    return false;
}

}  // namespace varn
