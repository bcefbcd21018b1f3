// A MIME message: version, content type, boundary and the segments of a
// multipart body, parsed from text, streams or pieces as they arrive and
// built back whole or piece by piece.
#pragma once

#include "bodies/TInternetMessage.h"

#include <cstdint>
#include <string>

namespace varn {

class TMIMEMessage : public TInternetMessage {
public:
    // Multipart bodies nest at most this deep; deeper ones stay plain
    // bodies.
    static constexpr std::uint32_t kMaxSegmentDepth = 16;

    TMIMEMessage();
    TMIMEMessage(const char* text, std::size_t length);
    explicit TMIMEMessage(TDynamicBuffer& buffer);
    TMIMEMessage(TStream& stream, std::int64_t length);
    ~TMIMEMessage() override;

    void InitMembers() override;
    void ResetMembers() override;
    bool GetPartialMessage(TDynamicBuffer& out, bool header) override;
    void SetPartialMessage(TDynamicBuffer& in) override;
    void SetMessageBody(const char* text, std::size_t length) override;
    void SetMessageBody(TStream* stream, std::int64_t length, bool adopt) override;
    void GetDefaultsFromHeader() override;
    void BuildHeader(TDynamicBuffer& out) override;
    bool BuildMessageBody(TDynamicBuffer& out) override;

    // Appends and owns the segment; the message gets no body of its own and
    // becomes MIME.  A null segment throws 'nilP', the message itself 'asrt'.
    virtual void AddMessageBodySegment(TMIMEMessage* segment);
    virtual TInternetMessageList& GetMessageBodyList() { return fSegments; }
    virtual bool GetIsMIME() const { return fIsMIME; }
    virtual const std::string& GetMIMEVersion() const { return fVersion; }
    virtual void SetIsMIME(bool isMIME, const char* version);
    // Null: a boundary made from the segment depth.
    virtual void SetBoundary(const char* boundary);
    virtual const std::string& GetBoundary();
    virtual void SetContentType(const char* type);
    virtual const std::string& GetContentType() const { return fContentType; }
    virtual void SetMIMEPreamble(const char* text, std::size_t length = 0);
    virtual const std::string& GetMIMEPreamble() const { return fPreamble; }
    virtual std::int64_t GetMessageBodySize();
    virtual void AdjustSegmentDepth(std::uint32_t depth);
    // From the stream's marker, line by line, a line starting with "--" and
    // the boundary: true with the marker at that line's start, else the
    // marker is put back.
    virtual bool FindBoundaryInStream(TStream& stream);
    // Whether the next bytes are "--", the boundary and "--".
    virtual bool IsTerminationBoundary(TStream& stream);

    void Clone(const TMIMEMessage& other);
    TMIMEMessage* SegmentAt(ArrayIndexT index) const;
    std::uint32_t GetSegmentDepth() const { return fDepth; }

    static const char* const kMultipartType;
    static const char* const kDefaultContentType;

protected:
    bool IsMultipart() const;
    // A new segment parsed from the text of one part.
    void AddParsedSegment(const char* text, std::size_t length);
    std::string Delimiter() { return "--" + GetBoundary(); }

    TInternetMessageList fSegments;
    bool fIsMIME = false;
    std::string fVersion;
    std::string fPreamble;
    std::string fContentType;
    std::string fBoundary;
    std::uint32_t fDepth = 1;
    // Piece by piece.
    ArrayIndexT fCurrentSegment = 0;
    bool fHeaderPending = false;
    bool fDelimiterWritten = false;
    bool fInSegment = false;
    bool fClosed = false;
    std::string fReceived;  // bytes of a multipart body not yet handed on
    std::size_t fSearchFrom = 0;  // where in them the delimiter may start
};

}  // namespace varn
