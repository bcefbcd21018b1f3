/*
 * Builds a message's page from the inside out: the parts become the body, the header is expanded
 * from its own template, and both go into the page template. At each stage the delegate can
 * replace templates, add values or filter markup. Plain text passes through ForEachQuotedLine,
 * which finds line bounds and quote depth both for the HTML conversion and for the splitting into
 * blocks. Two independent helpers shorten subjects and rewrite the text between tags.
 */
#include "bodies/MessageHTMLRenderer.h"

#include "bodies/HTMLSanitizer.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace varn {

HTMLRendererDelegate::~HTMLRendererDelegate() = default;
bool HTMLRendererDelegate::canPreviewPart(const MessagePart&) { return false; }
bool HTMLRendererDelegate::shouldShowPart(const MessagePart&) { return true; }
void HTMLRendererDelegate::templateValuesForHeader(TemplateValues&) {}
void HTMLRendererDelegate::templateValuesForPart(const MessagePart&, TemplateValues&) {}
// No value makes the renderer use its built-in template. An empty string is a value and replaces
// it.
std::optional<std::string> HTMLRendererDelegate::templateForMainHeader() { return std::nullopt; }
std::optional<std::string> HTMLRendererDelegate::templateForImage(const MessagePart&) { return std::nullopt; }
std::optional<std::string> HTMLRendererDelegate::templateForAttachment(const MessagePart&) { return std::nullopt; }
void HTMLRendererDelegate::templateValuesForMessage(TemplateValues&) {}
std::optional<std::string> HTMLRendererDelegate::templateForMessage() { return std::nullopt; }
std::optional<std::string> HTMLRendererDelegate::templateForAttachmentSeparator() { return std::nullopt; }
std::string HTMLRendererDelegate::filteredHTMLForPart(std::string html) { return html; }
std::string HTMLRendererDelegate::filteredHTMLForMessage(std::string html) { return html; }
std::string HTMLRendererDelegate::urlForPart(const MessagePart&) { return {}; }

namespace {

constexpr const char* kDefaultHeaderTemplate =
    "<div class=\"message-header\">{{#HASFROM}}<div><b>From:</b> {{FROM}}</div>{{/HASFROM}}"
    "{{#HASSUBJECT}}<div><b>Subject:</b> {{EXTRACTEDSUBJECT}}</div>{{/HASSUBJECT}}"
    "{{#HASDATE}}<div><b>Date:</b> {{LONGDATE}}</div>{{/HASDATE}}</div>";
constexpr const char* kDefaultImageTemplate = "<img src=\"{{URL}}\"/>";
constexpr const char* kDefaultAttachmentTemplate = "<div class=\"attachment\">{{FILENAME}}</div>";
constexpr const char* kDefaultMessageTemplate = "<div>{{HEADER}}</div><div>{{BODY}}</div>";

TemplateValues PartValues(const MessagePart& part, HTMLRendererDelegate& delegate)
{
    TemplateValues values;
    values.setText("URL", delegate.urlForPart(part));
    values.setText("CONTENTID", part.contentID);
    values.setText("UNIQUEID", part.uniqueID);
    values.setText("FILENAME", part.filename);
    values.setText("MIMETYPE", part.mimeType);
    if (!part.filename.empty())
        values.showSection("HASFILENAME");
    // Called last so that the delegate sees the renderer's values and can replace them.
    delegate.templateValuesForPart(part, values);
    return values;
}

std::string RenderTextPart(const ParsedMessageParts& message, const MessagePart& part, HTMLRendererDelegate& delegate)
{
    // The comparison is exact, so any other text type, or another spelling of this one, is shown
    // as plain text.
    if (part.mimeType == "text/html") {
        return SanitizeHTMLPart(part.data, [&](const HTMLImageReference& reference) {
            // An image reference names another part of the same message, by content ID or by
            // unique ID. A reference to a part that does not exist yields an empty address.
            const MessagePart* found = reference.kind == HTMLImageReference::Kind::kContentID
                                           ? message.partForContentID(reference.id)
                                           : message.partForUniqueID(reference.id);
            return found == nullptr ? std::string() : delegate.urlForPart(*found);
        });
    }
    return PlainTextToHTMLBlocks(part.data);
}

}  // namespace

