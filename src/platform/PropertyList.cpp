/*
 * Holds property list values and converts them to and from XML text. A PropertyValue carries a
 * kind and the field that kind uses, and the accessors here check the kind before giving a field
 * out. FormatPropertyList walks the tree through WriteValue, which escapes text and encodes dates
 * and data. ParsePropertyList lets libxml2 build a document, then ReadValue turns its elements
 * into values recursively; helpers throw ParseFailure, which becomes an error string at the top.
 * Dates are seconds from 2001-01-01 and pass through the two calendar functions in both
 * directions.
 */
#include "platform/PropertyList.h"

#include "foundation/Base64.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace varn::platform {

// ---------------------------------------------------------------------------
// PropertyValue

namespace {

// The accessors return references, so a value of another kind answers with one of these lasting
// empty objects rather than a temporary.
const std::string kEmptyString;
const PropertyValue::Bytes kNoBytes;
const PropertyValue::Array kNoItems;
const PropertyValue::Dictionary kNoEntries;

}  // namespace

PropertyValue::PropertyValue() = default;
PropertyValue::PropertyValue(bool value) : fKind(Kind::kBool), fBool(value) {}
PropertyValue::PropertyValue(int value) : fKind(Kind::kInteger), fInteger(value) {}
PropertyValue::PropertyValue(long value) : fKind(Kind::kInteger), fInteger(value) {}
PropertyValue::PropertyValue(long long value) : fKind(Kind::kInteger), fInteger(value) {}
PropertyValue::PropertyValue(double value) : fKind(Kind::kReal), fReal(value) {}
// A null pointer becomes an empty string. Without this overload a string literal would convert to
// bool, since that conversion ranks ahead of building a std::string. Both string constructors
// leave fKind at its default.
PropertyValue::PropertyValue(const char* text) : fString(text ? text : "") {}
PropertyValue::PropertyValue(std::string text) : fString(std::move(text)) {}
PropertyValue::PropertyValue(Array items) : fKind(Kind::kArray), fArray(std::move(items)) {}
PropertyValue::PropertyValue(Dictionary entries) : fKind(Kind::kDictionary), fDictionary(std::move(entries)) {}

PropertyValue PropertyValue::Data(Bytes bytes)
{
    PropertyValue value;
    value.fKind = Kind::kData;
    value.fData = std::move(bytes);
    return value;
}

PropertyValue PropertyValue::Date(double seconds)
{
    PropertyValue value;
    value.fKind = Kind::kDate;
    value.fReal = seconds;
    return value;
}

const std::string& PropertyValue::StringValue() const
{
    return fKind == Kind::kString ? fString : kEmptyString;
}

const PropertyValue::Bytes& PropertyValue::DataValue() const
{
    return fKind == Kind::kData ? fData : kNoBytes;
}

const PropertyValue::Array& PropertyValue::ArrayValue() const
{
    return fKind == Kind::kArray ? fArray : kNoItems;
}

const PropertyValue::Dictionary& PropertyValue::DictionaryValue() const
{
    return fKind == Kind::kDictionary ? fDictionary : kNoEntries;
}

// A value of another kind is first replaced by an empty array, so calling this on a dictionary
// loses its entries. The reference points into this value and must not outlive it.
PropertyValue::Array& PropertyValue::MutableArray()
{
    if (fKind != Kind::kArray) {
        *this = PropertyValue(Array{});
    }
    return fArray;
}

PropertyValue::Dictionary& PropertyValue::MutableDictionary()
{
    if (fKind != Kind::kDictionary) {
        *this = PropertyValue(Dictionary{});
    }
    return fDictionary;
}

