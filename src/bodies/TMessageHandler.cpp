/*
 * Takes the raw text of an article or mail in chunks and turns it into saved text and decoded
 * files on disk. Unfinished lines and header blocks wait in fHeld; ParseWhole gets the rest, reads
 * the top headers first and then follows the plain or the MIME path. Both paths move fPos towards
 * fEnd within the current chunk and share one output descriptor, one yEnc decoder and the
 * fFileOpen flag, so a file can go on from chunk to chunk. Finish has to follow the last chunk,
 * since it parses what is still held and syncs the output. File errors are thrown as OSErr.
 */
#include "bodies/TMessageHandler.h"

#include "bodies/DownloadFolders.h"
#include "bodies/LineReaders.h"
#include "bodies/UUDecoder.h"
#include "foundation/FileErrors.h"
#include "foundation/FileNames.h"
#include "foundation/FileUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderMessageSet.h"
#include "platform/MainThreadQueue.h"
#include "store/ErrorLog.h"
#include "subjects/Base64Decoder.h"
#include "subjects/EncodedWords.h"
#include "subjects/MimeTypes.h"
#include "subjects/QPDecoder.h"
#include "subjects/SubjectNames.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <strings.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace varn {

namespace {

// How much nicer than it was a worker thread gets once it decodes bodies.
constexpr int kDecodingNiceIncrement = 5;

// Decoding runs flat out (no pauses between lines), so the threads that do
// it step back behind the interface: each worker lowers its own priority
// once, the first time it decodes.  The main thread keeps its priority.
void LowerDecodingThreadPriority()
{
    // The flag is per thread and is set before the system calls, so a thread whose priority could
    // not be read or changed does not try again with each chunk.
    thread_local bool lowered = false;
    if (lowered || platform::MainThreadQueue::InMainThread())
        return;
    lowered = true;
    const id_t thread = id_t(::gettid());
    // getpriority may return -1 as a real nice value, so errno is cleared first and alone tells a
    // failure from it. A thread at -1 goes to 4; one at 16 stops at 19, the weakest value, instead
    // of 21.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (nice == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, thread, std::min(nice + kDecodingNiceIncrement, 19));
}

constexpr std::int16_t kFormPlain = kMIMEFormRFC822;
constexpr std::int16_t kFormMIME = kMIMEFormMIME;

constexpr MimeMajorType kMajorText = 1;
constexpr MimeMajorType kMajorMessage = 5;
constexpr MimeMajorType kMajorMultipart = 6;

constexpr MimeSubtypeCode kKindMultipartDigest = 6;
constexpr MimeSubtypeCode kKindAppleDouble = 7;
constexpr MimeSubtypeCode kKindMessageRFC822 = 8;
constexpr MimeSubtypeCode kKindMessagePartial = 9;
constexpr MimeSubtypeCode kKindOctetStream = 40;
constexpr MimeSubtypeCode kKindNZBAlternate = 98;

// These are multi-character literals: plain integers whose packing of the four letters is left to
// the implementation. LogDecodeError hands them on as the error code.
constexpr OSErr kLogYEncSize = 'yEnS';
constexpr OSErr kLogYEncCRC = 'yEnC';
constexpr OSErr kLogYEncEscape = 'yEnL';
constexpr OSErr kLogBinHex = 'Binh';
constexpr OSErr kLogMacBinary = 'MacB';
constexpr OSErr kLogMailNZB = 'mNZB';

constexpr const char kBinHexNotice[] = "(This file must be converted with BinHex";
constexpr std::size_t kBinHexNoticeLength = sizeof kBinHexNotice - 1;  // 40
// Leaves room for the message text within the 255 characters of a Str255: the Binhex message has
// 32 characters before the name, so a name cut to 219 gives 251.
constexpr std::size_t kMaxLoggedName = 219;
constexpr std::size_t kMaxFileName = 255;
// Counts lines, blank ones included, that HandleMIMEText looks through for encoded data in a
// single text part.
constexpr int kEmbeddedCheckLines = 20;
// The most the handler holds back waiting for a line end or the end of a
// header block; past it the text is parsed as it is.
constexpr std::size_t kMaxHeld = std::size_t(16) << 20;

// The length of the whole lines at the start of text: up to and with its
// last LF.
std::size_t WholeLinesLength(const char* text, std::size_t length)
{
    // Searches backwards, so only the unfinished last line is walked over. For "ab\ncd" the result
    // is 3; text without an LF gives 0.
    for (std::size_t n = length; n > 0; --n)
        if (text[n - 1] == '\n')
            return n;
    return 0;
}

// Whether the header block of a MIME part, from its first line on, ends
// before end (an empty block ends at once).
bool PartBlockEnded(const char* from, const char* end)
{
    // The text starts right after the boundary line, so an empty first line already means a part
    // without headers. HeaderBlockEnded differs here: it passes over leading blank lines.
    const std::string_view text(from, std::size_t(end - from));
    if (text.starts_with("\n") || text.starts_with("\r\n"))
        return true;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        // An LF followed directly by another line end closes the block. "A: b\r\n\r" does not
        // count yet, because the LF of the empty line has not arrived.
        const std::string_view after = text.substr(lf + 1);
        if (after.starts_with("\n") || after.starts_with("\r\n"))
            return true;
    }
    return false;
}

// Whether text (blank lines before it aside) holds a header block and the
// empty line that ends it.
bool HeaderBlockEnded(std::string_view text)
{
    // Leading blank lines are stepped over first, otherwise "\r\n\r\nA: b\r\n" would pass for a
    // finished block before its header lines are complete.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n' || text[at] == '\0'))
        ++at;
    for (std::size_t lf = text.find('\n', at); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        const std::size_t next = lf + 1;
        if (next < text.size() && text[next] == '\n')
            return true;
        if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n')
            return true;
    }
    return false;
}

// The length is compared first because the text is a slice of the chunk without a terminating NUL;
// memcmp must not read past the line.
bool StartsWith(const char* text, std::size_t length, std::string_view prefix)
{
    return length >= prefix.size() && std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

// The address of a From line: between '<' and '>' when there are both,
// else the whole text without blanks; lower-cased.
std::string SenderAddress(std::string_view from)
{
    // The '>' is searched from the '<' on, so a stray '>' in front of it does no harm: "N <Ab@C>"
    // gives "ab@c".
    const std::size_t open = from.find('<');
    const std::size_t close = open == std::string_view::npos ? open : from.find('>', open);
    if (open != std::string_view::npos && close != std::string_view::npos)
        from = from.substr(open + 1, close - open - 1);
    // Trims the two ends only; blanks inside the text stay. The casts to unsigned char are needed
    // because isspace and tolower are undefined for negative char values.
    while (!from.empty() && std::isspace(static_cast<unsigned char>(from.front())))
        from.remove_prefix(1);
    while (!from.empty() && std::isspace(static_cast<unsigned char>(from.back())))
        from.remove_suffix(1);
    std::string address(from);
    for (char& c : address)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return address;
}

// Whether a line (after leading blanks) is "--" and the boundary, in any
// case; closing receives whether "--" follows.
bool IsBoundaryLine(const char* text, std::size_t length, const char* boundary, std::size_t boundaryLength,
                    bool* closing = nullptr)
{
    // The length test has to come first: with the boundary "abc" a line needs at least five
    // characters before its bytes may be compared. Expects text whose leading blanks ReadLine has
    // already taken off.
    if (length < boundaryLength + 2 || text[0] != '-' || text[1] != '-' ||
        ::strncasecmp(text + 2, boundary, boundaryLength) != 0)
        return false;
    if (closing) {
        // What is left after the two dashes and the boundary. For "--abc--" and "abc" that is 2,
        // just enough for the closing dashes.
        const std::size_t rest = length - 2 - boundaryLength;
        *closing = rest >= 2 && text[2 + boundaryLength] == '-' && text[3 + boundaryLength] == '-';
    }
    return true;
}

}  // namespace

// ---- construction ---------------------------------------------------------------

TMessageHandler::TMessageHandler(HeaderStoredArticle* article, bool mailMessage,
                                 std::vector<std::string> nzbSenders)
    : fArticle(article), fMailMessage(mailMessage), fNZBSenders(std::move(nzbSenders))
{
}

