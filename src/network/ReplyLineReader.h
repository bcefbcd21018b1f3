// Reads the data lines of a protocol reply (CR LF or LF ended) from its
// stream, or from text, in step and without copying where it can.
//
// A line is handed out without its line end and cut at its first NUL and
// at the reader's line limit (the rest of a longer line is passed over).
// The data ends at its end, at a line "." or at a last line without line
// end (a transfer cut short: the incomplete line is not handed out).
// Continuation lines (beginning with a blank or a tab) can be joined to the
// line before them.  A line handed out stays valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class TStream;

class ReplyLineReader {
public:
    static constexpr std::size_t kChunk = 1 << 16;

    // Reads stream from its start.
    ReplyLineReader(TStream* stream, std::size_t lineMax);
    ReplyLineReader(std::string_view text, std::size_t lineMax);

    // The next line; false when the data has ended.
    bool Next(std::string_view& line, bool joinContinuations = false);
    // The next call hands out the last line again.
    void PutBack() { fPutBack = fHaveLast; }
    // Back to the first line.
    void Rewind();
    // Whether no line is left.
    bool AtEnd();

private:
    bool RawLine(std::string_view& line);
    // Makes at least one more byte available; false at the end of the data.
    bool Fill();
    bool PeekByte(char& c);

    TStream* fStream = nullptr;
    std::string_view fText;
    std::size_t fLineMax;
    std::vector<char> fBuffer;
    std::size_t fPos = 0;
    std::size_t fEnd = 0;
    bool fEOF = false;
    bool fEnded = false;
    bool fPutBack = false;
    bool fHaveLast = false;
    std::string_view fLast;
    std::string fJoined;
    std::string fLong;
};

// The article number a reply line begins with (leading blanks allowed):
// false when there are no digits or the number overflows.
bool ParseArticleNumber(std::string_view line, std::int64_t& number);

}  // namespace varn
