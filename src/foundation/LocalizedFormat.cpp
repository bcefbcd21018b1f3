/*
 * Renders printf-style formats from typed arguments, and reduces a format to a string of its
 * argument kinds. FormatSignature and FormatText both scan for '%' and hand the conversion to
 * ParseConversion, so they agree on what is well-formed. FormatText then draws the arguments and
 * calls Render, which uses Spec to build a small format whose length modifier and conversion fit
 * the C type that Print passes to snprintf. The caller's format itself never reaches snprintf. No
 * state outlives a call.
 */
#include "foundation/LocalizedFormat.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

namespace varn {

namespace {

// Widths and precisions beyond this are cut down so that no format can ask
// for an enormous output.
constexpr int kMaxWidth = 1024;

// One conversion of a format, from its '%' to its conversion character.
struct Conversion {
    // ParseConversion sets this on success and failure alike, and past the '%' each time, so a
    // caller that resumes here makes progress.
    std::size_t end = 0;          // index after the conversion character
    int position = 0;             // 1-based argument position; 0 = sequential
    std::string flags;
    bool widthStar = false;
    // Stays -1 when widthStar is set; FormatText then works out the width from an argument.
    int width = -1;               // -1 = none
    bool precisionStar = false;
    int precision = -1;           // -1 = none
    char conversion = 0;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number at i, capped at kMaxWidth.
int ReadNumber(std::string_view s, std::size_t& i)
{
    // Digits stop being added once the value passes the cap, so it peaks at 10249 and cannot
    // overflow, while i still moves past the whole run: "99999" is read as 9999 and returned as
    // 1024. Without a digit the result is 0 and i stays put.
    long value = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (value <= kMaxWidth)
            value = value * 10 + (s[i] - '0');
        ++i;
    }
    return int(value > kMaxWidth ? kMaxWidth : value);
}

// Decides which conversions exist: nullopt, as for 'n', makes ParseConversion fail. Render
// switches on the kind returned here, so a new kind needs a branch there too.
std::optional<FormatArgKind> KindOf(char conversion)
{
    switch (conversion) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
        return FormatArgKind::kInteger;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        return FormatArgKind::kFloat;
    case 's': case '@':
        return FormatArgKind::kText;
    case 'p':
        return FormatArgKind::kPointer;
    default:
        return std::nullopt;
    }
}

// Parses the conversion whose '%' is at start (not "%%").  Returns false for
// a malformed one; conv.end then tells how far it reached.
bool ParseConversion(std::string_view s, std::size_t start, Conversion& conv)
{
    std::size_t i = start + 1;
    // Position "n$".
    std::size_t digitsEnd = i;
    // Digits after '%' may be a position or a width, and only the '$' behind them tells, so this
    // looks ahead without moving i. "%2$5d" gives position 2 and width 5; in "%5d" no '$' follows
    // and the 5 is read again below as the width.
    while (digitsEnd < s.size() && IsDigit(s[digitsEnd]))
        ++digitsEnd;
    if (digitsEnd > i && digitsEnd < s.size() && s[digitsEnd] == '$') {
        std::size_t p = i;
        conv.position = ReadNumber(s, p);
        i = digitsEnd + 1;
        if (conv.position == 0) {
            conv.end = i;
            return false;
        }
    }
    // A leading '0' is taken as a flag here, before the width is read: "%05d" gives flags "0" and
    // width 5.
    while (i < s.size() && std::string_view("-+ #0'").find(s[i]) != std::string_view::npos)
        conv.flags += s[i++];
    if (i < s.size() && s[i] == '*') {
        conv.widthStar = true;
        ++i;
    } else if (i < s.size() && IsDigit(s[i])) {
        conv.width = ReadNumber(s, i);
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i < s.size() && s[i] == '*') {
            conv.precisionStar = true;
            ++i;
        } else {
            // A '.' without digits gives precision 0, which differs from -1: "%.f" prints no
            // decimals, while "%f" uses the default of six.
            conv.precision = ReadNumber(s, i);
        }
    }
    // Length modifiers: the arguments are typed, so they only need skipping.
    while (i < s.size() && std::string_view("hlLqjzt").find(s[i]) != std::string_view::npos)
        ++i;
    if (i >= s.size()) {
        conv.end = s.size();
        return false;
    }
    conv.conversion = s[i];
    conv.end = i + 1;
    if (!KindOf(conv.conversion))
        return false;
    // '*' takes its value from the argument list, which positional formats
    // would have to name as well; such formats are not accepted.
    if (conv.position && (conv.widthStar || conv.precisionStar))
        return false;
    return true;
}

}  // namespace