TMessageHandler::~TMessageHandler()
{
    // A caller that did not finish still gets its last line parsed; an
    // error here has no one to go to.
    try {
        // Finish does nothing more when the caller has already called it: fHeld is empty then and
        // fOutUnsynced is false.
        Finish();
    } catch (...) {
    }
    // Comes after Finish because the last held line may still be written to the file, or may open
    // one. It runs as well when Finish threw, so the descriptor is not lost.
    CloseOutput();
    // The raw text was appended piece by piece; it reaches the disk once.
    if (fArticle)
        fArticle->SyncTextFile();
}

// Until a file has been written the article counts as text. SetKindFlags raises at most one of the
// three flags, and a later file that sets them again changes the answer for the whole article.
HeaderContentState TMessageHandler::ContentState() const
{
    if (!fFileWritten)
        return kContentBody;
    if (fIsVideo)
        return kContentDecodedVideo;
    if (fIsAudio)
        return kContentDecodedAudio;
    if (fIsImage)
        return kContentDecodedImage;
    return kContentDecodedFile;
}

// The member hides the function of the same name in the namespace, so the call has to be
// qualified; without "varn::" it would call itself.
void TMessageHandler::ProcessMIMEString(char* text)
{
    if (text)
        varn::ProcessMIMEString(text);
}

// Both sides go through SenderAddress, so a list entry may be a bare address or a full From text
// and upper case does not matter. A sender without an address is refused at once, so an empty list
// entry cannot match it.
bool TMessageHandler::SenderOnList(const std::vector<std::string>& senders, std::string_view from)
{
    const std::string address = SenderAddress(from);
    if (address.empty())
        return false;
    return std::any_of(senders.begin(), senders.end(),
                       [&](const std::string& sender) { return SenderAddress(sender) == address; });
}

// Null without an article, so callers test the result before they use it.
CArticleHeader* TMessageHandler::Header() const
{
    return fArticle ? fArticle->GetHeader() : nullptr;
}

// ---- lines ------------------------------------------------------------------------

bool TMessageHandler::ReadLine(const char* from, const char* end, Line& line) const
{
    // Fills in two views of one line: start and next span the raw bytes, text and length leave out
    // leading blanks and the line end. For "  ab\r\n" start is at the first blank, text at "ab",
    // length is 2 and next lies behind the LF. A last line without LF ends at end.
    if (!from || from >= end)
        return false;
    const void* lf = std::memchr(from, '\n', std::size_t(end - from));
    const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
    line.start = from;
    line.next = lf ? lineEnd + 1 : end;
    // The CR goes before the blanks are skipped, which gives a line of nothing but blanks the
    // length 0. Callers rely on that to recognise empty lines.
    if (lineEnd > from && lineEnd[-1] == '\r')
        --lineEnd;
    const char* text = from;
    while (text < lineEnd && (*text == ' ' || *text == '\t'))
        ++text;
    line.text = text;
    line.length = std::size_t(lineEnd - text);
    return true;
}

// A uuencoded line keeps its leading blanks (a blank is a data character);
// only a begin line may be indented.
const char* TMessageHandler::UULine(const Line& line, std::size_t& length)
{
    if (StartsWith(line.text, line.length, "begin ")) {
        length = line.length;
        return line.text;
    }
    // Adds the skipped blanks back to the length: two blanks and "ab" give 4, counted from
    // line.start.
    length = std::size_t(line.text - line.start) + line.length;
    return line.start;
}

bool TMessageHandler::EndOfData() const
{
    if (!fPos || fPos >= fEnd)
        return true;
    // NUL bytes carry nothing: only what follows them counts.
    const char* p = fPos;
    while (p < fEnd && *p == 0)
        ++p;
    if (p >= fEnd)
        return true;
    // A CR LF and one more byte, whatever it is, also count as the end. A bare CR LF does not;
    // HandleBinary notes that case in fFileEndedAtLineEnd.
    return fEnd - fPos == 3 && fPos[0] == '\r' && fPos[1] == '\n';
}

// ---- feeding ------------------------------------------------------------------------

void TMessageHandler::ParseChunk(const char* data, std::size_t length, bool partStart)
{
    if (partStart) {
        // The previous part file ends here, whatever its last line; the
        // new one's header block is collected whole.  (The output is
        // synced once, by the Finish after the last part.)
        ParseHeld();
        // Set after ParseHeld, which clears fHoldingBlock and parses the old text as part of the
        // previous file. fHeldPartStart stays set while the block is collected over several
        // chunks, until ParseWhole turns it into fNewPartFile.
        fHoldingBlock = true;
        fHeldPartStart = true;
    }
    ParseChunk(data, length);
}

void TMessageHandler::ParseChunk(const char* data, std::size_t length)
{
    if (!data || length == 0)
        return;
    // With nothing held and no block awaited the chunk is parsed where it lies, without a copy.
    // Once something is held, new data must be appended behind it to keep the order of the text.
    if (fHeld.empty() && (!fHoldingBlock || HeaderBlockEnded(std::string_view(data, length)))) {
        fHoldingBlock = false;
        TakeLines(data, length);
        return;
    }
    fHeld.append(data, length);
    // Goes on collecting until the empty line after the headers is there or the limit is passed.
    // Without the limit, data that has no such empty line would pile up in memory.
    if (fHoldingBlock && fHeld.size() <= kMaxHeld && !HeaderBlockEnded(fHeld))
        return;
    fHoldingBlock = false;
    // Moved to a local string because the parser points into this text while TakeLines puts a new
    // remainder into fHeld. The clear is needed since a moved-from string may still have content.
    const std::string text = std::move(fHeld);
    fHeld.clear();
    TakeLines(text.data(), text.size());
}

void TMessageHandler::TakeLines(const char* data, std::size_t length)
{
    // Splits the data behind its last LF: "ab\r\ncd" parses four bytes and keeps "cd" for the next
    // chunk. That way a decoder gets no half line, except past the limit and in ParseHeld.
    std::size_t whole = WholeLinesLength(data, length);
    if (whole == 0 && length > kMaxHeld)
        whole = length;  // a line without end past the limit goes as it is
    std::string rest(data + whole, length - whole);
    // HandleMultiPart may point this into the data while parsing; a pointer left from an earlier
    // chunk would be stale.
    fHoldFrom = nullptr;
    if (whole > 0)
        ParseWhole(data, whole);
    if (fHoldFrom) {
        // A part's header block goes on in the next chunk: from its
        // boundary line on, the text waits for it.
        rest.insert(0, fHoldFrom, std::size_t(data + whole - fHoldFrom));
        fHoldFrom = nullptr;
    }
    // Both callers arrive with an empty fHeld, so nothing waiting is overwritten. It is set only
    // after the parse, when the boundary line to resume from is known.
    fHeld = std::move(rest);
}

void TMessageHandler::Finish()
{
    // Held text goes first, since parsing it may write to the output that is synced next.
    ParseHeld();
    // The decoded file reaches the disk before its sources (the part files)
    // may be deleted; a failed sync fails the decode, so they stay.
    SyncOutput();
}

void TMessageHandler::ParseHeld()
{
    fHoldingBlock = false;
    if (fHeld.empty())
        return;
    const std::string text = std::move(fHeld);
    fHeld.clear();
    // A line end and one byte after a file are the end of the data.
    if (text.size() == 1 && fFileEndedAtLineEnd)
        return;
    // Tells HandleMultiPart that no more text will come, so it parses an unfinished part header
    // block instead of holding it back again.
    fFinishing = true;
    // The destructor lowers the flag even when a failed write throws out of ParseWhole; otherwise
    // later chunks would be parsed as if they were the last.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{fFinishing};
    ParseWhole(text.data(), text.size());
}

