// The record the program keeps for every article of a message set: a news
// article from an overview line, a mail message, an outgoing post or mail,
// or an error entry (CErrorHeader).  It carries the overview fields, the
// state bytes the lists show and sort on, the part table of a multi-part
// binary post, the file attributes and the links to its thread-tree entry,
// file-tree entry, collection and stored article.
//
// Headers belong to one primary CArticleHeaderList, which allocates them and
// all their strings and tables from its memory pool and frees them all at
// once; headers are never deleted one by one.  Child lists only point to
// them.
//
// Every text a header stores reaches its record in the header file, a line
// of tab-separated fields; the setters therefore turn tabs, line breaks and
// other control bytes into blanks, keep Message-IDs only in their "<...>"
// form and cut References to what the record's 16-bit length can express.
//
// Threads and field owners (docs/locking.md has the lock order):
// - Membership in a list, the list position (fCurrentListIndex) and the
//   entry in the primary list's lookup tables (kFlagInTables) belong to the
//   list's array mutex.
// - The tree links (fThreadEntry, fFileEntry, fFileSet, the series ID in
//   fFileTreeOrIdentityID, fFileTreeStatus) belong to the tree's lock; the
//   trees set them while filing the header.
// - The record bookkeeping (fRecordPlace, fRefsLength) belongs to the list's commit and compaction mutexes:
//   only a commit or a compaction writes it.
// - The dirty mark (kFlagDirty) is atomic: any thread marks a header dirty, and the first mark
//   counts it once in the list (whose dirty count is atomic too); a commit
//   clears it before it reads the fields for the record, so a change made
//   while the record is written marks the header again.
// - Strings and tables come from the list's pool under its pool mutex.  A
//   setter replaces the pointer (for the sender and the Xref, and the group
//   and set IDs, the number of the shared fields, fShared), so a header's
//   texts are changed only by the thread that works on the header at that
//   time (the main thread for the user's commands, the header download
//   while it adds the header), and other threads copy a text rather than
//   keep its pointer.
// - The part table (fParts) is changed by the download that owns the
//   header's parts and read by the part assembly, which runs under the
//   header's assembly lock (getAssembleMutex).  A table that grows is
//   replaced by a larger one built beside it; the old one stays allocated,
//   so that a thread that read the old pointer reads consistent entries.
// - The state bytes (fState, fContent, fLabel, fColorMask, fScore, ...) are
//   set without a lock by the main thread and the downloads; each setter
//   marks the header dirty after storing, so a commit that ran in between
//   writes the new value at the next commit.
#pragma once

#include "foundation/HeldObjects.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "foundation/VarnTypes.h"
#include "headers/HeaderListRegistry.h"
#include "headers/HeaderSharedFields.h"
#include "headers/HeaderTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>
#include <new>
#include <string>
#include <string_view>

namespace varn {

class CAccountObject;
class CArticleHeaderList;
class CFileSet;
class CFileTreeEntry;
class CNewsSet;
class CThreadTreeEntry;
class HeaderMessageSet;
class HeaderProgressTracker;
class HeaderStoredArticle;
class HeaderBodyDecoder;
class HeaderWrapper;
class PlacedSegments;
class THeaderFileStream;
struct LoadedRecord;
struct PartInfo;

// The part counts of a multi-part post (GetPartCounts).
struct PartCounts {
    std::int32_t available = 0;    // not retrieved, Message-ID known
    std::int32_t expired = 0;
    std::int32_t retrieved = 0;
    std::int32_t downloading = 0;
    std::int32_t missing = 0;      // not retrieved, never seen (parts 1..n)
};

// The download status of a header as the lists show it (the status codes of
// collections).
using FileSetStatus = std::int8_t;
inline constexpr FileSetStatus kStatusQueued = 0;
inline constexpr FileSetStatus kStatusNotQueued = 1;
inline constexpr FileSetStatus kStatusPaused = 2;
inline constexpr FileSetStatus kStatusStopped = 3;
inline constexpr FileSetStatus kStatusDownloading = 4;
inline constexpr FileSetStatus kStatusExpired = 5;
// A file or collection that could not be made whole: segments missing on
// every server, a failed repair or a failed extraction ("Error").
inline constexpr FileSetStatus kStatusFailed = 6;
inline constexpr FileSetStatus kStatusComplete = 7;

// The names of the notifications a header posts on the main thread, with
// the header under kHeaderPointerKey.
inline constexpr const char* kHeaderDownloadedNotification = "HeaderDownloaded";
inline constexpr const char* kHeaderExpiredNotification = "HeaderExpired";
inline constexpr const char* kHeaderDownloadCancelledNotification = "HeaderDownloadCancelled";
inline constexpr const char* kHeaderPointerKey = "HeaderPointer";

// What the file name of a header says about the file it carries.
struct FileAttributes {
    std::int16_t fileKind = 0;         // a MIME-table subtype code
    std::int16_t volumeNumber = 0;
    std::int16_t splitPartNumber = 0;
    std::int16_t par2BlockCount = 0;
    std::uint8_t splitPart = 0;        // a numbered split part (three-digit suffix)
    std::uint8_t firstVolume = 0;
    std::uint8_t oldStyleRARVolume = 0;
};

// What only a few headers of a large list ever get: colours, References
// kept by the header itself, a stored article, download progress and the
// interface's wrappers.  A header makes the block when it first sets one of
// them, so that the many headers that never do save the bytes.  The block
// lives as long as the header (a thread that read its address may go on
// using it).
struct HeaderRareFields {
    std::int32_t* colorIDs = nullptr;
    char* references = nullptr;
    HeaderStoredArticle* storedArticle = nullptr;
    // Made by one thread and taken by another: see GetProgressTracker.
    std::atomic<HeaderProgressTracker*> progressTracker{nullptr};
    HeaderWrapper* wrapper = nullptr;
    HeaderWrapper** galleryItems = nullptr;
    std::int32_t galleryCount = 0;
    // The record's sort ID (mail only sets one).
    std::int32_t sortID = 0;
    // The record's stored-article ID (a header whose article was kept).
    std::int32_t storedArticleID = 0;
    // The display name when it is not the one the list keeps beside a
    // shared sender (kFlagAuthorInterned).
    char* displayAuthor = nullptr;
    // The sort subject when it is not the end of the subject (see
    // SetSortSubject).
    char* sortSubject = nullptr;
    // The file name when it is not a range of the subject (see
    // SetFilename).
    char* fileName = nullptr;
    // The work file of decoded segments while the parts arrive (owned; see
    // PlacedSegmentsFor).
    PlacedSegments* placedSegments = nullptr;
};

// The display name slot just before a sender text the list shares
// (CArticleHeaderList::InternSender), and the name in it (null: none yet).
inline std::atomic<const char*>& SharedSenderAuthorSlot(const char* sender)
{
    return *std::launder(
        reinterpret_cast<std::atomic<const char*>*>(const_cast<char*>(sender) - sizeof(std::atomic<const char*>)));
}
inline const char* SharedSenderAuthor(const char* sender)
{
    return SharedSenderAuthorSlot(sender).load(std::memory_order_acquire);
}

class CArticleHeader {
public:
    // Headers live in their list's memory pool.  Without a list there is no
    // storage ('nilP').
    static void* operator new(std::size_t size, CArticleHeaderList* list);
    // Releases the storage when a constructor fails.
    static void operator delete(void* block, CArticleHeaderList* list) noexcept;
    // Headers are never deleted one by one: this only reports the attempt.
    static void operator delete(void* block) noexcept;