// Kinds must match before contents are compared, so integer 1 and real 1.0 differ. Two NaNs count
// as equal, which lets a value holding one equal its own copy.
bool PropertyValue::operator==(const PropertyValue& other) const
{
    if (fKind != other.fKind)
        return false;
    switch (fKind) {
    case Kind::kBool: return fBool == other.fBool;
    case Kind::kInteger: return fInteger == other.fInteger;
    case Kind::kReal:
    case Kind::kDate: return fReal == other.fReal || (std::isnan(fReal) && std::isnan(other.fReal));
    case Kind::kString: return fString == other.fString;
    case Kind::kData: return fData == other.fData;
    case Kind::kArray: return fArray == other.fArray;
    case Kind::kDictionary: return fDictionary == other.fDictionary;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dates

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from 1 March, which puts the leap day last; January and February belong to
    // the year before. For 2001-01-01, y becomes 2000, era 5, yoe 0 and doy 306, giving 5 * 146097
    // + 306 - 719468 = 11323.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: year -1
    // falls in era -1 with yoe 399, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 11323 becomes 730791 after the shift, so era is 5, doe 306,
// yoe 0 and mp 10, which yields day 1, month 1 and, after the last line, year 2001.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing. Day 1460 ends a four-year cycle: (1460 - 1) / 365
    // gives year 3, where a plain division would already give 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = std::int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Day 0 of the stored dates, 11323 days after 1970-01-01. It must stay above the two limits that
// use it, since these objects are initialised in the order they are written.
const std::int64_t kReferenceDay = DaysFromCivil(2001, 1, 1);
// The years a date may be written with (four digits).
const double kFirstWritableDate = double(DaysFromCivil(1, 1, 1) - kReferenceDay) * 86400.0;
// The last whole second of year 9999, so rounding a fraction up in FormatPropertyDate cannot reach
// a five-digit year.
const double kLastWritableDate = double(DaysFromCivil(10000, 1, 1) - kReferenceDay) * 86400.0 - 1.0;

// Takes exactly count digits, with no sign or space. pos and out change just on success.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out)
{
    if (pos + count > text.size())
        return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

}  // namespace

std::string FormatPropertyDate(double seconds)
{
    // Infinity and NaN are written as the reference date. This has to come before the clamp, which
    // would let NaN through to the integer conversion below.
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, kFirstWritableDate, kLastWritableDate);
    // Floor rather than truncation keeps the fraction from going negative before 2001: -0.5 gives
    // whole -1 and 500000 microseconds, written as 2000-12-31T23:59:59.5Z.
    double whole = std::floor(seconds);
    // Microseconds, so that the text stays short and reads back closely.
    long long micros = std::llround((seconds - whole) * 1e6);
    // A fraction such as 0.9999999 rounds to 1000000 microseconds, which six digits cannot hold,
    // so it carries into the seconds.
    if (micros >= 1000000) {
        whole += 1;
        micros = 0;
    }
    auto total = std::int64_t(whole);
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days + kReferenceDay, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d", (long long)year, month, day,
                  int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
    std::string text = buffer;
    if (micros > 0) {
        std::snprintf(buffer, sizeof buffer, ".%06lld", micros);
        std::string fraction = buffer;
        while (fraction.back() == '0')
            fraction.pop_back();
        text += fraction;
    }
    text += 'Z';
    return text;
}

// Accepts the form FormatPropertyDate writes, with one or more fraction digits, and returns
// nothing for a zone other than Z or for text left over at the end.
std::optional<double> ParsePropertyDate(std::string_view text)
{
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, day) || !Expect(text, pos, 'T') ||
        !ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, minute) ||
        !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, second))
        return std::nullopt;
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        std::size_t start = pos;
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == start + 1)
            return std::nullopt;
        std::string digits = "0" + std::string(text.substr(start, pos - start));
        std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    }
    if (!Expect(text, pos, 'Z') || pos != text.size())
        return std::nullopt;
    // Second 60 passes and counts on into the next minute: 23:59:60 gives the same number as
    // 00:00:00 of the following day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::int64_t y;
    unsigned m, d;
    std::int64_t days = DaysFromCivil(year, month, day);
    // Converting back exposes days the month lacks: 2001-04-31 returns as 1 May. With day at most
    // 31, running over always changes the month, so the year needs no test.
    CivilFromDays(days, y, m, d);
    if (m != month || d != day)  // 31 April and the like
        return std::nullopt;
    return double(days - kReferenceDay) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + fraction;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Appends text with the XML special characters escaped and everything XML
// cannot carry replaced by U+FFFD.
void AppendEscaped(std::string& out, std::string_view text)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;  // kept: parsers turn a raw CR into LF
            case '\t':
            case '\n': out += char(c); break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += kReplacement;
                else
                    out += char(c);
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: take it only when it is valid UTF-8 and a
        // character XML allows.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        char32_t code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
        // Length 0 marks a stray continuation byte, or 0xC0 and 0xC1, which could start nothing
        // but overlong forms. The size test precedes the loop so that a sequence cut off at the
        // end of text is not read past.
        bool valid = length > 0 && c <= 0xF4 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (cc & 0x3F);
        }
        if (valid) {
            // Two-byte forms need no overlong test, as their lead bytes start at 0xC2. E0 80 AF
            // would decode to 0x2F, a slash spread over three bytes, and is refused here.
            bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            bool surrogate = code >= 0xD800 && code <= 0xDFFF;
            bool notCharacter = code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
            valid = !overlong && !surrogate && !notCharacter;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // One byte is skipped, not the whole sequence, so that good text after it survives: E2
            // 82 41 gives two replacements and then the letter A.
            out += kReplacement;
            ++i;
        }
    }
}

