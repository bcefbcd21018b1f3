// Templates of the message pages: a value is its key in double braces,
// "{{FROM}}", and a section is enclosed by its key with a leading number
// sign and a leading slash, "{{#HASFROM}} ... {{/HASFROM}}".  Expansion is
// one pass over program text: a value is never read as a template again, so
// a header holding "{{BODY}}" shows as that text.  Text values are
// HTML-escaped when filled in; HTML values (markup the program made itself)
// are filled in as they are.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace varn {

// A code point as UTF-8 (U+FFFD for NUL, surrogates and values past
// U+10FFFF).
void AppendUTF8(std::string& out, std::uint32_t code);

// "&", "<", ">", '"' and "'" as character references.
std::string EscapeHTML(std::string_view text);
void AppendEscapedHTML(std::string& out, std::string_view text);
// Text between elements: only "&", "<" and ">" (quotes mean nothing there,
// and a quoted address in text stays recognisable as text).
void AppendEscapedHTMLText(std::string& out, std::string_view text);

struct TemplateValues {
    std::map<std::string, std::string, std::less<>> text;   // escaped when filled in
    std::map<std::string, std::string, std::less<>> html;   // filled in unchanged
    std::set<std::string, std::less<>> sections;            // sections shown

    void setText(std::string key, std::string value) { text[std::move(key)] = std::move(value); }
    void setHTML(std::string key, std::string value) { html[std::move(key)] = std::move(value); }
    void showSection(std::string key) { sections.insert(std::move(key)); }
};

// The template with its keys filled in and its sections kept or dropped;
// an unknown key gives nothing, a section without its end runs to the end
// of the template, and a lone "{{" without "}}" stays as it is.
std::string ExpandTemplate(std::string_view templ, const TemplateValues& values);

}  // namespace varn
