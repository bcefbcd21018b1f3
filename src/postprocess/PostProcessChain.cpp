/*
 * Runs a collection through its post-processing: PAR2 check, joining of split files, RAR
 * extraction and ZIP expansion. BeginPostProcessing queues the first step that applies, and the
 * completion method of each step picks the next one, files the results and cleans up, so the order
 * lives in these methods and not in a stored state. A top-level collection works on headers, a
 * child collection on a list of files, and most steps have a branch for each. Files extracted from
 * RAR volumes become child collections and start the same chain again. Preferences are read at
 * each decision, so a change takes effect at the next step.
 */
#include "postprocess/PostProcessChain.h"

#include "foundation/AlertManager.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/FileNameAttributes.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/TFileList.h"
#include "platform/Trash.h"
#include "postprocess/TJoinSplitFileTask.h"
#include "postprocess/TPar2CheckTask.h"
#include "postprocess/TUnRARTask.h"
#include "postprocess/TUnZIPTask.h"
#include "postprocess/ToolRunner.h"
#include "subjects/MimeTypes.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace varn {

namespace fs = std::filesystem;

namespace {

bool Switch(std::int32_t number)
{
    return GetHeaderSettings().PreferenceSwitch(number);
}

// Goes by the order of the content codes: only those above kContentComplete count, and
// kContentComplete itself does not.
bool IsDownloaded(const CArticleHeader* header)
{
    return header->GetContent() > kContentComplete;
}

// The four steps, each on unless switched off.
struct Steps {
    // The preferences say "off", hence the negation. All four are read when a Steps is built, so
    // one decision works with one set of values.
    bool par2 = !Switch(PostProcessChain::kPrefPar2Off);
    bool rar = !Switch(PostProcessChain::kPrefUnRAROff);
    bool zip = !Switch(PostProcessChain::kPrefUnZIPOff);
    bool join = !Switch(PostProcessChain::kPrefJoinOff);
};

// Accepts a null header, so the results of GetPar2Index and GetFirstVolume can be passed straight
// in. The file has to be on disk as well as recorded in the header.
bool HeaderFile(CArticleHeader* header, fs::path& file)
{
    std::error_code ec;
    return header && header->GetFile(file) && fs::is_regular_file(file, ec);
}

// A top-level collection knows its first volume as a header, a child only as a path, so the two
// are asked differently; HasPar2Index does the same for the index.
bool HasFirstVolume(const CFileSet* collection)
{
    return collection->IsTopLevel() ? collection->GetFirstVolume() != nullptr
                                    : !collection->GetFirstVolumeFile().empty();
}

bool HasPar2Index(const CFileSet* collection)
{
    return collection->IsTopLevel() ? collection->GetPar2Index() != nullptr
                                    : !collection->GetPar2IndexFile().empty();
}

// The ZIP files of a child collection that are no split pieces.
std::vector<fs::path> ChildZIPFiles(const CFileSet* collection)
{
    std::vector<fs::path> files;
    const TFileList* list = collection->GetFileList();
    if (!list)
        return files;
    for (const std::string& path : list->GetURLListCopy()) {
        FileAttributes attributes;
        GetFileAttributesByFileRef(path, attributes);
        // Pieces of a split ZIP are left out because they can be expanded only after the join.
        if (attributes.fileKind == kKindZIP && attributes.splitPartNumber == 0 && !attributes.splitPart)
            files.emplace_back(path);
    }
    return files;
}

std::int32_t FilesReadyForUnZIP(const CFileSet* collection)
{
    return collection->IsTopLevel() ? collection->GetNumFilesReadyForUnZIP()
                                    : std::int32_t(ChildZIPFiles(collection).size());
}

void Queue(TPostProcessingTask* task, HeaderMessageSet* set = nullptr)
{
    // Ownership leaves here with release(): this side does not delete the task once it has been
    // handed to the scheduler.
    std::unique_ptr<TPostProcessingTask> owned(task);
    GetFileSetServices().SchedulePostProcessTask(owned.release(), set);
}

// A step's result is in its header now: the collection's row is redrawn
// and the set recounted, because the set's failed count reads the
// results (a PAR2 index that read "repair required" while the tool ran is
// "repaired" once it has ended).
void ShowStepResult(CFileSet* collection)
{
    // A child collection returns at once, as the updates below go out under the ID of a top-level
    // collection.
    if (!collection->IsTopLevel())
        return;
    FileSetServices& services = GetFileSetServices();
    HeaderMessageSet* set = collection->GetMessageSet();
    services.PostItemUpdate(set, PostProcessChain::kRedrawUpdate, 0, collection->GetFileSetID());
    services.PostItemUpdate(set, PostProcessChain::kRecountUpdate, 0, collection->GetFileSetID());
}

void TellTracker(CFileSet* collection, std::int32_t message)
{
    // A child's messages go to the tracker of its root parent. The tracker is made if there is
    // none yet, and the message is dropped when the services make none.
    CFileSet* top = collection->IsTopLevel() ? collection : collection->GetRootParent();
    if (!top)
        return;
    if (HeaderProgressTracker* tracker = top->GetProgressTracker(true))
        tracker->MessageFromThread(message, nullptr);
}

// The next step after PAR2, or after a join that gave no archive: RAR on
// the first volume, else the ready ZIP files.
void ExtractOrExpand(CFileSet* collection, const Steps& steps)
{
    // Only one branch runs. With both a RAR volume and ZIP files present the RAR goes first, and
    // UnRARTaskComplete starts the ZIP files when it has ended, even if it failed.
    if (steps.rar && HasFirstVolume(collection))
        PostProcessChain::StartRARStep(collection, false);
    else if (steps.zip && FilesReadyForUnZIP(collection) > 0)
        PostProcessChain::ScheduleUnZIPTasks(collection, false);
}

// The chain after a PAR2 step that let it go on; clean-up only after a
// verified success.
void ContinueAfterPar2(CFileSet* collection, bool verified)
{
    const Steps steps;
    // Split files are joined before any extraction, since the pieces may make up the archive;
    // JoinSplitFilesComplete then carries on with RAR or ZIP.
    if (steps.join && collection->GetSplitCount() > 0)
        Queue(new TJoinSplitFileTask(collection, false));
    else
        ExtractOrExpand(collection, steps);
    if (verified)
        PostProcessChain::CleanupPar2(collection);
}

bool CleanupAllowed(CFileSet* collection, PostProcessChain::CleanupKind kind)
{
    // Clean-up needs the preference, at least one file of the kind and a collection that is not
    // empty. A kind outside the switch leaves the count at 0 and is refused.
    if (!Switch(PostProcessChain::kPrefCleanUpArchives))
        return false;
    std::int16_t count = 0;
    switch (kind) {
    case PostProcessChain::kCleanRAR: count = collection->GetRARCount(); break;
    case PostProcessChain::kCleanZIP: count = collection->GetZIPCount(); break;
    case PostProcessChain::kCleanSplit: count = collection->GetSplitCount(); break;
    }
    const bool empty = collection->IsTopLevel()
                           ? collection->NumHeadersInSet() == 0
                           : !collection->GetFileList() || collection->GetFileList()->GetFileCount() == 0;
    return count > 0 && !empty;
}

}  // namespace

