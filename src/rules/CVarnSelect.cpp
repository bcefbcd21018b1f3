/*
 * Evaluates trees of rule criteria against an article header, MIME headers or a file, and supplies
 * small helpers that build such trees. A compare call enters at the root; OR and AND nodes forward
 * it to their terms and stop once the outcome is settled, while a leaf fetches the property named
 * by fTag and turns it into an answer. Numeric and wildcard leaves go through a relation and
 * ApplyMask, whereas contains and regexp leaves pick their answer directly. Only 2 means selected,
 * so callers must test for 2 and not for non-zero. Combining nodes own their terms, and compare
 * changes no member, so terms, masks, flags and negation have to be set before a tree is shared.
 */
#include "rules/CVarnSelect.h"

#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "foundation/Wildcard.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderTypes.h"
#include "rules/RuleHeaderAccess.h"
#include "store/RuleClock.h"
#include "store/UserRegularExpression.h"
#include "subjects/UMessageUtils.h"

#include <cstring>

namespace varn {

namespace {

// Texts fetched by copy: References up to 2,047 bytes, the others up to
// 1,023.
constexpr std::size_t kReferencesBufferSize = 2048;
constexpr std::size_t kTextBufferSize = 1024;
// File names and extensions are compared up to this many bytes.
constexpr std::size_t kFileTextLimit = 255;
// Sender names and addresses tried by the wildcard test.
constexpr std::size_t kSenderBufferSize = 256;

// The three results are separate bits (1, 2, 4), which is what lets an accept mask hold a set of
// them, such as 3 for "less or equal". Both arguments must have the same type, so callers widen or
// cast first and no comparison mixes signed with unsigned.
template <typename T>
std::int16_t Relation(T objectValue, T testValue)
{
    if (objectValue < testValue)
        return kRelationLess;
    if (objectValue == testValue)
        return kRelationEqual;
    return kRelationGreater;
}

bool IsEmpty(const char* text)
{
    return text == nullptr || *text == 0;
}

}  // namespace

// Defined out of line so that the class has one non-inline virtual function, which gives its
// vtable a home here.
PredicateMIMEHeaders::~PredicateMIMEHeaders() = default;

// ---------------------------------------------------------------------------
// CVarnSelect

CVarnSelect::CVarnSelect(std::uint32_t tag, RelationMask mask, std::uint16_t flags)
    : fTag(tag), fAcceptMask(mask), fFlags(flags)
{
}

CVarnSelect::~CVarnSelect() = default;

// The three base versions serve the targets a subclass does not override. A numeric test has no
// file version, for example, so asking it about a path ends in -1, which an AND node treats as a
// failed term and an OR node passes over.
std::int16_t CVarnSelect::compare(CArticleHeader&, std::int16_t, std::int16_t* code)
{
    return Store(-1, code);
}

std::int16_t CVarnSelect::compare(PredicateMIMEHeaders&, std::int16_t* code)
{
    return Store(-1, code);
}

std::int16_t CVarnSelect::compare(const std::filesystem::path&, std::int16_t* code)
{
    return Store(-1, code);
}

CVarnSelect* CVarnSelect::getFirstLeafTerm()
{
    return this;
}

std::uint32_t CVarnSelect::getSelectTag() const
{
    return fTag;
}

bool CVarnSelect::isOrderReversed() const
{
    return false;
}

// Maps a relation to an answer without letting a rejected one look like 2. With mask 2, relations
// 1 and 4 are returned as they are. With mask 1, an equal value (2) is outside the mask and must
// not be returned as 2, so it becomes 4; with mask 4 it becomes 1.
std::int16_t CVarnSelect::ApplyMask(std::int16_t relation) const
{
    if (relation != kRelationLess && relation != kRelationEqual && relation != kRelationGreater)
        return relation;
    if ((relation & fAcceptMask) != 0)
        return kSelected;
    // When the mask accepts equality, a relation that gets this far can only be 1 or 4, so it
    // already names the side and cannot be mistaken for kSelected.
    if ((fAcceptMask & kRelationEqual) != 0)
        return relation;
    return (fAcceptMask & kRelationLess) != 0 ? kRelationGreater : kRelationLess;
}

// ---------------------------------------------------------------------------
// Combining nodes

CVarnComplexSelect::CVarnComplexSelect(std::uint32_t tag)
    : CVarnSelect(tag, kRelationEqual, kSelectFlagsComposite)
{
    // Reserves capacity only; the node still starts without terms and can grow up to
    // kMaxSelectTerms.
    fTerms.reserve(4);
}

// The node is the sole owner of its terms, so a term must not sit in two nodes or be deleted
// elsewhere while it is still held here. Terms taken out with removeTerm belong to the caller and
// are not touched.
CVarnComplexSelect::~CVarnComplexSelect()
{
    for (CVarnSelect* term : fTerms)
        delete term;
}

std::int16_t CVarnComplexSelect::addTerm(CVarnSelect* term, std::int16_t position)
{
    // Accepted positions run from 0 to 99, so 100 cannot be confused with one of them. A caller
    // that ignores this answer leaks the refused term.
    if (term == nullptr || fTerms.size() >= std::size_t(kMaxSelectTerms))
        return kMaxSelectTerms;
    // With three terms present, position 1 inserts before the second term and shifts the later
    // ones up, while -1, 3 or 7 all append and answer 3.
    if (position < 0 || position >= countTerms()) {
        fTerms.push_back(term);
        return std::int16_t(fTerms.size() - 1);
    }
    fTerms.insert(fTerms.begin() + position, term);
    return position;
}

CVarnSelect* CVarnComplexSelect::getTerm(std::int16_t index) const
{
    if (index < 0 || index >= countTerms())
        return nullptr;
    return fTerms[std::size_t(index)];
}

CVarnSelect* CVarnComplexSelect::removeTerm(std::int16_t index)
{
    // On an empty node -1 becomes 0 - 1 = -1 again, and the range check below then answers null.
    if (index == -1)
        index = std::int16_t(countTerms() - 1);
    if (index < 0 || index >= countTerms())
        return nullptr;
    CVarnSelect* term = fTerms[std::size_t(index)];
    fTerms.erase(fTerms.begin() + index);
    return term;
}

CVarnSelect* CVarnComplexSelect::getFirstLeafTerm()
{
    // Descends through the first term of each nested node until it reaches a test or a node
    // without terms.
    return fTerms.empty() ? this : fTerms.front()->getFirstLeafTerm();
}

CVarnOrSelect::CVarnOrSelect() : CVarnComplexSelect(kSelectTagOr) {}

// Shared loop behind the three compare versions; ask hides which kind of target is being tested.
// Later terms are not asked after a 2, so cheap or likely terms are best placed first. Without
// terms the relation stays 0 and the node does not select.
template <class Ask>
std::int16_t CVarnOrSelect::Evaluate(Ask&& ask, std::int16_t* code)
{
    // The relation is the answer of the last term asked.
    std::int16_t relation = 0;
    std::int16_t first = 0;
    for (std::size_t i = 0; i < fTerms.size(); ++i) {
        relation = ask(fTerms[i]);
        if (i == 0)
            first = relation;
        if (relation == kSelected)
            break;
    }
    const std::int16_t answer = ApplyMask(relation);
    // The return value and code can differ: code gets the first term's answer, the return value
    // the combined one. Terms answering 1 and then 2 return 2 but store 1.
    if (code != nullptr)
        *code = fTerms.empty() ? answer : first;
    return answer;
}

std::int16_t CVarnOrSelect::compare(CArticleHeader& header, std::int16_t value, std::int16_t* code)
{
    // Terms are given a null code so that they cannot write to the caller's variable; Evaluate
    // alone decides what is stored there. The other forwarding lambdas do the same.
    return Evaluate([&](CVarnSelect* term) { return term->compare(header, value, nullptr); }, code);
}

std::int16_t CVarnOrSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    return Evaluate([&](CVarnSelect* term) { return term->compare(headers, nullptr); }, code);
}

