// The HTML sanitizer: whatever comes in, the page that goes out holds no
// active content.  The output is read back with a reader of its own: every
// tag is one of the allowed elements, no attribute is an event handler,
// links lead only to http, https, ftp, mailto, news or inside the page,
// images show only the parts the caller resolved, and styles load nothing.
#include "FuzzSupport.h"

#include "bodies/HTMLSanitizer.h"

#include <algorithm>
#include <cctype>

using namespace varn;
using namespace varn::fuzz;

namespace {

constexpr const char* kResolved = "varnholt-part:resolved";

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The address as a browser reads it: entities decoded, blanks and control
// characters gone, lower case.
std::string Address(std::string_view value)
{
    std::string out;
    for (char c : DecodeHTMLEntities(value))
        if (static_cast<unsigned char>(c) > 0x20)
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Forbidden(const std::string& element)
{
    for (const char* name : {"script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "form",
                             "input", "button", "textarea", "select", "meta", "base", "link", "svg", "math",
                             "audio", "video", "source", "template", "noscript", "param", "area", "map"})
        if (element == name)
            return true;
    return false;
}

void CheckOutput(const std::string& html)
{
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        ++i;
        const bool closing = i < html.size() && html[i] == '/';
        if (closing)
            ++i;
        std::size_t nameEnd = i;
        while (nameEnd < html.size() && std::isalnum(static_cast<unsigned char>(html[nameEnd])))
            ++nameEnd;
        Check(nameEnd > i, "a '<' that does not open a tag", html.substr(i - 1, 80));
        const std::string name = Lower(std::string_view(html).substr(i, nameEnd - i));
        Check(!Forbidden(name), "a forbidden element survived", name);
        i = nameEnd;
        // Attributes: blank, name, '=', a quoted value without quotes.
        while (i < html.size() && html[i] == ' ') {
            ++i;
            std::size_t attrEnd = i;
            while (attrEnd < html.size() && html[attrEnd] != '=' && html[attrEnd] != ' ' && html[attrEnd] != '>')
                ++attrEnd;
            const std::string attribute = Lower(std::string_view(html).substr(i, attrEnd - i));
            Check(attrEnd + 1 < html.size() && html[attrEnd] == '=' && html[attrEnd + 1] == '"',
                  "an attribute without a quoted value", html.substr(i, 80));
            const std::size_t valueEnd = html.find('"', attrEnd + 2);
            Check(valueEnd != std::string::npos, "an attribute value without its end");
            const std::string_view value = std::string_view(html).substr(attrEnd + 2, valueEnd - attrEnd - 2);
            Check(value.find('<') == std::string_view::npos && value.find('>') == std::string_view::npos,
                  "an unescaped '<' or '>' in an attribute value", value);
            Check(attribute.rfind("on", 0) != 0, "an event attribute survived", attribute);
            const std::string address = Address(value);
            if (attribute == "href") {
                bool safe = address.rfind('#', 0) == 0;
                for (const char* scheme : {"http:", "https:", "ftp:", "mailto:", "news:"})
                    safe = safe || address.rfind(scheme, 0) == 0;
                Check(safe, "a link to an unsafe address", value);
            } else if (attribute == "src") {
                Check(DecodeHTMLEntities(value) == kResolved, "an image address not given by the caller", value);
            } else if (attribute == "style") {
                // CSS reads the decoded value as it stands (a NUL or blank
                // inside "url" makes it no function).
                const std::string style = Lower(DecodeHTMLEntities(value));
                for (const char* bad : {"url(", "expression", "javascript", "@import", "\\"})
                    Check(style.find(bad) == std::string::npos, "a style that loads or runs something", value);
            } else {
                for (const char* bad : {"action", "formaction", "background", "srcset", "data", "poster", "xlink:href",
                                        "http-equiv", "content", "dynsrc", "lowsrc"})
                    Check(attribute != bad, "an address-bearing attribute survived", attribute);
            }
            i = valueEnd + 1;
        }
        if (i < html.size() && html[i] == '/')
            ++i;
        Check(i < html.size() && html[i] == '>', "a tag that does not end", html.substr(i, 80));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view html = Text(data, size);
    const std::string out = SanitizeHTMLPart(html, [](const HTMLImageReference&) { return std::string(kResolved); });
    CheckOutput(out);
    // What comes out is already safe: a second pass keeps it so.
    CheckOutput(SanitizeHTMLPart(out, [](const HTMLImageReference&) { return std::string(); }));
    return 0;
}