// ---- starting ---------------------------------------------------------------------------------

void PostProcessChain::FileDownloaded(CFileSet* collection, CArticleHeader* header)
{
    // The arrival comes first because it can change the header's attributes, on which the choice
    // of the first step may depend.
    FileArrived(collection, header);
    DecideStart(collection);
}

void PostProcessChain::DecideStart(CFileSet* collection)
{
    // The automatic start needs a complete collection, no manual-only setting and no task already
    // at work on this collection. ManualPostProcessing skips the first two tests.
    if (collection && collection->IsComplete() && !GetHeaderSettings().UserDefaultSwitch(kManualOnlyKey) &&
        !GetFileSetServices().PostProcessingBusyWithFileSet(collection))
        BeginPostProcessing(collection);
}

void PostProcessChain::FileArrived(CFileSet* collection, CArticleHeader* header)
{
    if (!collection || !header)
        return;
    TellTracker(collection, kFileRetrievedMessage);
    bool expandNow = false;
    // A copy is needed here: RecheckRARSignature may change the attributes in the header, and the
    // old values are then compared and passed on.
    const FileAttributes attributes = header->GetFileAttributes();
    switch (attributes.fileKind) {
    case kKindZIP:
        // A piece of a split ZIP cannot be expanded alone and waits for the join.
        expandNow = !attributes.splitPart && attributes.splitPartNumber == 0;
        break;
    case kKindRAR:
        if (attributes.splitPart) {
            collection->RecheckRARSignature(header);
            if (std::memcmp(&attributes, &header->GetFileAttributes(), sizeof attributes) != 0)
                collection->UpdateForNewAttributes(header, attributes);
        }
        break;
    case kKindNZB:
    case kKindNZBApplication:
        if (collection->ShouldOpenNZB())
            GetFileSetServices().PostItemUpdate(collection->GetMessageSet(), kOpenNZBUpdate, header->GetID(), 0);
        break;
    default: break;
    }
    // A plain ZIP file is expanded as soon as it arrives; in a complete
    // collection the chain expands it.
    if (expandNow && !collection->IsComplete())
        StartUnZIPStep(collection, header, false);
}

