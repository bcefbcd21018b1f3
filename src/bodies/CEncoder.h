// Encoders turn one file into the text that goes into an outgoing article or
// mail: the body text, a text attachment, or a binary attachment in Base64,
// uuencode or yEnc.  The caller asks an encoder for its sizes and MIME labels,
// opens it with PreEncode and then pulls encoded text into buffers of its own
// choosing with Encode until it answers 0.  Every encoder reads its file
// itself, one chunk at a time; nothing more is held in memory.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace varn {

class OutgoingDraft;

// How an attachment goes out (the draft's file-encoding setting and the
// encoder's encoding code).
using FileEncoding = std::uint16_t;
constexpr FileEncoding kEncodingBase64 = 1;
constexpr FileEncoding kEncodingUUMime = 2;   // uuencode with MIME part headers
constexpr FileEncoding kEncodingUUPlain = 3;  // uuencode without MIME
constexpr FileEncoding kEncodingYEnc = 4;

class CEncoder {
public:
    // The file is not opened yet.  An empty path throws 'nilP'.
    explicit CEncoder(std::filesystem::path file);
    virtual ~CEncoder();
    CEncoder(const CEncoder&) = delete;
    CEncoder& operator=(const CEncoder&) = delete;

    // Opens the file (once), measures it and sets the bytes remaining to its
    // length.  Throws the open's error code.  Must come before Encode.
    virtual void PreEncode();
    // Closes the file and clears the counters; PreEncode may open it again.
    virtual void PostEncode();
    // The file's size from the file system, 0 when it cannot be read.
    virtual std::uint64_t GetRawSize();
    // An estimate of the encoded output, for buffer sizes and progress.
    virtual std::uint64_t GetEncodedSize() = 0;
    virtual const char* GetContentTransferEncoding() const = 0;
    // Null: the MIME type of an attachment comes from the MIME table.
    virtual const char* GetContentType() const { return nullptr; }
    // Appends whole output lines into buffer (room bytes) and answers the
    // bytes written; 0 when nothing is left.  Never writes past room.
    virtual std::size_t Encode(char* buffer, std::size_t room) = 0;
    // The text that opens and closes one part (1-based) of total parts;
    // only yEnc writes any.  Never writes past room.
    virtual std::size_t BeginPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room);
    virtual std::size_t EndPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room);
    virtual const char* GetCharSet() const { return "us-ascii"; }
    virtual void SetArticle(OutgoingDraft* draft) { fDraft = draft; }
    virtual bool IsMacEncoder() const { return false; }

    OutgoingDraft* GetArticle() const { return fDraft; }
    FileEncoding GetEncodingCode() const { return fEncodingCode; }
    void SetEncodingCode(FileEncoding code) { fEncodingCode = code; }
    const std::filesystem::path& GetFile() const { return fFile; }
    // The last path component as UTF-8 (what yEnc and uuencode name).
    std::string GetFileName() const;
    // The same with NUL, CR and LF removed, fit for a begin line.
    std::string GetSafeFileName() const;

    // Reads the file size from the file system once; a failure leaves 0.
    void ReadFileInfo();
    // Reads up to count bytes; throws 'nilP' when the file is not open.
    std::size_t ReadData(void* buffer, std::size_t count);
    void CloseFile() { PostEncode(); }

    std::uint64_t GetBytesToEncode() const { return fBytesToEncode; }
    std::uint64_t GetBytesRemaining() const { return fBytesRemaining; }
    // Input bytes consumed so far (the file position of the next byte).
    std::uint64_t GetPosition() const { return fBytesToEncode - fBytesRemaining; }

    // 1 Base64, 2 and 3 uuencode, 4 yEnc (Base64 for mail); null for any
    // other code.  The encoder's encoding code is the given one.
    static std::unique_ptr<CEncoder> MakeEncoderForEncoding(const std::filesystem::path& file, FileEncoding code,
                                                            bool mail);
    // An encoder for code, else a text encoder for text and BinHex files,
    // else the one the default attachment encoding (preference 3203) names.
    // Never null: throws 'nilP' when the preference names no encoder.
    static std::unique_ptr<CEncoder> MakeEncoderForFile(const std::filesystem::path& file, FileEncoding code,
                                                        bool mail);

protected:
    // Makes up to want bytes (at most kChunk) readable at Data(); answers how
    // many are (fewer only at the end of the data).  Reading stops at the
    // length measured by PreEncode; a read error ends the data there.
    std::size_t Fill(std::size_t want);
    const unsigned char* Data() const { return fChunk.get() + fChunkStart; }
    std::size_t Buffered() const { return fChunkEnd - fChunkStart; }
    // Takes count buffered bytes as encoded.
    void Consume(std::size_t count);
    bool IsOpen() const { return fStream != nullptr; }
    // The file size ReadFileInfo found (0 when unknown).
    std::uint64_t GetKnownFileSize();

    static constexpr std::size_t kChunk = 64 * 1024;

    std::FILE* fStream = nullptr;
    std::uint64_t fFileLength = 0;
    std::uint64_t fBytesToEncode = 0;
    std::uint64_t fBytesRemaining = 0;

private:
    std::filesystem::path fFile;
    bool fSizeKnown = false;
    std::uint64_t fFileSize = 0;
    FileEncoding fEncodingCode = 0;
    OutgoingDraft* fDraft = nullptr;
    std::unique_ptr<unsigned char[]> fChunk;
    std::size_t fChunkStart = 0;
    std::size_t fChunkEnd = 0;
    std::uint64_t fUnread = 0;  // bytes of the data not yet read into the chunk
};

}  // namespace varn
