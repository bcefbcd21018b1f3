// A stored article: what a message set keeps of one article, mail or error
// entry beyond its header.  Its record lives in the set's stored-article
// list file ("<base>.dat", CArticleObjectList), its raw text in "<n>.txt" in
// the set's ".articles" folder, and it remembers the paths of the files
// decoded from it.  Articles are made and freed only by their list.
#pragma once

#include "foundation/CString.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "foundation/URLUtilities.h"
#include "foundation/VarnTypes.h"
#include "bodies/MCOMessageParser.h"
#include "headers/HeaderArticleSeams.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class TNNTPThread;
class CArticleObjectList;
class CMessageSet;
class CMIMEHeaders;
class TJob;

// The notification posted on the main thread when a stored article goes
// away; the user info's "ArticlePointer" holds its address and
// "ArticleSerial" its serial number.  By the time the notice arrives another
// article may have been made in the freed place: only address and serial
// together name the article that went.
inline constexpr char kArticleGoingAwayNotification[] = "ArticleGoingAway";
inline constexpr char kArticlePointerKey[] = "ArticlePointer";
inline constexpr char kArticleSerialKey[] = "ArticleSerial";

// Whether a going-away notice's user info names the article of that
// address and serial number (the article itself is never reached).
bool NamesGoneArticle(const std::map<std::string, std::any>& info, const void* article, std::uint64_t serial);

// The numbered properties of a stored article.
inline constexpr std::int32_t kArticleKeyID = 9700;
inline constexpr std::int32_t kArticleKeyDate = 9701;
inline constexpr std::int32_t kArticleKeyTextFile = 9702;
inline constexpr std::int32_t kArticleKeyFileCount = 9703;
inline constexpr std::int32_t kArticleKeyState = 9704;
inline constexpr std::int32_t kArticleKeyContent = 9705;
inline constexpr std::int32_t kArticleKeyMajorType = 9706;
inline constexpr std::int32_t kArticleKeyFileKind = 9707;
inline constexpr std::int32_t kArticleKeyReplyAddress = 9708;
inline constexpr std::int32_t kArticleKeyMessageID = 9709;
inline constexpr std::int32_t kArticleKeyComplete = 9714;

// The bytes the readers of the header block and the X-Face field look at.
inline constexpr std::size_t kArticleHeaderReadSize = 32768;
// The fixed-width start of a record: six fields, each with its TAB.
inline constexpr std::size_t kArticleRecordFixedBytes = 36;
inline constexpr std::size_t kArticleRecordStateOffset = 32;
// The longest path a record keeps.
inline constexpr std::size_t kArticleMaxPathBytes = 1024;
// A path field read back of this length or more makes the record corrupt.
inline constexpr std::size_t kArticleMaxReadPathBytes = 4096;

class CArticleObject : public HeaderStoredArticle {
public:
    // Throws kNilPointerErr without a list.
    explicit CArticleObject(CArticleObjectList* list);
    ~CArticleObject() override;
    CArticleObject(const CArticleObject&) = delete;
    CArticleObject& operator=(const CArticleObject&) = delete;

    // ---- identity and bookkeeping ------------------------------------------------
    std::int32_t GetID() const override { return fID; }
    // A number no other stored article of this run had: with the address it
    // tells this article from one made later in the same place.
    std::uint64_t GetSerial() const { return fSerial; }
    // Store without counting the record dirty (before it is first written).
    void SetID(std::int32_t id);
    void SetDate(ProgramDate date) override;
    ProgramDate GetDate() const { return fDate; }
    HeaderReadState GetState() const override { return fState; }
    void SetState(HeaderReadState state) override;
    HeaderContentState GetContent() const override { return fContent; }
    void SetContent(HeaderContentState content) override;
    // Set while the header's parts are decoded into the article's files,
    // so other code knows the files are being written.
    void SetAssembling(bool assembling) override { fAssembling = assembling; }
    bool IsAssembling() const { return fAssembling; }
    // Marks the record changed, counting it in the list when it was clean.
    void SetDirty();
    bool IsDirty() const { return fDirty; }
    void SetHeader(CArticleHeader* header) override { fHeader = header; }
    CArticleHeader* GetHeader() const override { return fHeader; }
    CArticleObjectList* GetList() const { return fList; }
    CMessageSet* GetMessageSet() const;
    TMutex& getNetworkMutex() { return fNetworkMutex; }
    // The reader showing the article (not retained).
    void SetArticleViewController(void* controller) { fViewController = controller; }
    void* GetArticleViewController() const { return fViewController; }