// Starts the chain at the user's wish, even for an incomplete collection. It does nothing while
// the tracker has running tasks or post-processing is busy with the collection, so the steps are
// not queued twice.
void PostProcessChain::ManualPostProcessing(CFileSet* collection)
{
    if (!collection)
        return;
    if (HeaderProgressTracker* tracker = collection->GetProgressTracker(false);
        tracker && tracker->RunningTaskCount() > 0)
        return;
    if (GetFileSetServices().PostProcessingBusyWithFileSet(collection))
        return;
    BeginPostProcessing(collection);
}

void PostProcessChain::BeginPostProcessing(CFileSetList* children)
{
    if (!children)
        return;
    const ArrayIndexT count = children->GetCount();
    // CFileSetList counts from 1 to GetCount() inclusive, as do the headers of a collection.
    for (ArrayIndexT i = 1; i <= count; ++i)
        BeginPostProcessing(children->GetFileSet(i));
}

// Picks a single first step in the order PAR2, join, RAR, ZIP; the completion methods choose what
// follows. For example, a collection with an index, split pieces and a RAR volume gets only a PAR2
// task here.
void PostProcessChain::BeginPostProcessing(CFileSet* collection)
{
    if (!collection)
        return;
    const Steps steps;
    FileSetServices& services = GetFileSetServices();
    HeaderMessageSet* set = collection->GetMessageSet();
    // PAR2 files without an index: a recovery file is made to stand in for it. If that yields no
    // index, the chain goes on below with joining or extracting.
    if (steps.par2 && collection->IsTopLevel() && !collection->GetPar2Index() && collection->GetPar2Count() > 0) {
        collection->Par2UseRecoveryFileAsIndex();
        CArticleHeader* index = collection->GetPar2Index();
        if (index && !IsDownloaded(index)) {
            // The index is fetched first; its arrival starts the chain again.
            index->ts_SetState(kStateMarked);
            services.PostItemUpdate(set, kRedrawUpdate, index->GetID(), collection->GetFileSetID());
            services.PostItemUpdate(set, kDownloadFileSetUpdate, index->GetID(), collection->GetFileSetID());
            services.PostItemUpdate(set, kRecountUpdate, index->GetID(), collection->GetFileSetID());
            TellTracker(collection, kDownloadMoreMessage);
            services.PostUpdate(nullptr, kGlobalProgressUpdate);
            return;
        }
    }
    if (steps.par2 && HasPar2Index(collection)) {
        StartPar2Step(collection);
    } else if (steps.join && collection->GetSplitCount() > 0) {
        ScheduleFileJoin(collection, false, false);
    } else {
        ExtractOrExpand(collection, steps);
    }
    // Asked after the steps above have had their chance to queue a task; progress starts only if
    // the post-processing thread is busy.
    if (services.PostProcessingBusy())
        collection->StartProgress();
}

