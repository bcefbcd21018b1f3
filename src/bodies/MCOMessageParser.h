// A parsed message for display and search: the raw text of an article or
// mail and its plain-text rendering (the decoded text parts of the body,
// without the header block).  Text parts in quoted-printable or Base64 are
// decoded; other parts are left out.
#pragma once

#include <string>

namespace varn {

class MCOMessageParser {
public:
    explicit MCOMessageParser(std::string text);

    const std::string& data() const { return fText; }
    // The body's text parts, decoded, one after the other.
    const std::string& plainTextRendering() const;
    // The same without the white space around it; with stripWhitespace
    // every run of white space inside becomes one blank as well.
    std::string plainTextBodyRenderingAndStripWhitespace(bool stripWhitespace) const;

private:
    std::string fText;
    mutable std::string fPlain;
    mutable bool fRendered = false;
};

}  // namespace varn
