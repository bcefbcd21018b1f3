/*
 * Finds each '&' in a C string, measures the reference that starts there and overwrites it with
 * the single byte it stands for. Convert_Physical_Entities does the scanning and measuring.
 * Lookup_Physical_Entity then turns the measured text into a byte, asking the fixed forms first
 * and after them the name table or the digits. A reference is longer than its byte, so the text
 * only shrinks and needs no second buffer. Both tables are constant, so calls share no changing
 * state.
 */
#include "foundation/CharacterEntities.h"

#include "foundation/TextUtilities.h"

#include <cstring>
#include <string>
#include <string_view>

namespace varn {

// Each name ends in ';', so no name is the start of another and the order of the rows cannot
// change a result. All codes fit in one byte, which the cast in Lookup_Physical_Entity relies on.
// The row count must match kEntityTypeCount: with a row too few, a null name would reach strlen.
const EntityType kEntityTypes[kEntityTypeCount] = {
    {"&quot;", 0x22},   {"&apos;", 0x27},   {"&amp;", 0x26},    {"&lt;", 0x3C},     {"&gt;", 0x3E},
    {"&nbsp;", 0xA0},   {"&iexcl;", 0xA1},  {"&cent;", 0xA2},   {"&pound;", 0xA3},  {"&curren;", 0xA4},
    {"&yen;", 0xA5},    {"&brvbar;", 0xA6}, {"&sect;", 0xA7},   {"&uml;", 0xA8},    {"&copy;", 0xA9},
    {"&ordf;", 0xAA},   {"&laquo;", 0xAB},  {"&not;", 0xAC},    {"&shy;", 0xAD},    {"&reg;", 0xAE},
    {"&macr;", 0xAF},   {"&deg;", 0xB0},    {"&plusmn;", 0xB1}, {"&sup2;", 0xB2},   {"&sup3;", 0xB3},
    {"&acute;", 0xB4},  {"&micro;", 0xB5},  {"&para;", 0xB6},   {"&middot;", 0xB7}, {"&cedil;", 0xB8},
    {"&sup1;", 0xB9},   {"&ordm;", 0xBA},   {"&raquo;", 0xBB},  {"&frac14;", 0xBC}, {"&frac12;", 0xBD},
    {"&frac34;", 0xBE}, {"&iquest;", 0xBF}, {"&times;", 0xD7},  {"&divide;", 0xF7}, {"&Agrave;", 0xC0},
    {"&Aacute;", 0xC1}, {"&Acirc;", 0xC2},  {"&Atilde;", 0xC3}, {"&Auml;", 0xC4},   {"&Aring;", 0xC5},
    {"&AElig;", 0xC6},  {"&Ccedil;", 0xC7}, {"&Egrave;", 0xC8}, {"&Eacute;", 0xC9}, {"&Ecirc;", 0xCA},
    {"&Euml;", 0xCB},   {"&Igrave;", 0xCC}, {"&Iacute;", 0xCD}, {"&Icirc;", 0xCE},  {"&Iuml;", 0xCF},
    {"&ETH;", 0xD0},    {"&Ntilde;", 0xD1}, {"&Ograve;", 0xD2}, {"&Oacute;", 0xD3}, {"&Ocirc;", 0xD4},
    {"&Otilde;", 0xD5}, {"&Ouml;", 0xD6},   {"&Oslash;", 0xD8}, {"&Ugrave;", 0xD9}, {"&Uacute;", 0xDA},
    {"&Ucirc;", 0xDB},  {"&Uuml;", 0xDC},   {"&Yacute;", 0xDD}, {"&THORN;", 0xDE},  {"&szlig;", 0xDF},
    {"&agrave;", 0xE0}, {"&aacute;", 0xE1}, {"&acirc;", 0xE2},  {"&atilde;", 0xE3}, {"&auml;", 0xE4},
    {"&aring;", 0xE5},  {"&aelig;", 0xE6},  {"&ccedil;", 0xE7}, {"&egrave;", 0xE8}, {"&eacute;", 0xE9},
    {"&ecirc;", 0xEA},  {"&euml;", 0xEB},   {"&igrave;", 0xEC}, {"&iacute;", 0xED}, {"&icirc;", 0xEE},
    {"&iuml;", 0xEF},   {"&eth;", 0xF0},    {"&ntilde;", 0xF1}, {"&ograve;", 0xF2}, {"&oacute;", 0xF3},
    {"&ocirc;", 0xF4},  {"&otilde;", 0xF5}, {"&ouml;", 0xF6},   {"&oslash;", 0xF8}, {"&ugrave;", 0xF9},
    {"&uacute;", 0xFA}, {"&ucirc;", 0xFB},  {"&uuml;", 0xFC},   {"&yacute;", 0xFD}, {"&thorn;", 0xFE},
    {"&yuml;", 0xFF},
};

namespace {

struct FixedForm {
    std::string_view text;
    unsigned char byte;
};

// Compared whole and case-sensitively. A form that is absent here, such as "&#60;", is worked out
// from its digits by Lookup_Physical_Entity: 6 * 10 + 0 = 60, '<'.
constexpr FixedForm kFixedForms[] = {
    {"&gt;", '>'},          {"&#62;", '>'},         {"&#x3e;", '>'},      {"&lt;", '<'},
    {"&amp;", '&'},         {"&#38;", '&'},         {"&#x26;", '&'},      {"&apos;", '\''},
    {"&#39;", '\''},        {"&#x27;", '\''},       {"&quot;", '"'},      {"&#34;", '"'},
    {"&#x22;", '"'},        {"&#38;#60;", '<'},     {"&#x26;#x3c;", '<'}, {"&#38;#38;", '&'},
    {"&#x26;#x26;", '&'},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A two-digit numeric reference body ("#62;" or "#x3e;") at p: its length up
// to and including ';', or 0.
std::size_t NumericBodyLength(const char* p)
{
    // The tests run left to right and stop at the first mismatch, so a NUL ends the reading and p
    // may point at the terminator. "#169;" gives 0 because its fourth character is no ';', and
    // "#X3e;" gives 0 because only a small 'x' marks hexadecimal.
    if (p[0] != '#')
        return 0;
    if (p[1] == 'x')
        return HexDigitValue(p[2]) >= 0 && HexDigitValue(p[3]) >= 0 && p[4] == ';' ? 5 : 0;
    return IsDigit(p[1]) && IsDigit(p[2]) && p[3] == ';' ? 4 : 0;
}

// Bytes a reference may turn into: printable ones, and the three line and
// tab controls.  A NUL would cut the text; the other controls have no place
// in NZB text.
bool Decodable(unsigned char byte)
{
    // The byte is unsigned, so Latin-1 codes such as 0xE9 pass the first test instead of counting
    // as negative.
    return byte >= 32 || byte == '\t' || byte == '\n' || byte == '\r';
}

}  // namespace

const EntityType* FindByEntityName(const char* text)
{
    if (!text)
        return nullptr;
    // A prefix match: text may run on after the name, so a caller that needs an exact match has to
    // compare lengths as well.
    for (const EntityType& row : kEntityTypes)
        if (std::strncmp(text, row.name, std::strlen(row.name)) == 0)
            return &row;
    return nullptr;
}

bool Get_Physical_Entity(const char* ref, std::size_t length, bool, bool, unsigned char* byte)
{
    std::string_view text(ref, length);
    for (const FixedForm& form : kFixedForms) {
        // The two flags play no part here, and *byte is left untouched when no form matches.
        if (form.text == text) {
            *byte = form.byte;
            return true;
        }
    }
    return false;
}

bool Lookup_Physical_Entity(const char* ref, std::size_t length, bool numeric, bool hex, unsigned char* byte)
{
    if (Get_Physical_Entity(ref, length, numeric, hex, byte))
        return true;
    if (!numeric) {
        const EntityType* row = FindByEntityName(ref);
        // The search sees everything after ref, not just length bytes, so the length decides.
        // "&amp;lt;" with length 8 finds the row "&amp;" of length 5 and is refused.
        if (!row || std::strlen(row->name) != length)
            return false;
        *byte = static_cast<unsigned char>(row->code);
        return true;
    }
    // The body is counted from '#', so a whole single reference is body + 1 bytes long.
    std::size_t body = NumericBodyLength(ref + 1);
    if (body == 0)
        return false;
    // For "&#38;#62;" the length is 9 and the body 4; the 4 bytes from offset 5 give the inner
    // text "&#62;", which is looked up in turn. The inner text is always shorter, so the recursion
    // ends. That the first reference really is an '&' is not tested here;
    // Convert_Physical_Entities does so before it passes the longer length.
    if (length > body + 1) {
        // A doubly escaped reference ("&#38;#62;"): an escaped '&' followed
        // by a second numeric reference, which gives the byte.
        std::string inner(1, '&');
        inner.append(ref + body + 1, length - body - 1);
        return Lookup_Physical_Entity(inner.c_str(), inner.size(), true, inner[2] == 'x', byte);
    }
    // The form is read from the text itself, so the flag passed in does not count. "&#x41;" gives
    // 4 * 16 + 1 = 65, and two hexadecimal digits reach 255 at most, which fits the byte.
    hex = ref[2] == 'x';
    *byte = hex ? static_cast<unsigned char>(HexDigitValue(ref[3]) * 16 + HexDigitValue(ref[4]))
                : static_cast<unsigned char>((ref[2] - '0') * 10 + (ref[3] - '0'));
    return true;
}

void Convert_Physical_Entities(char* text)
{
    if (!text)
        return;
    char* p = text;
    while ((p = std::strchr(p, '&')) != nullptr) {
        const bool numeric = p[1] == '#';
        // p[2] is read only after p[1] proved to be '#', so a text ending in '&' is not read past
        // its NUL.
        const bool hex = numeric && p[2] == 'x';
        std::size_t length = 0;
        if (numeric) {
            std::size_t body = NumericBodyLength(p + 1);
            if (body == 0) {
                // Only the '&' is skipped, so that a reference starting right behind it is still
                // found.
                ++p;
                continue;
            }
            length = 1 + body;
            // The doubly escaped forms: an escaped '&' whose ';' is followed by
            // another two-digit numeric reference.
            unsigned char first = 0;
            std::size_t second = NumericBodyLength(p + length);
            // In "&#38;#60;" the first part is '&', so the length grows from 5 to 9 and the whole
            // becomes '<'. In "&#65;#60;" it is 'A', so only the first 5 bytes are replaced and
            // "#60;" stays as text.
            if (second && Lookup_Physical_Entity(p, length, true, hex, &first) && first == '&')
                length += second;
        } else {
            // The ';' may belong to a later reference. In "a & b &lt;" the first '&' yields "& b
            // &lt;", which is unknown; the scan moves on one byte and then decodes "&lt;".
            const char* semicolon = std::strchr(p, ';');
            if (!semicolon) {
                ++p;
                continue;
            }
            length = std::size_t(semicolon - p) + 1;
        }
        unsigned char byte = 0;
        // Decodable comes second because byte has a meaning only after a successful lookup.
        if (!Lookup_Physical_Entity(p, length, numeric, hex, &byte) || !Decodable(byte)) {
            ++p;
            continue;
        }
        *p = static_cast<char>(byte);
        // The ranges overlap, hence memmove; the extra 1 brings the NUL along.
        std::memmove(p + 1, p + length, std::strlen(p + length) + 1);
        // Stepping over the written byte keeps a decoded '&' from starting a new reference:
        // "&amp;lt;" ends as "&lt;", not as '<'.
        ++p;
    }
}

}  // namespace varn