void TMessageHandler::ParseWhole(const char* data, std::size_t length)
{
    LowerDecodingThreadPriority();
    if (fHeldPartStart) {
        fHeldPartStart = false;
        fNewPartFile = true;
    }
    fFileEndedAtLineEnd = false;
    // These pointers lead into the caller's buffer or a local string and are valid for this one
    // call. Whatever has to outlive it must be in fHeld, the decoders or the output file.
    fChunk = data;
    fPos = data;
    fEnd = data + length;
    // fState becomes 1 when the top header block has been read. Later chunks skip that step and go
    // on where the shared state stands.
    const bool first = fState != 1;
    if (first)
        ParseTopHeaders();
    Parse();
    if (fHoldFrom)
        fEnd = fHoldFrom;  // the held rest is kept with the next chunk
    // For MIME the raw chunk is stored whole, here and not part by part. On the first chunk
    // fTextSaved may already be set, by a SaveText call that covered the whole chunk, and the text
    // must not go in twice. Held text was cut off fEnd just before, as it comes again with the
    // next chunk.
    if (fSaveText && fForm == kFormMIME && (!first || !fTextSaved))
        SaveText(fChunk, fEnd);
    fNewPartFile = false;
}

void TMessageHandler::ParseTopHeaders()
{
    fPos = SkipBlanks(fPos, fEnd);
    // Nothing but blanks leaves fState as it was, so at the start of an article the next chunk is
    // tried again for the headers.
    if (fPos >= fEnd)
        return;
    auto block = std::make_unique<CMIMEHeaders>(fPos, std::size_t(fEnd - fPos));
    block->SetTopBlock(true);
    block->PreParse();
    // The parse position counts from the start of this block; the minimum keeps fPos inside the
    // chunk.
    fPos = std::min(fEnd, fPos + block->GetParsePosition());
    fTopHeaders = std::move(block);
    if (fArticle)
        fArticle->SetMIMEHeaders(*fTopHeaders, fMailMessage);
    fForm = fTopHeaders->GetForm();
    fTopMajor = fTopHeaders->GetMajorType();
    fTopSubtype = fFileKind = fTopHeaders->GetFileKind();
    fEncoding = fTopHeaders->GetTransferEncoding();
    fState = 1;
    // The block just read is the part file's own: nothing more to skip.
    fNewPartFile = false;
    // A message/partial carries the headers of the enclosed message right behind its own. They go
    // into the first nested slot, so Current returns them and HandlePartial picks its path by the
    // enclosed type.
    if (fTopSubtype == kKindMessagePartial) {
        fPos = SkipBlanks(fPos, fEnd);
        if (fPos < fEnd) {
            auto enclosed = std::make_unique<CMIMEHeaders>(fPos, std::size_t(fEnd - fPos));
            enclosed->Parse();
            fPos = std::min(fEnd, fPos + enclosed->GetParsePosition());
            fNested[0] = std::move(enclosed);
        }
    }
}

void TMessageHandler::Parse()
{
    // Without a top block, as after a chunk of blanks, there is nothing to choose a path by, and
    // Current would have no object to return.
    if (!fTopHeaders)
        return;
    if (fForm == kFormMIME)
        HandleMIME();
    else
        HandleRFC822();
}

// ---- header blocks ----------------------------------------------------------------------

CMIMEHeaders& TMessageHandler::Current()
{
    // Slots fill from the front and are emptied from the back, so the last one in use is the
    // innermost part. The top block stands in when no slot is used; it must exist, which Parse
    // makes sure of.
    for (auto it = fNested.rbegin(); it != fNested.rend(); ++it)
        if (*it)
            return **it;
    return *fTopHeaders;
}

// The innermost multipart block owns the boundary that ends the current part. With a multipart
// top, a multipart in the first slot and a text part in the second, it is the first slot. The
// fallback to the top block may have no boundary, so callers check for that.
CMIMEHeaders& TMessageHandler::EnclosingMultipart()
{
    for (auto it = fNested.rbegin(); it != fNested.rend(); ++it)
        if (*it && (*it)->GetMajorType() == kMajorMultipart)
            return **it;
    return *fTopHeaders;
}

// Goes back one level, to the enclosing part. The top block is not touched, and with all slots
// empty this does nothing.
void TMessageHandler::DropDeepest()
{
    for (auto it = fNested.rbegin(); it != fNested.rend(); ++it)
        if (*it) {
            it->reset();
            return;
        }
}

// Looks from the innermost block outwards and, within a block, at the file name before the name. A
// part without a name thus takes that of an enclosing block; null means that none has one.
const char* TMessageHandler::PartFileName()
{
    for (auto it = fNested.rbegin(); it != fNested.rend(); ++it)
        if (*it) {
            if (const char* name = (*it)->GetFileName(); name && *name)
                return name;
            if (const char* name = (*it)->GetName(); name && *name)
                return name;
        }
    if (fTopHeaders) {
        if (const char* name = fTopHeaders->GetFileName(); name && *name)
            return name;
        if (const char* name = fTopHeaders->GetName(); name && *name)
            return name;
    }
    return nullptr;
}

// ---- plain bodies -----------------------------------------------------------------------

void TMessageHandler::HandleRFC822()
{
    fContinueText = false;
    // Reached with an encoding from the headers or with one left by the previous chunk, as
    // fEncoding stays set until EndFile. This is how a file that spans chunks goes on without
    // being searched for again.
    if (fEncoding == kTransferBase64 || fEncoding == kTransferBinHex || fEncoding == kTransferUUEncode ||
        fEncoding == kTransferYEnc) {
        AdvanceToBinaryData();
        HandleBinary();
    } else {
        HandleText();
    }
    // HandleBinary sets fContinueText when data remains behind a file. A body of text, file, text
    // and second file is worked through here in turn.
    while (fContinueText) {
        fContinueText = false;
        const char* before = fPos;
        HandleText();
        if (fPos == before && fContinueText)
            break;  // nothing was taken: stop rather than turn in place
    }
}

void TMessageHandler::SkipHeaders()
{
    // Header lines ("name: value") and their continuation lines, up to the
    // first line that is neither.
    Line line;
    // Stops on the empty line without taking it, so the caller starts there. The name needs a
    // colon and a blank after it: "name:value" already ends the headers. memmem is used because
    // the line has no terminating NUL.
    const char* p = fPos;
    while (ReadLine(p, fEnd, line)) {
        if (line.length == 0)
            break;
        const bool continuation = line.start[0] == ' ' || line.start[0] == '\t';
        if (!continuation && !::memmem(line.text, line.length, ": ", 2))
            break;
        p = line.next;
    }
    fPos = p;
}

TMessageHandler::Found TMessageHandler::ScanForBinary(const char* from, const char* end, int maxLines,
                                                      const char*& dataStart, const char*& stop) const
{
    Line line;
    Line next;
    const char* p = from;
    int lines = 0;
    // The line after a candidate is read up to fEnd, but only lines that start before end are
    // candidates themselves.
    while (p < end && lines < maxLines && ReadLine(p, fEnd, line)) {
        ++lines;
        const char* t = line.text;
        const std::size_t n = line.length;
        // The notice alone could be quoted in ordinary text, so the next line must look like
        // BinHex as well. stop is the notice line and dataStart the one after it; for the other
        // formats both are the same line.
        if (n >= kBinHexNoticeLength && std::memcmp(t, kBinHexNotice, kBinHexNoticeLength) == 0 &&
            ReadLine(line.next, fEnd, next) && BinHexDecoder::IsBinHexLine(next.text, next.length)) {
            dataStart = line.next;
            stop = line.start;
            return Found::kBinHex;
        }
        // "begin " also starts plenty of English sentences, so the form of the line and the line
        // after it are checked too. That second line is measured from its raw start, because its
        // leading blanks are data.
        if (StartsWith(t, n, "begin ") && UUDecoder::IsBeginLine(t, n) && ReadLine(line.next, fEnd, next) &&
            UUDecoder::IsUULine(next.start, std::size_t(next.text - next.start) + next.length)) {
            dataStart = line.start;
            stop = line.start;
            return Found::kUUEncode;
        }
        if (StartsWith(t, n, "=ybegin")) {
            dataStart = line.start;
            stop = line.start;
            return Found::kYEnc;
        }
        p = line.next;
    }
    // Nothing found: stop tells how far the scan came, either to end or to the line limit.
    dataStart = nullptr;
    stop = p;
    return Found::kNone;
}

