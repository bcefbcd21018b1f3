// One yEnc segment decoded while its article arrives, piece by piece as
// the connection hands the text over, so that neither the article nor its
// decoded bytes are ever held whole: the decoded bytes go out in blocks of
// kBlockBytes to the place the target gives them.
//
// The text is held only until the lines before the data are read (header
// block, blank lines, begin and part lines).  An article that cannot be a
// segment DecodeYEncSegment takes, or whose place the target refuses, is
// given back then: the stream declines and the caller keeps the text
// itself.  Past that point the stream takes everything; an article that
// turns out not to be a plain segment after all (another file's lines, too
// many or too few bytes, text after the end line, a line longer than a
// block) fails, and its bytes already written count for nothing: the
// caller fetches it again and hands it to the decoder that reads whole
// articles.  A segment that finishes well decodes to exactly the bytes,
// CRC, findings and head DecodeYEncSegment gives for the same text.
#pragma once

#include "bodies/SegmentDecode.h"
#include "bodies/yEncDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varn {

class SegmentStream {
public:
    // Decoded bytes go out in blocks of this size at most.  Every
    // connection that downloads holds one block: larger blocks save few
    // writes and cost each connection the difference.
    static constexpr std::size_t kBlockBytes = 16 * 1024;
    // Text before the data longer than this is given back.
    static constexpr std::size_t kMostHeadBytes = 64 * 1024;

    // Where the bytes go.
    class Target {
    public:
        virtual ~Target() = default;
        // The lines before the data are read: true when the segment's bytes
        // may go to its place (fileSize, offset and length are set, and head
        // is the text before the data).
        virtual bool Accept(const DecodedSegment& place) = 0;
        // Decoded bytes at offset (inside the accepted span); false when they
        // could not be written (the stream fails).
        virtual bool Write(const unsigned char* bytes, std::size_t count, std::uint64_t offset) = 0;
    };

    enum class State {
        kHead,      // reading the lines before the data
        kData,      // decoding data lines
        kTail,      // after the end line: blank lines only
        kDeclined,  // given back before any byte went out
        kFailed     // not a plain segment after all; bytes may have gone out
    };

    explicit SegmentStream(Target& target);
    ~SegmentStream();
    SegmentStream(const SegmentStream&) = delete;
    SegmentStream& operator=(const SegmentStream&) = delete;

    // A new article: everything of the last one is forgotten.
    void Reset();
    // Takes the next piece of article text (without dot-stuffing).  False
    // when the stream declines the article: Held() is then every byte it was
    // given, this piece included, and it takes nothing more.
    bool Take(const char* text, std::size_t length);
    // The text ended.  True with the segment (its head a view into the
    // stream, valid until the next Reset) when every byte went out and the
    // article is a plain segment; false with the state kDeclined (the text
    // ended before its data: Held() has it) or kFailed.
    bool Finish(DecodedSegment& segment);

    State GetState() const { return fState; }
    std::string_view Held() const { return fText; }
    // Text bytes taken since the last Reset.
    std::uint64_t TextBytes() const { return fTextBytes; }

    // Tests pin one form of the data loop.
    void SetKernel(YEncKernel kernel) { fKernel = kernel; }

private:
    bool Decline();
    void Fail();
    // Reads the head lines in fText; true when the data begins.
    bool ReadHead(std::size_t& dataStart);
    // Whole lines (the text ends right after a LF).
    void DataLines(const char* text, std::size_t length);
    void KeywordLine(const char* line, std::size_t length);
    void TailLine(const char* line, std::size_t length);
    bool Flush();

    Target& fTarget;
    State fState = State::kHead;
    YEncKernel fKernel = YEncKernel::Auto;
    yEncDecoder fDecoder;
    // The head: the text before the data (while reading it, all text given).
    std::string fText;
    std::size_t fScanned = 0;    // fText bytes read as head lines
    int fHeadStep = 0;           // 0 header block, 1 blank lines, 2 part line
    DecodedSegment fPlace;
    // A line cut by the end of a piece, for the next.
    std::string fCarry;
    std::unique_ptr<unsigned char[]> fBlock;
    std::size_t fInBlock = 0;
    std::uint64_t fWritten = 0;  // bytes that went out
    std::uint64_t fTextBytes = 0;
    bool fEndSeen = false;
    DecodeLineResult fEndResult = kDecodeGoOn;
};

}  // namespace varn