std::string RenderMessageHTML(const ParsedMessageParts& message, HTMLRendererDelegate& delegate)
{
    std::string body;
    bool lastWasAttachment = false;
    for (const MessagePart& part : message.parts) {
        if (!delegate.shouldShowPart(part))
            continue;
        if (part.isText()) {
            body += delegate.filteredHTMLForPart(RenderTextPart(message, part, delegate));
            lastWasAttachment = false;
            continue;
        }
        // The separator goes only between two attachments with no shown text part between them. A
        // hidden part leaves the flag alone, so attachment, hidden part, attachment still gets one
        // separator. It is inserted as it is, without template expansion.
        if (lastWasAttachment)
            body += delegate.templateForAttachmentSeparator().value_or(std::string());
        const bool preview = delegate.canPreviewPart(part);
        const std::optional<std::string> templ =
            preview ? delegate.templateForImage(part) : delegate.templateForAttachment(part);
        body += ExpandTemplate(templ ? *templ : std::string(preview ? kDefaultImageTemplate : kDefaultAttachmentTemplate),
                               PartValues(part, delegate));
        lastWasAttachment = true;
    }
    // This filter sees the joined body only; the header and the page around it are added
    // afterwards.
    body = delegate.filteredHTMLForMessage(std::move(body));

    TemplateValues headerValues;
    // The section is shown only for a value that is present, so the default template leaves out
    // the whole row of a missing field. SUBJECT keeps the reply marks for templates that want
    // them.
    if (!message.subject.empty()) {
        headerValues.showSection("HASSUBJECT");
        headerValues.setText("SUBJECT", message.subject);
        headerValues.setText("EXTRACTEDSUBJECT", ExtractedSubject(message.subject));
    }
    if (!message.from.empty()) {
        headerValues.showSection("HASFROM");
        headerValues.setText("FROM", message.from);
    }
    if (!message.date.empty()) {
        headerValues.showSection("HASDATE");
        headerValues.setText("LONGDATE", message.date);
    }
    delegate.templateValuesForHeader(headerValues);
    const std::optional<std::string> headerTemplate = delegate.templateForMainHeader();
    const std::string header = ExpandTemplate(headerTemplate ? *headerTemplate : std::string(kDefaultHeaderTemplate),
                                              headerValues);

    TemplateValues pageValues;
    delegate.templateValuesForMessage(pageValues);
    // Must follow the delegate's call: any text it set under these two keys is removed before the
    // renderer's own markup takes their place.
    pageValues.text.erase("HEADER");
    pageValues.text.erase("BODY");
    pageValues.setHTML("HEADER", header);
    pageValues.setHTML("BODY", std::move(body));
    const std::optional<std::string> page = delegate.templateForMessage();
    return ExpandTemplate(page ? *page : std::string(kDefaultMessageTemplate), pageValues);
}

void ForEachQuotedLine(std::string_view text, const std::function<void(int depth, std::string_view line)>& visit)
{
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Reaching the end of the text marks the last line. "a\nb\n" visits "a" and "b" but not
        // the empty rest, and empty text visits nothing, while blank lines in the middle are
        // visited.
        const bool last = end == text.size();
        if (last && line.empty())
            break;
        int depth = 0;
        std::size_t i = 0;
        // A blank is skipped only between two marks. "> > hi" has depth 2, but " > hi" starts with
        // a blank and so is unquoted and keeps its text whole.
        while (i < line.size()) {
            if (line[i] == '>') {
                ++depth;
                ++i;
            } else if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == '>' && depth > 0) {
                ++i;
            } else {
                break;
            }
        }
        // Only one blank belongs to the mark; further ones are indentation and stay, so ">  x"
        // shows as " x".
        if (depth > 0 && i < line.size() && line[i] == ' ')
            ++i;
        visit(depth, depth > 0 ? line.substr(i) : line);
        if (last)
            break;
        at = end + 1;
    }
}