void TMessageHandler::HandleText()
{
    if (fPos >= fEnd) {
        // A chunk that held nothing but the header block is text too.
        if (!fTextSaved)
            SaveText(fChunk, fEnd);
        return;
    }
    // A later part file repeats its own header lines. They are passed over so that the scan starts
    // at its body.
    if (fNewPartFile)
        SkipHeaders();
    const char* a = fPos;
    const char* segmentEnd = GetEndSegmentPosition();
    const char* dataStart = nullptr;
    const char* stop = nullptr;
    const Found found = ScanForBinary(a, segmentEnd, INT32_MAX, dataStart, stop);
    const char* b = found != Found::kNone ? dataStart : stop;
    // The notice line of BinHex data is text too.
    const char* textEnd = found == Found::kBinHex ? stop : b;
    // Up to two bytes in front of encoded data are just a line end and not worth marking the
    // article as text. The first SaveText starts at fChunk to take in the header block; later ones
    // start at the body text, or the headers would be stored again.
    if (a != textEnd && (found == Found::kNone || textEnd - a > 2)) {
        if (!fTextSaved)
            SaveText(fChunk, found != Found::kNone ? textEnd : fEnd);
        else
            SaveText(a, textEnd);
        MarkTextArticle();
    } else if (!fTextSaved) {
        SaveText(fChunk, a);
    }
    if (found == Found::kNone) {
        fPos = std::max(b, a);
        return;
    }
    // Stored in the member so that the next chunk continues with this decoder, straight from
    // HandleRFC822.
    fEncoding = found == Found::kBinHex ? kTransferBinHex
                : found == Found::kUUEncode ? kTransferUUEncode
                                            : kTransferYEnc;
    fPos = b;
    HandleBinary();
}

void TMessageHandler::AdvanceToBinaryData()
{
    Line line;
    const char* p = fPos;
    const char* dataStart = fEnd;
    while (ReadLine(p, fEnd, line)) {
        // Empty lines and lines with "--- " in front, such as cut marks, are passed over whatever
        // the encoding.
        if (line.length == 0 || StartsWith(line.text, line.length, "--- ")) {
            p = line.next;
            continue;
        }
        bool fits = true;
        switch (fEncoding) {
        case kTransferBinHex: fits = BinHexDecoder::IsBinHexLine(line.text, line.length); break;
        case kTransferUUEncode:
            fits = UUDecoder::IsUULine(line.start, std::size_t(line.text - line.start) + line.length) ||
                   UUDecoder::IsBeginLine(line.text, line.length);
            break;
        case kTransferYEnc:
            // State 0 waits for a begin line and state 1 for a part line or a new begin line. In
            // state 2, or before there is a decoder, the line is taken as it is.
            if (fYEncDecoder && fYEncDecoder->GetState() == 0)
                fits = StartsWith(line.text, line.length, "=ybegin ");
            else if (fYEncDecoder && fYEncDecoder->GetState() == 1)
                fits = StartsWith(line.text, line.length, "=ypart ") ||
                       StartsWith(line.text, line.length, "=ybegin ");
            break;
        default: break;  // Base64 and the rest: the first line with text
        }
        if (fits) {
            // Points at the raw start of the line, so leading blanks that are data are not lost.
            // If no line fits, dataStart stays at fEnd and the chunk holds nothing to decode.
            dataStart = line.start;
            break;
        }
        p = line.next;
    }
    if (!fTextSaved)
        SaveText(fChunk, dataStart);
    fPos = dataStart;
}

// The buffer grows and is reused from segment to segment. Its old content is not carried over, and
// a request for more room makes earlier pointers invalid. The old block is released first, so the
// two do not take up memory together.
unsigned char* TMessageHandler::OutputBuffer(std::size_t size)
{
    if (size > fOutCapacity) {
        fOut.reset();
        fOut.reset(new unsigned char[size]);
        fOutCapacity = size;
    }
    return fOut.get();
}

void TMessageHandler::HandleBinary()
{
    if (!fPos || fPos >= fEnd)
        return;
    // Inside a multipart this is the line of the next boundary, which must not reach the decoder;
    // in other bodies it is fEnd.
    const char* segmentEnd = GetEndSegmentPosition();
    if (segmentEnd <= fPos)
        return;
    const std::size_t segment = std::size_t(segmentEnd - fPos);
    bool fileEnded = false;
    bool errorStop = false;
    bool noticeStop = false;
    switch (fEncoding) {
    case kTransferBase64: {
        unsigned char* out = OutputBuffer(segment + 1);
        Base64Decoder decoder(out, segment + 1);
        decoder.Decode(fPos, segment);
        decoder.Decode(fPos, 0);
        fPos = segmentEnd;
        if (decoder.GetActualLength() > 0) {
            // Has to be read before StartPlainFile, which sets fFileOpen. WriteData uses it to
            // enter the file with the article once, not again for each chunk.
            const bool first = !fFileOpen;
            if (first)
                StartPlainFile(kTransferBase64, PlainFileName(true), out, decoder.GetActualLength());
            WriteData(out, decoder.GetActualLength(), first);
        }
        break;
    }
    case kTransferUUEncode: {
        unsigned char* out = OutputBuffer(segment + 1);
        UUDecoder decoder(out, segment + 1);
        Line line;
        const char* p = fPos;
        while (p < segmentEnd && ReadLine(p, fEnd, line)) {
            std::size_t length = 0;
            const char* text = UULine(line, length);
            if (length == 0) {
                p = line.next;
                continue;
            }
            const DecodeLineResult result = decoder.Decode(text, length);
            // The bad line is not taken and ends the work on this chunk, but the bytes decoded
            // before it are still written below. The file stays open and fEncoding is kept, so the
            // next chunk carries on with it.
            if (result == kDecodeError) {
                errorStop = true;
                break;
            }
            p = line.next;
            if (result == kDecodeEnd) {
                fileEnded = true;
                break;
            }
        }
        fPos = p;
        if (decoder.GetActualLength() > 0) {
            const bool first = !fFileOpen;
            if (first)
                StartPlainFile(kTransferUUEncode, decoder.GetFileName(), out, decoder.GetActualLength());
            WriteData(out, decoder.GetActualLength(), first);
        }
        break;
    }
    case kTransferYEnc: {
        bool dataEnded = false;
        DecodeYEncPlain(segmentEnd, dataEnded, errorStop);
        fileEnded = dataEnded;
        break;
    }
    case kTransferBinHex: {
        const char* before = fPos;
        HandleBinHex(segmentEnd, false);
        fileEnded = true;
        // If the decoder took nothing, or fewer than ten bytes are left, the text scan must not
        // start again; it could find the same notice line over and over.
        noticeStop = fPos == before || segmentEnd - fPos < 10;
        break;
    }
    default: fPos = segmentEnd; break;
    }
    if (fileEnded)
        EndFile();
    fContinueText = !errorStop && !noticeStop && !EndOfData();
    // Remembers that exactly a CR LF remains behind the file. When the data ends in "\r\n" and one
    // more byte, that byte is held back as an unfinished line, and ParseHeld can then drop it
    // instead of parsing it as text.
    fFileEndedAtLineEnd = fileEnded && fEnd - fPos == 2 && fPos[0] == '\r' && fPos[1] == '\n';
}

