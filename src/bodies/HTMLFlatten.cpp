/*
 * Turns HTML into plain text in one forward scan. FlattenHTMLShowingQuotes cuts the input into
 * text, comments and tags, and drives a Flattener, which holds the output together with the quote
 * depth, a line-start flag and a pending blank. Blanks and quote marks are not written when they
 * are met but just before the next visible character, so line ends can cancel them. Input that
 * breaks off inside a comment or tag loses that last part.
 */
#include "bodies/HTMLFlatten.h"

#include "bodies/HTMLTemplate.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace varn {

namespace {

// The deepest quotation marked; deeper ones keep this many marks.
constexpr int kMaxQuoteDepth = 64;

bool IsBlockTag(std::string_view name)
{
    for (std::string_view block : {"p", "div", "li", "tr", "ul", "ol", "table", "pre", "h1", "h2", "h3", "h4", "h5",
                                   "h6", "hr", "dt", "dd", "section", "article", "header", "footer"})
        if (name == block)
            return true;
    return false;
}

class Flattener {
public:
    void Text(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '&') {
                const std::size_t end = text.find(';', i);
                // The limit keeps an ordinary "&" from pairing with a distant semicolon. For
                // "&amp;" the distance is 4; past 10 the "&" is written as a plain character.
                if (end != std::string_view::npos && end - i <= 10) {
                    Entity(text.substr(i + 1, end - i - 1));
                    i = end;
                    continue;
                }
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                // The flag outlives this call, so blanks on both sides of an inline tag still fold
                // into one.
                fBlank = true;
                continue;
            }
            Char(std::string_view(&c, 1));
        }
    }
    void Break()
    {
        fOut += '\n';
        fLineStart = true;
        fBlank = false;
    }
    void EndLine()
    {
        if (!fLineStart)
            Break();
    }
    void Quote(int change)
    {
        // The line must end before the depth changes, or the text already on it would share a line
        // with text of another depth.
        EndLine();
        fDepth += change;
        // An end tag without its start must not push the depth below zero, or the next real
        // quotation would lose its marks.
        if (fDepth < 0)
            fDepth = 0;
    }
    std::string Result()
    {
        // Folded blanks are never left at the end, but a non-breaking one is written at once and
        // can be.
        while (!fOut.empty() && (fOut.back() == '\n' || fOut.back() == ' '))
            fOut.pop_back();
        return fOut;
    }

private:
    void Char(std::string_view bytes)
    {
        // Marks use the depth at the line's first character, and a blank pending there is dropped,
        // so lines do not start with folded white space.
        if (fLineStart) {
            // Only the printing is capped; fDepth goes on counting past the cap so that end tags
            // still match their starts.
            for (int i = 0; i < fDepth && i < kMaxQuoteDepth; ++i)
                fOut += "> ";
            fLineStart = false;
        } else if (fBlank) {
            fOut += ' ';
        }
        fBlank = false;
        fOut += bytes;
    }
    void Entity(std::string_view name)
    {
        std::string decoded;
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // "&#x41;" parses "41" in base 16 and gives "A"; "&#12z;" stops at the "z" and gives
            // U+FFFD. Values that are too large are cut to 0x110000, which AppendUTF8 also turns
            // into U+FFFD.
            AppendUTF8(decoded, digits.empty() || *end != 0 ? 0xFFFD : std::uint32_t(std::min(code, 0x110000ul)));
        } else if (name == "amp") {
            decoded = "&";
        } else if (name == "lt") {
            decoded = "<";
        } else if (name == "gt") {
            decoded = ">";
        } else if (name == "quot") {
            decoded = "\"";
        } else if (name == "apos") {
            decoded = "'";
        } else if (name == "nbsp") {
            // Passing through Char instead of setting fBlank keeps these blanks from folding: two
            // in a row give two blanks.
            decoded = " ";
        } else {
            decoded = "&" + std::string(name) + ";";
        }
        Char(decoded);
    }

    std::string fOut;
    int fDepth = 0;
    bool fLineStart = true;
    bool fBlank = false;
};

}  // namespace

std::string FlattenHTMLShowingQuotes(std::string_view html)
{
    Flattener out;
    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t open = html.find('<', i);
        out.Text(html.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
        if (open == std::string_view::npos)
            break;
        if (html.compare(open, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", open + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const std::size_t close = html.find('>', open);
        if (close == std::string_view::npos)
            break;
        std::string_view tag = html.substr(open + 1, close - open - 1);
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing)
            tag.remove_prefix(1);
        std::string name;
        // The name ends at the first character that is not a letter or digit, so "br/" reads as
        // "br", and a doctype gives an empty name that matches nothing below.
        for (char c : tag) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                break;
            name += char(std::tolower(static_cast<unsigned char>(c)));
        }
        i = close + 1;
        if (!closing && (name == "script" || name == "style")) {
            // Skipped up to its end tag, whatever it holds.
            std::size_t at = i;
            const std::string end = "</" + name;
            while (at < html.size()) {
                const std::size_t found = html.find("</", at);
                if (found == std::string_view::npos) {
                    at = html.size();
                    break;
                }
                std::string candidate;
                for (std::size_t k = found; k < html.size() && k < found + end.size(); ++k)
                    candidate += char(std::tolower(static_cast<unsigned char>(html[k])));
                // Moving past this "</" before the comparison makes each round advance, even when
                // the end tag belongs to another element.
                at = found + 2;
                if (candidate == end) {
                    const std::size_t gt = html.find('>', found);
                    at = gt == std::string_view::npos ? html.size() : gt + 1;
                    break;
                }
            }
            i = at;
            continue;
        }
        if (name == "br")
            out.Break();
        else if (name == "blockquote")
            out.Quote(closing ? -1 : 1);
        else if (IsBlockTag(name))
            out.EndLine();
    }
    return out.Result();
}

}  // namespace varn