    // ---- numbered properties -----------------------------------------------------
    virtual bool getValue(std::int32_t key, OSType type, void* value) const;
    virtual bool setValue(std::int32_t key, OSType type, const void* value);

    // ---- the record (format in CArticleObjectList.h) ----------------------------
    // Reads a record line (NUL-terminated, its line end included or not);
    // false for a deleted record (state 5); throws kCorruptErr for a line
    // that does not parse.
    virtual bool ReadFromBuffer(const char* line, std::int64_t position);
    // The whole record as written at the end of the file.
    std::string FormatRecord() const;
    // Appends the whole record at the file's position (the record offset is
    // taken when there was none).
    virtual void WriteToFile(std::FILE* file);
    // Writes the whole record into a file being rebuilt; its position is the
    // new record offset.
    virtual void WriteFullToFile(std::FILE* file);
    // Rewrites the six fixed fields in place.
    virtual void WriteMost(std::FILE* file);
    // From the record's start (where the file is), rewrites state and content.
    virtual void WriteStateAndContent(std::FILE* file);
    // Rewrites the record in place: state and content for a deleted record,
    // the fixed fields otherwise; nothing without a record offset.
    virtual void CommitChanges(std::FILE* file);
    // Takes over the position a compaction wrote the record at.
    virtual void UpdateFileOffset();
    std::int64_t GetRecordOffset() const { return fRecordOffset; }

    // ---- the text file ------------------------------------------------------------
    std::int32_t GetTextFileNumber() const { return fTextFile; }
    // "<n>.txt" in the set's ".articles" folder; none for number 0 or
    // without a folder.
    std::optional<std::filesystem::path> GetTextPath() const;
    std::optional<URL> GetTextURL() const;
    // The path for a number; with unique, the number moves up past taken
    // names (raising the list's last ID with it) and none is answered when
    // the article already has a text file.
    std::optional<std::filesystem::path> ConstructTextURL(std::int32_t& number, bool unique) const;
    // Stores text: without replace an existing text file is appended to,
    // otherwise the file is written whole, atomically.  Whether it was
    // written.
    bool SaveTextFile(const char* bytes, std::size_t length, bool replace);
    // Appends in place (a missing file is made); SyncTextFile flushes the
    // appends once the whole text is there.
    bool AppendTextFile(const char* bytes, std::size_t length);
    bool SyncTextFile() override;
    // The body decoder's calls: raw text pieces are appended, and with mail
    // the header takes its subject, sender and date from the header block.
    void SaveTextFile(const char* text, std::size_t length) override { SaveTextFile(text, length, false); }
    void SetMIMEHeaders(const CMIMEHeaders& headers, bool mail) override { setMIMEHeaders(headers, mail); }
    // Replaces the first length bytes of the text file, atomically; false
    // when the file is missing or shorter.
    bool OverWriteTextFile(const char* bytes, std::size_t length);
    // Up to size - 1 bytes from the start of the text, NUL-terminated; the
    // count copied.
    std::size_t GetTextData(char* buffer, std::size_t size) const;
    // The whole text; false when there is none.
    bool ReadText(std::string& text) const;
    bool GetText(std::string& text) const override { return ReadText(text); }
    // An article without text file takes a free number for one.
    std::optional<std::filesystem::path> ClaimTextPath();

    // ---- header values ------------------------------------------------------------
    // The top header block of the article: MIME type, Message-ID (not for
    // subscriptions and searches), reply address when valid; with copy and a
    // header, the header takes subject, From and date.
    void setMIMEHeaders(const CMIMEHeaders& headers, bool copy);
    const CString& GetMessageID() const { return fMessageID; }
    const CString& GetReplyAddress() const { return fReplyAddress; }

    // ---- readers ----------------------------------------------------------------------
    bool GetFullHeaders(char* buffer, std::size_t size) const override;
    // With defuse, "{{" becomes "{(" and the text is escaped for HTML.
    bool GetFullHeaders(char* buffer, std::size_t size, bool defuse) const;
    // The X-Face field's value; false when there is none.
    bool GetXFaceHeader(char* buffer, std::size_t size) const;
    // A parser over the whole text; none without text.
    std::unique_ptr<MCOMessageParser> GetMessageParser() const;
    // The same after re-flowing the text with the word-wrap filter.
    std::unique_ptr<MCOMessageParser> GetWrappedMessageParser() const;
    // Whether the text contains text: in the parser's plain-text rendering
    // (rendered) or in the raw text read as UTF-8.
    bool ArticleContains(const char* text, bool caseSensitive) const override;
    bool ArticleContains(const char* text, bool caseSensitive, bool rendered) const;

