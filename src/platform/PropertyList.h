// Property-list values and their XML form.
//
// A value is one of: switch, integer (signed 64-bit), real, string (UTF-8),
// data (bytes), date (seconds since 2001-01-01 00:00:00 GMT), array or
// dictionary (string keys).  The XML form is the common property-list
// layout: <plist version="1.0"> around one value, dictionaries as <key>
// elements each followed by its value, dates in ISO 8601 ("...Z"), data in
// Base64.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::platform {

class PropertyValue {
public:
    enum class Kind { kBool, kInteger, kReal, kString, kData, kDate, kArray, kDictionary };
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue, std::less<>>;
    using Bytes = std::vector<std::uint8_t>;

    // The empty string.
    PropertyValue();
    PropertyValue(bool value);
    PropertyValue(int value);
    PropertyValue(long value);
    PropertyValue(long long value);
    PropertyValue(double value);
    PropertyValue(const char* text);  // null gives the empty string
    PropertyValue(std::string text);
    PropertyValue(Array items);
    PropertyValue(Dictionary entries);
    static PropertyValue Data(Bytes bytes);
    // seconds since 2001-01-01 00:00:00 GMT
    static PropertyValue Date(double seconds);

    Kind GetKind() const { return fKind; }
    bool Is(Kind kind) const { return fKind == kind; }

    // Each accessor answers the value of its own kind; asked of another kind
    // it answers false, 0, the empty string, no bytes or no items.
    bool BoolValue() const { return fKind == Kind::kBool && fBool; }
    std::int64_t IntegerValue() const { return fKind == Kind::kInteger ? fInteger : 0; }
    double RealValue() const { return fKind == Kind::kReal ? fReal : 0.0; }
    double DateValue() const { return fKind == Kind::kDate ? fReal : 0.0; }
    const std::string& StringValue() const;
    const Bytes& DataValue() const;
    const Array& ArrayValue() const;
    const Dictionary& DictionaryValue() const;
    // The items of an array or the entries of a dictionary, for changing.
    // The value becomes an (empty) array or dictionary first when it is
    // another kind.
    Array& MutableArray();
    Dictionary& MutableDictionary();

    bool operator==(const PropertyValue& other) const;

private:
    Kind fKind = Kind::kString;
    bool fBool = false;
    std::int64_t fInteger = 0;
    double fReal = 0.0;  // real or date
    std::string fString;
    Bytes fData;
    Array fArray;
    Dictionary fDictionary;
};

// Reads an XML property list.  On failure nothing is answered and error
// (when given) tells why.  Documents that declare entities or reach for
// outside resources are refused.
std::optional<PropertyValue> ParsePropertyList(std::string_view xml, std::string* error = nullptr);

// The XML form of a value, UTF-8, ending with a line break.  Characters that
// XML cannot carry (control characters other than tab, line feed and
// carriage return, and invalid UTF-8) are written as U+FFFD so that the
// document can always be read back.
std::string FormatPropertyList(const PropertyValue& root);

// ISO 8601 text of a property-list date ("2001-01-01T00:00:00Z"; fractions of
// a second are written only when present) and its reverse.
std::string FormatPropertyDate(double seconds);
std::optional<double> ParsePropertyDate(std::string_view text);

}  // namespace varn::platform