// ---- single steps --------------------------------------------------------------------------------

void PostProcessChain::StartPar2Step(CFileSet* collection)
{
    fs::path file;
    if (collection->IsTopLevel()) {
        // In a top-level collection the index has to exist on disk, or no task is queued. A child
        // gives its path directly.
        if (!HeaderFile(collection->GetPar2Index(), file))
            return;
    } else {
        file = collection->GetPar2IndexFile();
        if (file.empty())
            return;
    }
    Queue(new TPar2CheckTask(collection, file, false));
}

void PostProcessChain::StartRARStep(CFileSet* collection, bool manual, const std::string& password)
{
    fs::path file;
    CArticleHeader* header = nullptr;
    fs::path folder;
    if (collection->IsTopLevel()) {
        header = collection->GetFirstVolume();
        if (!HeaderFile(header, file))
            return;
        // Only a top-level collection can have an extraction folder of its own. For a child the
        // folder stays empty and the volume is extracted beside itself.
        folder = collection->GetExtractionRef(file);
    } else {
        file = collection->GetFirstVolumeFile();
        if (file.empty())
            return;
    }
    if (folder.empty())
        folder = file.parent_path();
    // Held by a unique_ptr until it is queued, so the task is not lost if setting the password
    // throws.
    auto task = std::make_unique<TUnRARTask>(collection, file, folder, header, manual);
    if (!password.empty())
        task->SetPassword(password.c_str());
    Queue(task.release());
}

void PostProcessChain::StartUnZIPStep(CFileSet* collection, CArticleHeader* header, bool manual)
{
    fs::path file;
    if (!HeaderFile(header, file))
        return;
    // Expands into the archive's own folder, unlike the RAR step, which first asks the collection
    // for a folder.
    Queue(new TUnZIPTask(collection, file, file.parent_path(), header, manual), collection->GetMessageSet());
}

void PostProcessChain::ScheduleUnZIPTasks(CFileSet* collection, bool manual)
{
    if (!collection || collection->GetZIPCount() == 0)
        return;
    if (!collection->IsTopLevel()) {
        // Each file becomes a task of its own; a child has no header to pass along.
        for (const fs::path& file : ChildZIPFiles(collection))
            Queue(new TUnZIPTask(collection, file, file.parent_path(), nullptr, manual), collection->GetMessageSet());
        return;
    }
    const std::int32_t count = collection->NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = collection->GetHeader(i);
        const FileAttributes& attributes = header->GetFileAttributes();
        // Only files that have arrived are queued, so a call for an incomplete collection expands
        // what is there.
        if (attributes.fileKind == kKindZIP && attributes.splitPartNumber == 0 && IsDownloaded(header))
            StartUnZIPStep(collection, header, manual);
    }
}

void PostProcessChain::ScheduleFileJoin(CFileSet* collection, bool forced, bool checkComplete)
{
    if (!collection)
        return;
    AlertManager& alerts = AlertManager::sharedAlertManager();
    // Only a forced join talks to the user. An unforced one ends silently when there is nothing to
    // join, and checkComplete has no effect on it.
    if (forced) {
        if (collection->GetSplitCount() <= 1) {
            alerts.displayAlert(kUnableToJoinAlert, 1, 0, true);
            return;
        }
        std::int16_t count = 0;
        if (checkComplete && !collection->SplitSetComplete(count)) {
            // A gap in the later pieces can be accepted by the user, but without piece 1 the join
            // is refused outright.
            const bool partOneThere = collection->IsTopLevel()
                                          ? collection->GetSplitFileByPartNum(1, true) != nullptr
                                          : !collection->GetSplitFileRefByPartNum(1).empty();
            if (!partOneThere) {
                alerts.displayAlert(kUnableToJoinAlert, 1, 0, true);
                return;
            }
            // "Join" joins what is there, without asking again.
            if (alerts.displayAlertWithCancel(kJoinIncompleteAlert, kJoinButtonText))
                ScheduleFileJoin(collection, true, false);
            return;
        }
    }
    // One piece is enough for an unforced join: a count of 1 queues the task here, while the
    // forced path above stops it with an alert.
    if (collection->GetSplitCount() <= 0)
        return;
    Queue(new TJoinSplitFileTask(collection, forced));
}