    // ---- saved files --------------------------------------------------------------
    std::int16_t GetFileCount() const { return fFileCount; }
    // The path at an index; null outside the list.
    const char* GetFilePath(std::int32_t index) const;
    // Appends a path; false (nothing stored) for an empty path, one longer
    // than 1,024 bytes or one holding TAB, CR, LF or NUL.
    bool AddFileURL(const std::filesystem::path& file) override;
    void RemoveFileURL(std::int32_t index);
    void RemoveFileURLs();
    void UpdateFileURL(std::int32_t index, const std::filesystem::path& file);
    bool UpdateFileURLForPathChange(const char* oldText, const char* newText);
    std::optional<std::filesystem::path> CreateFileURL(std::int32_t index) const;
    // False when the file does not exist.
    bool GetFileRef(std::filesystem::path& file, std::int32_t index) const;
    bool GetFileRef(std::filesystem::path& file) const override { return GetFileRef(file, 0); }
    std::string GetFilename(std::int32_t index) const;
    std::string GetSuffix(std::int32_t index) const;
    std::string GetFilename() const override { return GetFilename(0); }
    std::string GetSuffix() const override { return GetSuffix(0); }
    std::optional<std::filesystem::path> GetURLForFilename(const char* name) const;
    std::int32_t GetNumImages() const override;
    std::string GetImagePath(std::int32_t index) const override;

    // ---- downloads ----------------------------------------------------------------
    void BeginDownload(TJob* job);
    std::int16_t EndDownload();
    virtual void JobSuccess(TJob* job);
    virtual void JobFailure(OSErr code, TJob* job);
    void KillDownload() override;
    void StopDownload();
    bool IsDownloadingNow() const override { return fRunningDownloads.load() > 0; }

    // ---- windows (the interface through StoredArticleServices) ---------------------
    // Shows the raw-source window (made on first use and kept) and has it
    // load the text.
    void ShowRawSource();
    // The selection of the reader showing this very article, flattened to
    // text with quotations marked; empty without one.
    std::string GetTextSelectionInArticleView() const;
    // Nothing to do: the windows let go of the article themselves, and NZB
    // files are opened with OpenNZBOnMainThread.
    void WindowClosed() {}
    void OpenNZB() {}

    // ---- saved files (CArticleObjectFiles.cpp) -------------------------------------
    // The steps after a download, run by the download task while it holds
    // the article's network mutex: location rules, the rules' download
    // actions, then the task's own worker update and commits (workerStep),
    // the music export and the header's download completion.  False when a
    // rule moved the article away (the task forgets it; workerStep still
    // ran, the later steps did not).
    bool RunStepsAfterDownload(const std::function<void()>& workerStep);
    // Every reachable file through the download-location rules; the last
    // non-zero result.
    std::int16_t ApplyLocationsToAllFiles();
    // Moves every file into folder (with subfolders, the header's save
    // subfolders under it), never replacing a file there: 0 without files,
    // 2 without header, unreachable folder or a failed move, else 1.
    std::int16_t MoveAll(const std::filesystem::path& folder, bool subfolders, bool flag) override;
    // Copies every reachable file into folder under its own name (a taken
    // name fails the copy): 0 without files, 2 on failure, else 1.
    std::int16_t CopyAll(const std::filesystem::path& folder, bool, bool);
    // Renames the first file named oldName: 0, -43 or the rename's error.
    OSErr RenameFile(const char* oldName, const char* newName) override;
    // Moves the file equal to file to the trash and forgets it.
    void DeleteFile(const std::filesystem::path& file);
    // Cached files (cache status 2 or 3): moved to their save folders (2
    // when a file could not be moved, including when its save folder is
    // unreachable), deleted from the cache folder, counted, prepared for
    // downloading again.
    std::int32_t SaveCachedFiles() override;
    void DeleteCachedFiles() override;
    void VerifyCachedFiles(std::int32_t& present, std::int32_t& missing) override;
    bool AddMissingCachedFiles(CArticleHeaderList* list);
    bool AddMissingCachedFiles() override;
    bool RedownloadCachedFiles(TNNTPThread* thread);
    bool ScheduleDownLoad(TNNTPThread* thread);
    void ScheduleDownLoad() override { ScheduleDownLoad(nullptr); }
    // Adds audio and video files to the music library as the preferences
    // ask.
    void iTunesFile();
    // Post-processing hand-offs for the header's collection.
    void Par2Check(bool headerOnly) override;
    void ExtractArchive(bool user, const std::string& password) override;
    void UnZIP(bool user) override;
    bool Par2MayHaveMovedFile(const char* name) override;
    // NZB files among the saved files.
    bool HasNZB() const;
    bool GetNZB(std::filesystem::path& file) const override;
    // Posts an update (code 44) for every existing NZB file; count and the
    // last one's name tell what was handed on.
    bool OpenNZBOnMainThread(std::int32_t& count, std::string& name) const;
    // Shows or opens a file; a file that is gone shows alert 72.
    void RevealFile(std::int32_t index, bool flag);
    void RevealFile(bool flag) override { RevealFile(0, flag); }
    void OpenFile(std::int32_t index);
    void OpenFile() override { OpenFile(0); }

