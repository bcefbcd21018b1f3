/*
 * Parses and builds MIME messages whose multipart bodies are kept as a list of nested messages of
 * the same class. Whole text, or a stream read into text, is cut at the delimiters, and each part
 * becomes a child through AddParsedSegment; SetPartialMessage does the same over a growing buffer.
 * Output runs the other way, header first and then delimiters and children, in one go or one piece
 * per GetPartialMessage call. Content type and boundary decide whether a body is split, so the
 * header has to be known before the body is set.
 */
#include "bodies/TMIMEMessage.h"

#include "foundation/TStream.h"
#include "foundation/VarnTypes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace varn {

const char* const TMIMEMessage::kMultipartType = "multipart/mixed";
const char* const TMIMEMessage::kDefaultContentType = "text/plain; charset=\"us-ascii\"";

namespace {

std::string Lowered(std::string s)
{
    // Works on its own copy. The cast to unsigned char is needed because tolower is undefined for
    // negative char values.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Append(TDynamicBuffer& out, const std::string& text)
{
    if (!text.empty())
        out.ConcatenateBuffer(text.data(), std::int64_t(text.size()));
}

}  // namespace

TMIMEMessage::TMIMEMessage()
{
    // Named with its class because a constructor does not reach a subclass override; a subclass
    // runs its own InitMembers in its own constructor.
    TMIMEMessage::InitMembers();
}

TMIMEMessage::TMIMEMessage(const char* text, std::size_t length)
{
    TMIMEMessage::InitMembers();
    if (text)
        TMIMEMessage::SetMessage(text, length);
}

TMIMEMessage::TMIMEMessage(TDynamicBuffer& buffer)
{
    TMIMEMessage::InitMembers();
    TMIMEMessage::SetMessage(buffer);
}

TMIMEMessage::TMIMEMessage(TStream& stream, std::int64_t length)
{
    TMIMEMessage::InitMembers();
    TMIMEMessage::SetMessage(stream, length);
}

TMIMEMessage::~TMIMEMessage() = default;

void TMIMEMessage::InitMembers()
{
    TInternetMessage::InitMembers();
    fSegments.ResetList();
    fIsMIME = false;
    fDepth = 1;
    fCurrentSegment = 0;
    fHeaderPending = fDelimiterWritten = fInSegment = fClosed = false;
    fReceived.clear();
    fSearchFrom = 0;
}

// fDepth stays as it is, since it tells the place in the tree and not the content.
void TMIMEMessage::ResetMembers()
{
    TInternetMessage::ResetMembers();
    fSegments.ResetList();
    fPreamble.clear();
    fContentType.clear();
    fBoundary.clear();
    fCurrentSegment = 0;
    fHeaderPending = fDelimiterWritten = fInSegment = fClosed = false;
    fReceived.clear();
    fSearchFrom = 0;
}

// Indexes run from 1 to GetCount(). The cast is unchecked, so the list must hold nothing but
// TMIMEMessage objects, which also binds callers who add through GetMessageBodyList.
TMIMEMessage* TMIMEMessage::SegmentAt(ArrayIndexT index) const
{
    return static_cast<TMIMEMessage*>(fSegments.ItemAt(index));
}

void TMIMEMessage::SetIsMIME(bool isMIME, const char* version)
{
    if (isMIME) {
        // Set before the call to SetContentType, which would otherwise find the flag off and
        // replace the given version with "1.0".
        fIsMIME = true;
        fVersion = version ? version : "1.0";
        if (fContentType.empty())
            SetContentType(nullptr);
    } else {
        fIsMIME = false;
        fVersion.clear();
        fContentType.clear();
    }
}

// Splits a multipart type into the bare type and the boundary, which BuildHeader joins again. For
// example, multipart/mixed; boundary="abc" leaves "multipart/mixed" in fContentType and "abc" in
// fBoundary. Null or empty text picks a default by whether there are segments.
void TMIMEMessage::SetContentType(const char* type)
{
    if (!type || !*type) {
        fContentType = fSegments.GetCount() > 0 ? kMultipartType : kDefaultContentType;
    } else {
        fContentType = type;
        // Lowering keeps the length, so offsets found in the copy also hold in fContentType, where
        // the boundary keeps its case.
        const std::string lower = Lowered(fContentType);
        const std::size_t at = lower.find("boundary=");
        if (lower.find("multipart") != std::string::npos && at != std::string::npos) {
            const std::size_t value = at + 9;
            if (value < fContentType.size() && fContentType[value] == '"') {
                const std::size_t close = fContentType.find('"', value + 1);
                if (close != std::string::npos)
                    fBoundary = fContentType.substr(value + 1, close - value - 1);
            }
            // The type without the parameter (and the separator before it).
            fContentType.erase(at);
            while (!fContentType.empty() &&
                   (fContentType.back() == ' ' || fContentType.back() == ';' || fContentType.back() == '\t'))
                fContentType.pop_back();
        }
    }
    // Naming a type makes the message MIME; a version that is already set is kept.
    if (!fIsMIME) {
        fIsMIME = true;
        fVersion = "1.0";
    }
}

void TMIMEMessage::SetBoundary(const char* boundary)
{
    if (boundary && *boundary) {
        fBoundary = boundary;
        return;
    }
    // The depth keeps made boundaries of nested levels apart: 1 gives ==_Boundary-1_== and its
    // child ==_Boundary-2_==. The text after the number keeps the delimiter of level 1 from also
    // matching the start of that of level 10.
    char made[40];
    std::snprintf(made, sizeof made, "==_Boundary-%i_==", int(fDepth));
    fBoundary = made;
}

// Made on first use and then kept, so the header and the delimiters written later carry the same
// boundary.
const std::string& TMIMEMessage::GetBoundary()
{
    if (fBoundary.empty())
        SetBoundary(nullptr);
    return fBoundary;
}

void TMIMEMessage::SetMIMEPreamble(const char* text, std::size_t length)
{
    fPreamble.clear();
    if (!text)
        return;
    if (length == 0)
        length = std::strlen(text);
    // Trailing line ends are cut and a single one put back, so the line break written ahead of a
    // delimiter does not pile up when a message is parsed and built again.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
    if (length > 0) {
        fPreamble.assign(text, length);
        fPreamble += "\r\n";
    }
}

void TMIMEMessage::AddMessageBodySegment(TMIMEMessage* segment)
{
    if (!segment)
        throw OSErr(kNilPointerErr);
    // A message inside itself would make AdjustSegmentDepth recurse without end. Both checks come
    // before the first change, so a throw leaves the message as it was.
    if (segment == this)
        throw OSErr(kAssertErr);
    if (BufferLength(fBody) > 0)
        fBody.ResetBuffer();
    segment->AdjustSegmentDepth(fDepth + 1);
    fSegments.AppendItem(segment);
    // Comes after the append because an empty content type is filled in by segment count: with the
    // new segment in the list it becomes multipart/mixed. A type already set stays.
    SetIsMIME(true, "1.0");
}

// Keeps the rule that a child is one deeper than its parent, for the whole subtree: a segment
// added to a message of depth 1 gets 2, and its own segments 3.
void TMIMEMessage::AdjustSegmentDepth(std::uint32_t depth)
{
    fDepth = depth;
    for (ArrayIndexT i = 1; i <= fSegments.GetCount(); ++i)
        SegmentAt(i)->AdjustSegmentDepth(depth + 1);
}

// Sums the plain bodies at the leaves; headers, preambles and delimiters are not counted.
std::int64_t TMIMEMessage::GetMessageBodySize()
{
    if (fSegments.GetCount() == 0)
        return BufferLength(fBody);
    std::int64_t total = 0;
    for (ArrayIndexT i = 1; i <= fSegments.GetCount(); ++i)
        total += SegmentAt(i)->GetMessageBodySize();
    return total;
}

// The depth test bounds the recursion through AddParsedSegment. A message at depth 15 is still
// split, but its children at depth 16 keep their bodies plain.
bool TMIMEMessage::IsMultipart() const
{
    return fIsMIME && fDepth < kMaxSegmentDepth && Lowered(fContentType).find("multipart") != std::string::npos;
}

// On a fresh message either field is enough to make it MIME: a version alone brings the default
// type, a type alone brings version "1.0".
void TMIMEMessage::GetDefaultsFromHeader()
{
    THeaderField field;
    if (GetArbitraryField("MIME-Version", field))
        SetIsMIME(true, field.GetBody().c_str());
    THeaderField type;
    if (GetArbitraryField("Content-Type", type))
        SetContentType(type.GetBody().c_str());
}

void TMIMEMessage::BuildHeader(TDynamicBuffer& out)
{
    TInternetMessage::BuildHeader(out);
    if (fCustomHeader)
        return;
    if (fIsMIME)
        AddFieldToBuffer(out, "MIME-Version", fVersion.c_str());
    if (Lowered(fContentType).find("multipart") != std::string::npos) {
        const std::string& boundary = GetBoundary();
        // The fixed text adds 13 characters (separator 2, parameter name 9, quotes 2) and the
        // terminator one more, so 16 spare bytes are enough. The resize below cuts the padding,
        // which would otherwise stay in the string as NULs.
        std::string value(fContentType.size() + boundary.size() + 16, '\0');
        const int n = std::snprintf(value.data(), value.size(), "%s; %s\"%s\"", fContentType.c_str(),
                                    "boundary=", boundary.c_str());
        value.resize(std::size_t(std::max(n, 0)));
        AddFieldToBuffer(out, "Content-Type", value.c_str());
    } else {
        AddFieldToBuffer(out, "Content-Type", fContentType.c_str());
    }
}

bool TMIMEMessage::BuildMessageBody(TDynamicBuffer& out)
{
    if (fSegments.GetCount() == 0)
        return TInternetMessage::BuildMessageBody(out);
    const std::string& boundary = GetBoundary();
    for (ArrayIndexT i = 1; i <= fSegments.GetCount(); ++i) {
        if (i == 1)
            Append(out, fPreamble);
        // The leading line break puts the delimiter at the start of a line even when the text
        // before it does not end with one.
        Append(out, "\r\n--" + boundary + "\r\n");
        SegmentAt(i)->GetMessage(out);
    }
    Append(out, "\r\n--" + boundary + "--\r\n");
    return true;
}

// Call once with header true, which rewinds to the first segment, then with false until it returns
// true. Two segments give: header, delimiter, pieces of the first, delimiter, pieces of the
// second, closing delimiter.
bool TMIMEMessage::GetPartialMessage(TDynamicBuffer& out, bool header)
{
    if (fSegments.GetCount() == 0)
        return TInternetMessage::GetPartialMessage(out, header);
    out.ResetBuffer();
    if (header) {
        fCurrentSegment = 1;
        fDelimiterWritten = false;
        fHeaderPending = true;
        BuildHeader(out);
        out.ConcatenateBuffer("\r\n", 2);
        return false;
    }
    const std::string& boundary = GetBoundary();
    if (fCurrentSegment > fSegments.GetCount()) {
        Append(out, "\r\n--" + boundary + "--\r\n");
        return true;
    }
    if (!fDelimiterWritten) {
        if (fCurrentSegment == 1)
            Append(out, fPreamble);
        Append(out, "\r\n--" + boundary + "\r\n");
        fDelimiterWritten = true;
        fHeaderPending = true;
        // The delimiter goes out as a piece of its own because a segment with segments of its own
        // empties the buffer before it writes.
        return false;
    }
    // fHeaderPending is true just for the first call on a segment, which makes it write its header
    // and rewind its own state.
    const bool done = SegmentAt(fCurrentSegment)->GetPartialMessage(out, fHeaderPending);
    fHeaderPending = false;
    if (done) {
        ++fCurrentSegment;
        fDelimiterWritten = false;
    }
    return false;
}

void TMIMEMessage::SetMessageBody(const char* text, std::size_t length)
{
    if (!IsMultipart() || !text) {
        TInternetMessage::SetMessageBody(text, length);
        return;
    }
    const std::string delimiter = Delimiter();
    const std::string_view body(text, length);
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) {
        TInternetMessage::SetMessageBody(text, length);
        return;
    }
    // Old segments and the plain body are dropped only now that a delimiter is known to exist; the
    // returns above leave the text as a plain body.
    fSegments.ResetList();
    fBody.ResetBuffer();
    SetMIMEPreamble(text, at);
    while (at != std::string_view::npos) {
        const std::size_t after = at + delimiter.size();
        if (body.compare(after, 2, "--") == 0)
            break;  // the closing delimiter; the epilogue is dropped
        // The rest of the delimiter line is skipped. With boundary b, "Hi\r\n--b\r\nA\r\n--b--"
        // has its delimiter at 4, its line end at 8, the part at 9 and the next delimiter at 12,
        // so 3 bytes are handed on.
        const std::size_t lineEnd = body.find('\n', after);
        if (lineEnd == std::string_view::npos)
            break;
        const std::size_t start = lineEnd + 1;
        const std::size_t next = body.find(delimiter, start);
        // A last part without a closing delimiter runs to the end of the text.
        const std::size_t end = next == std::string_view::npos ? body.size() : next;
        AddParsedSegment(text + start, end - start);
        at = next;
    }
}

