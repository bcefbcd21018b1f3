// Matching a rule's predicate against an article header (the header
// download and the rule operations) or against a file on disk (download
// locations).  These matchers read the header's fields themselves instead
// of asking the predicate's compare, and answer match or no match.
//
// A test that cannot be asked of a key (a wildcard on the line count, say)
// is no match; the caller learns of it through unsupported, so that it can
// tell the user which rule holds such a criterion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace varn {

class CArticleHeader;
class CVarnSelect;
class CVarnComplexSelect;
class CVarnStringContainsSelect;
class CVarnWildCaseSelect;
class CVarnRegexpSelect;

class FilterKeyMatcher {
public:
    // No predicate, or one that selects without testing, matches.
    static bool KeyMatchesHeader(CVarnSelect* predicate, CArticleHeader& header, bool* unsupported = nullptr);
    // A node without terms does not match.
    static bool AndKeyMatchesHeader(CVarnComplexSelect& node, CArticleHeader& header, bool* unsupported);
    static bool OrKeyMatchesHeader(CVarnComplexSelect& node, CArticleHeader& header, bool* unsupported);
    static bool SimpleKeyMatchesHeader(CVarnSelect& predicate, CArticleHeader& header, bool* unsupported);
    static bool StringContainsKeyMatchesHeader(CVarnStringContainsSelect& predicate, CArticleHeader& header,
                                               std::uint32_t key);
    static bool WildKeyMatchesHeader(CVarnWildCaseSelect& predicate, CArticleHeader& header, std::uint32_t key);
    static bool RegexpKeyMatchesHeader(CVarnRegexpSelect& predicate, CArticleHeader& header, std::uint32_t key);

    static bool KeyMatchesFile(CVarnSelect* predicate, const std::filesystem::path& file);
    static bool AndKeyMatchesFile(CVarnComplexSelect& node, const std::filesystem::path& file);
    static bool OrKeyMatchesFile(CVarnComplexSelect& node, const std::filesystem::path& file);
    static bool SimpleKeyMatchesFile(CVarnSelect& predicate, const std::filesystem::path& file);
    static bool StringContainsKeyMatchesFile(CVarnStringContainsSelect& predicate, const std::filesystem::path& file,
                                             std::uint32_t key);
    static bool WildKeyMatchesFile(CVarnWildCaseSelect& predicate, const std::filesystem::path& file,
                                   std::uint32_t key);
    static bool RegexpKeyMatchesFile(CVarnRegexpSelect& predicate, const std::filesystem::path& file,
                                     std::uint32_t key);

    // The text a header gives a text test of key; false when it gives none
    // (an empty text counts as none).  forContains: the header lines of the
    // stored article are only looked up when its body is present.
    static bool HeaderTextForKey(CArticleHeader& header, std::uint32_t key, bool forContains, std::string& text);
    // The file's name (8837) or extension (8838), at most 255 bytes; false
    // for other keys and for names that are not UTF-8 text.
    static bool FileTextForKey(const std::filesystem::path& file, std::uint32_t key, std::string& text);

    // While one lives on a thread, header tests are those of download
    // locations: the bytes criterion compares the header's NZB size, and
    // the contains test reads the References and body header lines
    // whatever the header's content.
    class SLocationMatching {
    public:
        SLocationMatching();
        ~SLocationMatching();
        SLocationMatching(const SLocationMatching&) = delete;
        SLocationMatching& operator=(const SLocationMatching&) = delete;

    private:
        bool fPrevious;
    };
    static bool MatchingForLocation();
};

}  // namespace varn
