// A file stream on a new, uniquely named file in a private temporary folder
// on a chosen filesystem; the file is deleted with the object.  Keeping the
// folder on the filesystem of the user's download or partial-files folder
// lets finished files be moved into place by renaming instead of copying.
#pragma once

#include "foundation/TFileStream.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace varn {

class TTemporaryFileStream : public TFileStream {
public:
    // Creates and opens the file at once; a failure is thrown as an OSErr.
    TTemporaryFileStream();
    // Closes and deletes the file (unless told to keep it), ignoring errors.
    ~TTemporaryFileStream() override;

    // Chooses the filesystem of later temporary files: the folder's own,
    // unless it lies on a network filesystem or on the default one (the
    // user's cache folder), in which case the default is used.  A folder
    // that cannot be examined selects the default as well.
    static void UseVolumeForDirectory(const std::filesystem::path& folder);
    // The folder chosen last (empty for the default filesystem).
    static std::filesystem::path TemporaryVolumeFolder();

    // With false the file stays when the object goes (after it was moved
    // into place, for instance).
    void SetDeleteOnDestruction(bool deleteIt) { fDeleteOnDestruction = deleteIt; }

    // What UseVolumeForDirectory learns of a folder.
    struct VolumeInfo {
        bool found = false;
        dev_t device = 0;
        bool network = false;
    };
    using VolumeProbe = VolumeInfo (*)(const std::filesystem::path& folder);
    // Replaces the probe of folders (null restores the real one).
    static void SetVolumeProbe(VolumeProbe probe);

private:
    void Init();

    std::string fTempName;
    bool fDeleteOnDestruction = true;

    static std::filesystem::path sVolumeFolder;  // empty: the default filesystem
    static int sCounter;                         // 1 ... 99
    static std::mutex sTempFileMutex;            // taken before the free-name mutex
};

}  // namespace varn
