/*
 * Tests the XML property list writer and reader against each other and the reader against
 * hand-written documents. FormatPropertyList turns a PropertyValue into XML, and ParsePropertyList
 * returns the value, or nothing and an error text. Dates are seconds from the start of 2001 in
 * GMT, negative before it, and have a formatter and a parser of their own.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace varn::platform;

namespace {

// The body goes in unescaped, so a test can pass raw markup. There is no DOCTYPE, which shows that
// the reader does not insist on one.
std::string Wrap(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

}  // namespace

TEST(PropertyList, EveryKindRoundTrips)
{
    PropertyValue::Bytes allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back(std::uint8_t(i));
    PropertyValue::Dictionary inner{{"empty array", PropertyValue::Array{}},
                                    {"empty dict", PropertyValue::Dictionary{}}};
    // An XML reader turns a raw carriage return into a newline, so the writer must escape it for
    // "cr lf" to come back equal. Blank text must not be trimmed, and reals need enough digits to
    // give the same double again.
    PropertyValue::Dictionary root{
        {"yes", true},
        {"no", false},
        {"min", (long long)INT64_MIN},
        {"max", (long long)INT64_MAX},
        {"real", 0.1},
        {"negative real", -1e300},
        {"text", "a < b && c > d \"quoted\" 'single'"},
        {"cr lf", "one\r\ntwo\rthree"},
        {"unicode", "Grüße • 日本 😀"},
        {"blank text", "  "},
        {"empty text", ""},
        {"bytes", PropertyValue::Data(allBytes)},
        {"no bytes", PropertyValue::Data({})},
        {"date", PropertyValue::Date(-978307200.0)},
        {"date with fraction", PropertyValue::Date(12345.5)},
        {"array", PropertyValue::Array{1, "two", PropertyValue::Array{3.5}}},
        {"nested", inner},
        {"key & <odd>", 7},
    };
    std::string xml = FormatPropertyList(PropertyValue(root));
    std::string error;
    std::optional<PropertyValue> back = ParsePropertyList(xml, &error);
    ASSERT_TRUE(back.has_value()) << error << "\n" << xml;
    EXPECT_EQ(*back, PropertyValue(root));
    EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos);
}

TEST(PropertyList, TextXmlCannotCarryIsReplacedSoTheFileStaysReadable)
{
    // Each byte that is not valid UTF-8 becomes one U+FFFD: two for the overlong form, three for
    // the surrogate. A forbidden control character is replaced too, while tab and newline stay.
    // The first literal is split because b would otherwise be read as part of the hex escape.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string("a\x01" "b"), "a\xEF\xBF\xBD" "b"},
        {"bad \xC3 end", "bad \xEF\xBF\xBD end"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"tab\tnewline\n", "tab\tnewline\n"},
    };
    for (const auto& c : cases) {
        // The text is used as key and as value, since both have to be cleaned in the same way.
        std::optional<PropertyValue> back =
            ParsePropertyList(FormatPropertyList(PropertyValue(PropertyValue::Dictionary{{c.in, c.in}})));
        ASSERT_TRUE(back.has_value()) << c.in;
        const PropertyValue::Dictionary& d = back->DictionaryValue();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d.begin()->first, c.out);
        EXPECT_EQ(d.begin()->second.StringValue(), c.out);
    }
}

TEST(PropertyList, ReadsTheCommonLayoutAndRefusesMalformedDocuments)
{
    std::optional<PropertyValue> ok = ParsePropertyList(Wrap(
        "<dict>\n <!-- note -->\n <key>n</key> <integer> +42 </integer>\n"
        " <key>r</key><real>2.5e3</real><key>d</key><data>\n AAEC\n /w==\n</data>"
        "<key>s</key><string><![CDATA[<raw>]]>&amp;</string><key>t</key><date>2000-01-01T08:00:00Z</date></dict>"));
    ASSERT_TRUE(ok.has_value());
    const PropertyValue::Dictionary& d = ok->DictionaryValue();
    EXPECT_EQ(d.at("n").IntegerValue(), 42);
    EXPECT_EQ(d.at("r").RealValue(), 2500.0);
    // Line breaks inside the data are skipped: AAEC gives 0, 1, 2 and /w== gives 255.
    EXPECT_EQ(d.at("d").DataValue(), (PropertyValue::Bytes{0, 1, 2, 255}));
    EXPECT_EQ(d.at("s").StringValue(), "<raw>&");
    // 2000 was a leap year, so it began 366 times 86400 = 31622400 seconds before 2001; the time
    // of day adds eight hours.
    EXPECT_EQ(d.at("t").DateValue(), -31622400.0 + 8 * 3600.0);

    // Each document breaks one rule, such as a missing plist root, two values or none, a key
    // without a value, or a number beyond 64 bits. 2001 had no 29 February. Documents that use
    // entities of their own are refused whole, so no file is read and no text multiplied.
    const char* bad[] = {
        "not xml at all",
        "<?xml version=\"1.0\"?><dict></dict>",
        "<plist><true/><false/></plist>",
        "<plist></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><true/></dict></plist>",
        "<plist><dict>stray<key>a</key><true/></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>fast</real></plist>",
        "<plist><date>2001-02-29T00:00:00Z</date></plist>",
        "<plist><date>2001-01-01 00:00:00</date></plist>",
        "<plist><data>@@@@</data></plist>",
        "<plist><true>x</true></plist>",
        "<plist><string><b>bold</b></string></plist>",
        "<plist><unknown/></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&x;</string></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<plist><string>&b;</string></plist>",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(ParsePropertyList(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }

    // Well formed, but nested 300 deep: the reader limits the depth, so a document cannot use up
    // the stack.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<array>";
    for (int i = 0; i < 300; ++i)
        deep += "</array>";
    EXPECT_FALSE(ParsePropertyList(Wrap(deep)).has_value());
}

TEST(PropertyList, DatesAreIsoTextInGmt)
{
    // 59 days are January's 31 and February's 28, which leads to 1 March. A negative fraction
    // counts from the whole second before it, so -0.25 is written as 59.75 seconds.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {-978307200.0, "1970-01-01T00:00:00Z"},
        {-31622400.0 + 22 * 3600.0, "2000-01-01T22:00:00Z"},
        {86400.0 * 59, "2001-03-01T00:00:00Z"},
        {0.5, "2001-01-01T00:00:00.5Z"},
        {-0.25, "2000-12-31T23:59:59.75Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPropertyDate(c.seconds), c.text);
        // Exact comparison works because the fractions used, 0.5 and 0.25, have exact binary
        // values.
        EXPECT_EQ(ParsePropertyDate(c.text), c.seconds) << c.text;
    }
    // Out of the four-digit years: written at the limit, still readable.
    EXPECT_TRUE(ParsePropertyDate(FormatPropertyDate(1e300)).has_value());
    // NaN is no point in time, so it is written as the zero date and the text stays valid.
    EXPECT_EQ(FormatPropertyDate(NAN), "2001-01-01T00:00:00Z");
}
