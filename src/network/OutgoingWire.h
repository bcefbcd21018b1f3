// What outgoing articles and mails share on their way to the wire: the
// draft's body text made ready for the text encoder, and the stuffing of
// data lines for protocols that end their data with a "." line (NNTP and
// SMTP alike).
//
// Text is kept with LF line ends inside the program; on the wire every line
// ends with CR LF.  A bare CR or a bare LF in data given to WireStuffer ends
// a line and goes out as CR LF; a line that begins with "." goes out with
// one more "." in front.  Line starts are tracked across calls, so a line
// that begins at the border of two pieces is stuffed like any other.
#pragma once

#include "bodies/CTextEncoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace varn {

class CDraftObject;

class WireStuffer {
public:
    // maxLine: a line longer than this many bytes (without its line end)
    // throws 'asrt' before any of it is handed out; 0 allows any length.
    explicit WireStuffer(std::size_t maxLine = 0) : fMaxLine(maxLine) {}

    // Appends the wire form of data to out.
    void Feed(std::string_view data, std::string& out);
    // Ends a CR that waited for its LF; true when the data ended at the
    // start of a line (nothing was fed, or the last line was ended).
    bool Finish(std::string& out);
    bool AtLineStart() const { return fAtLineStart && !fPendingCR; }

private:
    void EndLine(std::string& out);

    std::size_t fMaxLine;
    std::size_t fLineLength = 0;
    bool fAtLineStart = true;
    bool fPendingCR = false;
};

// The body text of a draft, encoded by the text encoder: CR LF lines, at
// most the draft's wrap width wide, in the chosen character set.
struct EncodedDraftText {
    std::unique_ptr<CTextEncoder> encoder;
    std::string text;
};

// The draft's plain text as it is sent: LF line ends, one leading LF
// dropped, every "\n--\n" turned into the signature separator "\n-- \n".
// Empty without a parser.
std::string DraftPlainText(CDraftObject& draft);

// Encodes prefix + text with a text encoder (charset setting as the
// encoder's SetTextEncoding takes it, line width from the draft).  The text
// goes through a private temporary file that is gone when this returns.
// Throws the file's error code when the temporary file cannot be written.
EncodedDraftText EncodeDraftText(std::string_view text, std::int16_t charsetSetting, std::uint16_t lineWidth);

// A 16-bit property of a draft (0 without a draft), and setting one.
std::int16_t DraftShort(CDraftObject* draft, std::int32_t key);
void SetDraftShort(CDraftObject* draft, std::int32_t key, std::int16_t value);

// A localized notice whose line breaks are CRs, with LF line ends.
std::string WithLineFeeds(std::string_view text);

}  // namespace varn

namespace varn {

// Plays the sound a finished post or mail asks for: when "PostPlaySound" is
// on, the sound "PostSentSound" names ("New News", "Sent News" and "No News"
// are the program's files "Sounds/<name>.aiff"; any other name is a system
// sound), played by the network services (NetworkServices::PlaySound).
void PlaySentSound();

}  // namespace varn
