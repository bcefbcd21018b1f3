/*
 * Gives the default answers to what a collection asks of its surroundings. The tracker and
 * download hooks do nothing, while the other methods pass the call on to the notification center,
 * the location rules, the set's log, the network manager or the post-processing chain.
 * Post-processing runs in a circle through here: PostProcessChain hands its tasks to
 * SchedulePostProcessTask, and the completion methods bring each outcome back into the chain,
 * which may queue the next task. The object keeps no state of its own.
 */
#include "headers/FileSetServices.h"

#include "foundation/UThreadUIUpdate.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "platform/NotificationCenter.h"
#include "postprocess/PostProcessChain.h"
#include "postprocess/TPostProcessingTask.h"
#include "rules/CLocationObject.h"
#include "sets/CMessageSet.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace varn {

FileSetServices::~FileSetServices() = default;

HeaderProgressTracker* FileSetServices::MakeFileSetTracker(CFileSet*)
{
    return nullptr;
}

void FileSetServices::FileSetTrackerGoingAway(HeaderProgressTracker*) {}

void FileSetServices::StopAllForFileSet(CFileSet*) {}

// With this answer CFileSet::CleanUp skips KillDownloads, as it stops downloads only on the main
// thread.
bool FileSetServices::IsMainThread()
{
    return false;
}

void FileSetServices::PostNotification(const std::string& name, CFileSet* collection)
{
    platform::NotificationCenter::Default().PostOnMainThread(name, collection);
}

namespace {

// A folder of the location rules for the collection, or none (also when
// the rules are not loaded).
std::filesystem::path CollectionLocation(CFileSet* collection,
                                         bool (*query)(CFileSet*, std::filesystem::path&))
{
    std::filesystem::path folder;
    // A thrown OSErr counts as no folder and falls through to the empty path; an exception of
    // another type passes on to the caller. A folder filled in by a query that answers false is
    // dropped too.
    try {
        if (query(collection, folder))
            return folder;
    } catch (OSErr) {
    }
    return {};
}

}  // namespace

std::filesystem::path FileSetServices::CollectionSaveLocation(CFileSet* collection)
{
    return CollectionLocation(collection, &CLocationObject::GetCollectionSaveLocation);
}

std::filesystem::path FileSetServices::CollectionExtractLocation(CFileSet* collection)
{
    return CollectionLocation(collection, &CLocationObject::GetCollectionExtractLocation);
}

ThreadProgressTracker* FileSetServices::MakePostProcessTracker(TPostProcessingThread*)
{
    return nullptr;
}

void FileSetServices::PostUpdate(HeaderMessageSet* set, std::int16_t code)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    // A null set is sent as ID 0; BeginPostProcessing posts its global progress code that way.
    update.setID = set ? set->GetID() : 0;
    update.codes[0] = code;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

void FileSetServices::WriteSetLog(HeaderMessageSet* set, const std::string& line)
{
    // The cast gives null both for a null set and for a set of another class, so in either case
    // the line is dropped.
    auto* messageSet = dynamic_cast<CMessageSet*>(set);
    if (messageSet == nullptr)
        return;
    // The tasks end their entries with their own line breaks.
    messageSet->AppendLogFile(line.data(), line.size());
}

std::string FileSetServices::ArchivePassword(HeaderMessageSet* set)
{
    auto* messageSet = dynamic_cast<CMessageSet*>(set);
    if (messageSet == nullptr)
        return {};
    // The buffer bounds the password to 255 characters and a closing zero. It starts as all zeros,
    // and the string built from it ends at the first zero.
    char buffer[256] = {};
    if (!messageSet->GetUnRarPassword(buffer, sizeof buffer))
        return {};
    std::string password(buffer);
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    return password;
}

void FileSetServices::CommitIfNecessary(HeaderMessageSet* set)
{
    if (auto* messageSet = dynamic_cast<CMessageSet*>(set))
        messageSet->CommitIfNecessary();
}

// The chain passes a set for its ZIP tasks and none for PAR2, RAR and join tasks, so both branches
// are in regular use.
void FileSetServices::SchedulePostProcessTask(TPostProcessingTask* task, HeaderMessageSet* set)
{
    NetworkManager& manager = NetworkManager::sharedNetworkManager();
    if (set)
        manager.schedulePostProcessTaskForSet(task, set);
    else
        manager.schedulePostProcessTask(task);
}

bool FileSetServices::PostProcessingBusy()
{
    return NetworkManager::sharedNetworkManager().postProcessingThreadIsBusy();
}

bool FileSetServices::PostProcessingBusyWithFileSet(CFileSet* collection)
{
    return NetworkManager::sharedNetworkManager().postProcessingThreadIsBusyWithFileSet(collection);
}

// A caller passes 0 for the ID that does not apply: ShowStepResult sends header 0 with a
// collection ID, and the request to open an NZB sends a header ID with collection 0.
void FileSetServices::PostItemUpdate(HeaderMessageSet* set, std::int16_t code, std::int32_t headerID,
                                     std::int32_t fileSetID)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = set ? set->GetID() : 0;
    update.headerID = headerID;
    update.fileSetID = fileSetID;
    update.codes[0] = code;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

bool FileSetServices::ExtractionMoveLocation(const std::vector<std::string>& files, std::filesystem::path& folder)
{
    return CLocationObject::GetExtractionMoveLocation(files, folder);
}

// The moved flag is dropped. The caller goes by the answer and newPath instead:
// PostProcessChain::ApplyLocationsToFileList takes 2 as a file to drop from its list and 4 as one
// that needs no further move.
std::int16_t FileSetServices::ApplyExtractedFileRules(const std::filesystem::path& file,
                                                      std::filesystem::path& newPath)
{
    bool moved = false;
    return CLocationObject::ApplyAllFiltersToFile(file, newPath, moved, nullptr, true);
}

std::int16_t FileSetServices::MoveFileToFolder(const std::filesystem::path& file, const std::filesystem::path& folder,
                                               std::filesystem::path& newPath)
{
    bool moved = false;
    return CLocationObject::MoveFileToURL(file, folder, newPath, moved, nullptr);
}

// This and DecideChainStart are the two halves of PostProcessChain::FileDownloaded, which runs
// them in that order.
void FileSetServices::FileArrived(CFileSet* collection, CArticleHeader* header)
{
    PostProcessChain::FileArrived(collection, header);
}

void FileSetServices::DecideChainStart(CFileSet* collection)
{
    PostProcessChain::DecideStart(collection);
}

void FileSetServices::Par2CheckComplete(CFileSet* collection, bool success, std::int32_t blocksNeeded)
{
    PostProcessChain::Par2CheckComplete(collection, success, blocksNeeded);
}

void FileSetServices::UnRARTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                        TFileList& volumeFiles)
{
    PostProcessChain::UnRARTaskComplete(collection, success, manual, extractedFiles, volumeFiles);
}

void FileSetServices::UnZIPTaskComplete(CFileSet* collection, bool success, bool manual, TFileList& extractedFiles,
                                        TFileList& archiveFiles)
{
    PostProcessChain::UnZIPTaskComplete(collection, success, manual, extractedFiles, archiveFiles);
}

void FileSetServices::JoinSplitFilesComplete(CFileSet* collection, bool success,
                                             const std::filesystem::path& joinedFile)
{
    PostProcessChain::JoinSplitFilesComplete(collection, success, joinedFile);
}

}  // namespace varn
