// A small URL value (scheme, host, path, as text) and the URL and path
// helpers: file URLs naming NZB files, URL equivalence and folder
// containment of paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

class URL {
public:
    URL() = default;

    // A URL of the text: a scheme (a letter, then letters, digits, "+",
    // "-" or "."), a ":" and the rest.  None for text without a scheme or
    // with blanks or control characters in it.
    static std::optional<URL> FromString(std::string_view text);
    // A file URL of a path (made absolute), percent-encoded.
    static URL FileURLWithPath(const std::filesystem::path& path);

    const std::string& String() const { return fText; }
    bool IsEmpty() const { return fText.empty(); }
    // As written (case kept).
    std::string Scheme() const;
    // The host of the authority (no user or port); empty when there is none.
    std::string Host() const;
    // The percent-decoded path, without a trailing "/" (except for "/").
    std::string Path() const;
    bool IsFileURL() const;
    // The local path of a file URL (empty for other URLs).
    std::filesystem::path FilePath() const;

    bool operator==(const URL& other) const { return fText == other.fText; }

private:
    std::string fText;
    std::size_t fSchemeEnd = 0;  // index of the ":"
};

// Decodes %XX escapes (a malformed escape stays as it is).
std::string PercentDecode(std::string_view text);
// Escapes every byte outside the unreserved characters, "/" and the
// sub-delimiters that paths keep.
std::string PercentEncodePath(std::string_view path);
// Escapes every byte other than ASCII letters, digits and the bytes of keep
// as %XX (upper-case hex).
std::string PercentEncode(std::string_view text, std::string_view keep);

// The test that a file name marks an NZB file; the message-body code
// installs its own.  Without one no name counts as an NZB file.
using NZBFileNameTest = bool (*)(std::string_view fileName);
void SetNZBFileNameTest(NZBFileNameTest test);

// For a file URL: whether the file exists and its name marks an NZB file.
// A URL of another kind is a programming error: std::invalid_argument with
// "Invalid parameter not satisfying: [self isFileURL]".
bool isNZBFileURL(const URL& url);
// Equal URLs, or URLs whose schemes and hosts are equal ignoring case and
// whose paths are exactly equal.
bool isEquivalent(const URL& url, const URL& other);
// Whether path lies inside folderPath or is that folder; the folder is
// matched ignoring (ASCII) case.  A null folder is a programming error
// (std::invalid_argument, "Invalid parameter not satisfying: aPath"); an
// empty folder contains nothing.
bool vh_isSubpathOfPath(std::string_view path, const char* folderPath);

// Running other desktop programs by identifier has no meaning here (the
// music export writes playlists): both answer false.
bool applicationWithIdentifierRunning(std::string_view identifier);
bool appleMusicReplacesiTunes();

}  // namespace varn