    // How a new header keeps its part-stripped subject: kShare looks for it
    // among the texts the list shares (the segments of a post each made a
    // header share one copy), kOwn copies it for the header alone, for a
    // caller that has just found that no header of the list holds this
    // stripped subject (the multi-part merge, which keeps one header per
    // post: there is nothing to share, and entering the text for sharing
    // would only cost a table slot).
    enum class SubjectCopy : std::uint8_t { kShare, kOwn };

    // An empty header: all numbers 0, content 2, no stripped subject, no
    // strings.  Throws 'nilP' without a list.
    explicit CArticleHeader(CArticleHeaderList* list);
    // A header from overview data.  The subject is analysed by
    // SetSubjectFields (the part indicator of a multi-part post removed).
    CArticleHeader(CArticleHeaderList* list, const char* from, const char* subject, const char* messageID,
                   std::int32_t groupID, std::int32_t setID, std::int64_t articleNumber, std::int32_t lines,
                   std::int32_t bytes, ProgramDate date, const char* xref);
    // The same, for a caller that has already looked for the subject's part
    // indicator: subjectPart is what GetPartInfo found in this very subject
    // (null: MightContainPart or GetPartInfo answered false), so that the
    // subject is not parsed a second time.
    // subjectCopy tells how a part-stripped subject is kept (see
    // SubjectCopy).
    CArticleHeader(CArticleHeaderList* list, const char* from, const char* subject, const char* messageID,
                   std::int32_t groupID, std::int32_t setID, std::int64_t articleNumber, std::int32_t lines,
                   std::int32_t bytes, ProgramDate date, const char* xref, const PartInfo* subjectPart,
                   SubjectCopy subjectCopy = SubjectCopy::kShare);

    CArticleHeader(const CArticleHeader&) = delete;
    CArticleHeader& operator=(const CArticleHeader&) = delete;

    // ---- virtual operations, in slot order ---------------------------------

    // Only reports that it was called: headers go back to their pool.
    virtual ~CArticleHeader();
    // Properties by key and type code (see the key table in HeaderTypes.h).
    // A wrong type or unknown key is reported as a debug message and
    // answers false; a successful set marks the header dirty.
    virtual bool getValue(std::int32_t key, OSType type, void* value);
    virtual bool setValue(std::int32_t key, OSType type, const void* value);
    // Parses one record of the header file (with its line end and a NUL;
    // the line is changed) for the list's file version.  1 kept, 0 a
    // deleted record; throws 'corr' for a malformed record.
    virtual int ReadFromBuffer(char* line, CArticleHeaderList* list, std::int64_t recordOffset);
    // ReadFromBuffer in two steps, for a file read by several threads.
    // ParseRecord reads the record into the header and touches nothing of
    // the list but its pool and the thread's recent texts (0 for a deleted
    // record, 1 else); FinishRecord then does, in file order on the loading
    // thread, what the list and its trees keep of the record, and answers
    // as ReadFromBuffer.  The record's line must stay untouched in between.
    int ParseRecord(char* line, CArticleHeaderList* list, std::int64_t recordOffset, LoadedRecord& record);
    int FinishRecord(CArticleHeaderList* list, const LoadedRecord& record);
    // A copy of the header in the target set's list; none when the set is
    // absent, has no list or is the header's own.
    virtual CArticleHeader* CloneForArchive(HeaderMessageSet* target);
    // Rewrites the record in place: the state characters of a deleted
    // header, else the prefix and state characters.  False without a record
    // offset or when positioning fails.
    virtual bool CommitChanges(THeaderFileStream& file);
    // Writes the whole record at the file's position.  With references (a
    // new record being appended) they end the record; without, a news
    // header already on disk is not written and any other header keeps the
    // References on disk.
    virtual bool WriteToFile(THeaderFileStream& file, const char* references);
    // Writes the whole record into a file being compacted; the new offset
    // and References length become pending until the new file is in place.
    virtual bool WriteFullToFile(THeaderFileStream& file);
    // The References a whole record of the header carries: the chain its
    // thread tree holds, or the text the header keeps itself; capped.
    std::string RecordReferences() const;
    // At the record start: moves over the prefix and writes the state
    // characters.
    virtual bool WriteStateAndContent(THeaderFileStream& file);
    // At the record offset: rewrites the prefix and the state characters.
    virtual bool WriteMost(THeaderFileStream& file);
    virtual bool WriteSort(THeaderFileStream& file);
    // The lock of the header's part assembly: one of a small table of
    // locks shared by address (headers are many, assemblies few), so a
    // thread holds at most one of them at a time.
    virtual TMutex& getAssembleMutex();
    // Stores the subject, removing a part indicator (see the definition).
    virtual void SetSubjectFields(const char* subject);

    // ---- numbers ------------------------------------------------------------