std::int16_t CVarnOrSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    return Evaluate([&](CVarnSelect* term) { return term->compare(file, nullptr); }, code);
}

CVarnAndSelect::CVarnAndSelect() : CVarnComplexSelect(kSelectTagAnd) {}

// Counterpart of the OR loop that stops at the first failing term and so reports why it failed (0,
// 1, 4 or -1). Starting from kSelected means a node without terms selects everything under its
// default mask, the opposite of an empty OR node.
template <class Ask>
std::int16_t CVarnAndSelect::Evaluate(Ask&& ask, std::int16_t* code)
{
    // The relation is the first answer that is not 2, or 2.
    std::int16_t relation = kSelected;
    std::int16_t first = kSelected;
    for (std::size_t i = 0; i < fTerms.size(); ++i) {
        const std::int16_t answer = ask(fTerms[i]);
        if (i == 0)
            first = answer;
        if (answer != kSelected) {
            relation = answer;
            break;
        }
    }
    const std::int16_t answer = ApplyMask(relation);
    // As in the OR node, code holds the first term's answer: terms answering 2 and then 4 return 4
    // but store 2.
    if (code != nullptr)
        *code = fTerms.empty() ? answer : first;
    return answer;
}

std::int16_t CVarnAndSelect::compare(CArticleHeader& header, std::int16_t value, std::int16_t* code)
{
    return Evaluate([&](CVarnSelect* term) { return term->compare(header, value, nullptr); }, code);
}

