// Localized texts are printf-style formats ("Downloading %d of %d") that the
// program fills with values.  A translation that asks for other arguments
// than the program passes would make printf read garbage or crash, so the
// formats are handled here instead of by printf itself:
//
//  - FormatSignature tells which kinds of argument a format asks for; the
//    string tables compare a translation's signature with its key's and
//    reject entries that disagree when they load.
//  - FormatText fills a format with typed arguments.  It never reads an
//    argument that was not passed and converts an argument whose kind does
//    not match its conversion, so no format can crash it.
//
// Conversions understood: d i u o x X c (integers), f F e E g G a A
// (floating point), s and @ (text; @ is the Cocoa object placeholder, here a
// text), p (pointer) and %%.  Flags, width, precision, '*' and the length
// modifiers hh h l ll L q j z t are accepted; positional arguments ("%2$s")
// are accepted when every conversion of the format uses them.  %n is never
// honoured.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

// The kinds of argument, as they appear in a signature.
enum class FormatArgKind : char {
    kInteger = 'i',
    kFloat = 'f',
    kText = 's',
    kPointer = 'p',
};

// The argument kinds a format asks for, one character per argument in
// argument order ("" for a format without placeholders); nullopt when the
// format is malformed (an unknown conversion, %n, a '%' at the end, mixed
// positional and sequential arguments, a position left out or used with two
// kinds).
std::optional<std::string> FormatSignature(std::string_view format);

// True when the candidate asks for exactly the arguments the reference asks
// for (both well-formed).
bool FormatsAgree(std::string_view reference, std::string_view candidate);

// One argument of FormatText.
class FormatArg {
public:
    FormatArg(int v) : fKind(Kind::kSigned), fSigned(v) {}
    FormatArg(long v) : fKind(Kind::kSigned), fSigned(v) {}
    FormatArg(long long v) : fKind(Kind::kSigned), fSigned(v) {}
    FormatArg(short v) : fKind(Kind::kSigned), fSigned(v) {}
    FormatArg(unsigned v) : fKind(Kind::kUnsigned), fUnsigned(v) {}
    FormatArg(unsigned long v) : fKind(Kind::kUnsigned), fUnsigned(v) {}
    FormatArg(unsigned long long v) : fKind(Kind::kUnsigned), fUnsigned(v) {}
    FormatArg(unsigned short v) : fKind(Kind::kUnsigned), fUnsigned(v) {}
    FormatArg(double v) : fKind(Kind::kFloat), fFloat(v) {}
    FormatArg(float v) : fKind(Kind::kFloat), fFloat(v) {}
    // A null text is formatted as the empty text.
    FormatArg(const char* v) : fKind(Kind::kText), fText(v ? std::string_view(v) : std::string_view()) {}
    FormatArg(std::string_view v) : fKind(Kind::kText), fText(v) {}
    FormatArg(const std::string& v) : fKind(Kind::kText), fText(v) {}
    FormatArg(const void* v) : fKind(Kind::kPointer), fPointer(v) {}

    enum class Kind { kSigned, kUnsigned, kFloat, kText, kPointer };
    Kind GetKind() const { return fKind; }
    long long Signed() const;
    unsigned long long Unsigned() const;
    double Float() const;
    const void* Pointer() const { return fKind == Kind::kPointer ? fPointer : nullptr; }
    // The argument as text: a text as it is, a number in its plain form.
    std::string Text() const;

private:
    Kind fKind;
    union {
        long long fSigned;
        unsigned long long fUnsigned;
        double fFloat;
        const void* fPointer;
    };
    std::string_view fText;
};

// Fills the format with the arguments.  An argument of another kind than its
// conversion is converted (a number for %s is written in its plain form, a
// text for %d is written as text, a float for %d is truncated); a missing
// argument writes nothing; extra arguments are ignored; a malformed
// conversion is copied as it stands.
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace varn
