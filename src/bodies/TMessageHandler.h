// The streaming body parser: the raw text of one downloaded article, one
// POP3 mail or the part files of one multi-part post (fed in order) becomes
// the stored article's raw text and the decoded files in the download
// folders.  Plain bodies may carry uuencode, yEnc and BinHex data; MIME
// messages nested multiparts with Base64, quoted-printable, uuencode, yEnc
// and message/partial parts.
//
// Chunks may end anywhere: a line cut by a chunk's end is held until its
// end arrives, and a header block (the top one, or a part file's) until it
// is whole, so the parsing below always meets whole lines.  Finish parses
// what is still held once the last chunk is in.  Decoding errors are logged
// once per kind per handler and never thrown; file-system errors are thrown
// as OSErr codes.
// The handler runs on its caller's thread and holds no lock of its own.
#pragma once

#include "bodies/CMIMEHeaders.h"
#include "bodies/DownloadFolders.h"
#include "bodies/MacBinaryDecoder.h"
#include "bodies/yEncDecoder.h"
#include "headers/HeaderArticleSeams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class CArticleHeader;

class TMessageHandler : public HeaderBodyDecoder {
public:
    // A handler for one article of the stored article (not owned); with
    // mailMessage the text is a mail received by POP3, whose NZB
    // attachments are taken only from nzbSenders (see SenderOnList).
    TMessageHandler(HeaderStoredArticle* article, bool mailMessage, std::vector<std::string> nzbSenders = {});
    ~TMessageHandler() override;
    TMessageHandler(const TMessageHandler&) = delete;
    TMessageHandler& operator=(const TMessageHandler&) = delete;

    // Parses the next chunk; the first begins with the top header block.
    void ParseChunk(const char* data, std::size_t length);
    // The assembly form: partStart marks the first chunk of a part file,
    // whose own header block is passed over.
    void ParseChunk(const char* data, std::size_t length, bool partStart) override;
    // Parses what is held after the last chunk: a last line without its
    // line end, or a header block that never ended.
    void Finish() override;

    bool AdoptDecodedFile(std::string_view head, const std::filesystem::path& work, const unsigned char* front,
                          std::size_t frontLength, std::uint32_t findings) override;

    // A BinHex or MacBinary file of this handler was not decoded.
    bool MacDecodeFailure() const override { return fBinHexFailed || fMacBinaryFailed; }
    bool DecodedFile() const override { return fFileWritten; }
    bool DecodedImage() const override { return fIsImage; }
    bool DecodedAudio() const override { return fIsAudio; }
    bool DecodedVideo() const override { return fIsVideo; }
    // Made for the assembly of part files: the set is committed by the
    // assembly, not by the handler.
    void SetAssemblyMode(bool on) { fAssembly = on; }
    // The content state the callers give the header and the article.
    HeaderContentState ContentState() const;
    // A mail's NZB attachment from an allowed sender was passed over: no
    // download folder is chosen to save it in.
    bool NZBWithoutFolder() const { return fNZBWithoutFolder; }

    // ---- static services ------------------------------------------------------

    // Header texts keep their own charset: nothing is changed.
    static void MapToMacCharSet(char*, std::size_t, std::int16_t) {}
    // Decodes the encoded words of a NUL-terminated header string in place.
    static void ProcessMIMEString(char* text);

    static OSErr GetExportDirectory(CArticleHeader* header, std::filesystem::path& folder, std::int16_t kind,
                                    bool plain)
    {
        return DownloadFolders::GetExportDirectory(header, folder, kind, plain);
    }
    static OSErr GetPartialDirectory(CArticleHeader* header, std::filesystem::path& folder, std::int16_t kind)
    {
        return DownloadFolders::GetPartialDirectory(header, folder, kind);
    }
    static OSErr GetSaveDirectory(CArticleHeader* header, std::filesystem::path& folder, bool& reachable,
                                  std::int16_t kind)
    {
        return DownloadFolders::GetSaveDirectory(header, folder, reachable, kind);
    }
    static OSErr GetExportFile(std::filesystem::path& file, std::string_view name, CArticleHeader* header,
                               std::int16_t kind, bool partial)
    {
        return DownloadFolders::GetExportFile(file, name, header, kind, partial);
    }
    static OSErr MoveExportFile(std::filesystem::path& file, TTemporaryFileStream* stream, std::string_view name,
                                CArticleHeader* header, std::int16_t kind, bool partial)
    {
        return DownloadFolders::MoveExportFile(file, stream, name, header, kind, partial);
    }

    // Whether the From text names one of the senders whose mailed NZB
    // files may be taken (any sender can mail an NZB, and an NZB starts
    // downloads): addresses, compared without case.  An empty list allows
    // no one, so that mail never starts a download unless the user says.
    static bool SenderOnList(const std::vector<std::string>& senders, std::string_view from);

private:
    struct Line {
        const char* start;  // the line's first byte
        const char* text;   // after leading blanks and tabs
        std::size_t length; // of text, without the line end
        const char* next;   // after the line end
    };
    enum class Found { kNone, kBinHex, kUUEncode, kYEnc };