// yEnc in a plain body: one file after another, each written as it ends;
// a part's end line leaves the file open for the next part, the end of
// the last part (or of a single-part file) ends it.  Text after an end
// line goes back to the text scan.
void TMessageHandler::DecodeYEncPlain(const char* end, bool& fileEnded, bool& errorStop)
{
    // The decoder outlives this call: its state, name and part numbers are needed when the next
    // chunk or part file continues the same file.
    if (!fYEncDecoder)
        fYEncDecoder = std::make_unique<yEncDecoder>();
    yEncDecoder& decoder = *fYEncDecoder;
    // yEnc output is no longer than its input, as an escaped byte takes two characters and gives
    // one. The bytes still to be read are therefore room enough.
    const std::size_t capacity = std::size_t(end - fPos) + 1;
    unsigned char* out = OutputBuffer(capacity);
    decoder.SetBufferANDLength(out, capacity);

    // Writes what the decoder has produced so far and gives it the whole buffer again. The first
    // bytes of a file also open it, under the name the decoder knows at that moment.
    auto flush = [&] {
        const std::size_t produced = decoder.GetActualLength();
        if (produced > 0) {
            const bool first = !fFileOpen;
            if (first)
                StartPlainFile(kTransferYEnc, decoder.GetFileName(), out, produced);
            WriteData(out, produced, first);
        }
        decoder.SetBufferANDLength(out, capacity);
    };
    auto note = [&](DecodeLineResult result) {
        if (result >= kDecodeSizeMismatch && result <= kDecodeEscapeAtEnd)
            LogYEncResults(1u << result, false);
    };

    const char* p = fPos;
    Line line;
    while (p < end) {
        if (decoder.GetState() == 2) {
            // The data lines up to the next keyword line go through the
            // decoder's block loop in one call.
            const char* keyword = p;
            // Looks for "=y" at line starts only, moving from LF to LF. The block therefore ends
            // just before a keyword line, which is handled singly below.
            while (keyword < end && !(keyword + 1 < end && keyword[0] == '=' && keyword[1] == 'y')) {
                const void* lf = std::memchr(keyword, '\n', std::size_t(end - keyword));
                keyword = lf ? static_cast<const char*>(lf) + 1 : end;
            }
            if (keyword > p) {
                std::size_t used = 0;
                // The decoder's results add up over its life. Masking out the earlier bits keeps
                // an old error from stopping this block too.
                const std::uint32_t seenBefore = decoder.GetResultsSeen();
                decoder.DecodeBlock(p, std::size_t(keyword - p), &used, false, keyword == end);
                const std::uint32_t seen = decoder.GetResultsSeen() & ~seenBefore;
                LogYEncResults(decoder.GetResultsSeen(), false);
                if (seen & (1u << kDecodeError)) {
                    errorStop = true;
                    p += used;
                    break;
                }
                // When the block call took nothing, control falls through to the single line
                // below, so the loop still moves on.
                if (used > 0) {
                    p += used;
                    continue;
                }
            }
        }
        if (!ReadLine(p, end, line))
            break;
        const char* text = line.text;
        const std::size_t length = line.length;
        if (StartsWith(text, length, "=ybegin")) {
            // Bytes of the previous file must be written before the decoder reads the new begin
            // line, because that line replaces the name and part data flush relies on.
            flush();
            note(decoder.Decode(text, length));
            // A begin line starts a new file unless it continues the open
            // one with a later part.
            if (fFileOpen && !(decoder.IsMultipart() && decoder.GetPartNumber() > 1)) {
                EndFile();
                // EndFile clears the encoding, but this is already the next yEnc file; the value
                // is set back so that the following chunk goes on with it.
                fEncoding = kTransferYEnc;
            }
        } else if (StartsWith(text, length, "=yend") && decoder.GetState() == 2) {
            flush();
            note(decoder.Decode(text, length));
            p = line.next;
            // A file is complete when it has a single part, when the part reaches the full size,
            // or when its number reaches the total. With size 1000, a part ending at 1000 is the
            // last even if no total was given; part 2 of 3 ending at 700 leaves the file open.
            const bool lastPart = !decoder.IsMultipart() ||
                                  (decoder.GetBeginSize() > 0 && decoder.GetPartEnd() >= decoder.GetBeginSize()) ||
                                  (decoder.GetTotalParts() > 1 && decoder.GetPartNumber() >= decoder.GetTotalParts());
            if (lastPart) {
                fileEnded = true;
                break;
            }
            continue;
        } else if (decoder.GetState() == 0) {
            // Not yEnc: the text scan takes over from here.
            break;
        } else if (length > 0 || decoder.GetState() != 2) {
            // Data keeps its leading blanks: they are encoded bytes.
            const DecodeLineResult result =
                decoder.Decode(line.start, std::size_t(line.text - line.start) + length);
            if (result == kDecodeError) {
                errorStop = true;
                break;
            }
            note(result);
        }
        p = line.next;
    }
    // The output buffer is shared and may be replaced before the next call, so nothing decoded may
    // stay in it.
    flush();
    fPos = p;
}

void TMessageHandler::HandleBinHex(const char* end, bool inMIME)
{
    if (!fBinHexDecoder) {
        fBinHexDecoder = std::make_unique<BinHexDecoder>();
        if (CArticleHeader* header = Header(); header && header->GetFilename()) {
            unsigned char name[256];
            const std::size_t n = std::min<std::size_t>(std::strlen(header->GetFilename()), 255);
            // The name is passed as a Pascal string: the length byte comes first, then at most 255
            // characters without a NUL, which fills the 256 bytes exactly.
            name[0] = static_cast<unsigned char>(n);
            std::memcpy(name + 1, header->GetFilename(), n);
            fBinHexDecoder->SetFilenameFromSubject(name);
        }
    }
    Line line;
    const char* p = fPos;
    while (p < end && ReadLine(p, fEnd, line)) {
        // In a MIME part the notice stands within the segment and is skipped here. In a plain body
        // found by ScanForBinary, fPos is already behind it.
        if (inMIME && line.length >= kBinHexNoticeLength &&
            std::memcmp(line.text, kBinHexNotice, kBinHexNoticeLength) == 0) {
            p = line.next;
            continue;
        }
        const DecodeLineResult result = fBinHexDecoder->Decode(line.text, line.length);
        if (result != kDecodeGoOn)
            break;
        p = line.next;
    }
    fPos = p;
    // The data is checked but not unwrapped: the file counts as not decoded
    // and part files stay for another tool.
    fBinHexFailed = true;
    const unsigned char* name = fBinHexDecoder->GetFileName();
    std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    if (text.empty() && Header() && Header()->GetFilename())
        text = Header()->GetFilename();
    // Logged once per handler, however many chunks or files of this kind follow.
    if (!fLoggedBinHex) {
        fLoggedBinHex = true;
        LogDecodeError(1, kLogBinHex, "Binhex decoding error for file: %s", text.c_str());
    }
}

// ---- names, files and writes --------------------------------------------------------

std::string TMessageHandler::PlainFileName(bool)
{
    // The name in the header comes before one drawn from the subject. If neither serves, the fixed
    // untitled name is used, so the result is not empty for want of a header.
    if (CArticleHeader* header = Header()) {
        if (const char* name = header->GetFilename(); name && *name)
            return name;
        if (const char* subject = header->GetSubject(); subject && *subject) {
            char name[kSubjectNameBufferSize] = {};
            // The test that follows starts at the second character, so a leading dot is no suffix:
            // "a.x" is accepted, ".x" is not.
            GetFileNameFromSubject(subject, name);
            // Only a subject that names a file (with a suffix) gives a name.
            if (name[0] && std::strchr(name + 1, '.'))
                return name;
        }
    }
    return kUntitledFileName;
}

// The tests build on each other, so at most one flag is set even if a kind were known to more than
// one table. ContentState reads them later.
void TMessageHandler::SetKindFlags(MimeSubtypeCode kind)
{
    fIsImage = IsKnownImageType(kind);
    fIsAudio = !fIsImage && IsKnownAudioType(kind);
    fIsVideo = !fIsImage && !fIsAudio && IsKnownVideoType(kind);
}

void TMessageHandler::StartPlainFile(std::int16_t encoding, const std::string& decoderName,
                                     const unsigned char* data, std::size_t length)
{
    std::string name;
    if (encoding == kTransferBase64) {
        name = decoderName;
    } else {
        char buffer[kMaxFileName + 1] = {};
        // Cut to 255 so that the last byte of the zeroed buffer stays NUL; ProcessMIMEString then
        // works on the text in place.
        const std::size_t n = std::min(decoderName.size(), kMaxFileName);
        std::memcpy(buffer, decoderName.data(), n);
        varn::ProcessMIMEString(buffer);
        name = buffer;
        if (name.empty() || name == kUntitledFileName || (encoding == kTransferYEnc && name == "(null)"))
            name = PlainFileName(false);
    }
    std::int16_t folderKind = 0;
    if (encoding == kTransferBase64) {
        const MimeEntry* row = FindByFileName(name);
        folderKind = row ? row->majorType : 0;
    } else {
        MimeSubtypeCode kind = 0;
        // The type guessed from the yEnc data goes before the one from the name, since a name may
        // have no suffix or a wrong one.
        if (encoding == kTransferYEnc && fYEncDecoder)
            kind = fYEncDecoder->GetGuessedFileType();
        if (kind == 0)
            kind = GetFileTypeFromName(name.c_str());
        if (kind == kKindMessageRFC822)
            kind = kKindOctetStream;
        // Must be set before OpenNewBinaryFile, which takes kind 0 as a sign that a name without a
        // dot is not usable.
        fFileKind = kind;
        SetKindFlags(kind);
        folderKind = GetMIMEContentType(fFileKind);
        std::int16_t version = 0;
        if (encoding == kTransferYEnc && fFileKind == kKindMacBinary && !fMacBinaryFailed &&
            MacBinaryDecoder::IsValidMacBinary(data, length, &version)) {
            // MacBinary is not unwrapped: the data is kept as it came and
            // the file counts as not decoded.  A ".bin" file that is not
            // MacBinary is an ordinary file.
            fMacBinaryFailed = true;
            LogDecodeError(1, kLogMacBinary, "MacBinary file not decoded: %s", name.c_str());
        }
    }
    fFileOpen = true;
    OpenNewBinaryFile(name, folderKind);
}