// ---- completions ---------------------------------------------------------------------------------

void PostProcessChain::Par2CheckComplete(CFileSet* collection, bool success, std::int32_t blocksNeeded)
{
    // There are three ways on. A success continues and cleans up; a failure that names no missing
    // blocks continues without clean-up unless the abort preference is set; a failure with a block
    // count first tries to fetch more recovery files.
    if (!collection)
        return;
    if (success) {
        ContinueAfterPar2(collection, true);
        ShowStepResult(collection);
        return;
    }
    const bool abort = Switch(kPrefAbortIfPar2Fails);
    // A child collection takes this way whatever the count, because it holds files and has no
    // headers left to download.
    if (blocksNeeded <= 0 || !collection->IsTopLevel()) {
        // The chain goes on, but a check without a verdict cleans nothing.
        if (!abort)
            ContinueAfterPar2(collection, false);
        ShowStepResult(collection);
        return;
    }
    // Recovery files not downloaded yet may hold the missing blocks.
    FileSetServices& services = GetFileSetServices();
    HeaderMessageSet* set = collection->GetMessageSet();
    bool marked = false;
    // Fetching makes sense only if the available blocks cover the need, and it is skipped for a
    // collection made up of PAR2 files alone.
    if (collection->BlocksAvailable() >= blocksNeeded &&
        collection->GetPar2Count() < collection->NumHeadersInSet()) {
        std::int32_t needed = blocksNeeded;
        const std::int32_t count = collection->NumHeadersInSet();
        for (std::int32_t i = 1; i <= count && needed > 0; ++i) {
            CArticleHeader* header = collection->GetHeader(i);
            if (header->GetFileAttributes().fileKind != kKindPAR2 || IsDownloaded(header))
                continue;
            // A file already downloading counts toward the need without being marked again.
            // Example: 10 blocks are needed and the files hold 4 (downloading), 8 and 16. The need
            // falls to 6, the second file is marked and brings it to -2, and the loop ends before
            // the third.
            needed -= header->GetFileAttributes().par2BlockCount;
            const FileSetStatus status = header->GetStatus();
            if (status == kStatusStopped || status == kStatusDownloading)
                continue;
            header->ts_SetState(kStateMarked);
            services.PostItemUpdate(set, kRedrawUpdate, header->GetID(), 0);
            marked = true;
        }
    }
    // The chain rests here without a next step. When the marked files have arrived, DecideStart
    // begins it again and the PAR2 check runs with the added blocks.
    if (marked) {
        services.PostItemUpdate(set, kDownloadFileSetUpdate, 0, collection->GetFileSetID());
        services.PostItemUpdate(set, kRecountUpdate, 0, collection->GetFileSetID());
        TellTracker(collection, kDownloadMoreMessage);
        services.PostUpdate(nullptr, kGlobalProgressUpdate);
    } else {
        // The verdict is written into the index before ShowStepResult below, because the recount
        // reads the headers' results.
        if (CArticleHeader* index = collection->GetPar2Index())
            index->SetContent(kPar2NotEnoughBlocks);
        if (!abort)
            ContinueAfterPar2(collection, false);
    }
    ShowStepResult(collection);
}

