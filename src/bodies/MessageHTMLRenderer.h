// The HTML rendering of a message for its page: the body's parts in order
// (plain text with its quote levels as nested quotes, HTML parts made safe,
// images and attachments through their templates), the header through the
// header template, and both through the page template with the values
// "HEADER" and "BODY".  The renderer asks its delegate for templates and
// decisions; every answer has a default.  Text values it fills in
// (subject, sender, date, names) are escaped; HEADER, BODY and the parts'
// HTML are markup it made itself.
#pragma once

#include "bodies/HTMLTemplate.h"
#include "bodies/MessageParts.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

class HTMLRendererDelegate {
public:
    virtual ~HTMLRendererDelegate();
    // Whether an attachment part is drawn with the image template.
    virtual bool canPreviewPart(const MessagePart& part);
    virtual bool shouldShowPart(const MessagePart& part);
    // Values added to (or replacing) the renderer's own.
    virtual void templateValuesForHeader(TemplateValues& values);
    virtual void templateValuesForPart(const MessagePart& part, TemplateValues& values);
    virtual std::optional<std::string> templateForMainHeader();
    virtual std::optional<std::string> templateForImage(const MessagePart& part);
    virtual std::optional<std::string> templateForAttachment(const MessagePart& part);
    // Values of the page template besides "HEADER" and "BODY" (which
    // always are the renderer's).
    virtual void templateValuesForMessage(TemplateValues& values);
    // The page, with the keys "HEADER" and "BODY".
    virtual std::optional<std::string> templateForMessage();
    virtual std::optional<std::string> templateForAttachmentSeparator();
    virtual std::string filteredHTMLForPart(std::string html);
    virtual std::string filteredHTMLForMessage(std::string html);
    // The page's address of a part (the "URL" of its template and the source
    // of an HTML part's own images); empty when it has none.
    virtual std::string urlForPart(const MessagePart& part);
};

std::string RenderMessageHTML(const ParsedMessageParts& message, HTMLRendererDelegate& delegate);

// Plain text as HTML: escaped, lines ending in "<br/>", lines starting with
// ">" (blanks between marks allowed) in nested <blockquote type="cite">
// elements, one per level.
std::string PlainTextToHTML(std::string_view text);
// Plain text as one or more <div class="plain-text"> blocks of
// PlainTextToHTML, a new block after at least kPlainTextBlockLines lines
// and only between two unquoted lines: a page lays out and re-lays out
// each block apart, so a change to one line of a long message costs the
// work of its block, not of the whole text.
inline constexpr int kPlainTextBlockLines = 100;
std::string PlainTextToHTMLBlocks(std::string_view text);
// The lines of plain text as PlainTextToHTML reads them: each with its
// quote depth and its text after the quote marks (and one blank after
// them); a last empty line after the final line break is not one.
void ForEachQuotedLine(std::string_view text, const std::function<void(int depth, std::string_view line)>& visit);

// The subject without its leading reply and forward marks ("Re:", "Fwd:",
// "Fw:", "AW:", "[x] " tags kept).
std::string ExtractedSubject(std::string_view subject);

// Runs transform over the text between tags only, so attribute values and
// tags are never touched (used to make links of addresses in text).
std::string TransformHTMLText(std::string_view html, std::string (*transform)(std::string_view));

}  // namespace varn
