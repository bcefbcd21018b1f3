// yEnc, one line at a time or a block of raw article text at a time, into a
// buffer the caller owns and may replace between segments.  State, name,
// CRC and the per-file byte count carry across calls and buffers, so the
// parts of one file (or several files of one article) decode through one
// decoder.
#pragma once

#include "subjects/DecodeLineResult.h"
#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>

namespace varn {

// The data-line loop in its forms, fastest last.  Auto picks the best the
// processor runs.
enum class YEncKernel { Auto, Scalar, SSSE3, AVX2, AVX512 };

// What one run of the data-line loop did.
struct YEncRun {
    std::size_t consumed = 0;  // input bytes taken (whole lines, unless the output filled)
    std::size_t written = 0;   // output bytes
    bool escapeAtLineEnd = false;
    bool outputFull = false;
};

// Decodes data lines from the start of a line in in[0, length), which ends
// right after a LF, into out (capacity bytes, never written past).  Stops
// before a line that begins with "=y" or, with dotStuffed, before a line that
// is a lone '.'; doubled dots at line starts are undone with dotStuffed.  CR
// and LF are dropped.  Default yEnc parameters (escape '=', offsets 64 and
// 42) only.
YEncRun YEncDecodeRun(YEncKernel kernel, const unsigned char* in, std::size_t length,
                      unsigned char* out, std::size_t capacity, bool dotStuffed);
// Whether the processor runs that form (Scalar and Auto always).
bool YEncKernelAvailable(YEncKernel kernel);
// The form Auto stands for on this processor.
YEncKernel YEncBestKernel();

class yEncDecoder {
public:
    yEncDecoder() = default;
    yEncDecoder(void* buffer, std::size_t capacity) { SetBufferANDLength(buffer, capacity); }

    // The next data goes into this buffer; everything else carries on.
    void SetBufferANDLength(void* buffer, std::size_t capacity);

    // Decodes one line given without its line end.  Answers 0 go on, 1 an
    // empty line or no room, 4 size mismatch, 5 CRC mismatch, 6 an escape
    // ending the line (the bytes before it are kept).
    DecodeLineResult Decode(const char* line, std::size_t length);

    // Decodes raw text: lines ending in LF or CR LF, with NNTP dot-stuffing
    // when dotStuffed (a lone "." line then ends the text and is not taken).
    // Only whole lines are taken unless atEnd, when a last line without its
    // end is taken too; *used says how far.  Runs of data lines go through
    // the fast loop, keyword lines through Decode.  Answers the first
    // non-zero answer of the lines (every kind met is kept in
    // GetResultsSeen).
    DecodeLineResult DecodeBlock(const char* text, std::size_t length, std::size_t* used,
                                 bool dotStuffed, bool atEnd = false);

    // The fast loop alone, for a caller that cuts the lines itself: decodes
    // the data lines at the start of text (which ends right after a LF) up
    // to a line that begins with "=y" (or, dotStuffed, a lone "." line),
    // which is not taken.  Only in the data state with the default
    // parameters and a buffer (else nothing is taken).  The bytes count in
    // the CRC and lengths as Decode's do; an escape that ends a line is kept
    // in GetResultsSeen, and so is a buffer that filled (kDecodeError: bytes
    // were lost).
    YEncRun DecodeDataLines(const char* text, std::size_t length, bool dotStuffed);
    // Whether the begin line left escape and offsets at their defaults.
    bool DefaultParameters() const;

    std::int32_t GetNumDecodeErrors() const { return fErrors; }
    MimeSubtypeCode GetGuessedFileType() const { return fGuessedType; }
    // Empty until a begin line names the file.
    const char* GetFileName() const { return fFileName; }
    bool HasFileName() const { return fFileName[0] != 0; }
    // Bytes written into the current buffer.
    std::size_t GetActualLength() const { return fInBuffer; }
    std::int32_t GetState() const { return fState; }

    // Bytes of the current file (since its begin line), and of everything.
    std::uint64_t GetFileDecoded() const { return fFileDecoded; }
    std::uint64_t GetTotalDecoded() const { return fTotalDecoded; }
    // The finished CRC-32 of the data since the last begin or part line.
    std::uint32_t GetCRC() const { return fCRC; }
    std::uint64_t GetBeginSize() const { return fBeginSize; }
    std::uint64_t GetEndSize() const { return fEndSize; }
    std::uint64_t GetPartBegin() const { return fPartBegin; }
    std::uint64_t GetPartEnd() const { return fPartEnd; }
    std::uint32_t GetPartNumber() const { return fPart; }
    std::uint32_t GetTotalParts() const { return fTotal; }
    std::uint32_t GetLineLength() const { return fLineLength; }
    bool IsMultipart() const { return fMultipart; }
    // The CRC values of the last end line, and whether they were there.
    bool HasFileCRC() const { return fHasFileCRC; }
    bool HasPartCRC() const { return fHasPartCRC; }
    std::uint32_t GetFileCRC() const { return fFileCRC; }
    std::uint32_t GetPartCRC() const { return fPartCRC; }
    // Bit (1 << answer) for every answer DecodeBlock met.
    std::uint32_t GetResultsSeen() const { return fResultsSeen; }

    // Tests and benchmarks pin one form of the data loop.
    void SetKernel(YEncKernel kernel) { fKernel = kernel; }

private:
    DecodeLineResult BeginLine(const char* line, std::size_t length);
    DecodeLineResult PartLine(const char* line, std::size_t length);
    DecodeLineResult EndLine(const char* line, std::size_t length);
    DecodeLineResult DataLine(const char* line, std::size_t length);
    void Account(const unsigned char* from, std::size_t count);

    std::int32_t fErrors = 0;
    std::int32_t fState = 0;  // 0 before a begin line, 1 before a part line, 2 data, 3 end seen
    unsigned char* fBuffer = nullptr;
    std::size_t fCapacity = 0;
    std::size_t fInBuffer = 0;
    std::uint64_t fFileDecoded = 0;
    std::uint64_t fTotalDecoded = 0;
    char fFileName[256] = "";
    MimeSubtypeCode fGuessedType = 0;
    std::uint64_t fBeginSize = 0;
    std::uint64_t fEndSize = 0;
    std::uint32_t fLineLength = 0;
    std::uint32_t fPart = 0;
    std::uint32_t fTotal = 1;
    std::uint64_t fPartBegin = 0;
    std::uint64_t fPartEnd = 0;
    bool fMultipart = false;
    bool fHasFileCRC = false;
    bool fHasPartCRC = false;
    std::uint32_t fFileCRC = 0;
    std::uint32_t fPartCRC = 0;
    std::uint32_t fCRC = 0;
    unsigned char fEscape = '=';
    unsigned char fEscapeOffset = 64;
    unsigned char fDecodeOffset = 42;
    std::uint32_t fResultsSeen = 0;
    YEncKernel fKernel = YEncKernel::Auto;
};

}  // namespace varn