std::string FormatReal(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void WriteValue(std::string& out, const PropertyValue& value, int depth)
{
    std::string indent(std::size_t(depth), '\t');
    switch (value.GetKind()) {
    case PropertyValue::Kind::kBool:
        out += indent + (value.BoolValue() ? "<true/>\n" : "<false/>\n");
        break;
    case PropertyValue::Kind::kInteger:
        out += indent + "<integer>" + std::to_string(value.IntegerValue()) + "</integer>\n";
        break;
    case PropertyValue::Kind::kReal:
        out += indent + "<real>" + FormatReal(value.RealValue()) + "</real>\n";
        break;
    case PropertyValue::Kind::kDate:
        out += indent + "<date>" + FormatPropertyDate(value.DateValue()) + "</date>\n";
        break;
    case PropertyValue::Kind::kString:
        out += indent + "<string>";
        AppendEscaped(out, value.StringValue());
        out += "</string>\n";
        break;
    case PropertyValue::Kind::kData: {
        const PropertyValue::Bytes& bytes = value.DataValue();
        std::string encoded;
        if (!bytes.empty()) {
            // Base64 turns 3 bytes, or a shorter last group, into 4 characters, so 5 bytes need 8.
            // The buffer gets one more, 9, and that extra character is cut off after encoding.
            encoded.resize(4 * ((bytes.size() + 2) / 3) + 1);
            varn::base64enc(encoded.data(), bytes.data(), bytes.size());
            encoded.resize(encoded.size() - 1);
        }
        out += indent + "<data>" + encoded + "</data>\n";
        break;
    }
    case PropertyValue::Kind::kArray:
        if (value.ArrayValue().empty()) {
            out += indent + "<array/>\n";
            break;
        }
        out += indent + "<array>\n";
        for (const PropertyValue& item : value.ArrayValue())
            WriteValue(out, item, depth + 1);
        out += indent + "</array>\n";
        break;
    case PropertyValue::Kind::kDictionary:
        if (value.DictionaryValue().empty()) {
            out += indent + "<dict/>\n";
            break;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : value.DictionaryValue()) {
            out += indent + "\t<key>";
            AppendEscaped(out, key);
            out += "</key>\n";
            WriteValue(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    }
}

}  // namespace

std::string FormatPropertyList(const PropertyValue& root)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    WriteValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Bounds the recursion of ReadValue, and with it the stack a document can use. The top value has
// depth 0, so depth 200 is still accepted and 201 fails.
constexpr int kMaxDepth = 200;

// Thrown by the reading helpers and caught in ParsePropertyList, where the document is freed and
// the reason handed to the caller.
struct ParseFailure {
    std::string reason;
};

// The view points into the libxml2 tree and dies with xmlFreeDoc, so the failure messages copy it
// into a string.
std::string_view Name(const xmlNode* node)
{
    return reinterpret_cast<const char*>(node->name);
}

// The element children of node; text between them must be white space.
std::vector<const xmlNode*> Elements(const xmlNode* node)
{
    std::vector<const xmlNode*> elements;
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE: elements.push_back(child); break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (child->content) {
                for (const xmlChar* p = child->content; *p; ++p)
                    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                        throw ParseFailure{"text where an element belongs in <" + std::string(Name(node)) + ">"};
            }
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE: break;
        default: throw ParseFailure{"unexpected content in <" + std::string(Name(node)) + ">"};
        }
    }
    return elements;
}

// The text of a leaf element (text and CDATA only).
std::string Text(const xmlNode* node)
{
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        // Pieces are joined because CDATA sections and comments split the text of one element into
        // several nodes.
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                text += reinterpret_cast<const char*>(child->content);
        } else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            throw ParseFailure{"<" + std::string(Name(node)) + "> holds more than text"};
        }
    }
    return text;
}

std::string_view Trimmed(std::string_view text)
{
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && white(text.back()))
        text.remove_suffix(1);
    return text;
}