    // Parses text that begins at a line start and ends at a line end (or
    // is the last of the data).
    void ParseWhole(const char* data, std::size_t length);
    // Parses the whole lines of data and holds the rest.
    void TakeLines(const char* data, std::size_t length);

    bool ReadLine(const char* from, const char* end, Line& line) const;
    static const char* UULine(const Line& line, std::size_t& length);

    void ParseTopHeaders();
    void Parse();
    void HandleRFC822();
    void HandleText();
    void SkipHeaders();
    Found ScanForBinary(const char* from, const char* end, int maxLines, const char*& dataStart,
                        const char*& stop) const;
    void AdvanceToBinaryData();
    void HandleBinary();
    void DecodeYEncPlain(const char* end, bool& dataEnded, bool& errorStop);
    bool DecodeYEnc(const char* from, const char* end, bool plain, std::size_t& produced, const char*& stopped,
                    bool& fileEnded);
    void HandleBinHex(const char* end, bool inMIME);
    void HandleMIME();
    void HandleMultiPart();
    void HandlePartial();
    void HandleMIMEText();
    void HandleAttachment();
    const char* GetEndSegmentPosition() const;
    bool AdvanceToNextPart(bool& opening);
    bool ParseNextHeaders();
    bool EndOfData() const;

    CMIMEHeaders& Current();
    CMIMEHeaders& EnclosingMultipart();
    void DropDeepest();
    const char* PartFileName();

    std::string PlainFileName(bool base64);
    void StartPlainFile(std::int16_t encoding, const std::string& name, const unsigned char* data,
                        std::size_t length);
    void OpenNewBinaryFile(std::string name, std::int16_t folderKind);
    void WriteData(const void* data, std::size_t length, bool firstData);
    void CloseOutput();
    // Syncs the output file when written to since its last sync.
    void SyncOutput();
    // Parses what is held (Finish's work before the sync).
    void ParseHeld();
    void SetKindFlags(MimeSubtypeCode kind);
    void EndFile();
    void SaveText(const char* from, const char* to);
    void MarkTextArticle();
    void LogYEncResults(std::uint32_t results, bool inMIME);
    void LogDecodeError(std::int16_t value, OSErr code, const char* format, const char* name);
    unsigned char* OutputBuffer(std::size_t size);
    CArticleHeader* Header() const;

    HeaderStoredArticle* fArticle;
    // Bytes not parsed yet: a line whose end has not arrived, or a header
    // block still being collected (fHoldingBlock).
    std::string fHeld;
    bool fHoldingBlock = true;
    // The held block is a part file's own.
    bool fHeldPartStart = false;
    // Set while Finish parses: nothing more comes, so nothing is held.
    bool fFinishing = false;
    // Where the parse of the current text stopped to wait for the rest of
    // a MIME part's header block (the part's boundary line); null: it
    // did not.
    const char* fHoldFrom = nullptr;
    // The boundary line AdvanceToNextPart found last.
    const char* fBoundaryLine = nullptr;
    // The last parse ended a file with nothing but a line end after it.
    bool fFileEndedAtLineEnd = false;
    bool fSaveText = true;
    bool fTextSaved = false;
    bool fMailMessage;
    std::vector<std::string> fNZBSenders;
    const char* fChunk = nullptr;
    const char* fPos = nullptr;
    const char* fEnd = nullptr;
    std::int16_t fState = 0;
    std::int16_t fForm = 0;
    MimeMajorType fTopMajor = 0;
    MimeSubtypeCode fFileKind = 0;
    MimeSubtypeCode fTopSubtype = 0;
    std::int16_t fEncoding = 0;
    std::unique_ptr<CMIMEHeaders> fTopHeaders;
    std::array<std::unique_ptr<CMIMEHeaders>, 4> fNested;
    bool fInAppleDouble = false;
    bool fFileOpen = false;
    bool fNewPartFile = false;
    bool fFileWritten = false;
    bool fIsImage = false;
    bool fIsAudio = false;
    bool fIsVideo = false;
    bool fContinueText = false;
    std::unique_ptr<yEncDecoder> fYEncDecoder;
    std::unique_ptr<BinHexDecoder> fBinHexDecoder;
    std::unique_ptr<MacBinaryDecoder> fMacBinaryDecoder;
    int fOutFd = -1;
    // Written to since its last sync.
    bool fOutUnsynced = false;
    std::filesystem::path fOutFile;
    std::string fOutName;  // the name asked for the open output file
    bool fMacBinaryFailed = false;
    bool fBinHexFailed = false;
    bool fLoggedBinHex = false;
    bool fLoggedSize = false;
    bool fLoggedCRC = false;
    bool fLoggedEscape = false;
    bool fLoggedMailNZB = false;
    bool fNZBWithoutFolder = false;
    bool fAssembly = false;
    // The decode buffer, kept for the handler's life: it grows to the
    // largest segment seen and is never sized by what the data declares.
    std::unique_ptr<unsigned char[]> fOut;
    std::size_t fOutCapacity = 0;
};

}  // namespace varn