void TMessageHandler::OpenNewBinaryFile(std::string name, std::int16_t folderKind)
{
    // One output file is open at a time. The previous one is synced and closed here, not in
    // EndFile.
    CloseOutput();
    CArticleHeader* header = Header();
    if (header) {
        // A name is rejected when it is empty, has no dot while the kind is unknown too, or is a
        // bare suffix: a dot and up to four characters, such as ".jpg" or ".html".
        const bool unusable = name.empty() || (fFileKind == 0 && name.find('.') == std::string::npos) ||
                              (name[0] == '.' && name.size() <= 5);
        if (unusable && header->HasValidFilenameInSubject() && header->GetFilename() && *header->GetFilename())
            name = header->GetFilename();
        else if (!name.empty())
            header->UpdateFileAttributesForFilename(name.c_str(), false);
    }
    std::filesystem::path file;
    int fd = -1;
    const OSErr err = DownloadFolders::GetExportFile(file, name, header, folderKind, false, &fd);
    if (err != 0)
        throw OSErr(err);
    // From here on the handler owns the descriptor, and CloseOutput is what closes it.
    fOutFd = fd;
    fOutFile = file;
    // Kept in cleaned form because HandleAttachment compares it with the cleaned name of a later
    // part to recognise a continuation.
    fOutName = CleanOutsideFileName(name);
}

void TMessageHandler::WriteData(const void* data, std::size_t length, bool firstData)
{
    if (fOutFd < 0)
        throw OSErr(kRefNumErr);
    std::int64_t count = std::int64_t(length);
    const OSErr err = FSWriteAll(fOutFd, count, data);
    if (err != 0)
        throw OSErr(err);
    // The article learns of the file only after its first bytes were written without error, so a
    // full disk at the start leaves no entry behind.
    if (firstData && fArticle)
        fArticle->AddFileURL(fOutFile);
    fFileWritten = true;
    fOutUnsynced = true;
}

bool TMessageHandler::AdoptDecodedFile(std::string_view head, const std::filesystem::path& work,
                                       const unsigned char* front, std::size_t frontLength, std::uint32_t findings)
{
    // Meant for a handler that has not produced a file yet. A false result, here or after the head
    // was parsed, leaves the work file in place for the caller.
    if (head.empty() || fFileOpen || fFileWritten)
        return false;
    // The head goes through the parse as the first part file's text would:
    // the article learns its headers, the decoder the file's name.
    ParseChunk(head.data(), head.size(), true);
    // The head may end in the middle of a line or header block; this pushes it through, as no
    // further text will complete it.
    ParseHeld();
    // State 2 means that the begin lines were read and data is expected next. Anything else shows
    // that the head did not lead up to yEnc data, so there is no name to adopt the file under.
    if (!fYEncDecoder || fYEncDecoder->GetState() != 2 || fFileOpen || fFileWritten)
        return false;
    StartPlainFile(kTransferYEnc, fYEncDecoder->GetFileName(), front, frontLength);
    // The export file was made empty under its final name: the work file
    // takes its place (or, on another file system, its bytes go there).
    if (::rename(work.c_str(), fOutFile.c_str()) == 0) {
        ::close(fOutFd);
        // After the rename this descriptor still refers to the empty file that was replaced, so it
        // is closed without a sync and nothing more can be written through it.
        fOutFd = -1;
        fOutUnsynced = false;
    } else {
        if (errno != EXDEV)
            throw OSErr(OSErrFromErrno(errno));
        const int in = ::open(work.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            throw OSErr(OSErrFromErrno(errno));
        std::vector<unsigned char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // Saved before close, which may change errno.
                const OSErr code = OSErrFromErrno(errno);
                ::close(in);
                throw OSErr(code);
            }
            if (got == 0)
                break;
            std::int64_t count = got;
            if (const OSErr err = FSWriteAll(fOutFd, count, buffer.data()); err != 0) {
                ::close(in);
                throw OSErr(err);
            }
        }
        ::close(in);
        ::unlink(work.c_str());
        // The bytes were copied through fOutFd, so Finish has to sync them; after a rename there
        // is nothing to sync here.
        fOutUnsynced = true;
    }
    if (fArticle)
        fArticle->AddFileURL(fOutFile);
    fFileWritten = true;
    if (findings != 0)
        LogYEncResults(findings, false);
    EndFile();
    return true;
}

void TMessageHandler::SyncOutput()
{
    if (fOutFd < 0 || !fOutUnsynced)
        return;
    // Cleared before the sync, so a failure is reported once by the throw and not tried again by
    // the destructor or CloseOutput.
    fOutUnsynced = false;
    if (::fsync(fOutFd) != 0)
        throw OSErr(OSErrFromErrno(errno));
}

void TMessageHandler::CloseOutput()
{
    if (fOutFd >= 0) {
        // A file left for the next one is complete: it goes to disk once.
        if (fOutUnsynced)
            ::fsync(fOutFd);
        fOutUnsynced = false;
        ::close(fOutFd);
        fOutFd = -1;
    }
}

// Ends the file for the parser but leaves the descriptor open, so that Finish can still sync it
// and report an error. Encoding 0 sends HandleRFC822 back to looking for text.
void TMessageHandler::EndFile()
{
    fFileOpen = false;
    fNewPartFile = false;
    fEncoding = 0;
    fFileKind = 0;
}

void TMessageHandler::SaveText(const char* from, const char* to)
{
    if (!fSaveText)
        return;
    // A MIME message is kept whole by ParseChunk: its parts add nothing.
    if (fForm == kFormMIME && !(from == fChunk && to == fEnd))
        return;
    if (fArticle && to > from)
        fArticle->SaveTextFile(from, std::size_t(to - from));
    // Set for an empty range too: from then on callers pass just their own stretch and no longer
    // start at the beginning of the chunk.
    fTextSaved = true;
}

void TMessageHandler::MarkTextArticle()
{
    if (!fArticle)
        return;
    fArticle->SetState(kStateUnread);
    fArticle->SetContent(kContentBody);
    if (fAssembly)
        return;  // the assembly commits its set itself, outside its lock
    if (CArticleHeader* header = Header())
        if (HeaderMessageSet* set = header->GetMessageSet())
            set->CommitArticles(false, true);
}

// ---- error log ------------------------------------------------------------------------

void TMessageHandler::LogDecodeError(std::int16_t value, OSErr code, const char* format, const char* name)
{
    std::string shortName(name ? name : "");
    if (shortName.size() > kMaxLoggedName)
        shortName.resize(kMaxLoggedName);
    char text[512];
    const int n = std::snprintf(text, sizeof text, format, shortName.c_str());
    Str255 message;
    // snprintf returns the full length of the message and a Pascal string holds 255, so longer
    // ones are cut. The NZB message with its 59 characters and a name of 219 makes 278 and loses
    // the last 23.
    const std::size_t length = std::min<std::size_t>(n > 0 ? std::size_t(n) : 0, 255);
    message[0] = static_cast<unsigned char>(length);
    std::memcpy(message + 1, text, length);
    CArticleHeader* header = Header();
    HeaderMessageSet* set = header ? header->GetMessageSet() : nullptr;
    LogError(value, fMailMessage ? kErrorAreaMailReceiving : kErrorAreaNews, code, message, set ? set->GetID() : 0);
}

