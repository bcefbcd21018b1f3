// What a header needs of the objects that the message-body and network code
// keep for it: the stored article that holds its body and decoded files
// (the message-body code's article object), the streaming body decoder that
// assembles a multi-part post, and the progress tracker of its downloads.
// Those subsystems implement these interfaces; every operation has a quiet
// default so that an implementation overrides only what it supports.
#pragma once

#include "foundation/ProgramDate.h"
#include "foundation/TTask.h"
#include "foundation/VarnTypes.h"
#include "headers/HeaderTypes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

class CArticleHeader;
class CMIMEHeaders;
class HeaderMessageSet;

// The stored article of a header: its body, its decoded files and, for
// outgoing items, the draft.
class HeaderStoredArticle {
public:
    virtual ~HeaderStoredArticle();

    // The article's ID in its set's stored-article list.
    virtual std::int32_t GetID() const = 0;
    // The back-link to the header (none when the header lets it go).
    virtual void SetHeader(CArticleHeader* header);
    virtual CArticleHeader* GetHeader() const;

    // The article's copies of the header's read state (property 9704) and
    // content state (property 9705), and its date.
    virtual HeaderReadState GetState() const;
    virtual void SetState(HeaderReadState state);
    virtual HeaderContentState GetContent() const;
    virtual void SetContent(HeaderContentState content);
    virtual void SetDate(ProgramDate date);
    // Set while the header's part files are being decoded into the article.
    virtual void SetAssembling(bool assembling);

    // The decoded file's name and suffix (empty when there is none).
    virtual std::string GetFilename() const;
    virtual std::string GetSuffix() const;
    // The decoded images: how many, and the path of one (empty when the
    // index has none).
    virtual std::int32_t GetNumImages() const;
    virtual std::string GetImagePath(std::int32_t index) const;
    // The decoded file; false when there is none.
    virtual bool GetFileRef(std::filesystem::path& file) const;
    // The NZB file the article carries; false when there is none.
    virtual bool GetNZB(std::filesystem::path& file) const;

    // Downloads of the body.
    virtual bool IsDownloadingNow() const;
    virtual void KillDownload();
    virtual void ScheduleDownLoad();
    virtual void DeleteCachedFiles();

    // Commands on the decoded file.  Errors are the article's to report.
    virtual void RevealFile(bool reveal);
    virtual void OpenFile();
    virtual void Par2Check(bool flag);
    virtual void ExtractArchive(bool flag, const std::string& text);
    virtual void UnZIP(bool flag);

    // Up to size - 1 bytes of the full header block, NUL-terminated; false
    // when the article has none.
    virtual bool GetFullHeaders(char* buffer, std::size_t size) const;
    // Whether the article's text contains text.
    virtual bool ArticleContains(const char* text, bool caseSensitive) const;
    // The article's whole stored text; false when it has none.
    virtual bool GetText(std::string& text) const;

    // Drafts (outgoing items): whether this is one, parsing its file, the
    // attachments' count and total size and the draft's own size (0 when
    // unknown).
    virtual bool IsDraft() const;
    virtual void ParseDraftFile();
    virtual std::int32_t GetAttachmentCount() const;
    virtual std::int64_t GetTotalAttachmentSize() const;
    virtual std::int32_t GetDraftBytes() const;
    // An outgoing item: the mail account it is sent through (0 for none).
    virtual std::int32_t GetMailAccountID() const;
    // An outgoing item: the identity it is sent as (0 for none).
    virtual std::int32_t GetIdentityID() const;
    // The cached decoded files of the article: adds the missing ones
    // (whether any was), counts the verified and the failed ones, saves
    // them (1 when saved).  Nothing here.
    virtual bool AddMissingCachedFiles();
    virtual void VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed);
    virtual std::int32_t SaveCachedFiles();

    // Archives the article (and its header) into set, moving or copying
    // it: 0 done, 1 nothing to archive, 2 already there, 3 refused.  May
    // throw.  Here: nothing to archive.
    virtual std::int16_t TS_Archive(HeaderMessageSet* set, bool move, bool flag);
    // Moves every file of the article into folder (with useSaveName under
    // the header's save name): 1 moved, 0 nothing to move, 2 failed.  May
    // throw.  Here: nothing to move.
    virtual std::int16_t MoveAll(const std::filesystem::path& folder, bool useSaveName, bool flag);

    // Files that PAR2 found under a wrong name.  RenameFile renames the
    // file foundName beside the article's file to wantedName and makes it
    // the article's file: 0, -43 when the article knows no such file, or
    // another error.  Par2MayHaveMovedFile answers whether the named file
    // now lies beside the article's file (and the article took it as its
    // own).  Here: -43 and false.
    virtual OSErr RenameFile(const char* foundName, const char* wantedName);
    virtual bool Par2MayHaveMovedFile(const char* name);

    // What the body decoder hands the article while it reads the raw text:
    // the header block that tops the text (with mail, the header takes its
    // subject, sender and date from it), raw text appended to the article's
    // text file, and each decoded file once it has its first data (false:
    // the path was not stored).  SyncTextFile flushes the appended text once
    // the decoder is done.  Nothing here.
    virtual void SetMIMEHeaders(const CMIMEHeaders& headers, bool mail);
    virtual void SaveTextFile(const char* text, std::size_t length);
    virtual bool AddFileURL(const std::filesystem::path& file);
    virtual bool SyncTextFile();
};