void PostProcessChain::JoinSplitFilesComplete(CFileSet* collection, bool success, const fs::path& joinedFile)
{
    if (!collection)
        return;
    const Steps steps;
    if (success) {
        FileAttributes attributes;
        GetFileAttributesByFileName(joinedFile.filename().c_str(), 0, attributes);
        const bool rarFile = IsRARFile(joinedFile);
        const bool zipKind = attributes.fileKind == kKindZIP;
        // A joined archive gets its own task, as it is a new file the collection may have no
        // header for. If it is no archive, or its step is switched off, the collection's other
        // archives are tried instead.
        if (steps.rar && rarFile)
            Queue(new TUnRARTask(collection, joinedFile, joinedFile.parent_path()));
        else if (zipKind && steps.zip)
            Queue(new TUnZIPTask(collection, joinedFile, joinedFile.parent_path()), collection->GetMessageSet());
        else
            ExtractOrExpand(collection, steps);
        // Only a plain joined file is filed by the location rules. An archive stays in place,
        // since the task just queued holds its present path.
        if (!zipKind && !rarFile) {
            TFileList joined;
            joined.AddFileToList(joinedFile, false);
            ApplyLocationsToFileList(collection, joined);
        }
        CleanupArchives(collection, kCleanSplit);
    } else {
        // The collection's own archives are still tried; nothing is cleaned.
        ExtractOrExpand(collection, steps);
    }
    ShowStepResult(collection);
}

void PostProcessChain::UnRARTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                         TFileList& volumeFiles)
{
    if (!collection)
        return;
    // Picks up the ZIP files that ExtractOrExpand passed over in favour of the RAR volume. This
    // does not depend on success, so a broken RAR does not hold them back; a manual extraction
    // does not trigger it.
    if (!manual && !Switch(kPrefUnZIPOff) && FilesReadyForUnZIP(collection) > 0)
        ScheduleUnZIPTasks(collection, false);
    if (success) {
        ParseExtractedRARFiles(collection, extractedFiles);
        ApplyLocationsToFileList(collection, extractedFiles);
        // Deletes only the volumes the task reported, and keeps them after a failure or a manual
        // extraction.
        if (!manual)
            CleanupFileList(collection, kCleanRAR, volumeFiles);
    }
    ShowStepResult(collection);
}

void PostProcessChain::UnZIPTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                         TFileList& archiveFiles)
{
    if (!collection)
        return;
    if (success) {
        ApplyLocationsToFileList(collection, extractedFiles);
        if (!manual)
            CleanupFileList(collection, kCleanZIP, archiveFiles);
    }
    ShowStepResult(collection);
}

// ---- children and filing -------------------------------------------------------------------------

void PostProcessChain::ParseExtractedRARFiles(CFileSet* collection, TFileList& files)
{
    // Turns the extracted files into child collections and runs the chain on them, so an archive
    // packed inside the RAR is checked and extracted too. Each level of nesting passes through
    // here again when its own RAR task ends.
    const std::vector<std::string> paths = files.GetURLListCopy();
    if (paths.empty())
        return;
    CFileSetList* children = collection->EstablishChildren();
    if (!children)
        return;
    for (const std::string& path : paths)
        children->AddFile(path);
    BeginPostProcessing(children);
}

void PostProcessChain::ApplyLocationsToFileList(CFileSet* collection, TFileList& files)
{
    // The loop below walks this separate list because it removes and adds entries in files while
    // it runs.
    const std::vector<std::string> paths = files.GetURLListCopy();
    if (paths.empty())
        return;
    FileSetServices& services = GetFileSetServices();
    fs::path folder;
    // A folder from the rules is stored in the collection before the target is read, so it already
    // applies to these files.
    if (services.ExtractionMoveLocation(paths, folder) && !folder.empty())
        collection->SetSaveExtractedURL(folder);
    const fs::path target = collection->GetSaveExtractedURL();
    for (const std::string& path : paths) {
        fs::path newPath;
        std::int16_t answer = services.ApplyExtractedFileRules(path, newPath);
        // After an answer of 2 the path leaves the list and no move is tried.
        if (answer == 2) {
            files.RemovePathFromList(path);
            continue;
        }
        // An answer of 4 from the rules settles the file's place, so the collection's folder is
        // used only for the others. newPath is cleared first, so that a path left by the rules
        // cannot pass for the result of this move.
        if (answer != 4 && !target.empty()) {
            newPath.clear();
            answer = services.MoveFileToFolder(path, target, newPath);
        }
        // The list has to follow the file: for a file moved from a/x.avi to b/x.avi the old entry
        // goes and the new one is added. An unchanged path is left as it is.
        if (answer == 4 && !newPath.empty() && newPath != fs::path(path)) {
            files.RemovePathFromList(path);
            files.AddFileToList(newPath, true);
        }
    }
}