    std::int32_t GetID() const { return fID; }
    // Marks the header dirty without counting it.
    void SetID(std::int32_t id);
    std::int32_t GetFileTreeEntryID() const { return fFileTreeOrIdentityID; }
    void SetFileTreeEntryID(std::int32_t id);
    // Outgoing items only: the sending identity.
    void SetAliasID(std::int32_t id);
    std::int32_t GetAliasID();
    std::int64_t GetArticleNumber() const { return fArticleNumber; }
    void SetArticleNumber(std::int64_t number);
    std::int32_t GetLines() const { return fLines; }
    void SetLines(std::int32_t lines) { fLines = lines; }
    std::int32_t GetBytes() const { return fBytes; }
    void SetBytes(std::int32_t bytes) { fBytes = bytes; }
    std::int32_t GetGroupID() const { return Shared().groupID; }
    void SetGroupID(std::int32_t groupID);
    std::int32_t GetSortID() const { return Rare().sortID; }
    void SetSortID(std::int32_t sortID);
    std::int32_t GetSetID() const { return Shared().setID; }
    void SetSetID(std::int32_t setID);
    ProgramDate GetDate() const { return fDate; }
    // Always marks the header dirty.
    void SetDate(ProgramDate date);
    std::int32_t GetStoredArticleID() const { return Rare().storedArticleID; }
    void SetStoredArticleID(std::int32_t id);
    std::int16_t GetScore() const { return fScore; }
    void SetScore(std::int16_t score);

    // ---- state bytes --------------------------------------------------------

    HeaderType GetType() const { return fType; }
    // Mail gets crosspost count 0; news and mail get a display author.
    void SetType(HeaderType type);
    HeaderContentState GetContent() const { return fContent; }
    void SetContent(HeaderContentState content);
    HeaderReadState GetState() const { return fState; }
    // On the main thread also asks the thread-tree window to redraw the
    // header's entry.
    void SetState(HeaderReadState state);
    // The same from any thread: the interface hears of it through a posted
    // update.
    void ts_SetState(HeaderReadState state);
    bool IsExpired() const { return fState >= kStateExpiredUnread && fState <= kStateExpiredRead; }
    std::int8_t GetLabel() const { return fLabel; }
    void SetLabel(std::int8_t label);
    std::int8_t GetCacheStatus() const { return fCacheStatus; }
    void SetCacheStatus(std::int8_t status);
    std::int8_t GetWatchStatus() const { return fWatchStatus; }
    void SetWatchStatus(std::int8_t status);
    std::int8_t GetFileTreeStatus() const { return fFileTreeStatus; }
    void SetFileTreeStatus(std::int8_t status);
    std::uint8_t GetCrosspostCount() const { return fCrosspostCount; }

    // ---- colours ------------------------------------------------------------

    std::uint8_t GetColorMask() const { return fColorMask; }
    // Sets a colour kind (one bit of the mask) to a colour ID; ID 15 clears
    // the kind.  With exclusive, the row background clears the subject and
    // author backgrounds, the row text the subject and author text colours.
    void Colorize(std::uint8_t kind, std::int32_t colorID, bool exclusive);
    void RemoveColor();
    std::int32_t GetColorIDForMask(std::uint8_t kind) const;
    int NumColorFields() const;
    // The kind number (bit number) of the index-th set bit (from 0); -1 when
    // there are not that many.
    int GetColorIDArrayIndexForIndex(int index) const;

    // ---- texts --------------------------------------------------------------

    const char* GetFrom() const { return Shared().from; }
    void SetFrom(const char* from);
    // Replaces From and always makes the next commit rewrite the file.
    void SetTo(const char* to);
    // The canonized sender, else From.
    const char* GetDisplayAuthor() const
    {
        const char* from = Shared().from;
        if (Flag(kFlagAuthorInterned) && Flag(kFlagFromInterned))
            return SharedSenderAuthor(from);
        const char* own = Rare().displayAuthor;
        return own ? own : from;
    }
    const char* GetSubject() const { return fSubject; }
    // With analyse, as SetSubjectFields; otherwise the last 255 characters
    // are stored as they are.
    void SetSubject(const char* subject, bool analyse);
    // The end of the subject where that serves as the sort subject, else
    // the header's own copy.
    const char* GetSortSubject() const { return fSortOffset >= 0 ? fSubject + fSortOffset : Rare().sortSubject; }
    const char* GetMessageID() const { return fMessageID; }
    // Keeps only a Message-ID of the form "<...>" in printable ASCII without
    // blanks, at most 250 bytes (surrounding white space is dropped);
    // answers false (and stores none) for anything else.
    bool SetMessageID(const char* messageID);
    // A header whose Xref ends with its own article number keeps only the
    // list's shared copy of the text before the number, so the whole text
    // is put together on each call: into the caller's text (whose capacity
    // serves again when one text is reused over many headers), answering
    // whether the header has an Xref.
    bool GetXref(std::string& text) const;
    void SetXref(const char* xref);
    // The whole Xref (empty for none).
    std::string XrefText() const;
    // The file name: none (null) until one is set.  A name that occurs in
    // the subject is kept as a range of it (no text of its own); this
    // answers it as the list's shared copy of the text, made on the first
    // such call, which lives as long as the list.  A name of its own is
    // answered directly and lives until the name changes.
    const char* GetFilename() const;
    // The same text without a copy: valid until the subject or the file
    // name changes.  Empty for none.
    std::string_view FileNameView() const;
    bool HasFilename() const
    {
        return fFileNameRange.load(std::memory_order_relaxed) != kNoFileNameRange || Rare().fileName;
    }
    // Stores a copy of name with control bytes turned into blanks (null:
    // none); the text is the same whether it ends up as a range of the
    // subject or as a copy of its own.
    void SetFilename(const char* name);
    // Where SetFilename keeps name in a header with that subject: the
    // range of the subject it is, or kNoFilenamePlacement when it holds a
    // control byte or is no range of the subject (it then gets a copy of
    // its own).  A function of the two texts, which any thread may work
    // out ahead.
    static constexpr std::uint32_t kNoFilenamePlacement = 0xFFFFFFFFu;
    static std::uint32_t FilenamePlacement(const char* subject, std::string_view name);
    // SetFilename(name) for a name whose placement in the header's present
    // subject was worked out ahead; kNoFilenamePlacement stores it the
    // usual way.
    void SetFilenamePlaced(const char* name, std::uint32_t placement);
    // The placement of the name kept as a range of the present subject, or
    // kNoFilenamePlacement when the header keeps none so.
    std::uint32_t GetFilenamePlacement() const { return fFileNameRange.load(std::memory_order_relaxed); }
    // The References the header keeps itself (when it has no thread-tree
    // entry), or none.
    const char* GetReferencesText() const { return Rare().references; }
    void SetReferencesText(const char* references);
    // The References of key 8830: the thread-tree chain, else the header's
    // own text.
    std::string GetReferences() const;

