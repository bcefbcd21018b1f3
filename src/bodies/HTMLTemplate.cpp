/*
 * Writes text into HTML: code points as UTF-8, strings with their special characters escaped, and
 * templates with their keys filled in. ExpandTemplate passes its work to ExpandRange, which copies
 * literal text, looks keys up in TemplateValues and calls itself for the content of each shown
 * section. Values go straight to the output and are not scanned for braces, so the recursion
 * depends only on the nesting in the template.
 */
#include "bodies/HTMLTemplate.h"

namespace varn {

void AppendUTF8(std::string& out, std::uint32_t code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // Each byte after the first carries six bits. U+20AC takes three bytes: 0xE0 | 2 = 0xE2, 0x80
    // | 2 = 0x82 and 0x80 | 0x2C = 0xAC.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

void AppendEscapedHTML(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // With both kinds of quote escaped, the result fits an attribute value in either kind.
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
}

void AppendEscapedHTMLText(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
}

std::string EscapeHTML(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendEscapedHTML(out, text);
    return out;
}

namespace {

// Expands templ[from, to) into out; sections recurse over their content.
void ExpandRange(std::string_view templ, const TemplateValues& values, std::string& out)
{
    std::size_t at = 0;
    while (at < templ.size()) {
        const std::size_t open = templ.find("{{", at);
        if (open == std::string_view::npos) {
            out.append(templ.substr(at));
            return;
        }
        const std::size_t close = templ.find("}}", open + 2);
        if (close == std::string_view::npos) {
            out.append(templ.substr(at));
            return;
        }
        out.append(templ.substr(at, open - at));
        const std::string_view key = templ.substr(open + 2, close - open - 2);
        at = close + 2;
        if (!key.empty() && key.front() == '#') {
            const std::string_view name = key.substr(1);
            const std::string endMark = "{{/" + std::string(name) + "}}";
            // Nested sections of the same name: find the matching end.
            const std::string startMark = "{{#" + std::string(name) + "}}";
            std::size_t depth = 1;
            std::size_t scan = at;
            std::size_t end = std::string_view::npos;
            // Counts nested sections of the same name. In "{{#A}}x{{#A}}y{{/A}}z{{/A}}" depth goes
            // 1, 2, 1, 0, so the last mark ends the section and the inner pair stays in the
            // content for the recursive call.
            while (depth > 0) {
                const std::size_t nextEnd = templ.find(endMark, scan);
                const std::size_t nextStart = templ.find(startMark, scan);
                if (nextEnd == std::string_view::npos)
                    break;
                if (nextStart != std::string_view::npos && nextStart < nextEnd) {
                    ++depth;
                    scan = nextStart + startMark.size();
                } else if (--depth == 0) {
                    end = nextEnd;
                } else {
                    scan = nextEnd + endMark.size();
                }
            }
            const std::string_view content = templ.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            // A hidden section is skipped whole, with the keys and sections inside it.
            if (values.sections.count(name) != 0)
                ExpandRange(content, values, out);
            at = end == std::string_view::npos ? templ.size() : end + endMark.size();
            continue;
        }
        if (!key.empty() && key.front() == '/')
            continue;   // an end without its start
        // The key is matched exactly, including any blanks inside the braces. If both maps hold
        // it, the HTML value wins and is not escaped.
        if (const auto found = values.html.find(key); found != values.html.end())
            out += found->second;
        else if (const auto text = values.text.find(key); text != values.text.end())
            AppendEscapedHTML(out, text->second);
    }
}

}  // namespace

std::string ExpandTemplate(std::string_view templ, const TemplateValues& values)
{
    std::string out;
    out.reserve(templ.size());
    ExpandRange(templ, values, out);
    return out;
}

}  // namespace varn