std::int16_t CVarnAndSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    return Evaluate([&](CVarnSelect* term) { return term->compare(headers, nullptr); }, code);
}

std::int16_t CVarnAndSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    return Evaluate([&](CVarnSelect* term) { return term->compare(file, nullptr); }, code);
}

// ---------------------------------------------------------------------------
// Numeric tests

CVarnShortSelect::CVarnShortSelect(std::uint32_t key, std::int16_t value, RelationMask mask)
    : CVarnTypeSelect(key, mask), fValue(value)
{
}

std::int16_t CVarnShortSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    // The value starts at 0 and the result of getValue is not checked, so a property that getValue
    // leaves unwritten is tested as 0. The same holds for the other numeric tests, with false for
    // booleans.
    std::int16_t value = 0;
    header.getValue(std::int32_t(fTag), 'shor', &value);
    return Store(ApplyMask(Relation(value, fValue)), code);
}

std::int16_t CVarnShortSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    std::int16_t value = 0;
    headers.getValue(std::int32_t(fTag), 'shor', &value);
    return Store(ApplyMask(Relation(value, fValue)), code);
}

CVarnLongSelect::CVarnLongSelect(std::uint32_t key, std::int32_t value, RelationMask mask)
    : CVarnTypeSelect(key, mask), fValue(value)
{
}

std::int16_t CVarnLongSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    std::int32_t value = 0;
    header.getValue(std::int32_t(fTag), 'long', &value);
    return Store(ApplyMask(Relation(value, fValue)), code);
}

std::int16_t CVarnLongSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    std::int32_t value = 0;
    headers.getValue(std::int32_t(fTag), 'long', &value);
    return Store(ApplyMask(Relation(value, fValue)), code);
}

CVarnBooleanSelect::CVarnBooleanSelect(std::uint32_t key, bool value)
    : CVarnTypeSelect(key, kRelationEqual), fValue(value)
{
}

std::int16_t CVarnBooleanSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    bool value = false;
    // This key is worked out by the rule header access object and not read as a header property.
    // The MIME version has no such case and reads the key like any other.
    if (fTag == kSelectKeyAllPartsSeen)
        value = GetRuleHeaderAccess().HaveSeenAllParts(header);
    else
        header.getValue(std::int32_t(fTag), 'bool', &value);
    // The cast to int lets booleans share Relation: false against a wanted true gives 1, true
    // against a wanted false gives 4, and equal values give 2, the one relation the default mask
    // accepts.
    return Store(ApplyMask(Relation(int(value), int(fValue))), code);
}

std::int16_t CVarnBooleanSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(ApplyMask(kRelationEqual), code);
    bool value = false;
    headers.getValue(std::int32_t(fTag), 'bool', &value);
    return Store(ApplyMask(Relation(int(value), int(fValue))), code);
}

CVarnULongSelect::CVarnULongSelect(std::uint32_t key, std::uint32_t value, RelationMask mask)
    : CVarnTypeSelect(key, mask), fValue(value)
{
}