PropertyValue ReadValue(const xmlNode* node, int depth)
{
    if (depth > kMaxDepth)
        throw ParseFailure{"values nested too deeply"};
    std::string_view name = Name(node);
    if (name == "true" || name == "false") {
        if (!Elements(node).empty())
            throw ParseFailure{"<" + std::string(name) + "> must be empty"};
        return PropertyValue(name == "true");
    }
    if (name == "integer") {
        std::string text = Text(node);
        std::string_view digits = Trimmed(text);
        // from_chars takes no leading plus sign, so it is dropped first.
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        long long value = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The ec test catches overflow, such as 9223372036854775808, and the ptr test catches
        // trailing text, as in 12abc, where from_chars itself would report success.
        if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            throw ParseFailure{"bad integer \"" + text + "\""};
        return PropertyValue(value);
    }
    if (name == "real") {
        std::string text = Text(node);
        std::string_view digits = Trimmed(text);
        if (!digits.empty() && digits.front() == '+')
            digits.remove_prefix(1);
        double value = 0;
        auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            throw ParseFailure{"bad real \"" + text + "\""};
        return PropertyValue(value);
    }
    // Kept untrimmed: white space in a string is part of its value, unlike around numbers and
    // dates.
    if (name == "string")
        return PropertyValue(Text(node));
    if (name == "date") {
        std::string text = Text(node);
        std::optional<double> seconds = ParsePropertyDate(Trimmed(text));
        if (!seconds)
            throw ParseFailure{"bad date \"" + text + "\""};
        return PropertyValue::Date(*seconds);
    }
    if (name == "data") {
        std::string text = Text(node);
        std::optional<std::vector<std::uint8_t>> bytes = varn::Base64Strings::decodeBase64WithString(text);
        if (!bytes)
            throw ParseFailure{"bad Base64 data"};
        return PropertyValue::Data(std::move(*bytes));
    }
    if (name == "array") {
        PropertyValue::Array items;
        for (const xmlNode* child : Elements(node))
            items.push_back(ReadValue(child, depth + 1));
        return PropertyValue(std::move(items));
    }
    if (name == "dict") {
        PropertyValue::Dictionary entries;
        std::vector<const xmlNode*> children = Elements(node);
        // Keys and values alternate, so i steps over pairs. With three children the last key has i
        // = 2, and i + 1 = 3 is past the end, so it is refused. A repeated key keeps its last
        // value.
        for (std::size_t i = 0; i < children.size(); i += 2) {
            if (Name(children[i]) != "key")
                throw ParseFailure{"<" + std::string(Name(children[i])) + "> where a <key> belongs"};
            if (i + 1 >= children.size())
                throw ParseFailure{"a <key> without a value"};
            entries[Text(children[i])] = ReadValue(children[i + 1], depth + 1);
        }
        return PropertyValue(std::move(entries));
    }
    throw ParseFailure{"unknown element <" + std::string(name) + ">"};
}

// call_once makes a second thread wait until xmlInitParser has finished, so no thread starts
// parsing with the library half set up.
void InitXmlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

std::optional<PropertyValue> ParsePropertyList(std::string_view xml, std::string* error)
{
    InitXmlOnce();
    auto fail = [error](std::string reason) -> std::optional<PropertyValue> {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    // xmlCtxtReadMemory takes the size as an int, so a larger one must be stopped before the cast.
    if (xml.size() > std::size_t(INT32_MAX))
        return fail("document too large");
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return fail("out of memory");
    // No network, no outside DTD, no entity substitution, no messages on
    // the console.
    xmlDocPtr doc = xmlCtxtReadMemory(context, xml.data(), int(xml.size()), "plist", "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::string parseError;
    if (!doc) {
        // The error belongs to the context, so its message is copied before xmlFreeParserCtxt. The
        // fixed text stands in when libxml2 left no message.
        const xmlError* last = xmlCtxtGetLastError(context);
        parseError = last && last->message ? last->message : "not well-formed XML";
        while (!parseError.empty() && (parseError.back() == '\n' || parseError.back() == ' '))
            parseError.pop_back();
    }
    xmlFreeParserCtxt(context);
    if (!doc)
        return fail(parseError);

    std::optional<PropertyValue> result;
    try {
        // Tested before any value is read. The DOCTYPE that FormatPropertyList writes passes,
        // since it names an outside DTD and declares no entities inside.
        if (doc->intSubset && doc->intSubset->entities)
            throw ParseFailure{"entity declarations are not accepted"};
        const xmlNode* root = xmlDocGetRootElement(doc);
        if (!root || Name(root) != "plist")
            throw ParseFailure{"the document is no property list"};
        std::vector<const xmlNode*> values = Elements(root);
        if (values.size() != 1)
            throw ParseFailure{"a property list holds exactly one value"};
        result = ReadValue(values.front(), 0);
    } catch (const ParseFailure& failure) {
        xmlFreeDoc(doc);
        return fail(failure.reason);
    }
    // The result holds its own copies of keys and text, so the tree can go now.
    xmlFreeDoc(doc);
    return result;
}

}  // namespace varn::platform