    // The subject without its part indicator; false when none was ever
    // stripped.  The hash is HashString of it, 0 when none.
    bool GetStrippedSubject(std::string& out) const;
    std::string_view StrippedSubjectView() const;
    std::int16_t GetStrippedSubjectHash() const;
    std::int16_t GetStrippedSubjectLength() const { return fStrippedLength; }
    // Stores the subject of a record: unchanged, stripped at its full length
    // when the header has parts.
    void SetSubjectFieldsFromDisk(const char* subject);
    // Where the canonized (sort) subject of a subject of at most
    // kMaxSubjectLength bytes starts: behind its reply and repost prefixes
    // and the punctuation around them.
    static std::size_t SortSubjectStart(std::string_view subject);

    // ---- parts ----------------------------------------------------------------

    std::int16_t GetPartCount() const { return fPartCount; }
    // Makes the three part tables with n + 1 cleared entries.
    void CreateParts(std::int16_t count);
    // Right after CreateParts: the table of parts 1 to the part count, every
    // entry empty, lies in block (PartTableBytes of the count, zeroed, in
    // memory the list owns or has adopted) instead of growing in the list's
    // pool as parts arrive.  For a reader that will store most parts (an
    // NZB file's segments): the table is then the one the second stored
    // part would have made.  Does nothing once a part is stored.
    void UsePartTable(void* block);
    static std::size_t PartTableBytes(std::int16_t count);
    bool HasPartTables() const { return fParts != nullptr; }
    // Byte count and status of entry index (0 and 0 without tables or out of
    // range).
    void GetPartIDs(std::int16_t index, std::int32_t& bytes, std::int32_t& status) const;
    const char* GetPartMessageIDs(std::int16_t index) const;
    // Copies one entry (archiving); the next commit rewrites the file.
    void ClonePart(std::int16_t index, std::int32_t status, std::int32_t bytes, const char* messageID);
    // The part file name of an entry: the file name of the subject, the
    // owning set's ID, the header ID, the index and the part count, as the
    // file system stores it ("/" kept as ":"), one safe file-name component.
    // majorType receives the major MIME type of the file's kind.  Throws
    // 'nilP' when the header has no set.
    std::string GetPartFilename(std::int16_t index, std::int16_t* majorType = nullptr) const;
    // The part file of an entry in the partial-files folder; false when it
    // does not exist (part files get their name only once complete).
    bool GetPartFSRef(std::int16_t index, std::filesystem::path& file) const;
    // Where the part file of an entry is read, whether it exists or not;
    // false when no partial-files folder is set.
    bool GetPartPath(std::int16_t index, std::filesystem::path& file) const;
    // Where the work file of the decoded segments lies, without its suffix
    // (PlacedSegments); false when no partial-files folder is set.
    bool GetPlacedSegmentsBase(std::filesystem::path& base) const;
    // The work file the decoded segments of this post are written into: the
    // open one, else the one an earlier run left, else (with fileSize) a new
    // one; null when there is none.  Called under the stored article's
    // network lock; the object lives until the assembly or the header goes,
    // neither of which happens while a part downloads.  Throws OSErr.
    PlacedSegments* PlacedSegmentsFor(std::uint64_t fileSize);
    // Lets go of the open work file (what was placed is recorded first);
    // with discard its files go too.
    void ClosePlacedSegments(bool discard);

    // Building the part table from overview lines and NZB segments (see the
    // definitions for when the header file must be compacted).
    void SetPart(std::int16_t index, std::int64_t articleNumber, std::int32_t groupID, std::int32_t bytes,
                 HeaderMessageSet* set, const char* messageID);
    void SetNZBPart(std::int16_t index, HeaderMessageSet* set, std::int32_t bytes, const char* messageID);
    // The same with a Message-ID that already lies in the list's own texts
    // (a block it adopted): the header keeps that text instead of a copy.
    void AdoptNZBPart(std::int16_t index, std::int32_t bytes, char* messageID);

    // Part statuses.
    void BeginDownloadingPart(std::int16_t index);
    void EndDownloadingPart(std::int16_t index, std::int32_t status);
    void SetHasPart(std::int16_t index);
    // Status 1; expiring the last part puts the header in its set's expired
    // list.
    void ExpirePart(std::int16_t index);
    void ExpireNZBPart(std::int16_t index);
    void ResetParts();
    // A part file was written: tells the tracker and the collection, and the
    // interface (update 35 with the part's bytes).
    void PartRetrieved(std::int16_t index);

    // Questions of the download code (index ranges inclusive; entry 0 is
    // the part numbered 0, which counts only when present).
    bool HaveSeenAllParts() const;
    bool HasExpiredPart() const;
    bool HasPart(std::int16_t index, bool countExpired) const;
    bool HasPartZero(bool countExpired) const;
    bool PartAvailableForDownload(std::int16_t index, bool countExpired) const;
    bool HasPartAvailable() const;
    std::int32_t NumPartsAvailableForDownload() const;
    std::int32_t GetNumberOfPartsSeen(bool countExpired) const;
    std::int32_t GetNumberAvailableToDownload(bool countExpired) const;
    bool IsPartDownloading(std::int16_t index) const;
    std::int32_t NumPartsDownloading() const;
    // Only for a header with at least two present parts (else all 0).
    PartCounts GetPartCounts() const;

    // Amounts for progress: the lines downloaded (bytes receives the bytes),
    // and the lines of the whole file.
    std::int32_t GetAmountDownloaded(std::int64_t& bytes);
    std::int64_t GetProgressLines();

    // Deletes the part files of the retrieved parts (statuses stay).
    void DeletePartFiles();
    // Decodes the part files into the stored article when the post is ready
    // (or final is set) and deletes them after a clean decode; whether a
    // decode ran.
    bool AssembleParts(bool showProgress, bool final);
    // Files a header that got a decoded file into the list's file tree.
    void FileDetected();

    // ---- record bookkeeping ---------------------------------------------------