CVarnDaysOldSelect::CVarnDaysOldSelect(std::uint32_t key, std::uint32_t days, RelationMask mask)
    : CVarnULongSelect(key, days, mask)
{
}

// Rounding moves the date away from the accepted side, so a date on the cutoff day is not selected
// just because of its hour. Suppose it is noon on day 100 and the test says 10 days, so the cutoff
// is noon on day 90. With mask 1, a date at 08:00 on day 90 rounds up past the cutoff and is
// rejected, while day 89 is selected. With mask 4, 20:00 on day 90 rounds down below the cutoff
// and is rejected, while day 91 is selected.
std::int16_t CVarnDaysOldSelect::Answer(std::uint32_t date) const
{
    const std::int64_t rounded =
        (fAcceptMask & kRelationLess) != 0 ? RoundDateUp(date) : RoundDateDown(date);
    // The subtraction is done in signed 64 bits because a large day count can exceed the present
    // time; the cutoff then goes negative instead of wrapping round to a far future date.
    const std::int64_t cutoff = std::int64_t(RuleNow()) - std::int64_t(fValue) * kSecondsPerDay;
    return ApplyMask(Relation(rounded, cutoff));
}

std::int16_t CVarnDaysOldSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    std::uint32_t date = 0;
    header.getValue(std::int32_t(fTag), 'magn', &date);
    return Store(Answer(date), code);
}

std::int16_t CVarnDaysOldSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    std::uint32_t date = 0;
    headers.getValue(std::int32_t(fTag), 'magn', &date);
    return Store(Answer(date), code);
}

// ---------------------------------------------------------------------------
// Text tests

CVarnCStringSelect::CVarnCStringSelect(std::uint32_t key, const char* pattern)
    : CVarnTypeSelect(key), fPattern(pattern != nullptr ? pattern : ""), fHasPattern(!IsEmpty(pattern))
{
}

// The returned pointer may point into buffer, so buffer must outlive it and stay unchanged while
// the text is in use. The buffered flag matters to the wildcard test, which treats empty copied
// texts differently from the header's own.
const char* CVarnCStringSelect::HeaderText(CArticleHeader& header, std::string& buffer, bool& buffered) const
{
    buffered = false;
    switch (fTag) {
    case kSelectKeyFullHeaders:
    case kSelectKeyArticleBody:
        // Texts of the stored article: only the tests that read them ask.
        return nullptr;
    case kSelectKeyReferences:
    case kSelectKeyPath:
    case kSelectKeyPath + 1:
    case kSelectKeyPath + 2:
    case kSelectKeyPath + 3:
    case kSelectKeyUsenetProvider:
    case kSelectKeyFileName:
    case kSelectKeyFileSuffix:
    case kSelectKeySeriesName: {
        buffered = true;
        buffer.assign(fTag == kSelectKeyReferences ? kReferencesBufferSize : kTextBufferSize, '\0');
        // getValue receives no size, so the buffer must already have room for the longest text and
        // its terminator. A failed read leaves an empty string, not null, for these keys.
        if (!header.getValue(std::int32_t(fTag), 'cstr', buffer.data()))
            buffer.clear();
        // Trims the zero padding so that the string's length agrees with its C text.
        buffer.resize(std::strlen(buffer.c_str()));
        return buffer.c_str();
    }
    default: {
        const char* text = nullptr;
        // Here the header hands out a pointer and nothing is copied, so the text is usable only as
        // long as the header keeps it.
        if (!header.getValue(std::int32_t(fTag), 'strp', &text))
            return nullptr;
        return text;
    }
    }
}

// Only the last extension counts: "list.tar.gz" gives "gz". A name such as ".profile" has no
// extension and gives an empty text, still with true, because the key itself applies to files.
bool CVarnCStringSelect::FileText(const std::filesystem::path& file, std::string& text) const
{
    if (fTag == kSelectKeyFileName) {
        text = file.filename().string();
    } else if (fTag == kSelectKeyFileSuffix) {
        // The extension without its dot.
        const std::string extension = file.extension().string();
        text = extension.empty() ? std::string() : extension.substr(1);
    } else {
        return false;
    }
    text.resize(Utf8CutLength(text.data(), text.size(), kFileTextLimit));
    return true;
}