    // ---- archiving (ArchivingArticles.cpp) -------------------------------------------
    // Copies or moves the article with its header, text and saved-file
    // list into target: 0 archived, 1 nothing to archive, 2 nothing done
    // (own set, or the target holds the header), 3 failed.  Archive runs on
    // the main thread, TS_Archive on workers (removals in two steps).
    virtual std::int16_t Archive(HeaderMessageSet* target, bool move, bool update);
    std::int16_t TS_Archive(HeaderMessageSet* target, bool move, bool update) override;
    // A sent draft archived into another draft list passes its own fields
    // on; nothing for a plain article.
    virtual void CopyDraftFieldsTo(CArticleObject* copy) const;

    // ---- end of life ---------------------------------------------------------------
    // With deleteText the text file goes; the header and the article let go
    // of each other; "ArticleGoingAway" is posted on the main thread.
    virtual void CleanUp(bool deleteText);

private:
    friend class CArticleObjectList;
    // The files changed: the image count is counted again when asked.
    void ForgetImageCount();
    friend class CDraftObject;

    void ChangePaths();
    void FreePaths();
    std::optional<std::filesystem::path> TextFolder() const;
    std::size_t ReadTextStart(char* buffer, std::size_t size) const;
    // Reads the first bytes of the text (read says how many); answers the
    // length of its header block, 0 when no blank line ends one there.
    std::size_t ReadHeaderBlock(std::vector<char>& text, std::size_t& read) const;
    std::string FixedFields(std::int16_t fileCount) const;
    std::int16_t ArchiveInto(HeaderMessageSet* target, bool move, bool worker);
    // Moves each existing file into the folder chosen for it: 1, or 2 when
    // a move failed or no folder was found for a file (it stays).
    std::int16_t MoveFilesInto(
        const std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>& folderFor);
    void AlertMissingFile() const;
    void TellImageMoved() const;
    bool PrepareDownloadAgain();

    std::int32_t fID = 0;
    ProgramDate fDate = 0;
    HeaderReadState fState = 0;
    HeaderContentState fContent = 2;
    std::int32_t fTextFile = 0;
    std::int16_t fFileCount = 0;
    // fFileCount + 1 entries from the list's pool (the last empty: null
    // when made in memory, an empty text once read back); null without
    // files.
    char** fPaths = nullptr;
    bool fDirty = false;
    std::atomic<std::int16_t> fRunningDownloads{0};
    std::atomic<TJob*> fJob{nullptr};
    std::atomic<bool> fAssembling{false};
    bool fStopping = false;
    CArticleHeader* fHeader = nullptr;
    std::int64_t fRecordOffset = 0;
    std::int64_t fNewRecordOffset = 0;
    // The file count of the record as it stands in the file (and in the
    // file a compaction is writing).
    std::int16_t fRecordFileCount = 0;
    std::int16_t fNewRecordFileCount = 0;
    mutable std::int32_t fImageCount = -1;
    CArticleObjectList* fList;
    const std::uint64_t fSerial;
    TMutex fNetworkMutex{kLockRankStoredArticleNetwork};
    std::int16_t fMajorType = 0;
    std::int16_t fFileKind = 0;
    CString fReplyAddress;
    CString fMessageID;
    void* fViewController = nullptr;
    // The raw-source window, made on first use.
    void* fSourceWindow = nullptr;
    // The descriptor of a text file being appended to (until SyncTextFile).
    int fAppendFD = -1;
};

}  // namespace varn
