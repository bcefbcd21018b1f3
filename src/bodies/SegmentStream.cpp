/*
 * Decodes one yEnc segment while its article is still arriving and hands the bytes to a Target in
 * blocks. Take collects text until ReadHead finds the start of the data, asks Accept, and from
 * then on feeds DataLines, which fills fBlock and has Flush write it out; Finish makes the final
 * checks. The state runs from kHead through kData to kTail. kDeclined means that nothing was
 * written, kFailed that some blocks may have been. Take answers false only for a declined article,
 * so a failure shows up in Finish.
 */
#include "bodies/SegmentStream.h"

#include "subjects/DecodeLineResult.h"

#include <cstring>

namespace varn {

namespace {

bool Starts(const char* line, std::size_t length, const char* keyword)
{
    const std::size_t n = std::strlen(keyword);
    return length >= n && std::memcmp(line, keyword, n) == 0;
}

bool Blank(const char* line, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (line[i] != ' ' && line[i] != '\t')
            return false;
    return true;
}

// The length of a line without its LF and CR.
std::size_t Bare(const char* line, std::size_t withEnd)
{
    std::size_t n = withEnd;
    if (n > 0 && line[n - 1] == '\n')
        --n;
    if (n > 0 && line[n - 1] == '\r')
        --n;
    return n;
}

}  // namespace

SegmentStream::SegmentStream(Target& target) : fTarget(target) {}

SegmentStream::~SegmentStream() = default;

void SegmentStream::Reset()
{
    // fBlock is not released, so the next article reuses it. Emptying fText ends the life of the
    // head view that Finish gave out.
    fState = State::kHead;
    fDecoder = yEncDecoder();
    fText.clear();
    fScanned = 0;
    fHeadStep = 0;
    fPlace = DecodedSegment();
    fCarry.clear();
    fInBlock = 0;
    fWritten = 0;
    fTextBytes = 0;
    fEndSeen = false;
    fEndResult = kDecodeGoOn;
}

bool SegmentStream::Decline()
{
    // Reached only before the first Write, so the target holds nothing of a declined article.
    fState = State::kDeclined;
    return false;
}

void SegmentStream::Fail()
{
    // Drops what is decoded but not yet written. DataLines may be reading from fCarry at this
    // moment, so its loops must test the state before they touch another byte.
    fState = State::kFailed;
    fCarry.clear();
    fInBlock = 0;
}

// Answers 1 when the data begins at dataStart, 0 when more text is needed,
// -1 when the article is no plain segment.  The checks are those of
// DecodeYEncSegment.
bool SegmentStream::ReadHead(std::size_t& dataStart)
{
    // A false answer has two meanings: fHeadStep at -1 says the article is no plain segment,
    // otherwise more text is needed.
    const char* const text = fText.data();
    const std::size_t size = fText.size();
    while (fScanned < size) {
        const void* lf = std::memchr(text + fScanned, '\n', size - fScanned);
        if (!lf)
            return false;
        const char* line = text + fScanned;
        const std::size_t next = std::size_t(static_cast<const char*>(lf) - text) + 1;
        const std::size_t n = Bare(line, next - fScanned);
        // An offset and not a pointer, because fText may move when the next piece is appended. An
        // incomplete line is not counted, so the next call starts again at its beginning.
        fScanned = next;
        // Step 0 is the header block, 1 the blank lines and the begin line, 2 the part line.
        switch (fHeadStep) {
        case 0:
            // The header block ends at the first empty line.
            if (n == 0)
                fHeadStep = 1;
            continue;
        case 1: {
            if (Blank(line, n))
                continue;
            // DefaultParameters() is one condition more than DecodeYEncSegment has.
            if (!Starts(line, n, "=ybegin ") || fDecoder.Decode(line, n) != kDecodeGoOn ||
                fDecoder.GetState() != 1 + (fDecoder.IsMultipart() ? 0 : 1) || !fDecoder.DefaultParameters()) {
                fHeadStep = -1;
                return false;
            }
            fPlace.fileSize = fDecoder.GetBeginSize();
            if (fDecoder.IsMultipart()) {
                fHeadStep = 2;
                continue;
            }
            fPlace.offset = 0;
            // The length has 32 bits; a larger size becomes 0 here and is refused by the next
            // test.
            fPlace.length = std::uint32_t(fPlace.fileSize > UINT32_MAX ? 0 : fPlace.fileSize);
            if (fPlace.fileSize == 0 || fPlace.fileSize > UINT32_MAX) {
                fHeadStep = -1;
                return false;
            }
            dataStart = fScanned;
            return true;
        }
        case 2: {
            if (!Starts(line, n, "=ypart ") || fDecoder.Decode(line, n) != kDecodeGoOn || fDecoder.GetState() != 2) {
                fHeadStep = -1;
                return false;
            }
            const std::uint64_t begin = fDecoder.GetPartBegin();
            const std::uint64_t last = fDecoder.GetPartEnd();
            // The subtraction is reached only when last >= begin >= 1, so it cannot wrap.
            if (begin < 1 || last < begin || last > fPlace.fileSize || last - begin + 1 > UINT32_MAX) {
                fHeadStep = -1;
                return false;
            }
            fPlace.offset = begin - 1;
            fPlace.length = std::uint32_t(last - begin + 1);
            dataStart = fScanned;
            return true;
        }
        default:
            return false;
        }
    }
    return false;
}

bool SegmentStream::Take(const char* text, std::size_t length)
{
    if (fState == State::kDeclined)
        return false;
    if (!text || length == 0)
        return true;
    fTextBytes += length;
    // After a failure DataLines ignores the text, and the answer is still true.
    if (fState != State::kHead) {
        DataLines(text, length);
        return true;
    }
    fText.append(text, length);
    std::size_t dataStart = 0;
    if (!ReadHead(dataStart)) {
        // The limit applies only while the head is incomplete; a large piece that contains the
        // whole head passes.
        if (fHeadStep < 0 || fText.size() > kMostHeadBytes)
            return Decline();
        return true;
    }
    // The view is set for the call to Accept only; Finish sets it again from fText.
    fPlace.head = std::string_view(fText.data(), dataStart);
    const bool accepted = fTarget.Accept(fPlace);
    fPlace.head = std::string_view();
    if (!accepted)
        return Decline();
    fState = State::kData;
    if (!fBlock)
        fBlock = std::make_unique_for_overwrite<unsigned char[]>(kBlockBytes);  // written before it is read
    // Reset replaces the decoder, so this is needed again for each article.
    fDecoder.SetKernel(fKernel);
    // The data that came with the head; the head alone stays.
    DataLines(fText.data() + dataStart, fText.size() - dataStart);
    // Only now, because DataLines was reading from this text.
    fText.resize(dataStart);
    return true;
}

// Takes pieces as they come: whole lines go straight to the decoder, a line
// cut by the end of a piece waits in fCarry for the rest of it.
void SegmentStream::DataLines(const char* text, std::size_t length)
{
    // Expects whole lines with their LF, and stops once the state is neither kData nor kTail.
    auto lines = [this](const char* at, std::size_t count) {
        while (count > 0 && (fState == State::kData || fState == State::kTail)) {
            if (fState == State::kTail) {
                const void* lf = std::memchr(at, '\n', count);
                const std::size_t line = lf ? std::size_t(static_cast<const char*>(lf) - at) + 1 : count;
                TailLine(at, Bare(at, line));
                at += line;
                count -= line;
                continue;
            }
            // Output never outgrows input: a run of whole lines no longer
            // than the room left in the block always fits.
            const std::size_t room = kBlockBytes - fInBlock;
            std::size_t piece = count;
            if (piece > room) {
                // Cuts the run back to the last line end that fits: with 100 bytes of room and an
                // LF at index 89, piece is 90. If there is none, the block is flushed and the line
                // tried again with the full room.
                const void* lf = room > 0 ? memrchr(at, '\n', room) : nullptr;
                if (!lf) {
                    if (fInBlock == 0) {
                        Fail();  // a line longer than a block
                        return;
                    }
                    if (!Flush())
                        return;
                    continue;
                }
                piece = std::size_t(static_cast<const char*>(lf) - at) + 1;
            }
            fDecoder.SetBufferANDLength(fBlock.get() + fInBlock, room);
            const YEncRun run = fDecoder.DecodeDataLines(at, piece, false);
            fInBlock += run.written;
            at += run.consumed;
            count -= run.consumed;
            if (run.outputFull) {
                Fail();
                return;
            }
            if (run.consumed < piece) {
                // The loop stops only before a keyword line.
                if (count < 2 || at[0] != '=' || at[1] != 'y') {
                    Fail();
                    return;
                }
                const void* lf = std::memchr(at, '\n', count);
                const std::size_t line = lf ? std::size_t(static_cast<const char*>(lf) - at) + 1 : count;
                // After a keyword line the loop goes on in kData, or in kTail when it was the end
                // line.
                KeywordLine(at, Bare(at, line));
                at += line;
                count -= line;
            }
        }
    };
    while (length > 0 && (fState == State::kData || fState == State::kTail)) {
        if (!fCarry.empty()) {
            // Only the new text is searched, because fCarry holds no LF between calls.
            const void* lf = std::memchr(text, '\n', length);
            const std::size_t take = lf ? std::size_t(static_cast<const char*>(lf) - text) + 1 : length;
            fCarry.append(text, take);
            text += take;
            length -= take;
            if (!lf) {
                // Bounds the memory that a line without an end could take.
                if (fCarry.size() > kBlockBytes)
                    Fail();
                return;
            }
            lines(fCarry.data(), fCarry.size());
            fCarry.clear();
            continue;
        }
        const void* last = memrchr(text, '\n', length);
        // "abc\ndef" gives whole = 4; "def" waits in fCarry, and a following "gh\n" completes it
        // to "defgh\n".
        const std::size_t whole = last ? std::size_t(static_cast<const char*>(last) - text) + 1 : 0;
        lines(text, whole);
        // lines may have failed, and Fail has then emptied fCarry; it must not be filled again.
        if ((fState == State::kData || fState == State::kTail) && whole < length) {
            if (length - whole > kBlockBytes) {
                Fail();
                return;
            }
            fCarry.assign(text + whole, length - whole);
        }
        return;
    }
}

void SegmentStream::KeywordLine(const char* line, std::size_t length)
{
    if (Starts(line, length, "=yend")) {
        // The flush comes first: if it fails it sets kFailed, which kTail must not overwrite.
        if (!Flush())
            return;
        // Kept for Finish, which judges the result once the tail has been seen.
        fEndResult = fDecoder.Decode(line, length);
        fEndSeen = true;
        fState = State::kTail;
        return;
    }
    // Another file or part inside the data is more than one segment.
    if (Starts(line, length, "=ybegin") || Starts(line, length, "=ypart")) {
        Fail();
        return;
    }
    // Other keyword lines are the decoder's business, as long as it stays in the data state.
    if (fDecoder.Decode(line, length) != kDecodeGoOn || fDecoder.GetState() != 2)
        Fail();
}

// A line of a single NUL byte passes as blank, as in DecodeYEncSegment. Other text fails the
// article even though its data may already be written.
void SegmentStream::TailLine(const char* line, std::size_t length)
{
    // Nothing but blank lines after the end line.
    if (!Blank(line, length) && !(length == 1 && line[0] == 0))
        Fail();
}

bool SegmentStream::Flush()
{
    if (fInBlock == 0)
        return true;
    // More bytes than the part line's span: not written at all.
    if (fWritten + fInBlock > fPlace.length || !fTarget.Write(fBlock.get(), fInBlock, fPlace.offset + fWritten)) {
        Fail();
        return false;
    }
    fWritten += fInBlock;
    fInBlock = 0;
    return true;
}

bool SegmentStream::Finish(DecodedSegment& segment)
{
    // The article ended inside its head, so nothing was written.
    if (fState == State::kHead)
        fState = State::kDeclined;
    if (fState != State::kData && fState != State::kTail)
        return false;
    if (!fCarry.empty()) {
        // A last line without its line end.
        std::string last;
        // Moved out first, because DataLines works on fCarry itself. The added LF makes it a whole
        // line.
        last.swap(fCarry);
        last += '\n';
        DataLines(last.data(), last.size());
    }
    if (fState == State::kData || !fEndSeen) {
        Fail();  // no end line
        return false;
    }
    // The last line may have failed above, after the end line was seen.
    if (fState != State::kTail || !Flush())
        return false;
    // The bytes are already with the target at this point, so a false answer means that what was
    // written must not be counted as good. The comparison with fWritten catches a segment that is
    // too short; Flush has refused one that is too long.
    if (fEndResult == kDecodeError || fEndResult == kDecodeSizeMismatch ||
        (fDecoder.GetEndSize() != 0 && fDecoder.GetEndSize() != fPlace.length) || fWritten != fPlace.length ||
        (fDecoder.GetResultsSeen() & (1u << kDecodeError))) {
        Fail();
        return false;
    }
    segment = fPlace;
    // A view into fText, valid until the next Reset.
    segment.head = fText;
    segment.crc = fDecoder.GetCRC();
    segment.findings = fDecoder.GetResultsSeen() & (1u << kDecodeEscapeAtEnd);
    // As in DecodeYEncSegment, a CRC that differs is reported here and does not make the answer
    // false.
    if (fEndResult != kDecodeGoOn)
        segment.findings |= 1u << fEndResult;
    segment.hasDeclaredCRC = fDecoder.IsMultipart() ? fDecoder.HasPartCRC() : fDecoder.HasFileCRC();
    segment.declaredCRC = fDecoder.IsMultipart() ? fDecoder.GetPartCRC() : fDecoder.GetFileCRC();
    return true;
}

}  // namespace varn