// Lets the pattern "rar" meet a stored suffix ".rar", while the pattern ".rar" still sees the dot.
// At most one dot is dropped, and the result points into the same text, so nothing is allocated.
const char* CVarnCStringSelect::DropSuffixDot(const char* text) const
{
    if (fTag == kSelectKeyFileSuffix && text != nullptr && text[0] == '.' &&
        !(fHasPattern && fPattern[0] == '.'))
        return text + 1;
    return text;
}

// Contains ----------------------------------------------------------------

CVarnStringContainsSelect::CVarnStringContainsSelect(std::uint32_t key, const char* pattern, bool wantContained)
    : CVarnCStringSelect(key, pattern), fWantContained(wantContained)
{
    // The default flags include case sensitivity, so it has to be cleared here; SetFlags can turn
    // it back on, and Contains then uses strstr.
    fFlags &= std::uint16_t(~kSelectFlagCaseSensitive);
}

bool CVarnStringContainsSelect::Contains(const char* text) const
{
    // The pattern check matters because strstr finds an empty string in every text, which would
    // make a test without a pattern match everything.
    if (text == nullptr || !fHasPattern)
        return false;
    if (IsCaseSensitive())
        return std::strstr(text, fPattern.c_str()) != nullptr;
    return CIstrstr(text, fPattern.c_str()) != nullptr;
}

std::int16_t CVarnStringContainsSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    RuleHeaderAccess& access = GetRuleHeaderAccess();
    bool found = false;
    if (fTag == kSelectKeyFullHeaders || fTag == kSelectKeyArticleBody) {
        // Has to come before the search: otherwise found would stay false for an article that is
        // not stored, and a test for texts without the pattern would select it.
        if (!access.HasStoredArticle(header))
            return Store(0, code);
        if (fHasPattern) {
            if (fTag == kSelectKeyFullHeaders) {
                std::string full;
                if (access.GetFullHeaders(header, full, kRuleFullHeadersSize))
                    found = Contains(full.c_str());
            } else {
                found = access.ArticleContains(header, fPattern.c_str(), IsCaseSensitive());
            }
        }
    } else {
        std::string buffer;
        bool buffered = false;
        const char* text = HeaderText(header, buffer, buffered);
        // Answers 0 whatever fWantContained says, so a header that lacks the property is not
        // selected as "does not contain".
        if (IsEmpty(text) || !fHasPattern)
            return Store(0, code);
        found = Contains(DropSuffixDot(text));
    }
    // Selects when the finding agrees with the wish: found and wanted, or not found and not
    // wanted.
    return Store(found == fWantContained ? kSelected : 0, code);
}

std::int16_t CVarnStringContainsSelect::compare(PredicateMIMEHeaders&, std::int16_t* code)
{
    return Store(0, code);
}

std::int16_t CVarnStringContainsSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    if (SelectsAlways())
        return Store(kSelected, code);
    std::string text;
    // For files, both a missing text and a miss answer -1, where the header version answers 0.
    // Neither is 2, so the combining nodes treat them alike.
    if (!FileText(file, text) || text.empty() || !fHasPattern)
        return Store(-1, code);
    const bool found = Contains(DropSuffixDot(text.c_str()));
    return Store(found == fWantContained ? kSelected : -1, code);
}

// Wildcards ----------------------------------------------------------------

CVarnWildCaseSelect::CVarnWildCaseSelect(std::uint32_t key, const char* pattern) : CVarnCStringSelect(key, pattern)
{
}

// Strcasewildcmp answers 0 for a match. The sender key gets up to three attempts, on the whole
// text, on its canonized form and on the extracted address, with one local buffer reused for the
// last two.
bool CVarnWildCaseSelect::Matches(const char* text) const
{
    if (text == nullptr)
        return false;
    const char* pattern = fPattern.c_str();
    if (Strcasewildcmp(text, pattern) == 0)
        return true;
    if (fTag != kSelectKeyFrom)
        return false;
    char buffer[kSenderBufferSize];
    UMessageUtils::CanonizeSender(text, buffer, sizeof buffer);
    if (Strcasewildcmp(buffer, pattern) == 0)
        return true;
    UMessageUtils::ExtractEmailAddress(text, buffer, sizeof buffer, 0);
    return Strcasewildcmp(buffer, pattern) == 0;
}