// ---- clean-up ----------------------------------------------------------------------------------------

bool PostProcessChain::RemoveFile(const fs::path& file, bool toTrash)
{
    return platform::RemoveFileOrTrash(file, toTrash);
}

void PostProcessChain::CleanupPar2(CFileSet* collection)
{
    // With several indexes nothing is removed, because the finished check was made with one index
    // and says nothing about the files of the others.
    if (!collection || collection->GetPar2Count() == 0 || !Switch(kPrefCleanUpPar2) ||
        collection->HasSeveralPar2Indexes())
        return;
    const bool toTrash = Switch(kPrefCleanUpToTrash);
    // par2 keeps the damaged file of every repair as "name.1".
    auto removeBackup = [toTrash](const fs::path& file) {
        fs::path backup = file;
        backup += ".1";
        std::error_code ec;
        if (fs::is_regular_file(backup, ec))
            RemoveFile(backup, toTrash);
    };
    if (collection->IsTopLevel()) {
        const std::int32_t count = collection->NumHeadersInSet();
        for (std::int32_t i = 1; i <= count; ++i) {
            CArticleHeader* header = collection->GetHeader(i);
            if (!IsDownloaded(header))
                continue;
            // In a top-level collection a PAR2 file is deleted through its header, while a backup
            // has no header and is removed by path.
            if (header->GetFileAttributes().fileKind == kKindPAR2) {
                header->DeleteFile(toTrash);
            } else if (fs::path file; header->GetFile(file)) {
                removeBackup(file);
            }
        }
        return;
    }
    if (const TFileList* list = collection->GetFileList()) {
        for (const std::string& path : list->GetURLListCopy()) {
            FileAttributes attributes;
            GetFileAttributesByFileName(fs::path(path).filename().c_str(), 0, attributes);
            if (attributes.fileKind == kKindPAR2)
                RemoveFile(path, toTrash);
            else
                removeBackup(path);
        }
    }
}

void PostProcessChain::CleanupArchives(CFileSet* collection, CleanupKind kind)
{
    if (!collection || !CleanupAllowed(collection, kind))
        return;
    const bool toTrash = Switch(kPrefCleanUpToTrash);
    // A split piece belongs to kCleanSplit whatever its kind: a piece of a split RAR is left by
    // kCleanRAR and removed after a successful join.
    auto matches = [kind](const FileAttributes& attributes) {
        switch (kind) {
        case kCleanRAR: return attributes.fileKind == kKindRAR && !attributes.splitPart;
        case kCleanZIP: return attributes.fileKind == kKindZIP && !attributes.splitPart;
        case kCleanSplit: return attributes.splitPart != 0;
        }
        return false;
    };
    if (collection->IsTopLevel()) {
        const std::int32_t count = collection->NumHeadersInSet();
        for (std::int32_t i = 1; i <= count; ++i) {
            CArticleHeader* header = collection->GetHeader(i);
            // Headers that are not downloaded are passed over.
            if (IsDownloaded(header) && matches(header->GetFileAttributes()))
                header->DeleteFile(toTrash);
        }
        return;
    }
    if (const TFileList* list = collection->GetFileList()) {
        for (const std::string& path : list->GetURLListCopy()) {
            FileAttributes attributes;
            GetFileAttributesByFileRef(path, attributes);
            if (matches(attributes))
                RemoveFile(path, toTrash);
        }
    }
}

// Removes exactly the listed files without testing their kind; kind serves only to ask
// CleanupAllowed. The list therefore has to hold nothing but the archives the finished task has
// used.
void PostProcessChain::CleanupFileList(CFileSet* collection, CleanupKind kind, TFileList& files)
{
    if (!collection || !CleanupAllowed(collection, kind))
        return;
    const bool toTrash = Switch(kPrefCleanUpToTrash);
    for (const std::string& path : files.GetURLListCopy())
        RemoveFile(path, toTrash);
}

}  // namespace varn
