/*
 * Opens an attachment file, hands its bytes out through a sliding chunk buffer, and picks the
 * encoder class for a file. PreEncode must run before data is read; it opens or rewinds the stream
 * and resets the counters. ReadData copies out of the buffer by pairing Fill, which tops up the
 * unread window, with Consume, which moves past it. PostEncode closes the stream. The size queries
 * ask the file system and need no open stream.
 */
#include "bodies/CEncoder.h"

#include "bodies/CBase64Encoder.h"
#include "bodies/CTextEncoder.h"
#include "bodies/CUUEncoder.h"
#include "bodies/CyEncoder.h"
#include "foundation/FileErrors.h"
#include "store/CPreferenceObjectList.h"
#include "subjects/MimeTypes.h"
#include "subjects/PreferenceSource.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace varn {

CEncoder::CEncoder(std::filesystem::path file) : fFile(std::move(file))
{
    if (fFile.empty())
        throw OSErr(kNilPointerErr);
}

CEncoder::~CEncoder()
{
    if (fStream != nullptr)
        std::fclose(fStream);
}

void CEncoder::PreEncode()
{
    // The stream is stored only after its length is known, so a failed open or seek leaves the
    // encoder closed. A second call merely rewinds and keeps the length measured at the first.
    if (fStream == nullptr) {
        std::FILE* stream = std::fopen(fFile.c_str(), "rb");
        if (stream == nullptr)
            throw OSErr(errno != 0 ? OSErrFromErrno(errno) : kNilPointerErr);
        if (::fseeko(stream, 0, SEEK_END) != 0) {
            std::fclose(stream);
            throw OSErr(kIOErr);
        }
        const off_t length = ::ftello(stream);
        if (length < 0 || ::fseeko(stream, 0, SEEK_SET) != 0) {
            std::fclose(stream);
            throw OSErr(kIOErr);
        }
        fStream = stream;
        fFileLength = static_cast<std::uint64_t>(length);
    } else if (::fseeko(fStream, 0, SEEK_SET) != 0) {
        throw OSErr(kIOErr);
    }
    if (!fChunk)
        fChunk = std::make_unique<unsigned char[]>(kChunk);
    // From here on fBytesRemaining equals the buffered bytes plus fUnread; Fill and Consume both
    // keep that sum.
    fChunkStart = fChunkEnd = 0;
    fBytesToEncode = fFileLength;
    fBytesRemaining = fFileLength;
    fUnread = fFileLength;
}

void CEncoder::PostEncode()
{
    if (fStream != nullptr)
        std::fclose(fStream);
    fStream = nullptr;
    fFileLength = fBytesToEncode = fBytesRemaining = fUnread = 0;
    fChunkStart = fChunkEnd = 0;
}

std::uint64_t CEncoder::GetRawSize()
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fFile, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Caches the size once a query succeeds; a failed query is tried again on the next call.
void CEncoder::ReadFileInfo()
{
    if (fSizeKnown)
        return;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fFile, error);
    if (!error) {
        fFileSize = static_cast<std::uint64_t>(size);
        fSizeKnown = true;
    }
}

std::uint64_t CEncoder::GetKnownFileSize()
{
    ReadFileInfo();
    return fFileSize;
}

std::size_t CEncoder::BeginPart(std::uint16_t, std::uint16_t, char*, std::size_t)
{
    return 0;
}

std::size_t CEncoder::EndPart(std::uint16_t, std::uint16_t, char*, std::size_t)
{
    return 0;
}

std::string CEncoder::GetFileName() const
{
    return fFile.filename().string();
}