std::optional<std::string> FormatSignature(std::string_view format)
{
    // One character per argument in the order FormatText takes them.
    std::string sequential;
    std::map<int, char> positional;
    bool anySequential = false;
    bool anyPositional = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        Conversion conv;
        if (!ParseConversion(format, i, conv))
            return std::nullopt;
        // The dereference relies on ParseConversion, which returns true only when KindOf knows the
        // conversion.
        const char kind = char(*KindOf(conv.conversion));
        if (conv.position) {
            anyPositional = true;
            // A position may be used repeatedly as long as the kind stays the same: "%1$s %1$s"
            // needs one argument and gives "s", but "%1$s %1$d" is refused.
            auto [it, added] = positional.emplace(conv.position, kind);
            if (!added && it->second != kind)
                return std::nullopt;
        } else {
            anySequential = true;
            // A '*' takes an integer ahead of the value, width first and then precision, so
            // "%*.*f" gives "iif". FormatText must draw its arguments in this same order.
            if (conv.widthStar)
                sequential += char(FormatArgKind::kInteger);
            if (conv.precisionStar)
                sequential += char(FormatArgKind::kInteger);
            sequential += kind;
        }
        // The loop's own ++i then lands on conv.end.
        i = conv.end - 1;
    }
    if (anySequential && anyPositional)
        return std::nullopt;
    if (!anyPositional)
        return sequential;
    std::string signature;
    int expected = 1;
    // The map runs in ascending position, so the text order of the placeholders does not matter:
    // "%2$s %1$d" gives "is". Positions must run 1, 2, 3 and so on; with "%1$s %3$s" the 3 meets
    // an expected 2 and the format is refused.
    for (const auto& [position, kind] : positional) {
        if (position != expected++)
            return std::nullopt;
        signature += kind;
    }
    return signature;
}

bool FormatsAgree(std::string_view reference, std::string_view candidate)
{
    // Comparing signatures lets a translation reorder its arguments: "%d of %s" and "%2$s: %1$d"
    // both give "is". A malformed format agrees with nothing, not even with itself.
    auto a = FormatSignature(reference);
    auto b = FormatSignature(candidate);
    return a && b && *a == *b;
}

long long FormatArg::Signed() const
{
    switch (fKind) {
    case Kind::kSigned:
        return fSigned;
    case Kind::kUnsigned:
        return static_cast<long long>(fUnsigned);
    case Kind::kFloat:
        if (std::isnan(fFloat))
            return 0;
        // Converting a double outside the integer's range is undefined in C++, so the value is
        // clamped first. 9.2e18 lies just below 2^63 (about 9.223e18), which keeps the cast below
        // in range; NaN has to go earlier because it fails both comparisons.
        if (fFloat >= 9.2e18)
            return std::numeric_limits<long long>::max();
        if (fFloat <= -9.2e18)
            return std::numeric_limits<long long>::min();
        return static_cast<long long>(fFloat);
    case Kind::kPointer:
        return static_cast<long long>(reinterpret_cast<std::uintptr_t>(fPointer));
    case Kind::kText:
        break;
    }
    return 0;
}

unsigned long long FormatArg::Unsigned() const
{
    if (fKind == Kind::kUnsigned)
        return fUnsigned;
    // 1.8e19 lies just below 2^64 (about 1.845e19). Other floats go through Signed: -3.7 becomes
    // -3 and wraps modulo 2^64, NaN gives 0, and 1.8e19 or more gives the largest signed value.
    if (fKind == Kind::kFloat && fFloat >= 0 && fFloat < 1.8e19)
        return static_cast<unsigned long long>(fFloat);
    return static_cast<unsigned long long>(Signed());
}

double FormatArg::Float() const
{
    switch (fKind) {
    case Kind::kSigned:
        return double(fSigned);
    case Kind::kUnsigned:
        return double(fUnsigned);
    case Kind::kFloat:
        return fFloat;
    // Texts and pointers count as 0.
    default:
        return 0;
    }
}