void TMIMEMessage::SetMessageBody(TStream* stream, std::int64_t length, bool adopt)
{
    if (!stream || !IsMultipart()) {
        TInternetMessage::SetMessageBody(stream, length, adopt);
        return;
    }
    // A negative length means the whole stream from its beginning, whatever the marker is now.
    const std::int64_t start = length < 0 ? 0 : stream->GetMarker();
    if (length < 0) {
        stream->SetMarker(0, streamFrom_Start);
        length = stream->GetLength();
    }
    // Looking first avoids loading the stream when there is nothing to split; the base class then
    // gets the stream itself, along with the adopt flag.
    if (!FindBoundaryInStream(*stream)) {
        stream->SetMarker(start, streamFrom_Start);
        TInternetMessage::SetMessageBody(stream, length, adopt);
        return;
    }
    stream->SetMarker(start, streamFrom_Start);
    std::string text(std::size_t(length), '\0');
    // Cut to what was really read; a negative result counts as nothing, so no padding is parsed.
    text.resize(std::size_t(std::max<std::int64_t>(stream->ReadData(text.data(), length), 0)));
    SetMessageBody(text.data(), text.size());
    if (adopt)
        delete stream;
}

bool TMIMEMessage::FindBoundaryInStream(TStream& stream)
{
    const std::int64_t marker = stream.GetMarker();
    const std::string delimiter = Delimiter();
    std::string line;
    std::int64_t lineStart = marker;
    char c;
    while (true) {
        const bool more = stream.ReadData(&c, 1) == 1;
        if (more && c != '\n') {
            line += c;
            continue;
        }
        // Also reached at the end of the stream, so a last line without a line end is still
        // compared. A line shorter than the delimiter cannot match.
        if (line.compare(0, delimiter.size(), delimiter) == 0) {
            stream.SetMarker(lineStart, streamFrom_Start);
            return true;
        }
        if (!more)
            break;
        line.clear();
        lineStart = stream.GetMarker();
    }
    stream.SetMarker(marker, streamFrom_Start);
    return false;
}