std::int16_t CVarnWildCaseSelect::Relation(const char* text, bool buffered) const
{
    // Copied texts and file texts count as equal when the text is empty or there is no pattern,
    // even if only one of the two is missing. This has to be decided before the checks below,
    // which order a missing side instead: null text against a pattern gives 1, and text without a
    // pattern gives 4.
    if (buffered && (IsEmpty(text) || !fHasPattern))
        return kRelationEqual;
    if (text == nullptr)
        return fHasPattern ? kRelationLess : kRelationEqual;
    if (!fHasPattern)
        return *text != 0 ? kRelationGreater : kRelationEqual;
    text = DropSuffixDot(text);
    const int result = Strcasewildcmp(text, fPattern.c_str());
    // The sender's name and address get a further chance.
    if (result == 0 || (fTag == kSelectKeyFrom && Matches(text)))
        return kRelationEqual;
    return result < 0 ? kRelationLess : kRelationGreater;
}

std::int16_t CVarnWildCaseSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    std::string buffer;
    bool buffered = false;
    const char* text = HeaderText(header, buffer, buffered);
    return Store(ApplyMask(Relation(text, buffered)), code);
}

std::int16_t CVarnWildCaseSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    const char* text = nullptr;
    // Resetting the pointer makes a failed read count as missing text, whatever getValue may have
    // left in it.
    if (!headers.getValue(std::int32_t(fTag), 'strp', &text))
        text = nullptr;
    return Store(ApplyMask(Relation(text, false)), code);
}

std::int16_t CVarnWildCaseSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    std::string text;
    if (!FileText(file, text))
        return Store(-1, code);
    // Passing true applies the rule for copied texts, since FileText fills a local string in the
    // same way.
    return Store(ApplyMask(Relation(text.c_str(), true)), code);
}

CVarnNegateWildSelect::CVarnNegateWildSelect(std::uint32_t key, const char* pattern, bool negate)
    : CVarnWildCaseSelect(key, pattern), fNegate(negate)
{
}

// Works on the finished answer, after the mask: 2 becomes 0, and 0, 1 or 4 becomes 2. A negative
// answer passes unchanged, so a test that does not apply to a target is not turned into a
// selection.
std::int16_t CVarnNegateWildSelect::Negated(std::int16_t answer) const
{
    if (!fNegate || answer < 0)
        return answer;
    return answer == kSelected ? 0 : kSelected;
}

std::int16_t CVarnNegateWildSelect::compare(CArticleHeader& header, std::int16_t value, std::int16_t* code)
{
    // The wildcard test gets a null code so that only the negated answer is stored.
    return Store(Negated(CVarnWildCaseSelect::compare(header, value, nullptr)), code);
}

std::int16_t CVarnNegateWildSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    return Store(Negated(CVarnWildCaseSelect::compare(headers, nullptr)), code);
}

std::int16_t CVarnNegateWildSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    return Store(Negated(CVarnWildCaseSelect::compare(file, nullptr)), code);
}

// Regular expressions ------------------------------------------------------

CVarnRegexpSelect::CVarnRegexpSelect(std::uint32_t key, const char* pattern, std::int32_t stepLimit)
    : CVarnCStringSelect(key, pattern)
{
    if (!fHasPattern)
        return;
    // A pattern that cannot be decoded leaves fExpression null. IsValid is then false and the test
    // answers 0 for every text, just as it does without a pattern. A stepLimit of 0 or more is
    // passed on as given; a negative one picks the default.
    const std::optional<std::string> text = stringWithCStringGuessEncoding(fPattern.c_str(), StringEncoding::kUTF8);
    if (text)
        fExpression = std::make_unique<UserRegularExpression>(*text, stepLimit < 0 ? kUserRegexStepLimit : stepLimit);
}

// Must be defined where UserRegularExpression is a complete type; the header only declares that
// class, and unique_ptr cannot delete an incomplete one.
CVarnRegexpSelect::~CVarnRegexpSelect() = default;

