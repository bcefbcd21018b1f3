// Turns one NZB file into a new NZB set: ReadNZB reads the file
// (NZBDocument), ParseNZB builds the set, one header per file element with
// its segments as parts, applies automatic queueing, names the set, keeps
// the archive password in the secret store, adds the set to the set list
// and may start its download.
//
// Order of calls: construct, set the opener's fields, ReadNZB, ParseNZB,
// destroy.  The set exists only from ParseNZB on and joins the set list
// only when at least one file element made a header; otherwise it is
// discarded with its files.  The set's new files are written without a
// flush each and flushed together just before the set list records the
// set: a crash before that leaves no set recorded, one after it complete
// files.
//
// Main thread only.
#pragma once

#include "platform/SyncBatch.h"
#include "sets/NZBDocument.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varn {

class CArticleHeader;
class CNZBSet;


// The preferences the reader applies, read when it is made.
struct NZBReaderOptions {
    bool autoQueue = false;           // 3211 AutoQueueFiles
    bool excludeRecovery = false;     // 3212 ExcludeParRecovery
    bool excludeChecksum = false;     // 3215 ExcludeParChecksum
    bool autoStart = false;           // 3207 AutoStartDownloads
    bool preSortByFilename = false;   // "PreSortByFilename"

    static NZBReaderOptions FromPreferences();
};

class CNZBParser {
public:
    explicit CNZBParser(const std::filesystem::path& file);
    ~CNZBParser();
    CNZBParser(const CNZBParser&) = delete;
    CNZBParser& operator=(const CNZBParser&) = delete;

    // Reads the file.  An unreadable file is logged ('NZBp', "Invalid NZB
    // file") and throws 'nilP'.
    void ReadNZB();
    // Builds and finishes the set; false when the file held no usable file
    // element (no set is left then).
    bool ParseNZB();

    // The opener's fields.
    void SetAddToList(bool add) { fAddToList = add; }
    void SetPosition(std::int16_t position) { fPosition = position < 0 ? 0 : position; }
    void SetParentID(std::int32_t parentID) { fParentID = parentID; }
    void SetReveal(bool reveal) { fReveal = reveal; }
    void SetOptions(const NZBReaderOptions& options) { fOptions = options; }

    // After ParseNZB: the set made (none when none was kept), and whether a
    // file was queued.
    CNZBSet* GetSet() const { return fKept ? fSet : nullptr; }
    bool QueuedAny() const { return fQueuedAny; }
    const std::optional<std::string>& GetTitle() const { return fTitle; }
    const std::optional<std::string>& GetPassword() const { return fPassword; }
    const std::optional<std::string>& GetCategory() const { return fCategory; }

    // Program date of an NZB "date" value: seconds since 1970 less the
    // seconds up to 2001; 0 before 2001, beyond 32 bits or unparsable.
    static std::uint32_t ProgramDateOfNZBDate(const std::string& text);
    // A segment text as a Message-ID fit for NNTP commands, in angle
    // brackets; empty when it is not one.
    static std::string SegmentMessageID(std::string_view text);

private:
    void ReadHead(const NZBDocument::Item& head);
    void ReadFile(const NZBDocument::File& file);
    void MakeSet();
    void ReadSegments(CArticleHeader* header, const NZBDocument::File& file);
    // The part count of the file's header, and whether its table is made
    // whole at once (at least two different parts will be stored).
    std::int16_t PartTableSize(const NZBDocument::File& file, bool* whole) const;
    bool MakesHeader(const NZBDocument::File& file) const;
    void ReservePartTables();
    void AutoQueue(CArticleHeader* header);
    void Finish();
    void Discard();

    std::filesystem::path fFile;
    std::string fFileName;
    NZBDocument fDocument;
    bool fRead = false;
    bool fTextsAdopted = false;  // the set's header list owns the document's texts
    // The part tables of the files whose tables are made whole at once, one
    // after the other in one block the set's header list owns.
    char* fTables = nullptr;
    std::size_t fTablesUsed = 0;
    std::size_t fTablesBytes = 0;
    bool fSetHeld = false;
    bool fKept = false;
    std::int32_t fFileCount = 0;
    std::int16_t fPosition = 0;
    std::int32_t fParentID = 0;
    std::optional<std::string> fTitle;
    std::optional<std::string> fTag;
    std::optional<std::string> fCategory;
    std::optional<std::string> fPassword;
    bool fAddToList = true;
    NZBReaderOptions fOptions;
    bool fQueuedAny = false;
    CNZBSet* fSet = nullptr;
    bool fReveal = true;
    // The new set's files are flushed to the disk together, just before the
    // set list records the set.
    std::optional<platform::SyncBatch> fSyncBatch;
};

}  // namespace varn