    bool IsDirty() const { return Flag(kFlagDirty); }
    // Sets the dirty flag; the first time also counts it in the list (once,
    // even when two threads mark the header at the same moment).
    void MarkDirty();
    void ClearDirty() { SetFlag(kFlagDirty, false); }
    // Offsets are kept in 48 bits (256 TB either side of 0).
    std::int64_t GetRecordOffset() const
    {
        return std::int64_t(fRecordPlace << 16) >> 16;
    }
    void SetRecordOffset(std::int64_t offset)
    {
        fRecordPlace = (fRecordPlace & ~kRecordOffsetMask) | (std::uint64_t(offset) & kRecordOffsetMask);
    }
    std::int32_t GetRefsLength() const { return fRefsLength; }
    // Adopts the offset a compaction wrote the record at (when not 0) and
    // answers it.
    std::int64_t UpdateFileOffset(std::int64_t written);
    void UpdateRefsLength();
    // The prefix and state characters of the record (129 bytes).
    std::string FormatRecordPrefix() const;
    // The same into buffer (of at least kRecordPrefixBuffer bytes), without
    // an allocation; answers its length.
    static constexpr std::size_t kRecordPrefixBuffer = 160;
    std::size_t FormatRecordPrefixInto(char* buffer) const;

    // ---- links -----------------------------------------------------------------

    CArticleHeaderList* GetOwningList() const { return fList; }
    HeaderMessageSet* GetMessageSet() const;
    // The subscription of a news header (the set with the header's set
    // ID), else the owning list's set when that is a subscription; none
    // otherwise.
    CNewsSet* GetNewsSet() const;
    CThreadTreeEntry* GetThreadTreeEntry() const { return fThreadEntry; }
    void SetThreadTreeEntry(CThreadTreeEntry* entry) { fThreadEntry = entry; }
    CFileTreeEntry* GetFileTreeEntry() const { return fFileEntry; }
    void SetFileTreeEntry(CFileTreeEntry* entry) { fFileEntry = entry; }
    CFileSet* GetFileSet() const { return fFileSet; }
    void SetFileSet(CFileSet* set) { fFileSet = set; }
    // The cached stored article (FindArticle looks it up).
    HeaderStoredArticle* GetStoredArticle() const { return Rare().storedArticle; }
    void SetStoredArticle(HeaderStoredArticle* article);
    const FileAttributes& GetFileAttributes() const { return fFileAttributes; }
    void SetFileAttributes(const FileAttributes& attributes) { fFileAttributes = attributes; }
    std::int32_t GetCurrentListIndex() const { return fCurrentListIndex; }
    void SetCurrentListIndex(std::int32_t index) { fCurrentListIndex = index; }
    bool IsSelected() const { return Flag(kFlagSelected); }
    void SetSelected(bool selected) { SetFlag(kFlagSelected, selected); }

    // ---- file name and kind ------------------------------------------------

    // The file name, series and kind of a header that looks like a binary
    // post (name and series: kSubjectNameBufferSize bytes each); stores a
    // found name and lets the header analyzer refine it.  Whether a file was
    // found.
    bool GetFileInfo(char* name, char* series, std::int16_t& kind);
    void EstablishFileAttributes();
    // Hands the calling thread's next EstablishFileAttributes of this
    // header the attributes of its file name worked out ahead (a function
    // of the name alone): taken only while the header's name is still that
    // placement in the same subject, and while the program's own
    // collection calls answer the attributes.  Replaces any earlier offer;
    // the offer is gone once that call is made.
    static void OfferNameAttributes(const CArticleHeader* header, std::uint32_t placement,
                                    const FileAttributes& attributes);
    static void WithdrawNameAttributes();
    void UpdateFileAttributesForFilename(const char* name, bool force);
    bool HasValidFilenameInSubject() const;
    void LookupFilenameIfNecessary();
    // The folder for the header's decoded files under base: the set's and
    // the series' subfolders as the preferences ask (made only with
    // create).  Always a folder inside base, base itself when no subfolder
    // can be used.  resultFlag (when given) is set.
    std::filesystem::path CopyAndUpdateSaveURL(const std::filesystem::path& base, bool create,
                                               bool* resultFlag = nullptr);
    bool IsRARFile() const;
    bool IsZIPFile() const;
    bool IsParFile() const;
    bool IsParIndexFile();
    bool IsParBlockFile();
    bool IsSplitFile() const;
    bool IsImageFile() const;
    bool LooksLikeReplyToFile() const;
    bool IsObfuscatedPost() const;
    // The suffix of the file (from its last "."), else the suffix of the
    // file kind; none for content 3.  Points into the file name as
    // GetFilename answers it or into a constant table.
    const char* GetFileSuffix();
    bool ExcludeForAutoQueue();
    bool ShouldQueueWithFileset();

    // ---- sizes (bytes) ------------------------------------------------------

    std::int64_t GetTotalBytes() const;
    std::int64_t GetNZBFileSize() const;
    std::int64_t GetEstimatedFileSize() const;
    void SetEstimatedLineSize(std::int64_t size, bool yEnc);
    std::int64_t GetOutgoingSize();
    void GetOutgoingFromFile(bool parse);
    std::int32_t GetNumAttachments() const;
    std::int32_t GetOutgoingAttachments() const { return GetNumAttachments(); }

    // ---- status and names -----------------------------------------------------

    FileSetStatus GetStatus() const;
    std::string GetStatusString() const;
    // A post-processing step on this file failed: a PAR2 check or repair
    // that could not make the files whole, an extraction or a join that
    // failed.
    bool HasFailedResult() const;
    // A file the user wanted and does not have whole: given up with
    // segments missing on every server, assembled with gaps that no repair
    // of its collection made good, or a failed post-processing step.
    bool IsFailedFile() const;
    std::string GetGroupName() const;
    // The same texts for comparisons: slot 1 and any other slot are two
    // buffers of the calling thread, valid until its next call for the slot.
    const char* GetGroupNameForSorting(int slot) const;
    std::string GetAccountName() const;
    const char* GetAccountNameForSorting(int slot) const;
    std::string GetAliasName();
    std::int32_t GetAccountID() const;
    // News: the newsgroup's account when it is a news account; mail: the
    // mail account; none otherwise or when the accounts are not loaded.
    CAccountObject* GetAccount() const;
    bool ConnectToOK() const;
    bool ConnectToOKForAccount(std::int32_t accountID) const;
    bool IsOwnPost() const { return false; }

    // ---- stored article and downloads -------------------------------------------

