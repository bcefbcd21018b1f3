#include "foundation/TTemporaryFileStream.h"

#include "foundation/FileErrors.h"
#include "foundation/FileUtilities.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace varn {

namespace fs = std::filesystem;

fs::path TTemporaryFileStream::sVolumeFolder;
int TTemporaryFileStream::sCounter = 0;
std::mutex TTemporaryFileStream::sTempFileMutex;

namespace {

// Sixtieths of a second since the system started, kept non-negative so
// that names never begin with "-".
int TickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long long ticks = (long long)now.tv_sec * 60 + now.tv_nsec / (1000000000 / 60);
    return int(ticks & 0x7fffffff);
}

TTemporaryFileStream::VolumeInfo RealVolumeProbe(const fs::path& folder)
{
    TTemporaryFileStream::VolumeInfo info;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return info;
    bool network = false;
    if (IsNetworkVolume(folder, network) != kNoErr)
        return info;
    info.found = true;
    info.device = st.st_dev;
    info.network = network;
    return info;
}

TTemporaryFileStream::VolumeProbe gVolumeProbe = RealVolumeProbe;

}  // namespace

void TTemporaryFileStream::SetVolumeProbe(VolumeProbe probe)
{
    std::lock_guard lock(sTempFileMutex);
    gVolumeProbe = probe ? probe : RealVolumeProbe;
}

TTemporaryFileStream::TTemporaryFileStream()
{
    fCreateMode = 0600;
    fExtraOpenFlags = O_NOFOLLOW;
    Init();
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    try {
        CloseFile();
    } catch (...) {
        // A destructor cannot report; the file is deleted below all the same.
    }
    if (fDeleteOnDestruction)
        DeleteFile();
}

void TTemporaryFileStream::Init()
{
    std::lock_guard lock(sTempFileMutex);

    // The private folder on the chosen filesystem; when it cannot be had
    // (the folder was removed, say) the default one serves.
    fs::path folder;
    OSErr err = kDirNotFoundErr;
    if (!sVolumeFolder.empty())
        err = GetTemporaryItemsFolder(folder, false, sVolumeFolder);
    if (err != kNoErr)
        err = GetTemporaryItemsFolder(folder, false);
    if (err != kNoErr)
        throw err;

    sCounter = sCounter >= 99 ? 1 : sCounter + 1;
    char name[64];
    int length = std::snprintf(name, sizeof name, "%d_%d", TickCount(), sCounter);
    fTempName = length > 0 && std::size_t(length) < sizeof name ? name : "Varnholt_Temp";

    Specify(folder, fTempName);
    if (OSErr created = DoCreateFile())
        throw created;
    try {
        OpenFile(kFileReadWritePermission);
    } catch (OSErr openErr) {
        if (openErr != kFileOpenErr)
            throw;
        // Someone holds the file open: make another one.
        Invalidate();
        if (OSErr created = DoCreateFile())
            throw created;
        OpenFile(kFileReadWritePermission);
    }
}

void TTemporaryFileStream::UseVolumeForDirectory(const fs::path& folder)
{
    try {
        std::lock_guard lock(sTempFileMutex);
        VolumeInfo chosen = gVolumeProbe(folder);
        if (!chosen.found || chosen.network) {
            sVolumeFolder.clear();
            return;
        }
        fs::path defaultFolder;
        if (GetTemporaryItemsFolder(defaultFolder, false) == kNoErr) {
            VolumeInfo standard = gVolumeProbe(defaultFolder);
            if (standard.found && standard.device == chosen.device) {
                sVolumeFolder.clear();
                return;
            }
        }
        sVolumeFolder = folder;
    } catch (...) {
        // The setting stays as it was.
    }
}

fs::path TTemporaryFileStream::TemporaryVolumeFolder()
{
    std::lock_guard lock(sTempFileMutex);
    return sVolumeFolder;
}

}  // namespace varn
