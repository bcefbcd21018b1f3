/*
 * Holds a message as header plus body and converts it between text, buffers and streams.
 * fCustomHeader says where the header lives: in fHeader once SetHeader has stored it, otherwise in
 * fFields; field changes and BuildHeader follow that flag. The SetMessage forms reset, split at
 * the body's start and pass the parts to SetHeader and SetMessageBody. SetPartialMessage uses the
 * same flag to know that the header has arrived, so ResetMembers must run before another message
 * is fed in pieces.
 */
#include "bodies/TInternetMessage.h"

#include "foundation/TStream.h"
#include "foundation/VarnTypes.h"
#include "subjects/UInternet.h"

#include <cstring>
#include <memory>
#include <vector>

namespace varn {

TInternetMessage::TInternetMessage()
{
    TInternetMessage::InitMembers();
}

TInternetMessage::TInternetMessage(const char* text, std::size_t length)
{
    // Virtual calls made while this constructor runs reach this class's versions, so a subclass
    // that wants its own fields read must parse in its own constructor, as THTTPMessage does.
    TInternetMessage::InitMembers();
    if (text)
        TInternetMessage::SetMessage(text, length);
}

TInternetMessage::TInternetMessage(TDynamicBuffer& buffer)
{
    TInternetMessage::InitMembers();
    TInternetMessage::SetMessage(buffer);
}

TInternetMessage::~TInternetMessage() = default;

// fBodyLimit is left alone, so a limit set once also holds for the messages that follow; only the
// sign that it was exceeded is cleared.
void TInternetMessage::InitMembers()
{
    fBody.ResetBuffer();
    fHeader.clear();
    fFields.ResetList();
    fCustomHeader = false;
    fBodyLimitExceeded = false;
}

void TInternetMessage::ResetMembers()
{
    TInternetMessage::InitMembers();
}

std::string TInternetMessage::BufferText(TDynamicBuffer& buffer)
{
    TStream* stream = buffer.GetBufferStream();
    std::string text(std::size_t(stream->GetLength()), '\0');
    // The marker is put back afterwards, so reading the text does not disturb a caller that is
    // partway through the stream.
    const std::int64_t marker = stream->GetMarker();
    stream->SetMarker(0, streamFrom_Start);
    const std::int64_t got = stream->ReadData(text.data(), std::int64_t(text.size()));
    text.resize(std::size_t(got));
    stream->SetMarker(marker, streamFrom_Start);
    return text;
}

std::int64_t TInternetMessage::BufferLength(TDynamicBuffer& buffer)
{
    return buffer.GetBufferStream()->GetLength();
}

TDynamicBuffer* TInternetMessage::GetMessage()
{
    // Held by the unique_ptr while it is filled, so an exception during building frees it.
    auto out = std::make_unique<TDynamicBuffer>();
    GetMessage(*out);
    return out.release();
}

void TInternetMessage::GetMessage(TDynamicBuffer& out)
{
    BuildHeader(out);
    out.ConcatenateBuffer("\r\n", 2);
    BuildMessageBody(out);
}

void TInternetMessage::SetMessage(const char* text, std::size_t length)
{
    ResetMembers();
    if (!text)
        return;
    // With length 0 the text must end in a null byte.
    if (length == 0)
        length = std::strlen(text);
    // With a body starting at offset 8 of 10 bytes, 8 go to the header and 2 to the body. A body
    // that starts at the text itself means there is no header, and the field-list mode stays.
    const char* body = UInternet::FindBodyStarts(text, long(length));
    if (body != text)
        SetHeader(text, std::size_t(body - text));
    SetMessageBody(body, length - std::size_t(body - text));
}

void TInternetMessage::SetMessage(TDynamicBuffer& buffer)
{
    ResetMembers();
    TStream* stream = buffer.GetBufferStream();
    const std::int64_t bodyStart = UInternet::FindBodyStarts(&buffer);
    // Reading the header moves the marker to the body's first byte, which is where SetMessageBody
    // starts copying.
    stream->SetMarker(0, streamFrom_Start);
    if (bodyStart > 0) {
        std::string header(std::size_t(bodyStart), '\0');
        if (stream->ReadData(header.data(), bodyStart) != bodyStart)
            throw OSErr(kAssertErr);
        SetHeader(header.data(), header.size());
    }
    SetMessageBody(stream, stream->GetLength() - bodyStart, false);
}

void TInternetMessage::SetMessage(TStream& stream, std::int64_t length)
{
    ResetMembers();
    if (length < 0) {
        stream.SetMarker(0, streamFrom_Start);
        length = stream.GetLength();
    }
    // bodyStart counts from the start of the stream, not from the marker: with start 100,
    // bodyStart 140 and length 500, the header takes 40 bytes and the body 460. The read relies on
    // the marker still being at start after the search.
    const std::int64_t start = stream.GetMarker();
    const std::int64_t bodyStart = UInternet::FindBodyStarts(&stream, length);
    std::int64_t headerBytes = 0;
    if (bodyStart > 0) {
        headerBytes = bodyStart - start;
        std::string header(std::size_t(headerBytes), '\0');
        if (stream.ReadData(header.data(), headerBytes) != headerBytes)
            throw OSErr(kAssertErr);
        SetHeader(header.data(), header.size());
    }
    SetMessageBody(&stream, length - headerBytes, false);
}

bool TInternetMessage::GetPartialMessage(TDynamicBuffer& out, bool header)
{
    out.ResetBuffer();
    if (header) {
        BuildHeader(out);
        out.ConcatenateBuffer("\r\n", 2);
        return false;
    }
    // The stream still belongs to this message, so out must not be used after the message is gone.
    out.SetStream(fBody.GetBufferStream(), false);
    return true;
}

void TInternetMessage::AppendToBody(TStream& stream, std::int64_t count)
{
    if (fBodyLimit > 0) {
        // With a limit of 1000 and 900 bytes held, a piece of 150 is cut to 100 and the flag is
        // set; a piece of exactly 100 fits without it. Room is negative when the limit was lowered
        // below what is already held.
        const std::int64_t room = fBodyLimit - BufferLength(fBody);
        if (count > room) {
            fBodyLimitExceeded = true;
            count = room > 0 ? room : 0;
        }
    }
    if (count > 0)
        fBody.ConcatenateBuffer(&stream, count);
}

bool TInternetMessage::TakeHeader(TDynamicBuffer& in)
{
    if (fCustomHeader)
        return true;
    if (SetHeader(in, true))
        return true;
    // A header that never ends counts against the limit as well.
    if (fBodyLimit > 0 && BufferLength(in) > fBodyLimit) {
        fBodyLimitExceeded = true;
        in.ResetBuffer();
    }
    return false;
}

void TInternetMessage::SetPartialMessage(TDynamicBuffer& in)
{
    if (!TakeHeader(in))
        return;  // the header is not complete yet
    TStream* stream = in.GetBufferStream();
    stream->SetMarker(0, streamFrom_Start);
    // TakeHeader has removed the header bytes by now, so what remains is body, including any that
    // came in the same piece as the blank line. Emptying the buffer afterwards keeps those bytes
    // from being added again with the next piece.
    AppendToBody(*stream, stream->GetLength());
    in.ResetBuffer();
}

void TInternetMessage::GetHeader(TDynamicBuffer& out)
{
    BuildHeader(out);
}

bool TInternetMessage::SetHeader(TDynamicBuffer& buffer, bool remove)
{
    const std::int64_t bodyStart = UInternet::FindBodyStarts(&buffer);
    if (bodyStart <= 0)
        return false;
    TStream* stream = buffer.GetBufferStream();
    const std::int64_t marker = stream->GetMarker();
    stream->SetMarker(0, streamFrom_Start);
    std::string header(std::size_t(bodyStart), '\0');
    if (stream->ReadData(header.data(), bodyStart) != bodyStart)
        throw OSErr(kAssertErr);
    stream->SetMarker(marker, streamFrom_Start);
    // The header is parsed from its own copy, so the bytes can then be removed from the buffer.
    SetHeader(header.data(), header.size());
    if (remove)
        buffer.RemoveFromBuffer(0, bodyStart);
    return true;
}

void TInternetMessage::SetHeader(const char* text, std::size_t length)
{
    // Set even for null or empty text: the message then has an empty header of its own, and the
    // field list is no longer written.
    fCustomHeader = true;
    fHeader.clear();
    if (text) {
        if (length == 0)
            length = std::strlen(text);
        // GetMessage writes the blank line itself; one left here would end the header too early.
        // The single CR LF put back lets SetArbitraryField append a field directly.
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
            --length;
        if (length > 0) {
            fHeader.assign(text, length);
            fHeader += "\r\n";
        }
    }
    GetDefaultsFromHeader();
}

void TInternetMessage::SetMessageBody(const char* text, std::size_t length)
{
    fBody.ResetBuffer();
    if (text && length > 0)
        fBody.SetBuffer(text, std::int64_t(length));
}

void TInternetMessage::SetMessageBody(TStream* stream, std::int64_t length, bool adopt)
{
    fBody.ResetBuffer();
    if (!stream)
        return;
    // An adopted stream is taken whole, and length is ignored.
    if (adopt) {
        fBody.SetStream(stream, true);
        return;
    }
    if (length < 0) {
        stream->SetMarker(0, streamFrom_Start);
        length = stream->GetLength();
    }
    if (length > 0)
        fBody.ConcatenateBuffer(stream, length);
}

bool TInternetMessage::GetArbitraryField(const char* name, THeaderField& field)
{
    if (!name)
        return false;
    if (fCustomHeader)
        return UInternet::FindField(name, fHeader.c_str(), field);
    const ArrayIndexT index = fFields.IndexOfTitle(name);
    if (index == 0)
        return false;
    const THeaderField* found = fFields.ItemAt(index);
    field.SetTitle(found->GetTitle().c_str());
    field.SetBody(found->GetBody().c_str());
    return true;
}

bool TInternetMessage::GetArbitraryField(const char* name, ArrayIndexT* index)
{
    // Searches the field list even when the header is a text of its own.
    const ArrayIndexT found = fFields.IndexOfTitle(name);
    if (index)
        *index = found;
    return found != 0;
}

void TInternetMessage::SetArbitraryField(const char* name, const char* value)
{
    if (!name || !*name)
        return;
    // Removing first means the new value takes the place of the old one, at the end of the header
    // rather than where the old one stood.
    RemoveArbitraryField(name);
    if (!value)
        return;
    if (!fCustomHeader) {
        fFields.AppendItem(new THeaderField(name, value));
        return;
    }
    std::string field;
    THeaderField(name, value).GetField(field);
    fHeader += field;
    // Lets a subclass pick up the new value from the changed text.
    GetDefaultsFromHeader();
}

void TInternetMessage::RemoveArbitraryField(const char* name)
{
    if (!name)
        return;
    if (fCustomHeader) {
        long offset = 0;
        long length = 0;
        if (UInternet::FindField(name, fHeader.c_str(), &offset, &length))
            fHeader.erase(std::size_t(offset), std::size_t(length));
        return;
    }
    const ArrayIndexT index = fFields.IndexOfTitle(name);
    if (index != 0)
        fFields.RemoveItem(index);
}

void TInternetMessage::BuildHeader(TDynamicBuffer& out)
{
    if (fCustomHeader) {
        if (!fHeader.empty())
            out.ConcatenateBuffer(fHeader.data(), std::int64_t(fHeader.size()));
        return;
    }
    // List indexes start at 1; 0 is the answer for an absent title.
    for (ArrayIndexT i = 1; i <= fFields.GetCount(); ++i)
        AddFieldToBuffer(out, *fFields.ItemAt(i));
}

bool TInternetMessage::BuildMessageBody(TDynamicBuffer& out)
{
    if (BufferLength(fBody) == 0)
        return false;
    out.ConcatenateBuffer(fBody);
    return true;
}

void TInternetMessage::AddFieldToBuffer(TDynamicBuffer& out, const THeaderField& field)
{
    std::string text;
    field.GetField(text);
    if (!text.empty())
        out.ConcatenateBuffer(text.data(), std::int64_t(text.size()));
}

void TInternetMessage::AddFieldToBuffer(TDynamicBuffer& out, const char* name, const char* value)
{
    if (!name || !*name || !value || !*value)
        return;
    AddFieldToBuffer(out, THeaderField(name, value));
}

void TInternetMessage::AddFieldToBuffer(TDynamicBuffer& out, const char* name, const LArray& addresses)
{
    std::string joined;
    UInternet::ListToCommaString(addresses, joined);
    // An empty joined text adds no field.
    AddFieldToBuffer(out, name, joined.c_str());
}

void TInternetMessage::Clone(const TInternetMessage& other)
{
    ResetMembers();
    // The reset has put this message in field-list mode, so the fields land in fFields. The flag
    // is copied after the loop; set earlier, it would send them into the header text.
    for (ArrayIndexT i = 1; i <= other.fFields.GetCount(); ++i) {
        const THeaderField* field = other.fFields.ItemAt(i);
        SetArbitraryField(field->GetTitle().c_str(), field->GetBody().c_str());
    }
    fHeader = other.fHeader;
    fCustomHeader = other.fCustomHeader;
    fBody.SetBuffer(other.fBody);
    fBodyLimit = other.fBodyLimit;
}

}  // namespace varn