    HeaderStoredArticle* FindArticle();
    HeaderStoredArticle* CreateArticleObject();
    HeaderStoredArticle* FindOrCreateArticle();
    // The same for a thread other than the main thread, which may delete
    // the article (with its header) at any moment: the article is held
    // (HeldObjects) from its lookup in the set's list on, and touched only
    // then.  None when the list has let go of it.
    HeaderStoredArticle* FindOrCreateArticleHeld(HeldObjects::Hold& hold);
    // Stops the article's download, deletes its cached files and removes it
    // from the set; clears the stored-article ID and link.
    void DeleteArticleObject();
    // Prepares the header for downloading again.
    void Reset(bool skipParIndex, bool skipParVolumes);
    // The header's tracker, made when create asks for one; a header that
    // has been cleaned up makes none any more (null).  Any thread.
    HeaderProgressTracker* GetProgressTracker(bool create);
    bool IsDownloadingNow() const;
    void UpdateProgress();
    void ResetProgress();
    void Stop();
    void Resume();
    void WindowClosed();
    void NoLongerDisplayed();
    void KillDownloads();
    // Releases what the header holds outside its list (progress tracker,
    // stored-article link, interface wrappers) before it leaves the list.
    // From then on the header makes no progress tracker.
    void CleanUp(bool dispose);
    // Whether downloads of the header or of its stored article run now.
    bool HasRunningDownloads();
    void CleanUpRuleKill();
    void RevealFile();
    void RevealLocation();
    void OpenFile();
    bool GetFile(std::filesystem::path& file);
    bool GetNZB(std::filesystem::path& file);
    void Par2Check(bool flag);
    void ExtractArchive(bool flag, const std::string& text);
    void UnZIP(bool flag);
    // Moves the decoded file to the trash or deletes it; false when there
    // is none or it could not be removed.
    bool DeleteFile(bool toTrash);
    void DownloadComplete();
    void DownloadExpired();
    // The download of a file ended without the file: segments are missing
    // on every server.  The header is kept as expired and marked (so a
    // later retry may still find them), the download is counted as ended
    // once, and the collection hears of it as of any finished file so that
    // it goes on to repair.
    void DownloadGivenUp();
    void DownloadCancelled();
    void UploadComplete();

    // ---- interface objects ---------------------------------------------------------

    // The header's wrapper, made on first use (the header keeps a reference).
    HeaderWrapper* GetWrapper();
    HeaderWrapper* PeekWrapper() const { return Rare().wrapper; }
    // Replaces the wrapper (the header takes a reference to the new one).
    void SetWrapper(HeaderWrapper* wrapper);
    void ReleaseWrapper();
    void RelinquishWrapper();
    std::int32_t GetImageGalleryCount();
    HeaderWrapper* GetImageGalleryItem(std::int32_t index);
    void InitializeExpansion();
    bool FullHeaderContainsStr(const char* pattern, bool caseSensitive);
    bool BodyContainsStr(const char* pattern, bool caseSensitive);

    // Returns every string and table of the header to its list's pool.
    void ReleaseStorage();

protected:
    // What the assembly found of the work file of placed segments.
    enum class PlacedAssembly { kNone, kBusy, kDone, kPartFiles };
    // The assembly of a post whose parts were (some or all) written into the
    // work file as they arrived, under the assembly lock: kNone when there is
    // no work file, kBusy while a part still downloads, kDone when the
    // decoder took the work file as the decoded file (or failed in the
    // trying: failures says), kPartFiles when the placed parts now lie in
    // part files for the decoder to read like the rest (some parts came as
    // part files, or the decoder could not take the work file).
    PlacedAssembly AssemblePlacedSegments(HeaderBodyDecoder& decoder, std::vector<OSErr>& failures,
                                          int& partsAssembled, bool& partMissing);
    // Writes the placed parts that have no part file into part files.
    void WritePlacedPartFiles(PlacedSegments& placed);

    // Places a header just read from its record (line, at recordOffset in
    // the file, which the header takes afterwards) in the list's trees with
    // its References text (NUL-terminated); cleanBefore: the record was
    // read clean, in the current version, and needs no rewrite.  A header
    // whose placing changed nothing of its record but its derived file name
    // stays clean.  With idHash (the hash of its Message-ID as
    // ProbeHashOfText gives it, worked out ahead), the thread tree may take
    // the References text apart in place; without (0), it reads a copy.
    void PlaceLoadedInTrees(CArticleHeaderList* list, const char* line, char* references, bool cleanBefore,
                            std::int64_t recordOffset, std::uint32_t idHash = 0);

    // Held by a record writer: clears the dirty flag before the fields are
    // read for the record, so that a change another thread makes while the
    // record is written leaves the header dirty (and counted) for the next
    // commit.  A write that fails, or gives up without writing, puts the
    // flag back.
    class SRecordWrite {
    public:
        explicit SRecordWrite(CArticleHeader& header)
            : fHeader(header),
              fWasDirty((header.fFlags.fetch_and(std::uint8_t(~kFlagDirty), std::memory_order_acq_rel) & kFlagDirty) != 0)
        {
        }
        ~SRecordWrite()
        {
            if (!fWritten && fWasDirty)
                fHeader.SetFlag(kFlagDirty, true);
        }
        SRecordWrite(const SRecordWrite&) = delete;
        SRecordWrite& operator=(const SRecordWrite&) = delete;
        // The record is on its way to the file; answers true.
        bool Written()
        {
            fWritten = true;
            return true;
        }

    private:
        CArticleHeader& fHeader;
        bool fWasDirty;
        bool fWritten = false;
    };

