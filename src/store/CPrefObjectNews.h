// The news preference object (ID 3, numbers 3100-3149): download switches
// and the program's standard folders.
//
// Folders are paths.  Per folder the object keeps the folder set while the
// program runs (with a valid flag) and the stored-folder number of the
// record; a folder counts as stored only while both are present.  The
// folder operations find the user's folders (Downloads, else Desktop, with a
// "Varnholt" sub-folder when there is one; Pictures, Videos, Music and
// Documents), keep the user-defaults folder keys pointing at folders that
// exist, and keep partial downloads in "Varnholt_Parts.noindex" inside the
// download folder.  They may run on any thread and never throw.
#pragma once

#include "store/CPrefObject.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace varn {

class CPrefObjectNews : public CPrefObject {
public:
    explicit CPrefObjectNews(CVarnObjectList* list);

    bool getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Folder slots of GetAliasRef.
    enum FolderSlot { kDownloadSlot, kPicturesSlot, kMoviesSlot, kMusicSlot, kPartialSlot, kWatchSlot, kSearchSlot };
    static constexpr int kFolderSlots = 7;

    // The stored folder of a slot; the search slot computes the search
    // folder on its first request and keeps it until the program quits.
    bool GetAliasRef(int slot, std::filesystem::path& folder) const;

    static bool GetDefaultDownloadDirectory(std::filesystem::path& folder);
    static bool GetPicturesDirectory(std::filesystem::path& folder);
    static bool GetMoviesDirectory(std::filesystem::path& folder);
    static bool GetMusicDirectory(std::filesystem::path& folder);
    static bool GetWatchDirectory(std::filesystem::path& folder);
    // "Varnholt_Parts.noindex" in the current download folder, made when
    // missing.  When it can be neither found nor made, folder is the
    // download folder itself and the answer false; without a download
    // folder the answer is false.
    static bool GetPartialDirectory(std::filesystem::path& folder);
    static std::optional<std::filesystem::path> GetPartialURL();
    // "SearchFolder" when it names a folder; otherwise the current download
    // folder, which is then stored there.
    static bool GetSearchDirectory(std::filesystem::path& folder);

    // Start-up checks of the folder keys; see the .cpp for each rule.
    static void UpdateDownloadDirectory();
    static void UpdatePartialDirectory();
    static void UpdateWatchDirectory();
    static void UpdateSearchDirectory();
    // Renames an old "Parts" folder in the download folder to
    // "Varnholt_Parts.noindex" and stores it as the partial folder.
    static void ConvertOldPartialDirectoryName();

protected:
    std::span<const PrefRecordField> RecordLayout() const override;
    void ReadTrailingFields(RecordParser& parser) override;
    void WriteTrailingFields(std::FILE* stream) override;
    void AfterRead(std::int32_t fileVersion) override;

private:
    struct Folder {
        std::filesystem::path path;
        bool valid = false;
    };

    bool IsStored(int slot) const;  // under fFolderMutex
    bool ResolveFolder(int slot, std::filesystem::path& folder) const;
    void StoreFolder(int slot, const std::filesystem::path& folder);

    mutable std::mutex fFolderMutex;
    mutable Folder fFolders[kFolderSlots];
    // Reserved fields at the end of the record, written back as read.
    std::int16_t fReserved16 = 0;
    std::uint32_t fReserved32 = 0;
    CString fReservedText;
};

}  // namespace varn