bool CVarnRegexpSelect::IsValid() const
{
    return fExpression != nullptr && fExpression->IsValid();
}

CVarnRegexpSelect::Match CVarnRegexpSelect::Search(const char* text) const
{
    if (!IsValid() || text == nullptr)
        return Match::kNoAnswer;
    const std::optional<std::string> decoded = stringWithCStringGuessEncoding(text, StringEncoding::kUTF8);
    if (!decoded)
        return Match::kNoAnswer;
    switch (fExpression->Find(*decoded)) {
    case UserRegularExpression::Result::kFound:
        return Match::kFound;
    case UserRegularExpression::Result::kNotFound:
        return Match::kNotFound;
    default:
        return Match::kNoAnswer;
    }
}

// Negation applies only to a search that really finished. Empty text, an invalid expression or a
// search that hit its limit answers 0 even when negated, so a broken expression selects nothing in
// either mode. fNegate is a number, and only exactly 1 negates.
std::int16_t CVarnRegexpSelect::Answer(const char* text) const
{
    if (IsEmpty(text))
        return 0;
    switch (Search(text)) {
    case Match::kFound:
        return fNegate != 1 ? kSelected : 0;
    case Match::kNotFound:
        return fNegate == 1 ? kSelected : 0;
    default:
        return 0;
    }
}

std::int16_t CVarnRegexpSelect::compare(CArticleHeader& header, std::int16_t, std::int16_t* code)
{
    std::string buffer;
    const char* text = nullptr;
    RuleHeaderAccess& access = GetRuleHeaderAccess();
    if (fTag == kSelectKeyFullHeaders) {
        if (access.GetFullHeaders(header, buffer, kRuleFullHeadersSize))
            text = buffer.c_str();
    } else if (fTag == kSelectKeyArticleBody) {
        if (access.GetArticleText(header, buffer))
            text = buffer.c_str();
    } else {
        bool buffered = false;
        // The text is searched as the header gives it; a leading dot of a suffix is kept here,
        // unlike in the contains and wildcard tests.
        text = HeaderText(header, buffer, buffered);
    }
    return Store(Answer(text), code);
}

std::int16_t CVarnRegexpSelect::compare(PredicateMIMEHeaders& headers, std::int16_t* code)
{
    const char* text = nullptr;
    if (!headers.getValue(std::int32_t(fTag), 'strp', &text))
        text = nullptr;
    return Store(Answer(text), code);
}

std::int16_t CVarnRegexpSelect::compare(const std::filesystem::path& file, std::int16_t* code)
{
    std::string text;
    // -1 is kept for keys that do not apply to files; a file without an extension goes on to
    // Answer and gets 0.
    if (!FileText(file, text))
        return Store(-1, code);
    return Store(Answer(text.c_str()), code);
}

// ---------------------------------------------------------------------------
// Factory functions

namespace VarnSelectKeys {

// Takes over both arguments, and the caller owns the result. Because null is passed through,
// criteria can be chained from a null start, and two nulls give null. Each call with two trees
// adds a new two-term node and does not extend an existing AND node, so the term limit is not
// reached and the addTerm answers need no check.
CVarnSelect* KeyAnd(CVarnSelect* a, CVarnSelect* b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;
    auto* node = new CVarnAndSelect();
    node->addTerm(a);
    node->addTerm(b);
    return node;
}

// The C++ type of value picks the overload and with it the type code used to read the property: a
// plain int literal gives a 'long' test, and a 'shor' test needs an explicit std::int16_t.
CVarnSelect* Select(std::uint32_t key, std::int32_t value, RelationMask mask)
{
    return new CVarnLongSelect(key, value, mask);
}

CVarnSelect* Select(std::uint32_t key, std::int16_t value, RelationMask mask)
{
    return new CVarnShortSelect(key, value, mask);
}

// Chosen whenever no mask is given, so Select(key, 5) converts 5 to true and builds a boolean
// test, not a numeric one.
CVarnSelect* Select(std::uint32_t key, bool value)
{
    return new CVarnBooleanSelect(key, value);
}

}  // namespace VarnSelectKeys

}  // namespace varn