namespace {

// snprintf into a string; empty when the C library refuses.
template <class T>
std::string Print(const std::string& spec, T value)
{
    // The caller must pair spec with the type of value, since snprintf cannot check it. Results of
    // up to 127 characters fit here beside the terminating NUL.
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return {};
    if (std::size_t(n) < sizeof small)
        return std::string(small, std::size_t(n));
    // n leaves out the NUL, so the second call needs one more byte, which the resize then drops.
    std::string out(std::size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(std::size_t(n));
    return out;
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string_view CutUTF8(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    // text[n] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
    // would fall inside a character, so it moves back to that character's first byte: cutting the
    // three-byte euro sign to 2 bytes leaves nothing.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// Rebuilds a format from its parsed parts, leaving out a width or precision of -1: flags "-",
// width 8, precision 2 and tail "f" give "%-8.2f".
std::string Spec(const std::string& flags, int width, int precision, const char* tail)
{
    std::string spec = "%" + flags;
    if (width >= 0)
        spec += std::to_string(width);
    if (precision >= 0)
        spec += "." + std::to_string(precision);
    return spec + tail;
}

// Pads with spaces on the left, or on the right with a '-' flag; other flags have no effect. The
// width counts bytes, and a longer text is not cut.
std::string PadText(std::string_view text, const std::string& flags, int width)
{
    std::string out(text);
    if (width > 0 && out.size() < std::size_t(width)) {
        std::string pad(std::size_t(width) - out.size(), ' ');
        out = flags.find('-') != std::string::npos ? out + pad : pad + out;
    }
    return out;
}

std::string Render(const Conversion& conv, const FormatArg& arg, std::string flags, int width, int precision)
{
    const FormatArgKind wanted = *KindOf(conv.conversion);
    // A text where a number is wanted (or the other way round) is written
    // as text, padded to the width.
    if (arg.GetKind() == FormatArg::Kind::kText || wanted == FormatArgKind::kText) {
        std::string text = arg.Text();
        std::string_view shown = text;
        if (wanted == FormatArgKind::kText && precision >= 0)
            shown = CutUTF8(shown, std::size_t(precision));
        return PadText(shown, flags, width);
    }
    switch (wanted) {
    case FormatArgKind::kInteger:
        // The value is reduced to one byte and passed as int, the type %c expects. The precision
        // is dropped, as it is for %p below.
        if (conv.conversion == 'c')
            return Print(Spec(flags, width, -1, "c"), int(static_cast<unsigned char>(arg.Signed())));
        if (conv.conversion == 'd' || conv.conversion == 'i') {
            // An unsigned argument is printed with llu even under %d, so a value above the signed
            // maximum does not turn negative.
            if (arg.GetKind() == FormatArg::Kind::kUnsigned)
                return Print(Spec(flags, width, precision, "llu"), arg.Unsigned());
            return Print(Spec(flags, width, precision, "lld"), arg.Signed());
        } else {
            // Signed and Unsigned return long long types, so the "ll" here must stay whatever
            // length modifier the original format had.
            const char tail[] = {'l', 'l', conv.conversion, '\0'};
            return Print(Spec(flags, width, precision, tail), arg.Unsigned());
        }
    case FormatArgKind::kFloat: {
        const char tail[] = {conv.conversion, '\0'};
        return Print(Spec(flags, width, precision, tail), arg.Float());
    }
    case FormatArgKind::kPointer:
        // Only a real pointer is printed with %p; a number under %p is written in decimal.
        if (arg.GetKind() == FormatArg::Kind::kPointer)
            return Print(Spec(flags, width, -1, "p"), arg.Pointer());
        return Print(Spec(flags, width, -1, "llu"), arg.Unsigned());
    case FormatArgKind::kText:
        break;
    }
    return {};
}

}  // namespace

std::string FormatArg::Text() const
{
    switch (fKind) {
    case Kind::kSigned:
        return std::to_string(fSigned);
    case Kind::kUnsigned:
        return std::to_string(fUnsigned);
    case Kind::kFloat:
        // %g keeps six significant digits, so 0.5 gives "0.5" and 1234567.0 gives "1.23457e+06".
        return Print(std::string("%g"), fFloat);
    case Kind::kPointer:
        return Print(std::string("%p"), fPointer);
    case Kind::kText:
        return std::string(fText);
    }
    return {};
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args)
{
    // An initializer_list has no index operator, and positional arguments need one. The pointers
    // stay valid because the caller's arguments outlive this call.
    const std::vector<const FormatArg*> list = [&] {
        std::vector<const FormatArg*> v;
        for (const FormatArg& a : args)
            v.push_back(&a);
        return v;
    }();
    std::size_t next = 0;  // the next sequential argument
    // Position 0 takes the next argument and advances the counter; a position looks up its
    // argument directly and leaves the counter alone. Past the end the result is null, which the
    // callers below must handle.
    auto take = [&](int position) -> const FormatArg* {
        std::size_t index = position ? std::size_t(position - 1) : next++;
        return index < list.size() ? list[index] : nullptr;
    };
    std::string out;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        Conversion conv;
        if (!ParseConversion(format, percent, conv)) {
            // The malformed text is copied before any argument is drawn, so later conversions keep
            // theirs: "%y %d" with 5 gives "%y 5".
            out.append(format.substr(percent, conv.end - percent));
            i = conv.end;
            continue;
        }
        std::string flags = conv.flags;
        int width = conv.width;
        int precision = conv.precision;
        if (conv.widthStar) {
            const FormatArg* w = take(0);
            long long value = w ? w->Signed() : 0;
            // As in printf, a negative '*' width means left-aligned: -6 becomes flag '-' and width
            // 6. The comparison comes before the negation because the smallest long long cannot be
            // negated.
            if (value < 0) {
                flags += '-';
                value = value < -kMaxWidth ? kMaxWidth : -value;
            }
            width = int(value > kMaxWidth ? kMaxWidth : value);
        }
        if (conv.precisionStar) {
            const FormatArg* p = take(0);
            // A missing or negative precision argument counts as no precision.
            long long value = p ? p->Signed() : -1;
            precision = value < 0 ? -1 : int(value > kMaxWidth ? kMaxWidth : value);
        }
        if (const FormatArg* arg = take(conv.position))
            out += Render(conv, *arg, flags, width, precision);
        i = conv.end;
    }
    return out;
}

}  // namespace varn
