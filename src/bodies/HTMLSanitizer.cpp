/*
 * Rebuilds HTML from the parts it recognises instead of cutting pieces out of the input.
 * SanitizeHTMLPart copies the text between tags, reads each tag with ReadTag and writes it anew if
 * its element is on the allow-list, with the attributes that pass their own checks. Attribute
 * values are decoded while reading, tested in decoded form and escaped again while writing, and
 * that order matters: a test on the raw text would miss characters spelled as references. A stack
 * of open elements makes the output balanced.
 */
#include "bodies/HTMLSanitizer.h"

#include "bodies/HTMLTemplate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace varn {

namespace {

bool NameIn(std::string_view name, std::initializer_list<const char*> list)
{
    // The comparison is exact and case-sensitive, so names must arrive in lower case, as ReadTag
    // delivers them.
    return std::any_of(list.begin(), list.end(), [&](const char* entry) { return name == entry; });
}

bool AllowedElement(std::string_view name)
{
    // The array size must match the number of entries. A larger size would leave null pointers at
    // the end, and comparing a name with one is undefined behaviour.
    static const std::array<const char*, 76> kAllowed = {
        "a",      "abbr",   "address", "article", "aside",  "b",      "bdi",     "bdo",   "big",     "blockquote",
        "br",     "caption", "center", "cite",    "code",   "col",    "colgroup", "dd",   "del",     "details",
        "dfn",    "div",    "dl",      "dt",      "em",     "figcaption", "figure", "font", "footer", "h1",
        "h2",     "h3",     "h4",      "h5",      "h6",     "header", "hr",      "i",     "img",     "ins",
        "kbd",    "li",     "main",    "mark",    "nav",    "ol",     "p",       "pre",   "q",       "s",
        "samp",   "section", "small",  "span",    "strike", "strong", "sub",     "summary", "sup",  "table",
        "tbody",  "td",     "tfoot",   "th",      "thead",  "time",   "tr",      "tt",    "u",       "ul",
        "var",    "wbr",    "label",   "legend",  "fieldset", "body"};
    return std::find_if(kAllowed.begin(), kAllowed.end(), [&](const char* entry) { return name == entry; }) !=
           kAllowed.end();
}

// Elements dropped together with everything inside them.
bool DroppedWithContent(std::string_view name)
{
    // An element neither listed here nor allowed, such as "form", loses only its tags: the text
    // inside it stays in the output.
    return NameIn(name, {"script", "style", "iframe", "object", "applet", "frame", "frameset", "noembed", "noframes",
                         "template", "textarea", "select", "title", "svg", "math", "audio", "video", "canvas",
                         "xmp", "plaintext", "noscript", "button"});
}

bool VoidElement(std::string_view name)
{
    // SanitizeHTMLPart does not put these on its stack, so no end tag is written for them. Only
    // the ones that are also allowed elements get that far.
    return NameIn(name, {"br", "hr", "img", "wbr", "col", "meta", "link", "base", "input", "embed", "param", "source",
                         "track", "area", "keygen"});
}

bool AllowedAttribute(std::string_view name)
{
    // "href" and "src" are left out on purpose of the checks in SanitizeHTMLPart: they pass only
    // on "a" and "img", through branches of their own, and on other elements they end up here and
    // are refused.
    return NameIn(name, {"align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "class", "color",
                         "colspan", "dir", "face", "height", "hspace", "lang", "rowspan", "size", "span", "start",
                         "style", "summary", "title", "type", "valign", "vspace", "width", "nowrap", "cite",
                         "datetime", "open", "reversed", "value"});
}

std::string SanitizerLower(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters, as tolower is undefined for negative values other than
    // EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The scheme of an address with the blanks and control characters a
// browser would skip taken out; empty for a relative address.
std::string SchemeOf(std::string_view url)
{
    std::string compact;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab inside the word does not hide it: "java", a tab and "script:x" collect as
        // "javascript", which is what the caller compares.
        if (byte <= 0x20)
            continue;
        if (c == ':')
            return SanitizerLower(compact);
        // A colon after one of these belongs to a path, query or fragment, so "a/b:c" has no
        // scheme.
        if (c == '/' || c == '?' || c == '#')
            return {};
        compact += c;
    }
    return {};
}

bool SafeLink(std::string_view url)
{
    const std::string scheme = SchemeOf(url);
    if (scheme.empty()) {
        // Only a jump inside the page; relative addresses have no base.
        const std::size_t first = url.find_first_not_of(" \t\r\n");
        // "#top" passes, while "page.html" and an empty or blank address do not.
        return first != std::string_view::npos && url[first] == '#';
    }
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto" || scheme == "news";
}

bool SafeStyle(std::string_view style)
{
    const std::string lower = SanitizerLower(style);
    // The words match anywhere in the text, and one match refuses the whole attribute, not just
    // one declaration. The backslash is listed because CSS escapes can spell a letter, as "\72"
    // does for "r", and would hide the other words from this search.
    for (const char* bad : {"url", "expression", "import", "\\", "behavior", "binding", "javascript"})
        if (lower.find(bad) != std::string::npos)
            return false;
    return true;
}

struct SanitizerAttribute {
    std::string name;
    std::string value;   // decoded
};

struct SanitizerTag {
    std::string name;   // lower-case
    // ReadTag sets this to true but never back to false, so each tag needs a fresh object.
    bool closing = false;
    std::vector<SanitizerAttribute> attributes;
};

bool NameChar(char c)
{
    // The colon counts as part of a name, so "a:b" is looked up whole and is not mistaken for the
    // allowed "a".
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// Reads a tag starting at html[at] == '<'; answers the index after it, or
// npos when it is no tag (a lone "<").
std::size_t ReadTag(std::string_view html, std::size_t at, SanitizerTag& tag)
{
    std::size_t i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // A letter must follow "<" or "</"; in "a < b" the sign is therefore text.
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i])))
        return std::string_view::npos;
    const std::size_t nameStart = i;
    while (i < html.size() && NameChar(html[i]))
        ++i;
    tag.name = SanitizerLower(html.substr(nameStart, i - nameStart));
    while (i < html.size()) {
        while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/'))
            ++i;
        if (i >= html.size())
            break;
        if (html[i] == '>')
            return i + 1;
        const std::size_t attrStart = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>' &&
               html[i] != '=' && html[i] != '/')
            ++i;
        // Only an "=" without a name before it gets here. Stepping over it is needed, or the loop
        // would stay on the same character for ever.
        if (i == attrStart) {
            ++i;   // a stray character
            continue;
        }
        SanitizerAttribute attribute{SanitizerLower(html.substr(attrStart, i - attrStart)), {}};
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i])))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i])))
                ++i;
            std::size_t valueStart = i;
            std::size_t valueEnd = i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                // A quoted value runs to the same kind of quote, so a ">" inside it does not end
                // the tag. Without a closing quote it takes the rest of the input.
                const char quote = html[i];
                valueStart = i + 1;
                valueEnd = html.find(quote, valueStart);
                if (valueEnd == std::string_view::npos)
                    valueEnd = html.size();
                i = std::min(html.size(), valueEnd + 1);
            } else {
                // A slash does not end an unquoted value, so "src=a/b" is read whole.
                while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>')
                    ++i;
                valueEnd = i;
            }
            attribute.value = DecodeHTMLEntities(html.substr(valueStart, valueEnd - valueStart));
        }
        tag.attributes.push_back(std::move(attribute));
    }
    // A tag cut off by the end of the input still counts as a tag, with the attributes read so
    // far.
    return html.size();
}