// Drops NUL, CR and LF, so the name cannot end a line or a C string early where it is written out.
std::string CEncoder::GetSafeFileName() const
{
    std::string name = GetFileName();
    std::erase_if(name, [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
    return name;
}

// Returns fewer bytes than asked only when the data runs out; requests larger than kChunk are
// served in several rounds.
std::size_t CEncoder::ReadData(void* buffer, std::size_t count)
{
    if (fStream == nullptr || buffer == nullptr)
        throw OSErr(kNilPointerErr);
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const std::size_t got = Fill(std::min(count - done, kChunk));
        if (got == 0)
            break;
        const std::size_t take = std::min(got, count - done);
        std::memcpy(out + done, Data(), take);
        Consume(take);
        done += take;
    }
    return done;
}

// Returns how many bytes can be read at Data(), at most want and at most kChunk. Nothing is
// consumed, so repeated calls see the same bytes.
std::size_t CEncoder::Fill(std::size_t want)
{
    if (want > kChunk)
        want = kChunk;
    if (Buffered() >= want || fStream == nullptr || fUnread == 0)
        return std::min(Buffered(), want);
    // Slides the leftover to the front to make room. With 10 bytes at 100 to 110 and want 50, they
    // move to 0 to 10 and reading goes on at 10.
    if (fChunkStart > 0) {
        std::memmove(fChunk.get(), fChunk.get() + fChunkStart, Buffered());
        fChunkEnd -= fChunkStart;
        fChunkStart = 0;
    }
    while (fChunkEnd < want && fUnread > 0) {
        // Asks for all the free room, not just want, so small requests seldom reach the file.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk - fChunkEnd, fUnread));
        const std::size_t got = std::fread(fChunk.get() + fChunkEnd, 1, ask, fStream);
        fChunkEnd += got;
        fUnread -= got;
        if (got < ask) {
            // A read error or a file that shrank: the data ends here.
            fBytesRemaining -= fUnread;
            fUnread = 0;
        }
    }
    return std::min(Buffered(), want);
}

// Clamped to what is buffered, so neither the window nor fBytesRemaining can underflow.
void CEncoder::Consume(std::size_t count)
{
    if (count > Buffered())
        count = Buffered();
    fChunkStart += count;
    fBytesRemaining -= count;
    if (fChunkStart == fChunkEnd)
        fChunkStart = fChunkEnd = 0;
}

// Answers null for a code it has no encoder for, which MakeEncoderForFile takes as the cue to
// choose by itself. yEnc falls back to Base64 for mail.
std::unique_ptr<CEncoder> CEncoder::MakeEncoderForEncoding(const std::filesystem::path& file, FileEncoding code,
                                                           bool mail)
{
    std::unique_ptr<CEncoder> encoder;
    switch (code) {
    case kEncodingBase64: encoder = std::make_unique<CBase64Encoder>(file); break;
    case kEncodingUUMime:
    case kEncodingUUPlain: encoder = std::make_unique<CUUEncoder>(file); break;
    case kEncodingYEnc:
        if (mail)
            encoder = std::make_unique<CBase64Encoder>(file);
        else
            encoder = std::make_unique<CyEncoder>(file);
        break;
    default: return nullptr;
    }
    // Both uuencode codes share one class, so the stored code is what tells them apart.
    encoder->SetEncodingCode(code);
    return encoder;
}

// Tries the requested code first, then the file name's type, then the preference, and throws when
// none yields an encoder.
std::unique_ptr<CEncoder> CEncoder::MakeEncoderForFile(const std::filesystem::path& file, FileEncoding code, bool mail)
{
    if (auto encoder = MakeEncoderForEncoding(file, code, mail))
        return encoder;
    if (const MimeEntry* row = FindByFileName(file.filename().string())) {
        const bool text = row->subtype != 0 && row->subtype != kKindGenericBinary && row->majorType == kMimeMajorText;
        // BinHex is already plain text, so it goes the same way as text files.
        if (row->subtype == kKindBinHex || text) {
            auto encoder = std::make_unique<CTextEncoder>(file);
            encoder->SetEncodingCode(1);
            return encoder;
        }
    }
    std::int16_t preferred = 0;
    if (!CPreferenceObjectList::GetValue(kPrefDefaultAttachmentEncoding, 'shor', &preferred))
        preferred = 0;
    // yEnc is swapped here already, which is why the call below can pass false for mail.
    if (mail && preferred == kEncodingYEnc)
        preferred = kEncodingBase64;
    if (auto encoder = MakeEncoderForEncoding(file, static_cast<FileEncoding>(preferred), false))
        return encoder;
    throw OSErr(kNilPointerErr);
}

}  // namespace varn