std::string PlainTextToHTML(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    int level = 0;
    bool lineOpen = false;   // a line was written at this level and needs its break
    bool lastEmpty = false;  // that line was blank
    ForEachQuotedLine(text, [&](int depth, std::string_view shown) {
        // The break of a line is held back until the next line is known. At a change of depth the
        // edge of the blockquote already separates the lines, so the held break is dropped.
        if (depth != level) {
            // A blank line has no text to give it height, so before a change of depth it needs its
            // break or it would vanish.
            if (lineOpen && lastEmpty)
                out += "<br/>";
            lineOpen = false;
            while (level < depth) {
                out += "<blockquote type=\"cite\">";
                ++level;
            }
            while (level > depth) {
                out += "</blockquote>";
                --level;
            }
        }
        if (lineOpen)
            out += "<br/>";
        AppendEscapedHTMLText(out, shown);
        lineOpen = true;
        lastEmpty = shown.empty();
    });
    // Text may end inside a quote; the elements still open are closed here so that the markup
    // stays balanced.
    while (level > 0) {
        out += "</blockquote>";
        --level;
    }
    if (lineOpen)
        out += "<br/>";
    return out;
}

// Finds the block bounds in a first pass and converts each piece by itself. Every piece opens and
// closes its own quotes, which is why a cut must not fall inside one.
std::string PlainTextToHTMLBlocks(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const auto appendBlock = [&out](std::string_view lines) {
        out += "<div class=\"plain-text\">";
        out += PlainTextToHTML(lines);
        out += "</div>";
    };
    std::size_t blockStart = 0;
    int linesInBlock = 0;
    int previousDepth = 0;
    ForEachQuotedLine(text, [&](int depth, std::string_view line) {
        // An unquoted line after an unquoted one: no quote is open there.
        if (depth == 0 && previousDepth == 0 && linesInBlock >= kPlainTextBlockLines) {
            const std::size_t lineStart = std::size_t(line.data() - text.data());
            appendBlock(text.substr(blockStart, lineStart - blockStart));
            blockStart = lineStart;
            linesInBlock = 0;
        }
        ++linesInBlock;
        previousDepth = depth;
    });
    // The remaining lines form the last block. Empty text still gives one empty block.
    if (blockStart < text.size() || out.empty())
        appendBlock(text.substr(blockStart));
    return out;
}

std::string ExtractedSubject(std::string_view subject)
{
    std::string_view rest = subject;
    // Removes one mark per round, so "Re: AW: Hello" becomes "Hello" and a subject of marks alone
    // becomes empty. A tag such as "[x]" at the front matches no mark and ends the loop, so marks
    // behind it stay.
    for (;;) {
        const std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::string();
        rest.remove_prefix(start);
        bool removed = false;
        // The marks must be in lower case, since only the subject's characters are lowered for the
        // comparison. None is the start of another, so their order does not matter.
        for (const char* mark : {"re:", "fwd:", "fw:", "aw:", "sv:", "antw:"}) {
            const std::size_t length = std::char_traits<char>::length(mark);
            if (rest.size() >= length &&
                std::equal(rest.begin(), rest.begin() + std::ptrdiff_t(length), mark,
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
                rest.remove_prefix(length);
                removed = true;
                break;
            }
        }
        if (!removed)
            return std::string(rest);
    }
}

std::string TransformHTMLText(std::string_view html, std::string (*transform)(std::string_view))
{
    std::string out;
    out.reserve(html.size() + html.size() / 16);
    std::size_t at = 0;
    bool inLink = false;   // text of a link stays as it is
    while (at < html.size()) {
        const std::size_t lt = html.find('<', at);
        const std::size_t textEnd = lt == std::string_view::npos ? html.size() : lt;
        if (textEnd > at) {
            // The transform gets the text still escaped and its result is appended as it is, so it
            // must return valid HTML. It is called once per run between tags and cannot see across
            // a tag. Link text skips it, which keeps links from being nested.
            if (inLink)
                out.append(html.substr(at, textEnd - at));
            else
                out += transform(html.substr(at, textEnd - at));
        }
        if (lt == std::string_view::npos)
            break;
        // An unclosed tag reaches to the end of the input and is copied unchanged.
        std::size_t gt = html.find('>', lt);
        gt = gt == std::string_view::npos ? html.size() : gt + 1;
        const std::string_view tag = html.substr(lt, gt - lt);
        // The character after the "a" is tested so that tags such as abbr do not count as links.
        if (tag.size() >= 3 && (tag[1] == 'a' || tag[1] == 'A') && (tag[2] == ' ' || tag[2] == '>'))
            inLink = true;
        else if (tag.size() >= 4 && tag[1] == '/' && (tag[2] == 'a' || tag[2] == 'A') && tag[3] == '>')
            inLink = false;
        out.append(tag);
        at = gt;
    }
    return out;
}

}  // namespace varn