// The index after the end tag of a raw element (or the text's end).
std::size_t SkipElementContent(std::string_view html, std::size_t at, const std::string& name)
{
    // Lowering works byte by byte and keeps the length, so positions found here match the input
    // once the start offset is added back.
    const std::string lower = SanitizerLower(html.substr(at));
    const std::string mark = "</" + name;
    std::size_t found = lower.find(mark);
    while (found != std::string::npos) {
        const std::size_t after = found + mark.size();
        // The name must end here: with "script", an end tag named "scripts" is passed over, while
        // one with a blank before its ">" is accepted.
        if (after >= lower.size() || !NameChar(lower[after])) {
            const std::size_t close = lower.find('>', after);
            return close == std::string::npos ? html.size() : at + close + 1;
        }
        found = lower.find(mark, after);
    }
    return html.size();
}

}  // namespace

std::string DecodeHTMLEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        std::size_t end = i + 1;
        // The bound of 12 limits the body to 11 characters, so a long run of letters after a bare
        // "&" is not read through.
        while (end < text.size() && end - i < 12 && std::isalnum(static_cast<unsigned char>(text[end])))
            ++end;
        if (end < text.size() && text[i + 1] == '#') {
            ++end;
            while (end < text.size() && end - i < 12 && std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
        }
        const std::string_view body = text.substr(i + 1, end - i - 1);
        const bool terminated = end < text.size() && text[end] == ';';
        if (!body.empty() && body[0] == '#') {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            const std::string digits(body.substr(hex ? 2 : 1));
            if (!digits.empty() &&
                std::all_of(digits.begin(), digits.end(), [&](char c) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
                })) {
                // The cut must come before the narrowing to 32 bits: with a 64-bit long,
                // "&#x100000041;" would otherwise lose its top digit and turn into "A".
                AppendUTF8(out, std::uint32_t(std::min(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10), 0x110000ul)));
                // The semicolon is optional. The index is left on the last character used, because
                // the loop adds one.
                i = terminated ? end : end - 1;
                continue;
            }
        }
        // The references for colon, tab and newline matter for addresses: SchemeOf has to see the
        // characters themselves. Names are compared in lower case, so "&Tab;" matches as well.
        static const struct {
            const char* name;
            const char* value;
        } kNamed[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
                      {"colon", ":"}, {"tab", "\t"}, {"newline", "\n"}};
        bool named = false;
        for (const auto& entry : kNamed) {
            if (SanitizerLower(body) == entry.name) {
                out += entry.value;
                i = terminated ? end : end - 1;
                named = true;
                break;
            }
        }
        // Only the "&" is written; the loop then copies the rest, so an unknown "&copy;" comes out
        // unchanged.
        if (!named)
            out += '&';
    }
    return out;
}