bool TMIMEMessage::IsTerminationBoundary(TStream& stream)
{
    const std::string closing = Delimiter() + "--";
    std::string next(closing.size(), '\0');
    const std::int64_t got = stream.PeekData(next.data(), std::int64_t(next.size()));
    // Fewer bytes than the closing delimiter needs count as no match.
    return got == std::int64_t(closing.size()) && next == closing;
}

void TMIMEMessage::SetPartialMessage(TDynamicBuffer& in)
{
    // While fCustomHeader is false, pieces go to TakeHeader, and the body code below waits until
    // that returns true.
    if (!fCustomHeader) {
        if (!TakeHeader(in))
            return;
        fCurrentSegment = 1;
        fInSegment = false;
    }
    if (!IsMultipart()) {
        TInternetMessage::SetPartialMessage(in);
        return;
    }
    const std::int64_t pieceLength = BufferLength(in);
    if (fClosed) {
        in.ResetBuffer();
        return;  // the epilogue
    }
    // Counts the bytes still waiting in fReceived plus this piece. A limit of 0 or less means
    // none; a piece that would go over is dropped and flagged.
    if (fBodyLimit > 0 && std::int64_t(fReceived.size()) + pieceLength > fBodyLimit) {
        fBodyLimitExceeded = true;
        in.ResetBuffer();
        return;
    }
    fReceived += BufferText(in);
    // Until a first part is complete the bytes also stand as a plain body,
    // so that a body without its delimiter is kept as it came.
    if (fSegments.GetCount() == 0 && !fInSegment)
        fBody.ConcatenateBuffer(in);
    in.ResetBuffer();
    // Each part is parsed once its closing delimiter has arrived, exactly
    // as the whole text would be.
    // The search goes on where the last one stopped, so a long part
    // arriving in many pieces is scanned once.
    const std::string delimiter = Delimiter();
    std::size_t at = fReceived.find(delimiter, fSearchFrom);
    // The tail may hold the start of a delimiter. With a 5 byte delimiter and 100 bytes received,
    // the next search starts at 96, so the last 4 bytes are looked at again.
    if (at == std::string::npos)
        fSearchFrom = fReceived.size() >= delimiter.size() ? fReceived.size() - delimiter.size() + 1 : 0;
    while (at != std::string::npos) {
        // Remembered so that the early returns below resume at this same delimiter when more bytes
        // arrive.
        fSearchFrom = at;
        const std::size_t after = at + delimiter.size();
        if (fReceived.size() < after + 2)
            return;  // not yet known whether it closes
        const bool closing = fReceived.compare(after, 2, "--") == 0;
        const std::size_t lineEnd = closing ? after : fReceived.find('\n', after);
        if (lineEnd == std::string::npos)
            return;  // the rest of the delimiter line is still to come
        if (!fInSegment)
            SetMIMEPreamble(fReceived.data(), at);
        else
            AddParsedSegment(fReceived.data(), at);
        if (closing) {
            fClosed = true;
            fReceived.clear();
            return;
        }
        // Removes everything through the delimiter line, so fReceived starts with the first byte
        // of the next part and the next match position is also that part's length.
        fReceived.erase(0, lineEnd + 1);
        // The first full delimiter line proves the body multipart, so the plain copy goes. This
        // has to be tested before fInSegment is set.
        if (!fInSegment)
            fBody.ResetBuffer();
        fInSegment = true;
        fSearchFrom = 0;
        at = fReceived.find(delimiter);
        if (at == std::string::npos)
            fSearchFrom = fReceived.size() >= delimiter.size() ? fReceived.size() - delimiter.size() + 1 : 0;
    }
}

