// Download locations.  A location (CLocationObject) is a rule about files:
// the folder into which the decoded files of a matching article or
// collection are saved, the folder into which a collection's archives are
// extracted, and the folder into which a downloaded or extracted file is
// moved afterwards, or that such a file goes to the trash.  Every location
// lives in one master list (CLocationObjectList), read from "Locations" in
// the UserData folder at start-up and kept open until the program ends;
// every change the editor makes is committed at once.
//
// Record (file version 1): 28 tab-terminated fields,
//   "%08X\t%c\t%04X\t%08X\t%08X\t%04X\t%c\t%c\t%c\t%c\t%s\t%c\t%c\t%04X\t
//    %04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%04X\t%08X\t%04X\t%08X\t%s\t%s\t
//    %s\t%s\t"
// (ID, state, sort position, reserved date, reserved value, reserved days,
// enabled, header rule, match any, stop, name, mark read, change score,
// score operation, score amount, trash, save kind, label, kind, scope,
// reserved short, expiry, criteria count, reserved set, old text, fallback
// name, scope description, save folder path), then the criteria records,
// then the line feed.
//
// Threads: the queries run on workers while the editor changes the list;
// both take the master list's read/write mutex (shared to ask, exclusive
// to change).
#pragma once

#include "foundation/CString.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "rules/CRuleBaseObject.h"
#include "rules/CVarnSelect.h"
#include "store/CVarnObjectList.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CFileSet;
class CLocationObjectList;

// Location properties share the rules' keys 8601 to 8625.
inline constexpr PropertyKey kPropLocationTrash = 8601;     // 'shor'
inline constexpr PropertyKey kPropLocationSaveKind = 8602;  // 'shor'

inline constexpr std::uint32_t kLocationClassID = 52;
inline constexpr std::int32_t kLocationFileVersion = 1;
inline constexpr const char* kLocationsFileName = "Locations";

// Scopes: headers and files, headers only, files (and headers when an
// extraction folder is asked).
inline constexpr std::int16_t kLocationScopeAll = 10;
inline constexpr std::int16_t kLocationScopeHeaders = 11;
inline constexpr std::int16_t kLocationScopeFiles = 12;

// Save kinds: no folder use, downloaded files, collections, extracted files.
inline constexpr std::int16_t kSaveKindNone = 0;
inline constexpr std::int16_t kSaveKindDownloads = 10;
inline constexpr std::int16_t kSaveKindCollections = 11;
inline constexpr std::int16_t kSaveKindExtracted = 12;

// What ApplyAllFiltersToFile and MoveFileToURL answer.
inline constexpr std::int16_t kLocationNothingDone = 0;
inline constexpr std::int16_t kLocationTrashed = 2;
inline constexpr std::int16_t kLocationMoved = 4;

// The save folder path holds at most this many bytes in memory.
inline constexpr std::size_t kMaxLocationPath = 1023;
// A move tries at most this many numbered names ("name-N.ext").
inline constexpr int kMaxNumberedNames = 9999;

class CLocationObject : public CRuleBaseObject {
public:
    explicit CLocationObject(CVarnObjectList* list);

    // ---- records --------------------------------------------------------------
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    // "%08X\t%c\t" (ID, state) at the file offset.
    bool WriteState(std::FILE* stream) override;
    // "%08X\t%c\t%04X\t" (ID, state, sort position); live locations only.
    bool WriteSort(std::FILE* stream) override;

    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // ---- criteria -------------------------------------------------------------
    void AddMatchObject(CFilterMatchObject* match, bool write);
    void constructMyKey() override;
    bool HasMessageSetInList(const CVarnObject*) const { return false; }
    void InvalidatePointers() {}
    void GetPointers() {}

    // ---- fields ---------------------------------------------------------------
    // kNilPointerErr without the master list; kCorruptErr outside 10 to 12.
    void SetScope(std::int16_t scope);
    std::int16_t GetSaveKind() const { return fSaveKind; }
    bool IsTrash() const { return fTrash != 0; }
    // Drops the current folder; a reachable folder becomes the location's
    // (path without tabs or line breaks, at most 1,023 bytes).
    void SetSaveFilePath(const std::filesystem::path& folder);

