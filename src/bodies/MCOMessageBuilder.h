// A message under construction (a draft's, filled by the composer): its
// header's subject and its body, given as HTML or as plain text, and the
// plain text the message reads as.
#pragma once

#include <string>

namespace varn {

class MCOMessageBuilder {
public:
    struct Header {
        std::string subject;
    };

    Header& header() { return fHeader; }
    const Header& header() const { return fHeader; }
    // The body as HTML (a plain-text body given before is dropped).
    void setHTMLBody(std::string html);
    // The body as plain text, line ends LF (an HTML body given before is
    // dropped).
    void setTextBody(std::string text);
    const std::string& htmlBody() const { return fHTML; }
    // The plain text the message reads as: a plain-text body as it was
    // given; an HTML body with its tags dropped, entities decoded, block
    // ends as line ends and quoted blocks marked with "> " (white space is
    // not stripped beyond that).
    std::string plainTextRendering() const;

private:
    Header fHeader;
    std::string fHTML;
    std::string fText;
    bool fIsHTML = false;
};

}  // namespace varn
