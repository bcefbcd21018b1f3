#include "postprocess/FileSetServices.h"

#include "foundation/UThreadUIUpdate.h"
#include "headers/HeaderMessageSet.h"
#include "platform/NotificationCenter.h"
#include "sets/CMessageSet.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace varn {

namespace {

FileSetServices gDefaultServices;
std::atomic<FileSetServices*> gServices{nullptr};

}  // namespace

FileSetServices::~FileSetServices() = default;

HeaderProgressTracker* FileSetServices::MakeFileSetTracker(CFileSet*)
{
    return nullptr;
}

void FileSetServices::FileSetTrackerGoingAway(HeaderProgressTracker*) {}

void FileSetServices::StopAllForFileSet(CFileSet*) {}

bool FileSetServices::IsMainThread()
{
    return false;
}

void FileSetServices::PostNotification(const std::string& name, CFileSet* collection)
{
    platform::NotificationCenter::Default().PostOnMainThread(name, collection);
}

std::filesystem::path FileSetServices::CollectionSaveLocation(CFileSet*)
{
    return {};
}

std::filesystem::path FileSetServices::CollectionExtractLocation(CFileSet*)
{
    return {};
}

ThreadProgressTracker* FileSetServices::MakePostProcessTracker(TPostProcessingThread*)
{
    return nullptr;
}

void FileSetServices::PostUpdate(HeaderMessageSet* set, std::int16_t code)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = set ? set->GetID() : 0;
    update.codes[0] = code;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

void FileSetServices::WriteSetLog(HeaderMessageSet* set, const std::string& line)
{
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

void FileSetServices::Par2CheckComplete(CFileSet*, bool, std::int32_t) {}

void FileSetServices::UnRARTaskComplete(CFileSet*, bool, bool, TFileList&, TFileList&) {}

void FileSetServices::UnZIPTaskComplete(CFileSet*, bool, bool, TFileList&, TFileList&) {}

void FileSetServices::JoinSplitFilesComplete(CFileSet*, bool, const std::filesystem::path&) {}

FileSetServices& GetFileSetServices()
{
    FileSetServices* services = gServices.load(std::memory_order_acquire);
    return services ? *services : gDefaultServices;
}

FileSetServices* SetFileSetServices(FileSetServices* services)
{
    return gServices.exchange(services, std::memory_order_acq_rel);
}

}  // namespace varn
