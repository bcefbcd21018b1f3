/*
 * Parses, builds and compares URLs held as one string plus the index of the colon that ends the
 * scheme. FromString and FileURLWithPath set both, and Scheme, Host and Path cut their parts out
 * of the text on every call, so nothing is cached. Path undoes percent escapes, and FilePath and
 * isEquivalent build on it. The NZB check relies on a name test that must be installed first
 * through SetNZBFileNameTest.
 */
#include "foundation/URLUtilities.h"

#include "foundation/TextUtilities.h"

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <sys/stat.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

// Null until a test is installed; meanwhile isNZBFileURL answers false for every file URL.
std::atomic<NZBFileNameTest> gNZBFileNameTest{nullptr};

bool IsSchemeChar(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c)))
        return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

[[noreturn]] void FailAssertion(const char* condition)
{
    throw std::invalid_argument(std::string("Invalid parameter not satisfying: ") + condition);
}

}  // namespace

std::optional<URL> URL::FromString(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(text[i], i == 0))
            return std::nullopt;
    // Blanks and control characters are refused anywhere in the text. Without the cast, bytes
    // above 127 would be negative where char is signed and be refused too.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return std::nullopt;
    URL url;
    url.fText = std::string(text);
    url.fSchemeEnd = colon;
    return url;
}

URL URL::FileURLWithPath(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    URL url;
    url.fText = "file://" + PercentEncodePath(absolute.string());
    url.fSchemeEnd = 4;
    return url;
}

std::string URL::Scheme() const
{
    return fText.substr(0, fSchemeEnd);
}

std::string URL::Host() const
{
    std::string_view rest = std::string_view(fText).substr(fText.empty() ? 0 : fSchemeEnd + 1);
    if (rest.substr(0, 2) != "//")
        return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information ends at the last '@', so "user@host:119" leaves "host:119" and then "host".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A bracketed IPv6 address contains colons itself, so it is cut after the bracket: "[::1]:119"
    // gives "[::1]".
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

std::string URL::Path() const
{
    if (fText.empty())
        return {};
    std::string_view rest = std::string_view(fText).substr(fSchemeEnd + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t start = rest.find_first_of("/?#");
        rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    }
    // The query and fragment go before decoding, so an escaped "%3F" stays in the path as '?'.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = PercentDecode(rest);
    // Trailing slashes are dropped, but the root "/" keeps its one.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool URL::IsFileURL() const
{
    return EqualsIgnoringCase(Scheme(), "file");
}

fs::path URL::FilePath() const
{
    if (!IsFileURL())
        return {};
    return fs::path(Path());
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2F" gives 2 * 16 + 15 = 47, a '/'. A '%' without two hexadecimal digits after it is
        // copied as it stands. Decoded output is not scanned again: "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexDigitValue(text[i + 1]), low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string PercentEncodePath(std::string_view path)
{
    // '%' is not among the kept characters, so a literal one becomes "%25" and PercentDecode
    // restores it.
    return PercentEncode(path, "-._~/!$&'()*+,;=:@");
}

std::string PercentEncode(std::string_view text, std::string_view keep)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that the shift below gives a table index of 0 to 15 for bytes above 127 as
        // well.
        unsigned char u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (alnum || keep.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

void SetNZBFileNameTest(NZBFileNameTest test)
{
    gNZBFileNameTest = test;
}

// Throws std::invalid_argument for a URL of another scheme. The file must exist, as stat has to
// succeed before its name is tested.
bool isNZBFileURL(const URL& url)
{
    if (!url.IsFileURL())
        FailAssertion("[self isFileURL]");
    fs::path path = url.FilePath();
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    // Read once, so the null check and the call use the same pointer even if another thread
    // replaces the test.
    NZBFileNameTest test = gNZBFileNameTest;
    return test && test(path.filename().string());
}

bool isEquivalent(const URL& url, const URL& other)
{
    if (url == other)
        return true;
    // Scheme and host ignore ASCII case; the decoded paths must match exactly, apart from trailing
    // slashes.
    return EqualsIgnoringCase(url.Scheme(), other.Scheme()) && EqualsIgnoringCase(url.Host(), other.Host()) &&
           url.Path() == other.Path();
}

bool vh_isSubpathOfPath(std::string_view path, const char* folderPath)
{
    if (!folderPath)
        FailAssertion("aPath");
    std::string_view folder(folderPath);
    if (folder.empty())
        return false;
    // Lets folder "/a/b/" match path "/a/b". A folder of "/" keeps its slash.
    if (folder.back() == '/' && (path.empty() || path.back() != '/'))
        while (folder.size() > 1 && folder.back() == '/')
            folder.remove_suffix(1);
    if (path.size() < folder.size() || !EqualsIgnoringCase(path.substr(0, folder.size()), folder))
        return false;
    // The prefix must end at a component boundary: "/a/b" contains "/a/b/c" but not "/a/bc". A
    // folder counts as a subpath of itself.
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

bool applicationWithIdentifierRunning(std::string_view)
{
    return false;
}

bool appleMusicReplacesiTunes()
{
    return false;
}

}  // namespace varn
