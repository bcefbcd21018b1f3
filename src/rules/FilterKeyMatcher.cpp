/*
 * Decides whether a rule's tree of criteria fits an article header or a file on disk.
 * KeyMatchesHeader and KeyMatchesFile walk And and Or nodes recursively and hand each leaf to a
 * Simple method, which chooses a test from the leaf's key and its C++ class. Numbers are compared
 * on the spot, while text is first fetched by HeaderTextForKey or FileTextForKey and then judged
 * by helpers both paths share. Derived header values come through the RuleHeaderAccess in force. A
 * per-thread flag, raised by SLocationMatching, changes how the header path treats sizes and
 * stored header lines.
 */
#include "rules/FilterKeyMatcher.h"

#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "foundation/Wildcard.h"
#include "headers/CArticleHeader.h"
#include "rules/CVarnSelect.h"
#include "rules/RuleHeaderAccess.h"
#include "store/RuleClock.h"

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace varn {

namespace {

// Both buffer sizes include the closing zero, so the longest text is one byte shorter.
constexpr std::size_t kReferencesBufferSize = 2048;
constexpr std::size_t kHeaderLineBufferSize = 1024;
constexpr std::size_t kFileTextLimit = 255;

// A number against the test's value under its accept mask: accepting
// greater matches a larger value, accepting less a smaller one.
bool NumberMatches(std::int64_t value, std::int64_t testValue, std::int16_t mask)
{
    // Both comparisons are strict: a value of 100 against a test value of 100 matches neither way.
    // A mask that is not exactly one of the two relations matches nothing.
    if (mask == kRelationGreater)
        return value > testValue;
    if (mask == kRelationLess)
        return value < testValue;
    return false;
}

// Holds the keys that SimpleKeyMatchesHeader handles in cases of their own. A numeric key added
// there must be added here too, or a test that does not fit it goes unreported.
bool IsNumericKey(std::uint32_t key)
{
    switch (key) {
    case kSelectKeyLines:
    case kSelectKeyBytes:
    case kSelectKeyDate:
    case kSelectKeyGroupCount:
    case kSelectKeyScore:
    case kSelectKeyAllPartsSeen:
        return true;
    default:
        return false;
    }
}

bool IsTextKey(std::uint32_t key)
{
    switch (key) {
    case kSelectKeyXref:
    case kSelectKeyFrom:
    case kSelectKeySubject:
    case kSelectKeyMessageID:
    case kSelectKeyFileName:
    case kSelectKeyFileSuffix:
    case kSelectKeySeriesName:
        return true;
    default:
        // The range also takes in keys for which HeaderTextForKey has no text; those tests end as
        // a plain no match.
        return key >= kSelectKeyFullHeaders && key <= kSelectKeyUsenetProvider;
    }
}

// Treats a null and an empty text alike, as no text, and leaves out empty in both cases so that no
// earlier value survives.
bool Assign(std::string& out, const char* text)
{
    if (text == nullptr || *text == 0) {
        out.clear();
        return false;
    }
    out = text;
    return true;
}

// The three text tests over a text that is present.
bool ContainsMatches(CVarnStringContainsSelect& predicate, const std::string& text)
{
    // Without a pattern nothing counts as contained, so a "contains" test fails and a "does not
    // contain" test matches.
    if (predicate.GetPattern() == nullptr)
        return !predicate.WantsContained();
    // Comparing the two booleans handles both senses: text not found while absence is wanted gives
    // false == false, a match.
    return predicate.Contains(text.c_str()) == predicate.WantsContained();
}

bool WildMatches(CVarnWildCaseSelect& predicate, const std::string& text, bool withSender)
{
    const char* pattern = predicate.GetPattern();
    bool matched;
    // A sender is judged by the predicate's own Matches; other texts go straight to the wildcard
    // compare, where 0 means a match and a missing pattern is passed as an empty one.
    if (withSender) {
        matched = predicate.Matches(text.c_str());
    } else {
        matched = Strcasewildcmp(text.c_str(), pattern != nullptr ? pattern : "") == 0;
    }
    // Negation belongs to a separate class, so it is looked up at run time and applied last,
    // whichever compare was used.
    auto* negatable = dynamic_cast<CVarnNegateWildSelect*>(&predicate);
    return negatable != nullptr && negatable->IsNegated() ? !matched : matched;
}

bool RegexMatches(CVarnRegexpSelect& predicate, const std::string& text)
{
    // Only the value 1 negates; any other value leaves the test plain.
    const bool negated = predicate.GetNegate() == 1;
    // An expression that is not valid counts as not found, so its negated form matches every text
    // that reaches this point.
    if (!predicate.IsValid())
        return negated;
    switch (predicate.Search(text.c_str())) {
    case CVarnRegexpSelect::Match::kFound:
        return !negated;
    case CVarnRegexpSelect::Match::kNotFound:
        return negated;
    // Unlike not found, this outcome is false for the negated test as well, so an undecided search
    // cannot select anything.
    default:
        // The search gave up (its step limit) or the text could not be read.
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Headers

bool FilterKeyMatcher::KeyMatchesHeader(CVarnSelect* predicate, CArticleHeader& header, bool* unsupported)
{
    // This also holds for terms inside a node: a null term passes in an And and makes an Or match
    // at once.
    if (predicate == nullptr || predicate->SelectsAlways())
        return true;
    const std::uint32_t tag = predicate->getSelectTag();
    if (tag == kSelectTagAnd || tag == kSelectTagOr) {
        // The tag alone does not prove the class. An object with a node tag that is not a complex
        // select is treated as a simple test.
        if (auto* node = dynamic_cast<CVarnComplexSelect*>(predicate)) {
            return tag == kSelectTagAnd ? AndKeyMatchesHeader(*node, header, unsupported)
                                        : OrKeyMatchesHeader(*node, header, unsupported);
        }
    }
    return SimpleKeyMatchesHeader(*predicate, header, unsupported);
}

bool FilterKeyMatcher::AndKeyMatchesHeader(CVarnComplexSelect& node, CArticleHeader& header, bool* unsupported)
{
    // Without this check the loop would run zero times and report a match, so an empty node would
    // select every header.
    if (node.countTerms() == 0)
        return false;
    for (std::int16_t i = 0; i < node.countTerms(); ++i) {
        // Stops at the first failing term, so an unsupported test further along is not reported
        // for this header.
        if (!KeyMatchesHeader(node.getTerm(i), header, unsupported))
            return false;
    }
    return true;
}

bool FilterKeyMatcher::OrKeyMatchesHeader(CVarnComplexSelect& node, CArticleHeader& header, bool* unsupported)
{
    // An empty node falls through to false without a check of its own. The first match ends the
    // loop, leaving later terms untested.
    for (std::int16_t i = 0; i < node.countTerms(); ++i) {
        if (KeyMatchesHeader(node.getTerm(i), header, unsupported))
            return true;
    }
    return false;
}

bool FilterKeyMatcher::SimpleKeyMatchesHeader(CVarnSelect& predicate, CArticleHeader& header, bool* unsupported)
{
    const std::uint32_t key = predicate.getSelectTag();
    const std::int16_t mask = predicate.GetAcceptMask();
    // At most one class is expected to fit the key's case; a cast that does not fit gives null,
    // and the text branch below tries the three in this order.
    auto* contains = dynamic_cast<CVarnStringContainsSelect*>(&predicate);
    auto* wild = dynamic_cast<CVarnWildCaseSelect*>(&predicate);
    auto* regex = dynamic_cast<CVarnRegexpSelect*>(&predicate);

    switch (key) {
    case kSelectKeyLines:
    case kSelectKeyBytes:
        if (auto* select = dynamic_cast<CVarnLongSelect*>(&predicate)) {
            const std::int32_t value =
                key == kSelectKeyLines
                    ? header.GetLines()
                    : std::int32_t(std::uint32_t(MatchingForLocation()
                                                     ? header.GetNZBFileSize()
                                                     : GetRuleHeaderAccess().GetEstimatedFileSize(header)));
            return NumberMatches(value, select->GetValue(), mask);
        }
        break;
    case kSelectKeyDate:
        if (auto* select = dynamic_cast<CVarnDaysOldSelect*>(&predicate)) {
            // Worked out in 64 bits so that a large day count does not wrap. With 3 days the
            // cutoff lies three times kSecondsPerDay before the current rule time.
            const std::int64_t cutoff =
                std::int64_t(RuleNow()) - std::int64_t(select->GetDays()) * kSecondsPerDay;
            // Greater means a date later than the cutoff, hence a newer article. The two
            // directions round the date differently, so they are not exact opposites: a date whose
            // rounded values lie on either side of the cutoff matches neither.
            if (mask == kRelationGreater)
                return cutoff < std::int64_t(RoundDateDown(header.GetDate()));
            if (mask == kRelationLess)
                return std::int64_t(RoundDateUp(header.GetDate())) < cutoff;
            return false;
        }
        break;
    case kSelectKeyGroupCount:
        // These two tests on the group count are a quiet no match; they return before the
        // unsupported flag could be set.
        if (contains != nullptr || regex != nullptr)
            return false;
        if (auto* select = dynamic_cast<CVarnLongSelect*>(&predicate)) {
            const std::int32_t count = header.GetCrosspostCount();
            // A count of 0 matches nothing, so "less than 5" accepts 1 to 4 but not 0.
            return count != 0 && NumberMatches(count, select->GetValue(), mask);
        }
        break;
    case kSelectKeyScore:
        if (auto* select = dynamic_cast<CVarnShortSelect*>(&predicate))
            return NumberMatches(header.GetScore(), select->GetValue(), mask);
        break;
    case kSelectKeyAllPartsSeen:
        if (auto* select = dynamic_cast<CVarnBooleanSelect*>(&predicate))
            return GetRuleHeaderAccess().HaveSeenAllParts(header) == select->GetValue();
        break;
    default:
        // Unknown keys stop here, before any text is fetched.
        if (!IsTextKey(key))
            return false;
        if (contains != nullptr)
            return StringContainsKeyMatchesHeader(*contains, header, key);
        if (wild != nullptr)
            return WildKeyMatchesHeader(*wild, header, key);
        if (regex != nullptr)
            return RegexpKeyMatchesHeader(*regex, header, key);
        return false;
    }
    // A numeric key with a test that cannot be asked of it.
    if (IsNumericKey(key) && unsupported != nullptr)
        *unsupported = true;
    return false;
}

namespace {
// One flag per thread, so location matching on one thread leaves header tests on others unchanged.
thread_local bool tLocationMatching = false;
}

// Remembers the earlier state, so guards may nest: an inner one saves true and puts true back, and
// only the outermost returns the flag to false. They must end in reverse order, on the thread that
// made them.
FilterKeyMatcher::SLocationMatching::SLocationMatching() : fPrevious(tLocationMatching)
{
    tLocationMatching = true;
}

FilterKeyMatcher::SLocationMatching::~SLocationMatching()
{
    tLocationMatching = fPrevious;
}

bool FilterKeyMatcher::MatchingForLocation()
{
    return tLocationMatching;
}

// Text is emptied first and each key either fills it or reports none. The matchers turn none into
// no match before looking at the test, so a negated test fails too when the header lacks the text.
bool FilterKeyMatcher::HeaderTextForKey(CArticleHeader& header, std::uint32_t key, bool forContains, std::string& text)
{
    text.clear();
    RuleHeaderAccess& access = GetRuleHeaderAccess();
    switch (key) {
    case kSelectKeyXref:
        return header.GetXref(text) && !text.empty();
    case kSelectKeyFrom:
        return Assign(text, header.GetFrom());
    case kSelectKeySubject:
        return Assign(text, header.GetSubject());
    case kSelectKeyMessageID:
        return Assign(text, header.GetMessageID());
    case kSelectKeyFileName: {
        const char* name = header.GetFilename();
        // A header without a file name is tested by its subject instead.
        return Assign(text, name != nullptr && *name != 0 ? name : header.GetSubject());
    }
    case kSelectKeyFileSuffix: {
        std::string suffix = access.GetFileSuffix(header);
        // One leading dot is dropped, so ".rar" is tested as "rar", the same form FileTextForKey
        // gives for files. A lone dot leaves nothing and counts as no text.
        if (!suffix.empty() && suffix[0] == '.')
            suffix.erase(0, 1);
        text = std::move(suffix);
        return !text.empty();
    }
    case kSelectKeySeriesName: {
        std::string name;
        // The file info name is asked for only when the header has no collection. A collection
        // whose name is empty gives no text and no second try.
        if (!access.GetCollectionName(header, name))
            name = access.GetFileInfoName(header);
        text = std::move(name);
        return !text.empty();
    }
    default:
        break;
    }
    if (key >= kSelectKeyReferences && key <= kSelectKeyUsenetProvider) {
        // Wildcard and regular expression tests pass false for forContains and so skip this
        // condition.
        if (forContains && header.GetContent() < kContentBody && !MatchingForLocation())
            return false;
        std::vector<char> buffer(key == kSelectKeyReferences ? kReferencesBufferSize : kHeaderLineBufferSize, 0);
        if (!header.getValue(std::int32_t(key), 'cstr', buffer.data()))
            return false;
        // Makes sure Assign finds an end within the buffer.
        buffer.back() = 0;
        return Assign(text, buffer.data());
    }
    // The full headers and the body give no text here.
    return false;
}

bool FilterKeyMatcher::StringContainsKeyMatchesHeader(CVarnStringContainsSelect& predicate, CArticleHeader& header,
                                                      std::uint32_t key)
{
    std::string text;
    if (!HeaderTextForKey(header, key, true, text))
        return false;
    return ContainsMatches(predicate, text);
}

bool FilterKeyMatcher::WildKeyMatchesHeader(CVarnWildCaseSelect& predicate, CArticleHeader& header, std::uint32_t key)
{
    std::string text;
    if (!HeaderTextForKey(header, key, false, text))
        return false;
    return WildMatches(predicate, text, key == kSelectKeyFrom);
}

bool FilterKeyMatcher::RegexpKeyMatchesHeader(CVarnRegexpSelect& predicate, CArticleHeader& header, std::uint32_t key)
{
    std::string text;
    if (!HeaderTextForKey(header, key, false, text))
        return false;
    return RegexMatches(predicate, text);
}

// ---------------------------------------------------------------------------
// Files

bool FilterKeyMatcher::KeyMatchesFile(CVarnSelect* predicate, const std::filesystem::path& file)
{
    // Follows the same rules as KeyMatchesHeader, but has no way to report a test that does not
    // fit its key.
    if (predicate == nullptr || predicate->SelectsAlways())
        return true;
    const std::uint32_t tag = predicate->getSelectTag();
    if (tag == kSelectTagAnd || tag == kSelectTagOr) {
        if (auto* node = dynamic_cast<CVarnComplexSelect*>(predicate))
            return tag == kSelectTagAnd ? AndKeyMatchesFile(*node, file) : OrKeyMatchesFile(*node, file);
    }
    return SimpleKeyMatchesFile(*predicate, file);
}

bool FilterKeyMatcher::AndKeyMatchesFile(CVarnComplexSelect& node, const std::filesystem::path& file)
{
    // As for headers, an empty node must be refused before the loop, which would otherwise accept
    // every file.
    if (node.countTerms() == 0)
        return false;
    for (std::int16_t i = 0; i < node.countTerms(); ++i) {
        if (!KeyMatchesFile(node.getTerm(i), file))
            return false;
    }
    return true;
}

bool FilterKeyMatcher::OrKeyMatchesFile(CVarnComplexSelect& node, const std::filesystem::path& file)
{
    for (std::int16_t i = 0; i < node.countTerms(); ++i) {
        if (KeyMatchesFile(node.getTerm(i), file))
            return true;
    }
    return false;
}

// A file can answer only for its name, suffix, size and completeness. Any other key is no match,
// so an And holding a subject test rejects every file, while an Or can still match through another
// term.
bool FilterKeyMatcher::SimpleKeyMatchesFile(CVarnSelect& predicate, const std::filesystem::path& file)
{
    const std::uint32_t key = predicate.getSelectTag();
    switch (key) {
    case kSelectKeyFileName:
    case kSelectKeyFileSuffix:
        if (auto* contains = dynamic_cast<CVarnStringContainsSelect*>(&predicate))
            return StringContainsKeyMatchesFile(*contains, file, key);
        if (auto* wild = dynamic_cast<CVarnWildCaseSelect*>(&predicate))
            return WildKeyMatchesFile(*wild, file, key);
        if (auto* regex = dynamic_cast<CVarnRegexpSelect*>(&predicate))
            return RegexpKeyMatchesFile(*regex, file, key);
        return false;
    case kSelectKeyAllPartsSeen:
        // The predicate's class and wanted value are not consulted, so this criterion does not
        // narrow an And over files.
        return true;
    case kSelectKeyBytes:
        if (auto* select = dynamic_cast<CVarnLongSelect*>(&predicate)) {
            struct stat info {};
            // A file whose status cannot be read counts as 0 bytes, which a "less than" test with
            // a positive value accepts.
            const std::int64_t size = ::stat(file.c_str(), &info) == 0 ? std::int64_t(info.st_size) : 0;
            return NumberMatches(size, select->GetValue(), select->GetAcceptMask());
        }
        return false;
    default:
        return false;
    }
}

bool FilterKeyMatcher::FileTextForKey(const std::filesystem::path& file, std::uint32_t key, std::string& text)
{
    text.clear();
    if (key == kSelectKeyFileName) {
        text = file.filename().string();
    } else if (key == kSelectKeyFileSuffix) {
        // Only the last extension counts: "set.tar.gz" gives "gz". A name such as ".profile" has
        // none by the library's rules, and "name." leaves nothing after the dot; both end as no
        // text.
        const std::string extension = file.extension().string();
        if (!extension.empty())
            text = extension.substr(1);
    } else {
        return false;
    }
    // Names that are not text give none.
    if (!stringWithCString(text.c_str(), StringEncoding::kUTF8))
        return false;
    // Shortened only after the whole name has passed the check, so unreadable bytes beyond the
    // limit still reject it.
    text.resize(Utf8CutLength(text.data(), text.size(), kFileTextLimit));
    return !text.empty();
}

bool FilterKeyMatcher::StringContainsKeyMatchesFile(CVarnStringContainsSelect& predicate,
                                                    const std::filesystem::path& file, std::uint32_t key)
{
    std::string text;
    if (!FileTextForKey(file, key, text))
        return false;
    return ContainsMatches(predicate, text);
}

bool FilterKeyMatcher::WildKeyMatchesFile(CVarnWildCaseSelect& predicate, const std::filesystem::path& file,
                                          std::uint32_t key)
{
    std::string text;
    if (!FileTextForKey(file, key, text))
        return false;
    // No file key stands for a sender, so the plain wildcard compare is always used.
    return WildMatches(predicate, text, false);
}

bool FilterKeyMatcher::RegexpKeyMatchesFile(CVarnRegexpSelect& predicate, const std::filesystem::path& file,
                                            std::uint32_t key)
{
    std::string text;
    if (!FileTextForKey(file, key, text))
        return false;
    return RegexMatches(predicate, text);
}

}  // namespace varn