void TMessageHandler::LogYEncResults(std::uint32_t results, bool inMIME)
{
    struct Kind {
        DecodeLineResult result;
        OSErr code;
        bool TMessageHandler::*logged;
    };
    static constexpr Kind kKinds[] = {
        {kDecodeSizeMismatch, kLogYEncSize, &TMessageHandler::fLoggedSize},
        {kDecodeCRCMismatch, kLogYEncCRC, &TMessageHandler::fLoggedCRC},
        {kDecodeEscapeAtEnd, kLogYEncEscape, &TMessageHandler::fLoggedEscape},
    };
    // results has one bit for each DecodeLineResult, with the enum value as bit number. Each of
    // the three kinds is logged once per handler, so a post with many damaged parts does not flood
    // the log.
    for (const Kind& kind : kKinds) {
        if (!(results & (1u << kind.result)) || this->*kind.logged)
            continue;
        this->*kind.logged = true;
        char name[kMaxFileName + 1] = {};
        if (fYEncDecoder)
            std::snprintf(name, sizeof name, "%s", fYEncDecoder->GetFileName());
        varn::ProcessMIMEString(name);
        LogDecodeError(inMIME ? 0 : 1, kind.code, "yEnc decoding error for file: %s", name);
    }
}

// ---- MIME -------------------------------------------------------------------------------

const char* TMessageHandler::GetEndSegmentPosition() const
{
    if (fForm != kFormMIME || (fTopMajor != kMajorMessage && fTopMajor != kMajorMultipart))
        return fEnd;
    // The cast is needed because EnclosingMultipart is not const; nothing is changed through it.
    const char* boundary = const_cast<TMessageHandler*>(this)->EnclosingMultipart().GetBoundary();
    if (!boundary || !*boundary)
        return fEnd;
    const std::size_t length = std::strlen(boundary);
    Line line;
    const char* p = fPos;
    while (ReadLine(p, fEnd, line)) {
        // Returns the raw start of the boundary line and leaves the line unread, so
        // AdvanceToNextPart finds it. Without one in this chunk the part reaches to fEnd and goes
        // on in the next.
        if (IsBoundaryLine(line.text, line.length, boundary, length))
            return line.start;
        p = line.next;
    }
    return fEnd;
}

bool TMessageHandler::AdvanceToNextPart(bool& opening)
{
    const char* boundary = EnclosingMultipart().GetBoundary();
    // Without a boundary there is no way to find the parts, so the rest of the chunk is passed
    // over.
    if (!boundary || !*boundary) {
        fPos = fEnd;
        return false;
    }
    const std::size_t length = std::strlen(boundary);
    Line line;
    const char* p = fPos;
    while (ReadLine(p, fEnd, line)) {
        bool closing = false;
        // Lines before the boundary, such as the preamble, are dropped. "--abc" sets opening,
        // "--abc--" clears it; fBoundaryLine keeps the place from which HandleMultiPart may have
        // to hold text back.
        if (IsBoundaryLine(line.text, line.length, boundary, length, &closing)) {
            opening = !closing;
            fBoundaryLine = line.start;
            fPos = line.next;
            return true;
        }
        p = line.next;
    }
    fPos = fEnd;
    return false;
}

bool TMessageHandler::ParseNextHeaders()
{
    if (fPos >= fEnd)
        return false;
    auto block = std::make_unique<CMIMEHeaders>(fPos, std::size_t(fEnd - fPos));
    block->Parse();
    fPos = std::min(fEnd, fPos + block->GetParsePosition());
    // The first free slot becomes the deepest level, the one Current returns. With all slots taken
    // Current is still the enclosing multipart, and its loop goes on to the next boundary.
    for (auto& entry : fNested)
        if (!entry) {
            entry = std::move(block);
            return true;
        }
    // Nested deeper than the handler follows: the part's block is passed
    // over and its body skipped with the enclosing part.
    return false;
}

void TMessageHandler::HandleMIME()
{
    // A message/partial is left out: its later files continue the enclosed message, and
    // HandlePartial just skips their header lines.
    if (fNewPartFile && fFileKind != kKindMessagePartial && fTopSubtype != kKindMessagePartial) {
        // A new part file of a MIME post: its own header block is the top.
        for (auto& entry : fNested)
            entry.reset();
        fFileOpen = false;
        ParseTopHeaders();
        // ParseTopHeaders returns without clearing the flag when only blanks are left. If it
        // stayed set, Parse would come back to this branch without end.
        fNewPartFile = false;
        Parse();
        return;
    }
    switch (fTopMajor) {
    // No major type recognised: the body is read like a plain one, with a scan for encoded data.
    case 0: HandleRFC822(); break;
    case kMajorText:
        if (Current().GetFileKind() == kKindNZB)
            HandleAttachment();
        else
            HandleMIMEText();
        break;
    case kMajorMessage:
        if (fTopSubtype == kKindMessagePartial)
            HandlePartial();
        else if (fTopSubtype == kKindMessageRFC822)
            HandleRFC822();
        else
            fPos = fEnd;
        break;
    case kMajorMultipart: HandleMultiPart(); break;
    case 2: case 3: case 4: case 7: case 8: HandleAttachment(); break;
    default: fPos = fEnd; break;
    }
}

void TMessageHandler::HandleMultiPart()
{
    // Each turn handles the innermost block. A multipart moves to its next boundary and reads that
    // part's headers into a new slot; the next turn handles the part's body, drops the slot and
    // returns to the multipart.
    for (;;) {
        const char* before = fPos;
        CMIMEHeaders& current = Current();
        const MimeMajorType major = current.GetMajorType();
        const MimeSubtypeCode kind = current.GetFileKind();
        if (major == kMajorMultipart) {
            // Stays set until a closing boundary, so HandleAttachment knows that the parts in
            // between belong to the pair.
            if (kind == kKindAppleDouble)
                fInAppleDouble = true;
            bool opening = false;
            if (!AdvanceToNextPart(opening))
                return;
            if (opening) {
                // Holding back applies while more text may come and the held stretch is within the
                // limit. Parts of a digest are exempt, since their headers are not read into a
                // slot. Moving fPos to fEnd ends the loop for this chunk.
                if (kind != kKindMultipartDigest && !fFinishing && !PartBlockEnded(fPos, fEnd) &&
                    std::size_t(fEnd - fBoundaryLine) <= kMaxHeld) {
                    // The part's header block is not whole yet: the parse
                    // goes on from its boundary line once more has come.
                    fHoldFrom = fBoundaryLine;
                    fPos = fEnd;
                    return;
                }
                fFileOpen = false;
                if (kind == kKindMultipartDigest) {
                    HandleRFC822();
                    fFileOpen = false;
                    if (fPos == before)
                        return;
                } else {
                    ParseNextHeaders();
                }
                continue;
            }
            fInAppleDouble = false;
        } else if (major == kMajorText) {
            if (kind == kKindNZB)
                HandleAttachment();
            else
                HandleMIMEText();
        } else if (major == 0) {
            HandleMIMEText();
        } else if (major == kMajorMessage) {
            if (kind == kKindMessagePartial)
                return;
            HandleRFC822();
        } else if (kind == 68 || kind == 123 || kind == 124 || kind == 125) {
            HandleMIMEText();
        } else {
            HandleAttachment();
        }
        // At the end of the chunk the part keeps its slot, because its body may go on in the next
        // one. If that starts with the boundary, the part's handler returns at once and the slot
        // is dropped then.
        if (EndOfData())
            return;
        // Has to be determined before the drop. When no slot was in use and fPos did not move,
        // another turn would do the same again, so the loop ends.
        const bool nested = &Current() != fTopHeaders.get();
        DropDeepest();
        if (!nested && fPos == before)
            return;
    }
}

void TMessageHandler::HandlePartial()
{
    if (fNewPartFile)
        SkipHeaders();
    const MimeMajorType major = Current().GetMajorType();
    if (major == 0 || major == kMajorMessage)
        HandleRFC822();
    else if (major == kMajorText)
        HandleMIMEText();
    else if (major == kMajorMultipart)
        HandleMultiPart();
    else
        HandleAttachment();
    if (EndOfData())
        return;
    DropDeepest();
    // The enclosed message may be a multipart whose part was just finished; its remaining parts
    // are then handled in the same call.
    if (Current().GetMajorType() == kMajorMultipart && &Current() != fTopHeaders.get())
        HandleMultiPart();
}