    // Raises the list's strings-changed flag (a change an in-place rewrite
    // cannot express), when the record is on disk or always.
    void StringsChanged(bool always = false);
    // A pooled copy of text (at most maxLength bytes, never cutting a UTF-8
    // character) with control bytes turned into blanks; none for null.
    char* CopyCleanText(const char* text, std::size_t maxLength) const;
    char* CopyCleanText(std::string_view text) const;
    void FreeString(char*& text);
    void UpdateDisplayAuthor(std::size_t limit);
    // Whether a display name is stored (shared or the header's own).
    bool HasDisplayAuthor() const { return (Flag(kFlagAuthorInterned) && Flag(kFlagFromInterned)) || Rare().displayAuthor; }
    // Drops the display name (the header's own copy goes back to the pool).
    void FreeDisplayAuthor();
    // The display name length shared between the headers of one sender.
    static constexpr std::size_t kInternedAuthorLimit = 256;
    // The list's shared copy of text with control bytes turned into blanks.
    const char* InternCleanText(const char* text);
    const char* InternCleanText(std::string_view text);
    // Stores From as the list's shared copy of the sender.
    void SetSenderText(const char* from);
    // The sender, Xref text and group and set IDs (HeaderSharedFields).
    const HeaderSharedFields& Shared() const;
    // Names next as the header's shared fields: fromInterned tells whether
    // its sender is the list's shared copy, xrefNumbered whether its Xref is
    // the shared text before the article number.  A sender or Xref of the
    // header's own that next no longer holds goes back to the pool.
    void ReplaceShared(const HeaderSharedFields& next, bool fromInterned, bool xrefNumbered);
    // The list's shared copy of a sender (the display name is not touched).
    char* SenderStorage(const char* from);
    // What StoreXref stores: the shared text before the article number
    // (numbered set) or a copy of the header's own.
    char* XrefStorage(std::string_view text, bool& numbered);
    void SetCrosspostFromXref();
    // The crosspost count of an Xref text: its colons, at most 255.
    static std::uint8_t CrosspostCountOf(std::string_view xref);
    // Stores a (non-empty) Xref: the shared text before the article number
    // when the text ends with ":" and the header's article number, else a
    // copy.  The crosspost count is not touched.
    void StoreXref(std::string_view text);
    // Before the article number changes: a shared Xref becomes a copy of
    // the whole text.
    void DetachXrefFromNumber();
    void SetSubjectStorage(std::string_view text, std::int16_t strippedLength,
                           SubjectCopy copy = SubjectCopy::kShare);
    // SetSubjectFields with the subject's part indicator already found
    // (null: none).
    void SetSubjectFieldsWith(const char* subject, const PartInfo* info, SubjectCopy copy = SubjectCopy::kShare);
    // The constructors' common part, the subject aside.
    void InitializeFromOverview(const char* from, const char* messageID, std::int32_t groupID, std::int32_t setID,
                                std::int64_t articleNumber, std::int32_t lines, std::int32_t bytes, ProgramDate date,
                                const char* xref);
    // Stores the canonized form of fSubject as the sort subject.
    void SetSortSubject(const char* canonized);
    // Drops the sort subject (a copy of its own goes back to the pool).
    void FreeSortSubject();
    // A record being formatted (CArticleHeaderRecord.cpp).
    struct RecordText;
    void WriteTextFields(RecordText& out) const;
    void WritePartEntries(RecordText& out) const;
    // Stores a clean file name as a range of the subject where it occurs
    // there, else as a copy of its own.
    void PlaceFilename(std::string_view name);
    // The range of subject a clean name is kept as, or kNoFileNameRange.
    static std::uint32_t FileNameRangeIn(const char* subject, std::string_view name);
    // Drops the file name (a copy of its own goes back to the pool).
    void FreeFilename();
    // Before the subject text goes: a name that is a range of it becomes a
    // copy of its own.
    void DetachFilenameFromSubject();
    // After a new subject was stored: a name of its own that occurs in it
    // becomes a range of it again.
    void RejoinFilenameToSubject();
    // The rarely set fields: the shared empty block when none was made.
    const HeaderRareFields& Rare() const
    {
        const HeaderRareFields* rare = fRare.load(std::memory_order_acquire);
        return rare ? *rare : kNoRareFields;
    }
    // The header's own block, made (from the list's pool) on first use.
    HeaderRareFields& RareToSet();
    // The header's own block, or null when none was made.
    HeaderRareFields* RareIfAny() { return fRare.load(std::memory_order_acquire); }
    // Stores the sort ID without marking the header dirty (0 makes no
    // block).
    void StoreSortID(std::int32_t sortID);
    // The same for the stored-article ID.
    void StoreStoredArticleID(std::int32_t id);
    // The yes/no marks of fFlags.
    static constexpr std::uint8_t kFlagSelected = 0x01;
    static constexpr std::uint8_t kFlagInTables = 0x02;         // entered in the primary list's lookup tables
    static constexpr std::uint8_t kFlagFromInterned = 0x04;     // the sender is the list's shared copy
    static constexpr std::uint8_t kFlagAuthorInterned = 0x08;   // the display name is the one kept beside the shared sender
    static constexpr std::uint8_t kFlagXrefNumbered = 0x10;     // the Xref is the shared text before the article number
    static constexpr std::uint8_t kFlagSubjectInterned = 0x20;  // fSubject is the list's shared copy
    static constexpr std::uint8_t kFlagDirty = 0x40;            // changed since its record was last written
    static constexpr std::uint8_t kFlagCleanedUp = 0x80;        // CleanUp ran: no progress tracker is made any more
    std::uint16_t PendingRefsLength() const { return std::uint16_t(fRecordPlace >> 48); }
    void StorePendingRefsLength(std::uint16_t length)
    {
        fRecordPlace = (fRecordPlace & kRecordOffsetMask) | std::uint64_t(length) << 48;
    }
    bool Flag(std::uint8_t flag) const { return (fFlags.load(std::memory_order_relaxed) & flag) != 0; }
    void SetFlag(std::uint8_t flag, bool on)
    {
        if (on)
            fFlags.fetch_or(flag, std::memory_order_relaxed);
        else
            fFlags.fetch_and(std::uint8_t(~flag), std::memory_order_relaxed);
    }
    static const HeaderRareFields kNoRareFields;
    // FindArticle, CreateArticleObject and FindOrCreateArticle, holding the
    // article before it is touched when hold is given.
    HeaderStoredArticle* FindArticle(HeldObjects::Hold* hold);
    HeaderStoredArticle* CreateArticleObject(HeldObjects::Hold* hold);
    HeaderStoredArticle* FindOrCreateArticle(HeldObjects::Hold* hold);
    // article when no hold is asked for, or once held while its list has it.
    HeaderStoredArticle* HeldIfListed(HeaderStoredArticle* article, HeldObjects::Hold* hold);
    HeaderProgressTracker* CurrentTracker() const { return Rare().progressTracker.load(); }
    // Part table helpers.
    bool PartZeroPresent() const;
    std::int32_t PresentPartCount() const;
    void ChangePartStatus(std::int16_t index, std::int32_t status);
    void StoreNZBPart(std::int16_t index, std::int32_t bytes, const char* messageID, char* owned);
    void CompletePartTable();
    // Returns the part table (and the Message-IDs it owns) to the pool.
    void ReleasePartTable();
    void ReleaseGallery();
    bool InNZBSet() const;
    // One entry of the part table.
    struct PartEntry {
        char* messageID;
        std::int32_t status;
        std::int32_t bytes;
    };
    // The part table keeps the entries first .. first + capacity - 1, right
    // after itself; every other entry of 0..fPartCount is empty (status 0,
    // no bytes, no Message-ID).  A new table holds nothing; it is sized to
    // the first part that arrives, and the second makes it cover every
    // part, so that the many headers of which only one part is ever seen
    // do not keep a table of the whole announced count.
    struct PartTable {
        std::int16_t first = 0;
        std::int16_t capacity = 0;
        std::int32_t unused = 0;
        PartEntry* Entries() { return reinterpret_cast<PartEntry*>(this + 1); }
        const PartEntry* Entries() const { return reinterpret_cast<const PartEntry*>(this + 1); }
        // The stored entry of index, or null for an empty one.
        const PartEntry* At(int index) const
        {
            const unsigned offset = unsigned(index - first);
            return offset < unsigned(capacity) ? Entries() + offset : nullptr;
        }
        PartEntry* At(int index)
        {
            const unsigned offset = unsigned(index - first);
            return offset < unsigned(capacity) ? Entries() + offset : nullptr;
        }
    };
    // The table of a header whose parts have not arrived yet (shared, never
    // written: the first stored entry replaces it).
    static PartTable sNoPartEntries;
    // The fields of entry index (0..fPartCount) of an existing table.
    std::int32_t PartStatusAt(int index) const
    {
        const PartEntry* entry = fParts->At(index);
        return entry ? entry->status : kPartNotRetrieved;
    }
    std::int32_t PartBytesAt(int index) const
    {
        const PartEntry* entry = fParts->At(index);
        return entry ? entry->bytes : 0;
    }
    char* PartIDAt(int index) const
    {
        const PartEntry* entry = fParts->At(index);
        return entry ? entry->messageID : nullptr;
    }
    // Whether every entry 1..fPartCount is stored (else some is empty).
    bool PartTableCoversParts() const
    {
        return fPartCount < 1 || (fParts->first <= 1 && fParts->first + fParts->capacity > fPartCount);
    }
    // Entry index (0..fPartCount) to be written, the table grown to hold it.
    PartEntry& PartSlot(int index);