    // "Location n", n the master list's count (1 without a list).
    void SetDefaultName();
    // A copy in list: "Copy of " and the name, the scope, the criteria and
    // the settings, the folder when the source holds one; kind 1.
    CLocationObject* Clone(CVarnObjectList* list) const;

    // ---- tests ------------------------------------------------------------------
    // Scope 10 and 11 apply (with save only when the save kind is not 12);
    // scope 12 only without save.
    bool ScopeAppliesToHeader(CArticleHeader* header, bool save) const;
    bool KeyMatchesHeader(CArticleHeader& header);
    bool KeyMatchesFile(const std::filesystem::path& file);

    // ---- the program's locations ------------------------------------------------
    // Opens the master list on the file and sorts it by position; failures
    // are logged (509 for a damaged file) and the list stays empty.
    static void Init(const std::filesystem::path& url);
    // Frees the master list (tests; the program never closes it).
    static void Close();
    static CLocationObjectList* GetMasterList();
    // Hooks for per-folder access grants; nothing to do on this system.
    static void LoadAllSecurityScopedBookmarks() {}
    static void StopAllSecurityScopedBookmarks() {}

    // ---- queries: each answers whether a folder was found ------------------------
    static bool GetHeaderSaveLocation(CArticleHeader* header, std::filesystem::path& folder, bool& stop,
                                      bool collectionsOnly);
    static bool GetCollectionSaveLocation(CFileSet* collection, std::filesystem::path& folder);
    static bool GetHeaderExtractLocation(CArticleHeader* header, std::filesystem::path& folder, bool& stop);
    static bool GetCollectionExtractLocation(CFileSet* collection, std::filesystem::path& folder);
    static bool GetDownloadedMoveLocation(const std::filesystem::path& file, std::filesystem::path& folder,
                                          bool& trash, bool& stop);
    static bool GetExtractedMoveLocation(const std::filesystem::path& file, std::filesystem::path& folder,
                                         bool& trash, bool& stop, bool fromList);
    static bool GetExtractionMoveLocation(const std::vector<std::string>& files, std::filesystem::path& folder);

    // Moves (or trashes) one file as the locations say: 0 nothing done, 2
    // moved to the trash, 4 moved.
    static std::int16_t ApplyAllFiltersToFile(const std::filesystem::path& file, std::filesystem::path& newURL,
                                              bool& moved, CArticleHeader* header, bool extracted);
    // Moves one file into folder (the header's save folder under it when a
    // header is given): 4 moved, else 0.
    static std::int16_t MoveFileToURL(const std::filesystem::path& file, const std::filesystem::path& folder,
                                      std::filesystem::path& newURL, bool& moved, CArticleHeader* header);
    // The program's cache folder ($XDG_CACHE_HOME/Varnholt); false when
    // there is none.
    static bool GetVarnholtCacheLocation(std::filesystem::path& folder);

private:
    void ResolveSaveFolder();

    // The rules' header action (8601) and download action (8602) keys.
    std::int16_t fTrash = 0;
    std::int16_t fSaveKind = kSaveKindDownloads;
    // The rules' expiry date (8615), expiry days (8617) and archive set
    // (8621) keys, kept unused.
    std::uint32_t fReservedDate = 0;
    std::int16_t fReservedDays = 0;
    std::int32_t fReservedSet = 0;
};

class CLocationObjectList : public CRuleBaseObjectList {
public:
    explicit CLocationObjectList(CPooledMemoryMgr* pool = nullptr);
    ~CLocationObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override;
    // Codes 7 and 8 name no notification: nothing is posted.
    void DataChanged() override;
    void DataChangedNoCommit() override;

    CLocationObject* GetLocation(ArrayIndexT index) const;
    std::int16_t MoveLocation(CLocationObject* location, std::int16_t position)
    {
        return MoveToSortID(location, position);
    }
};

}  // namespace varn