void TMessageHandler::HandleMIMEText()
{
    const char* segmentEnd = GetEndSegmentPosition();
    if (fPos >= segmentEnd)
        return;
    const TransferEncodingCode encoding = Current().GetTransferEncoding();
    // Only a text part without a real transfer encoding, and outside a multipart, is searched for
    // embedded files, and only in its first lines.
    if ((encoding == kTransferOther || encoding == kTransfer7Bit || encoding == kTransfer8Bit) &&
        fTopMajor != kMajorMultipart && fFileKind != kKindMessagePartial) {
        const char* dataStart = nullptr;
        const char* stop = nullptr;
        if (ScanForBinary(fPos, segmentEnd, kEmbeddedCheckLines, dataStart, stop) != Found::kNone) {
            // A single text part carrying encoded data reads as a plain
            // body from here on.
            fForm = kFormPlain;
            // With no encoding set, HandleRFC822 starts in HandleText, which finds the data again,
            // this time without the line limit. As fForm is plain now, later chunks take that path
            // too and HandleText stores the text instead of ParseWhole.
            fEncoding = 0;
            HandleRFC822();
            return;
        }
    }
    // The text reaches the reader through the raw text kept with the
    // article; nothing of it is decoded here.
    fPos = segmentEnd;
    MarkTextArticle();
}

void TMessageHandler::HandleAttachment()
{
    const char* segmentEnd = GetEndSegmentPosition();
    if (fPos >= segmentEnd)
        return;
    CMIMEHeaders& part = Current();
    MimeSubtypeCode partKind = part.GetFileKind();
    const char* partName = PartFileName();

    if (fMailMessage) {
        MimeSubtypeCode kind = partKind;
        // Mail programs often send files as plain octet streams, so the name decides whether this
        // is an NZB.
        if (kind == kKindOctetStream && partName)
            kind = GetFileTypeFromName(partName);
        if (kind != kKindNZB && kind != kKindNZBAlternate) {
            fPos = segmentEnd;
            return;
        }
        const char* from = fTopHeaders ? fTopHeaders->GetFrom() : nullptr;
        if (!SenderOnList(fNZBSenders, from ? from : "")) {
            // An NZB starts downloads: only senders the user named may.
            if (!fLoggedMailNZB) {
                fLoggedMailNZB = true;
                LogDecodeError(0, kLogMailNZB, "NZB attachment of a sender not allowed to start downloads: %s",
                               from ? from : "");
            }
            fPos = segmentEnd;
            return;
        }
        // A mailed NZB is saved in the download folder.  Without one it is
        // not written anywhere else: the caller keeps the mail for a later
        // check and has the user choose a folder.
        std::filesystem::path folder;
        if (!GetDownloadFolderSource().Folder(kFolderPrefDownloadFolder, true, folder) || folder.empty()) {
            fNZBWithoutFolder = true;
            fPos = segmentEnd;
            return;
        }
    }

    TransferEncodingCode encoding = part.GetTransferEncoding();
    if (partKind == kKindBinHex && (encoding < kTransferBase64 || encoding == 10))
        encoding = kTransferBinHex;

    // A body that spans several chunks comes through here once per chunk, and each stretch is
    // decoded and appended in turn.
    const std::size_t segment = std::size_t(segmentEnd - fPos);
    unsigned char* out = OutputBuffer(segment + 1);
    std::size_t produced = 0;
    MimeSubtypeCode decodedKind = kKindOctetStream;
    switch (encoding) {
    case kTransferBase64: {
        Base64Decoder decoder(out, segment + 1);
        decoder.Decode(fPos, segment);
        decoder.Decode(fPos, 0);
        produced = decoder.GetActualLength();
        break;
    }
    case kTransferQuotedPrintable: {
        QPDecoder decoder(out, segment + 1);
        decoder.Decode(fPos, segment);
        decoder.Decode(fPos, 0);
        produced = decoder.GetActualLength();
        if (part.GetMajorType() == kMajorText) {
            // Text keeps LF line ends; other parts keep their bytes.
            std::size_t w = 0;
            // Drops a CR only where an LF follows: "a\r\nb" becomes "a\nb", while a lone CR stays.
            // Working in place is fine because w does not get ahead of r.
            for (std::size_t r = 0; r < produced; ++r)
                if (!(out[r] == '\r' && r + 1 < produced && out[r + 1] == '\n'))
                    out[w++] = out[r];
            produced = w;
        }
        break;
    }
    case kTransferUUEncode: {
        UUDecoder decoder(out, segment + 1);
        Line line;
        const char* p = fPos;
        while (p < segmentEnd && ReadLine(p, fEnd, line)) {
            p = line.next;
            std::size_t length = 0;
            const char* text = UULine(line, length);
            if (length == 0)
                continue;
            const DecodeLineResult result = decoder.Decode(text, length);
            if (result == kDecodeError || result == kDecodeEnd)
                break;
        }
        produced = decoder.GetActualLength();
        if (decoder.GetGuessedFileType() != 0)
            decodedKind = decoder.GetGuessedFileType();
        break;
    }
    case kTransferYEnc: {
        if (!fYEncDecoder)
            fYEncDecoder = std::make_unique<yEncDecoder>();
        fYEncDecoder->SetBufferANDLength(out, segment + 1);
        std::size_t used = 0;
        fYEncDecoder->DecodeBlock(fPos, segment, &used, false, true);
        LogYEncResults(fYEncDecoder->GetResultsSeen(), true);
        produced = fYEncDecoder->GetActualLength();
        if (fYEncDecoder->GetGuessedFileType() != 0)
            decodedKind = fYEncDecoder->GetGuessedFileType();
        break;
    }
    case kTransferBinHex:
        HandleBinHex(segmentEnd, true);
        fPos = segmentEnd;
        return;
    default:
        std::memcpy(out, fPos, segment);
        produced = segment;
        break;
    }
    fPos = segmentEnd;
    // Returns before fFileOpen is set, so the first stretch that yields bytes still counts as the
    // start of the file.
    if (produced == 0)
        return;
    bool firstData = !fFileOpen;
    fFileOpen = true;

    MimeSubtypeCode kind = partKind;
    std::string nameForKind;
    if (partKind == kKindOctetStream) {
        if (partName)
            nameForKind = partName;
        else if (CArticleHeader* header = Header(); header && header->GetFilename() && *header->GetFilename())
            nameForKind = header->GetFilename();
        else
            nameForKind = PlainFileName(false);
        MimeSubtypeCode named = nameForKind.empty() ? kKindOctetStream : GetFileTypeFromName(nameForKind.c_str());
        if (named == 0)
            named = kKindOctetStream;
        // The type of the name wins unless it says no more than octet stream; then the decoder's
        // guess from the data is used, if it has one.
        kind = (named == kKindOctetStream && decodedKind != kKindOctetStream) ? decodedKind : named;
    }
    fFileKind = kind;
    SetKindFlags(kind);

    // A Base64 part named like the file still open is appended to it, which joins a file sent in
    // several parts. Images are left out, so two pictures with the same name become two files. A
    // new part file does not continue one this way either.
    if (encoding == kTransferBase64 && firstData && !fIsImage && !fNewPartFile && fOutFd >= 0 && partName &&
        fOutName == CleanOutsideFileName(partName))
        firstData = false;  // the next piece of the same file

    // Nothing of an AppleDouble pair is written, and with fFileWritten cleared ContentState
    // reports the article as text.
    if (fInAppleDouble) {
        fFileWritten = false;
        return;
    }
    if (firstData) {
        std::string name;
        if (partName) {
            name = partName;
        } else if (CArticleHeader* header = Header(); header && header->GetSubject() && *header->GetSubject()) {
            char buffer[kSubjectNameBufferSize] = {};
            GetFileNameFromSubject(header->GetSubject(), buffer);
            MakeMacFileNameC(buffer);
            name = buffer;
        }
        if (name.empty())
            name = kUntitledFileName;
        // The row found by name gives the folder kind; an unknown suffix gives 0. Later stretches
        // skip this block and are appended through the open descriptor.
        const MimeEntry* row = FindByFileName(name);
        OpenNewBinaryFile(name, row ? row->majorType : 0);
    }
    WriteData(out, produced, firstData);
}

}  // namespace varn