    // Record fields, in record order.
    std::int32_t fID = 0;
    std::int32_t fFileTreeOrIdentityID = 0;
    std::int64_t fArticleNumber = 0;
    std::int32_t fLines = 0;
    std::int32_t fBytes = 0;
    ProgramDate fDate = 0;
    // Not record fields: placed here so that no padding is left.
    std::int32_t fCurrentListIndex = 0;
    // The owning list, by its number (4 bytes instead of a pointer).
    HeaderListRef fList;
    // The sender, Xref text and group and set IDs, by their number in the
    // list's table (HeaderSharedFields): most headers share them.
    std::uint32_t fShared = 0;
    // The file name as a range of fSubject: offset in the high 16 bits,
    // length in the low 16; kNoFileNameRange when the name is not one (then
    // HeaderRareFields::fileName holds it, or there is none).  One word, so
    // that a reader on another thread never sees half of a change.
    static constexpr std::uint32_t kNoFileNameRange = 0xFFFFFFFFu;
    std::atomic<std::uint32_t> fFileNameRange{kNoFileNameRange};
    HeaderType fType = kHeaderTypeNews;
    HeaderContentState fContent = kContentComplete;
    HeaderReadState fState = kStateUnread;
    std::int8_t fLabel = 0;
    std::int8_t fCacheStatus = 0;
    std::int8_t fWatchStatus = 0;
    std::uint8_t fColorMask = 0;
    std::int8_t fFileTreeStatus = 0;
    std::uint8_t fCrosspostCount = 0;
    // The header's yes/no marks (kFlag...) in one byte.  Different threads
    // set different marks (the main thread the selection, the list's array
    // mutex holder the table entry), so every change is one atomic
    // read-modify-write of the byte.
    std::atomic<std::uint8_t> fFlags{0};
    std::int16_t fScore = 0;
    std::int16_t fPartCount = 0;
    std::int16_t fStrippedLength = -1;
    char* fSubject = nullptr;
    char* fMessageID = nullptr;
    PartTable* fParts = nullptr;
    FileAttributes fFileAttributes;
    // Where the sort subject starts in fSubject; -1: the sort subject is a
    // copy of its own (HeaderRareFields), or none.
    std::int16_t fSortOffset = -1;
    // The References length of the record on disk (the record holds it in
    // 16 bits).
    std::uint16_t fRefsLength = 0;
    // The record offset in the low 48 bits (see GetRecordOffset), and in the
    // high 16 the References length of the record a compaction wrote, which
    // becomes fRefsLength once the compacted file is in place.
    static constexpr std::uint64_t kRecordOffsetMask = (std::uint64_t(1) << 48) - 1;
    std::uint64_t fRecordPlace = 0;

    // Links.
    CThreadTreeEntry* fThreadEntry = nullptr;
    CFileTreeEntry* fFileEntry = nullptr;
    CFileSet* fFileSet = nullptr;
    // The fields few headers ever set (see HeaderRareFields).
    std::atomic<HeaderRareFields*> fRare{nullptr};

    friend class CArticleHeaderList;
    // The sorts ask for the cache line of a key field ahead of reading it.
    friend struct HeaderSortKeyAccess;
};

// Whether text (length bytes) is a Message-ID the records keep: "<...>", at
// most 250 bytes of printable ASCII without blanks.
// While one lives, KillDownloads of the header does nothing on this
// thread: the caller stopped the header's downloads before it took locks
// that rank after the set's download lock, which KillDownloads takes.
class SDownloadsStopped {
public:
    explicit SDownloadsStopped(const CArticleHeader* header);
    ~SDownloadsStopped();
    SDownloadsStopped(const SDownloadsStopped&) = delete;
    SDownloadsStopped& operator=(const SDownloadsStopped&) = delete;

    // Whether the header's downloads were stopped by a caller on this thread.
    static bool Covers(const CArticleHeader* header);

private:
    const CArticleHeader* fPrevious;
};

bool IsStorableMessageID(std::string_view text);
// Cuts a References text so that it fits the record's 16-bit length: the
// oldest Message-IDs (those at the front) are dropped first.  Control bytes
// become blanks.
std::string CapReferences(std::string_view references);

}  // namespace varn