void TMIMEMessage::AddParsedSegment(const char* text, std::size_t length)
{
    auto* segment = new TMIMEMessage;
    // Must come before SetMessage: a new message has depth 1, and parsing at that depth would
    // defeat the nesting limit.
    segment->AdjustSegmentDepth(fDepth + 1);
    if (length > 0)
        segment->SetMessage(text, length);
    AddMessageBodySegment(segment);
}

void TMIMEMessage::Clone(const TMIMEMessage& other)
{
    TInternetMessage::Clone(other);
    fSegments.ResetList();
    // Segments are copied recursively, so the two trees share none. They are appended directly
    // because AddMessageBodySegment would set the version and type; depths come across with
    // fDepth.
    for (ArrayIndexT i = 1; i <= other.fSegments.GetCount(); ++i) {
        auto* copy = new TMIMEMessage;
        copy->Clone(*other.SegmentAt(i));
        fSegments.AppendItem(copy);
    }
    fIsMIME = other.fIsMIME;
    fVersion = other.fVersion;
    fPreamble = other.fPreamble;
    fContentType = other.fContentType;
    fBoundary = other.fBoundary;
    fDepth = other.fDepth;
    fCurrentSegment = other.fCurrentSegment;
    fHeaderPending = other.fHeaderPending;
    fDelimiterWritten = other.fDelimiterWritten;
    fInSegment = other.fInSegment;
    fClosed = other.fClosed;
}

}  // namespace varn
