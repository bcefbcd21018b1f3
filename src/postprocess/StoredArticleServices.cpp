/*
 * Answers the requests that stored articles make of the rest of the program. Much of it forwards
 * to the launcher, the header settings, the music export and the location and filter rules; the
 * post-processing methods instead build a task and hand it to the file set services' queue, so
 * they return before the work's result is known. The source window and reader methods do nothing
 * and give null or empty results. Callers reach the object through GetStoredArticleServices, which
 * prefers an installed replacement to the built-in instance.
 */
#include "bodies/StoredArticleServices.h"

#include "bodies/CArticleObject.h"
#include "foundation/UIUpdate.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"
#include "network/NetworkManager.h"
#include "platform/Launcher.h"
#include "postprocess/MusicExport.h"
#include "postprocess/TPar2CheckTask.h"
#include "postprocess/TUnRARTask.h"
#include "postprocess/TUnZIPTask.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "sets/SetDownloadSpreader.h"

#include <atomic>
#include <memory>

namespace varn {

namespace fs = std::filesystem;

namespace {

StoredArticleServices gProgramServices;
// Null means that gProgramServices answers. The pointer is not owned: nothing here deletes the
// object, so whoever installs one must keep it alive while it can still be fetched.
std::atomic<StoredArticleServices*> gInstalled{nullptr};

}  // namespace

StoredArticleServices::~StoredArticleServices() = default;

void* StoredArticleServices::MakeSourceWindow(CArticleObject*)
{
    return nullptr;
}

void StoredArticleServices::ShowSourceWindow(void*) {}

CArticleObject* StoredArticleServices::ReaderArticle(void*)
{
    return nullptr;
}

std::string StoredArticleServices::ReaderSelectionHTML(void*)
{
    return {};
}

void StoredArticleServices::ReaderArticleGone(void*, CArticleObject*) {}

int StoredArticleServices::RevealFile(const fs::path& file)
{
    return platform::RevealFile(file);
}

int StoredArticleServices::OpenFile(const fs::path& file)
{
    return platform::OpenFile(file);
}

bool StoredArticleServices::PreferenceSwitch(std::int32_t number)
{
    return GetHeaderSettings().PreferenceSwitch(number);
}

std::string StoredArticleServices::PreferenceText(std::int32_t number)
{
    return GetHeaderSettings().PreferenceText(number);
}

void StoredArticleServices::AddFileToLibrary(const fs::path& file, std::int32_t playlistID,
                                             const std::string& playlistPersistID, CArticleObject* article,
                                             std::int32_t index)
{
    UiTunesUtilities::AddFileToLibrary(file, playlistID, playlistPersistID, article, index);
}

void StoredArticleServices::SchedulePar2Check(CFileSet* collection, CArticleHeader* header, const fs::path& first,
                                              bool headerOnly)
{
    if (collection == nullptr)
        return;
    // Both forms need a collection, even the header-only one, which builds its task from the
    // header alone.
    std::unique_ptr<TPar2CheckTask> task = headerOnly ? std::make_unique<TPar2CheckTask>(header, first)
                                                      : std::make_unique<TPar2CheckTask>(collection, first, false);
    // release() gives up ownership before the call, so the task must not be touched here
    // afterwards.
    GetFileSetServices().SchedulePostProcessTask(task.release(), nullptr);
}

void StoredArticleServices::ScheduleUnRAR(CFileSet* collection, CArticleHeader* header, const fs::path& first,
                                          const fs::path& folder, bool user, const std::string& password)
{
    if (collection == nullptr)
        return;
    auto task = std::make_unique<TUnRARTask>(collection, first, folder, header, user);
    // An empty password is never set, so the task keeps whatever it was constructed with.
    if (!password.empty())
        task->SetPassword(password.c_str());
    GetFileSetServices().SchedulePostProcessTask(task.release(), nullptr);
}

void StoredArticleServices::ScheduleUnZIP(CFileSet* collection, CArticleHeader* header, const fs::path& first,
                                          const fs::path& folder, bool user, HeaderMessageSet* set)
{
    if (collection == nullptr)
        return;
    auto task = std::make_unique<TUnZIPTask>(collection, first, folder, header, user);
    // Unlike the PAR2 and RAR steps, which pass null, this one hands the caller's message set to
    // the scheduler.
    GetFileSetServices().SchedulePostProcessTask(task.release(), set);
}

fs::path StoredArticleServices::ExtractionFolder(CFileSet* collection, const fs::path& file)
{
    fs::path folder = collection != nullptr ? collection->GetExtractionRef(file) : fs::path();
    // Without a collection, or when it names no folder, the files go beside the archive:
    // /dl/a/x.zip gives /dl/a. A bare file name has no parent, so the result can still be empty.
    return folder.empty() ? file.parent_path() : folder;
}

std::int16_t StoredArticleServices::ApplyLocationRules(const fs::path& file, fs::path& newPath, bool& moved,
                                                       CArticleHeader* header)
{
    return CLocationObject::ApplyAllFiltersToFile(file, newPath, moved, header, false);
}

std::int16_t StoredArticleServices::ApplyDownloadActions(CArticleObject* article)
{
    return CFilterObject::ApplyAllFiltersToArticle(article, true);
}

bool StoredArticleServices::ScheduleDownload(CMessageSet* set, CArticleHeader* header, TNNTPThread* thread)
{
    // Subscriptions and NZB sets fetch one article on a news thread of
    // their first normal account; other sets download nothing alone.
    if (header == nullptr)
        return false;
    // The account is looked up only when the caller brings no thread; a given thread is used as it
    // is. A null set fails both casts and ends in false.
    SetDownloadOperations* downloads = nullptr;
    CAccountObject* account = nullptr;
    if (auto* nzb = dynamic_cast<CNZBSet*>(set)) {
        downloads = nzb;
        account = thread == nullptr ? nzb->GetFirstNormalAccount() : nullptr;
    } else if (auto* news = dynamic_cast<CNewsSet*>(set)) {
        downloads = news;
        account = thread == nullptr ? news->GetFirstNormalAccount() : nullptr;
    } else {
        return false;
    }
    if (thread == nullptr) {
        if (account == nullptr)
            return false;
        thread = NetworkManager::sharedNetworkManager().getNNTPThread(account, true);
        if (thread == nullptr)
            return false;
    }
    WillAccessDownloadFolder();
    downloads->DownloadSelfForArticle(thread, header, true);
    // True means the download call was made, not that the article arrived.
    return true;
}

bool StoredArticleServices::CacheFolder(fs::path& folder)
{
    return CLocationObject::GetVarnholtCacheLocation(folder);
}

void StoredArticleServices::WillAccessDownloadFolder() {}

void StoredArticleServices::PostHeaderUpdate(HeaderMessageSet* set, CArticleHeader* header, std::int16_t code)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    // A missing set or header is sent as ID 0. The struct is initialised first so that the fields
    // filled in here are not overwritten.
    update.setID = set != nullptr ? set->GetID() : 0;
    update.headerID = header != nullptr ? header->GetID() : 0;
    update.codes[0] = code;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

void StoredArticleServices::PostOpenNZB(const fs::path& file)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.codes[0] = 44;
    update.fileRef = file.string();
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

StoredArticleServices& GetStoredArticleServices()
{
    // Loaded once into a local, so the null test and the dereference see the same pointer even if
    // another thread swaps it in between.
    StoredArticleServices* installed = gInstalled.load();
    return installed != nullptr ? *installed : gProgramServices;
}

StoredArticleServices* SetStoredArticleServices(StoredArticleServices* services)
{
    // Returns the previous pointer, null if the built-in instance was in use, so passing that
    // result back later restores the earlier state.
    return gInstalled.exchange(services);
}

}  // namespace varn
