// An RFC 822 message: a header (its own text, or a list of fields while it
// has none) and a body that may live in a temporary file.  Messages parse
// from text, buffers and streams, build back into a buffer, and can be fed
// piece by piece as data arrives from a connection or sent piece by piece.
#pragma once

#include "foundation/TDynamicBuffer.h"
#include "subjects/THeaderField.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class TStream;

class TInternetMessage {
public:
    TInternetMessage();
    // Length 0: the text's own length.
    TInternetMessage(const char* text, std::size_t length);
    explicit TInternetMessage(TDynamicBuffer& buffer);
    TInternetMessage(const TInternetMessage&) = delete;
    TInternetMessage& operator=(const TInternetMessage&) = delete;
    virtual ~TInternetMessage();

    // Empty body, header text and field list; field-list mode again.
    virtual void InitMembers();
    virtual void ResetMembers();
    // Whether the header is a text of its own (parsed or set) rather than
    // the field list.
    virtual bool HasCustomHeader() const { return fCustomHeader; }

    // The whole message (header, blank line, body) in a new buffer owned by
    // the caller, or appended to a buffer.
    virtual TDynamicBuffer* GetMessage();
    virtual void GetMessage(TDynamicBuffer& out);
    virtual void SetMessage(const char* text, std::size_t length);
    virtual void SetMessage(TDynamicBuffer& buffer);
    // From the stream's marker; a negative length: the whole stream from its
    // start.
    virtual void SetMessage(TStream& stream, std::int64_t length);

    // Sending in pieces: with header, the header and its blank line go into
    // out (emptied first) and the answer is false; without, out gets the
    // body's stream (not copied) and the answer is true (done).
    virtual bool GetPartialMessage(TDynamicBuffer& out, bool header);
    // Receiving in pieces: the bytes stay in the buffer until the header is
    // complete; afterwards every piece moves into the body.
    virtual void SetPartialMessage(TDynamicBuffer& in);

    virtual void GetHeader(TDynamicBuffer& out);
    // Sets the header from a buffer holding a complete one (up to its blank
    // line), removing those bytes with remove; false and nothing changed
    // while the blank line has not arrived.
    virtual bool SetHeader(TDynamicBuffer& buffer, bool remove);
    // Length 0: the text's length.  Trailing line ends are replaced by one
    // CR LF; the subclass then reads its fields.
    virtual void SetHeader(const char* text, std::size_t length = 0);
    virtual TDynamicBuffer& GetMessageBody() { return fBody; }
    virtual void SetMessageBody(const char* text, std::size_t length);
    // Copies length bytes from the stream's marker (negative: the whole
    // stream).  With adopt the stream itself becomes the body.
    virtual void SetMessageBody(TStream* stream, std::int64_t length, bool adopt);

    virtual THeaderFieldList& GetArbitraryFieldList() { return fFields; }
    // The field of that name (in any case in the header text, exactly in the
    // field list) copied into field.
    virtual bool GetArbitraryField(const char* name, THeaderField& field);
    // The 1-based index in the field list (0 when absent).
    virtual bool GetArbitraryField(const char* name, ArrayIndexT* index);
    // Replaces the field; a null value only removes it.
    virtual void SetArbitraryField(const char* name, const char* value);
    virtual void RemoveArbitraryField(const char* name);
    virtual void AddArbitraryField(const char* name, const char* value) { SetArbitraryField(name, value); }
    virtual TDynamicBuffer& GetInternalMessageBody() { return fBody; }
    virtual const std::string& GetInternalHeaderString() const { return fHeader; }
    // Subclasses read their fields from the header text here.
    virtual void GetDefaultsFromHeader() {}
    virtual void BuildHeader(TDynamicBuffer& out);
    // Appends the body; false when it is empty.
    virtual bool BuildMessageBody(TDynamicBuffer& out);

    // Folded fields appended to a buffer; empty names or values are skipped.
    static void AddFieldToBuffer(TDynamicBuffer& out, const THeaderField& field);
    static void AddFieldToBuffer(TDynamicBuffer& out, const char* name, const char* value);
    // The items of an address list (kAddressItemSize bytes each) joined
    // with ", ".
    static void AddFieldToBuffer(TDynamicBuffer& out, const char* name, const LArray& addresses);

    void Clone(const TInternetMessage& other);

    // The most body bytes SetPartialMessage keeps (0: no limit).  Bytes past
    // it are dropped and BodyLimitExceeded says so, so that a peer sending
    // without end cannot fill the disk.
    void SetBodyLimit(std::int64_t bytes) { fBodyLimit = bytes; }
    std::int64_t GetBodyLimit() const { return fBodyLimit; }
    bool BodyLimitExceeded() const { return fBodyLimitExceeded; }

    // The buffer's content as text (tests and small bodies).
    static std::string BufferText(TDynamicBuffer& buffer);
    static std::int64_t BufferLength(TDynamicBuffer& buffer);

protected:
    // Sets the header from the received bytes once it is complete; true when
    // the message has its header.
    bool TakeHeader(TDynamicBuffer& in);
    // Appends bytes to the body within the limit.
    void AppendToBody(TStream& stream, std::int64_t count);

    std::string fHeader;
    bool fCustomHeader = false;
    TDynamicBuffer fBody;
    THeaderFieldList fFields;
    std::int64_t fBodyLimit = 0;
    bool fBodyLimitExceeded = false;
};

class TInternetMessageList : public TOwnedPointerList<TInternetMessage> {};

}  // namespace varn