std::string SanitizeHTMLPart(std::string_view html, const HTMLImageResolver& resolveImage)
{
    std::string out;
    out.reserve(html.size());
    std::vector<std::string> open;   // allowed elements still open
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t lt = html.find('<', at);
        const std::size_t textEnd = lt == std::string_view::npos ? html.size() : lt;
        // "&" is copied as it is, so character references in the text keep their meaning.
        for (std::size_t i = at; i < textEnd; ++i) {
            if (html[i] == '>')
                out += "&gt;";
            else
                out += html[i];
        }
        if (lt == std::string_view::npos)
            break;
        at = lt;
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", at + 4);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        if (at + 1 < html.size() && (html[at + 1] == '!' || html[at + 1] == '?')) {
            const std::size_t end = html.find('>', at);
            at = end == std::string_view::npos ? html.size() : end + 1;
            continue;
        }
        SanitizerTag tag;
        const std::size_t after = ReadTag(html, at, tag);
        if (after == std::string_view::npos) {
            out += "&lt;";
            // Going on just behind the "<" lets the characters after it be read as ordinary text.
            ++at;
            continue;
        }
        at = after;
        if (!tag.closing && DroppedWithContent(tag.name)) {
            at = SkipElementContent(html, at, tag.name);
            continue;
        }
        // "body" is an allowed name, but its tags are dropped here while its content is kept,
        // since the output goes inside another page.
        if (!AllowedElement(tag.name) || tag.name == "body")
            continue;
        if (tag.closing) {
            const auto found = std::find(open.rbegin(), open.rend(), tag.name);
            // An end tag that matches nothing opened by this part is dropped; written out, it
            // could close an element of the surrounding page.
            if (found == open.rend())
                continue;
            // Closes the innermost match and everything opened after it. With div, b and i open,
            // an end tag for b gives keep = 2 - 1 = 1: i and b are closed and div stays open.
            const std::size_t keep = std::size_t(open.rend() - found) - 1;
            while (open.size() > keep) {
                out += "</" + open.back() + ">";
                open.pop_back();
            }
            continue;
        }
        out += '<';
        out += tag.name;
        for (const SanitizerAttribute& attribute : tag.attributes) {
            std::string value;
            if (attribute.name == "href" && tag.name == "a") {
                if (!SafeLink(attribute.value))
                    continue;
                value = attribute.value;
            } else if (attribute.name == "src" && tag.name == "img") {
                const std::string scheme = SchemeOf(attribute.value);
                const std::size_t colon = attribute.value.find(':');
                std::string id = colon == std::string::npos ? std::string() : attribute.value.substr(colon + 1);
                // The resolver is tested first because calling an empty std::function throws.
                if (scheme == "cid" && resolveImage)
                    value = resolveImage({HTMLImageReference::Kind::kContentID, id});
                else if (scheme == "x-mailcore-image" && resolveImage)
                    value = resolveImage({HTMLImageReference::Kind::kUniqueID, id});
                // Without an address only the source goes; the image element and its other
                // attributes, such as "alt", are still written.
                if (value.empty())
                    continue;
            } else if (attribute.name == "style") {
                if (!SafeStyle(attribute.value))
                    continue;
                value = attribute.value;
            } else if (AllowedAttribute(attribute.name)) {
                value = attribute.value;
            } else {
                continue;
            }
            out += ' ';
            out += attribute.name;
            out += "=\"";
            // The value was decoded, so it may hold quotes or "<"; escaping keeps it inside the
            // double quotes. An attribute without a value is written with an empty one.
            AppendEscapedHTML(out, value);
            out += '"';
        }
        if (VoidElement(tag.name)) {
            out += "/>";
        } else {
            out += '>';
            open.push_back(tag.name);
        }
    }
    // Elements the part left open are closed innermost first, so they do not reach into what
    // follows.
    while (!open.empty()) {
        out += "</" + open.back() + ">";
        open.pop_back();
    }
    return out;
}

}  // namespace varn
