#include "platform/SyncBatch.h"

#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace varn::platform {

namespace {

thread_local SyncBatch* tCurrentBatch = nullptr;
std::atomic<SyncBatch::SyncHook> gSyncHook{nullptr};

std::string FolderOf(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

SyncBatch::SyncBatch() : fOuter(tCurrentBatch)
{
    tCurrentBatch = this;
}

SyncBatch::~SyncBatch()
{
    Flush();
    // Leaves the thread's chain of batches, also when a later one still
    // lives (two readers whose lives overlap).
    if (tCurrentBatch == this) {
        tCurrentBatch = fOuter;
        return;
    }
    for (SyncBatch* batch = tCurrentBatch; batch != nullptr; batch = batch->fOuter)
        if (batch->fOuter == this) {
            batch->fOuter = fOuter;
            break;
        }
}

SyncBatch* SyncBatch::Current()
{
    SyncBatch* batch = tCurrentBatch;
    while (batch != nullptr && !batch->fOpen)
        batch = batch->fOuter;
    return batch;
}

void SyncBatch::SetSyncHook(SyncHook hook)
{
    gSyncHook.store(hook);
}

int SyncBatch::Flush()
{
    fOpen = false;
    int first = 0;
    auto note = [&first](int error) {
        if (first == 0 && error != 0 && error != EINVAL)
            first = error;
    };
    const SyncHook hook = gSyncHook.load();
    // Files first, so that no folder entry is kept for a file whose bytes
    // are not; then each folder once.  The disk starts writing every file
    // before the first one is waited for: the first fsync's journal commit
    // then takes the others' block allocations along, and their own syncs
    // find little left to do.
    std::vector<int> opened;
    for (const std::string& file : fPendingFiles) {
        if (hook != nullptr) {
            if (const int error = hook(file, false); error != 0) {
                note(error);
                continue;
            }
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                note(errno);
            continue;
        }
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        opened.push_back(fd);
    }
    for (const int fd : opened) {
        if (::fsync(fd) != 0)
            note(errno);
        ::close(fd);
    }
    for (const std::string& folder : fPendingFolders) {
        if (hook != nullptr) {
            if (const int error = hook(folder, true); error != 0) {
                note(error);
                continue;
            }
        }
        note(SyncFolder(folder));
    }
    fPendingFiles.clear();
    fPendingFolders.clear();
    fNewFiles.clear();
    return first;
}

void SyncBatch::AddNewFile(const std::filesystem::path& file)
{
    if (!fOpen)
        return;
    fNewFiles.insert(file.string());
    fPendingFolders.insert(FolderOf(file));
}

bool SyncBatch::IsNew(const std::filesystem::path& file) const
{
    return fOpen && fNewFiles.count(file.string()) != 0;
}

bool SyncBatch::PutOff(const std::filesystem::path& file)
{
    if (!IsNew(file))
        return false;
    fPendingFiles.insert(file.string());
    fPendingFolders.insert(FolderOf(file));
    return true;
}

bool PutOffSyncInBatch(const std::filesystem::path& file)
{
    SyncBatch* batch = SyncBatch::Current();
    return batch != nullptr && batch->PutOff(file);
}

bool PutOffSyncOfNewFile(const std::filesystem::path& file)
{
    SyncBatch* batch = SyncBatch::Current();
    if (batch == nullptr)
        return false;
    if (!batch->IsNew(file)) {
        std::error_code error;
        if (std::filesystem::exists(file, error) || error)
            return false;
        batch->AddNewFile(file);
    }
    return batch->PutOff(file);
}

}  // namespace varn::platform