// The streaming body decoder in assembly mode: the part files of a post are
// fed to it in order, in chunks that may end anywhere, and it writes the
// decoded file into the stored article it was made for.
class HeaderBodyDecoder {
public:
    virtual ~HeaderBodyDecoder();

    // Decodes one chunk; partStart marks the first chunk of a part file.
    // May throw an error code.
    virtual void ParseChunk(const char* data, std::size_t length, bool partStart) = 0;
    // Decodes what the decoder still holds after the last chunk (a last
    // line without its line end).  May throw an error code.
    virtual void Finish();
    // The assembly form for a file whose segments were decoded as they
    // arrived and lie whole in a work file: head is the text of the first
    // segment before its data (header block, yEnc begin and part lines),
    // front the file's first bytes, findings what the segments' decodes met
    // (bit (1 << DecodeLineResult)).  The decoder names and files the file
    // as it would the decoded part files and moves the work file there.
    // False, with nothing moved, when it cannot (the head does not begin a
    // yEnc file).  May throw an error code.
    virtual bool AdoptDecodedFile(std::string_view head, const std::filesystem::path& work,
                                  const unsigned char* front, std::size_t frontLength, std::uint32_t findings);
    // Whether the decoder recorded a failure.
    virtual bool MacDecodeFailure() const = 0;
    // What the decode produced: a file, and whether it is an image, an
    // audio file or a video file.
    virtual bool DecodedFile() const = 0;
    virtual bool DecodedImage() const;
    virtual bool DecodedAudio() const;
    virtual bool DecodedVideo() const;
};

// The progress tracker of a header's downloads (made on demand, owned by the
// header).  Tasks report through the TTaskProgressTracker half.
class HeaderProgressTracker : public TTaskProgressTracker {
public:
    // Progress messages the header sends.
    static constexpr std::int32_t kPartAssembledMessage = 1006;
    static constexpr std::int32_t kPartRetrievedMessage = 1008;

    ~HeaderProgressTracker() override;

    virtual void UpdateState();
    virtual void Reset();
    virtual void ResetProgress();
    virtual void Stop();
    virtual void Resume();
    virtual void WindowClosed();
    virtual void NoLongerDisplayed();
    virtual void KillProgressIndicator();
    // Lets go of the interface objects before the tracker is deleted.
    virtual void Dispose();
    virtual bool IsStopped() const;
    virtual std::int32_t RunningTaskCount() const;
    // The assembling phase of the post (while its parts are decoded) and the
    // assembled phase that follows.
    virtual void BeginAssembling();
    virtual void EndAssembling();
    // Whether the tracker shows a collection's PAR2 step or its
    // extraction (RAR, ZIP or join) step at the moment.
    virtual bool ShowsPar2Phase() const;
    virtual bool ShowsUnArchivePhase() const;

    // Deletes a tracker its owner has let go of and every link to it has
    // dropped: at once when no thread holds it (HeldObjects), otherwise
    // when the last thread that copied a link to it lets go, on that
    // thread.
    static void DeleteWhenLetGo(HeaderProgressTracker* tracker);
};

// Puts a tracker into its assembling phase for the length of a scope; Done
// (or the end of the scope) moves it to the assembled phase and detaches it.
class SProgressAssembleParts {
public:
    SProgressAssembleParts() = default;
    ~SProgressAssembleParts() { Done(); }
    SProgressAssembleParts(const SProgressAssembleParts&) = delete;
    SProgressAssembleParts& operator=(const SProgressAssembleParts&) = delete;

    void SetArticleProgress(HeaderProgressTracker* tracker);
    void Done();

private:
    HeaderProgressTracker* fTracker = nullptr;
};

}  // namespace varn
