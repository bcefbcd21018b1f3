// Predicates: the compiled form of a rule's criteria.  A predicate is a tree
// whose leaves test one property of an article header, of the MIME headers
// of a stored message or of a file on disk, and whose inner nodes combine
// their terms with OR or AND.  Asking a node gives a relation code; 2 means
// selected.
//
// Leaf tests compare the object's value with their own and find a relation
// (1 the object's value is less, 2 equal, 4 greater); the accept mask then
// turns it into the answer: 2 when the relation is in the mask, otherwise
// the side of the accepted range on which the value lies (1 or 4).  The
// text tests (contains, regular expression) answer 2 or 0 and do not use
// the mask.  A test that has nothing to say about a target answers -1.
//
// A tree is read-only once built (the regular expression of a test is
// compiled while it is built), so any number of threads may ask it at once.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class UserRegularExpression;

// The MIME headers of a stored message as predicates read them: one
// property by key in the representation a type code names ('shor', 'long',
// 'bool', 'magn', 'strp'); false when the property is absent.
class PredicateMIMEHeaders {
public:
    virtual ~PredicateMIMEHeaders();
    virtual bool getValue(std::int32_t key, OSType type, void* value) = 0;
};

using RelationMask = std::int16_t;
inline constexpr RelationMask kRelationLess = 1;
inline constexpr RelationMask kRelationEqual = 2;
inline constexpr RelationMask kRelationGreater = 4;

// The answer of a selected target.
inline constexpr std::int16_t kSelected = 2;

// Tags of the combining nodes; a test's tag is the property key it reads.
inline constexpr std::uint32_t kSelectTagOr = 'OR  ';
inline constexpr std::uint32_t kSelectTagAnd = 'AND ';

// Flags of a node.
inline constexpr std::uint16_t kSelectFlagAlways = 0x1;          // selects without testing
inline constexpr std::uint16_t kSelectFlagCaseSensitive = 0x2;   // strings compare case-sensitively
inline constexpr std::uint16_t kSelectFlagsDefault = kSelectFlagCaseSensitive;
inline constexpr std::uint16_t kSelectFlagsComposite = 10;

// A combining node holds at most this many terms.
inline constexpr std::int16_t kMaxSelectTerms = 100;

// Keys the tests treat specially.
inline constexpr std::uint32_t kSelectKeyLines = 8800;
inline constexpr std::uint32_t kSelectKeyBytes = 8801;
inline constexpr std::uint32_t kSelectKeyDate = 8808;
inline constexpr std::uint32_t kSelectKeyGroupCount = 8814;
inline constexpr std::uint32_t kSelectKeyXref = 8815;
inline constexpr std::uint32_t kSelectKeyFrom = 8816;
inline constexpr std::uint32_t kSelectKeySubject = 8817;
inline constexpr std::uint32_t kSelectKeyMessageID = 8819;
inline constexpr std::uint32_t kSelectKeyFullHeaders = 8828;
inline constexpr std::uint32_t kSelectKeyArticleBody = 8829;
inline constexpr std::uint32_t kSelectKeyReferences = 8830;
inline constexpr std::uint32_t kSelectKeyPath = 8831;
inline constexpr std::uint32_t kSelectKeyUsenetProvider = 8835;
inline constexpr std::uint32_t kSelectKeyScore = 8836;
inline constexpr std::uint32_t kSelectKeyFileName = 8837;
inline constexpr std::uint32_t kSelectKeyFileSuffix = 8838;
inline constexpr std::uint32_t kSelectKeySeriesName = 8839;
// Whether a multi-part post has seen all its parts ('bool').
inline constexpr std::uint32_t kSelectKeyAllPartsSeen = 9714;

class CVarnSelect {
public:
    explicit CVarnSelect(std::uint32_t tag, RelationMask mask = kRelationEqual,
                         std::uint16_t flags = kSelectFlagsDefault);
    virtual ~CVarnSelect();
    CVarnSelect(const CVarnSelect&) = delete;
    CVarnSelect& operator=(const CVarnSelect&) = delete;

    // The answer for a header, for MIME headers and for a file; it is also
    // stored through code when code is not null.  value is passed on to the
    // terms of combining nodes; no test reads it.  The base answers -1.
    virtual std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code);
    virtual std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code);
    virtual std::int16_t compare(const std::filesystem::path& file, std::int16_t* code);
    // The first test of the tree (a node without terms answers itself).
    virtual CVarnSelect* getFirstLeafTerm();
    virtual std::uint32_t getSelectTag() const;
    virtual bool isOrderReversed() const;

    RelationMask GetAcceptMask() const { return fAcceptMask; }
    void SetAcceptMask(RelationMask mask) { fAcceptMask = mask; }
    std::uint16_t GetFlags() const { return fFlags; }
    void SetFlags(std::uint16_t flags) { fFlags = flags; }
    bool SelectsAlways() const { return (fFlags & kSelectFlagAlways) != 0; }
    bool IsCaseSensitive() const { return (fFlags & kSelectFlagCaseSensitive) != 0; }

    // The answer for a relation under the accept mask.  Only the relations
    // 1, 2 and 4 are turned; any other code (0 nothing found, -1 no answer)
    // passes unchanged, so that it can never read as selected.
    std::int16_t ApplyMask(std::int16_t relation) const;

protected:
    static std::int16_t Store(std::int16_t answer, std::int16_t* code)
    {
        if (code != nullptr)
            *code = answer;
        return answer;
    }

    std::uint32_t fTag;
    RelationMask fAcceptMask;
    std::uint16_t fFlags;
};

// ---------------------------------------------------------------------------
// Combining nodes

class CVarnComplexSelect : public CVarnSelect {
public:
    explicit CVarnComplexSelect(std::uint32_t tag);
    // Deletes every term.
    ~CVarnComplexSelect() override;

    // Takes the term at position (-1, or a position outside the terms,
    // appends) and answers the position it got (0-based).  With 100 terms
    // present the term is refused: the answer is 100 and the caller keeps
    // it.  A null term is refused the same way.
    std::int16_t addTerm(CVarnSelect* term, std::int16_t position = -1);
    // The term at index (0-based); null outside the terms.
    CVarnSelect* getTerm(std::int16_t index) const;
    // Takes the term at index (-1: the last) out without deleting it; null
    // outside the terms.
    CVarnSelect* removeTerm(std::int16_t index);
    std::int16_t countTerms() const { return std::int16_t(fTerms.size()); }

    CVarnSelect* getFirstLeafTerm() override;

protected:
    std::vector<CVarnSelect*> fTerms;
};

// Asks its terms in order until one answers 2.
class CVarnOrSelect : public CVarnComplexSelect {
public:
    CVarnOrSelect();
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;

private:
    template <class Ask>
    std::int16_t Evaluate(Ask&& ask, std::int16_t* code);
};

// Asks its terms in order until one does not answer 2.
class CVarnAndSelect : public CVarnComplexSelect {
public:
    CVarnAndSelect();
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;

private:
    template <class Ask>
    std::int16_t Evaluate(Ask&& ask, std::int16_t* code);
};

// ---------------------------------------------------------------------------
// Tests of one property

class CVarnTypeSelect : public CVarnSelect {
public:
    using CVarnSelect::CVarnSelect;
};

// Numeric tests read the value with their own type code.
class CVarnShortSelect : public CVarnTypeSelect {
public:
    CVarnShortSelect(std::uint32_t key, std::int16_t value, RelationMask mask = kRelationEqual);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t GetValue() const { return fValue; }

private:
    std::int16_t fValue;
};

class CVarnLongSelect : public CVarnTypeSelect {
public:
    CVarnLongSelect(std::uint32_t key, std::int32_t value, RelationMask mask = kRelationEqual);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int32_t GetValue() const { return fValue; }

private:
    std::int32_t fValue;
};

// Over a header, key 9714 asks whether the post has seen all its parts.
class CVarnBooleanSelect : public CVarnTypeSelect {
public:
    CVarnBooleanSelect(std::uint32_t key, bool value);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    bool GetValue() const { return fValue; }

private:
    bool fValue;
};

class CVarnULongSelect : public CVarnTypeSelect {
public:
    CVarnULongSelect(std::uint32_t key, std::uint32_t value, RelationMask mask = kRelationEqual);
    std::uint32_t GetValue() const { return fValue; }

protected:
    std::uint32_t fValue;
};

// The date (a program date) against now minus a number of days: mask 1
// selects dates older than that, mask 4 newer ones.  The date is rounded
// up to the end of its day for mask 1, down to its start otherwise.
class CVarnDaysOldSelect : public CVarnULongSelect {
public:
    CVarnDaysOldSelect(std::uint32_t key, std::uint32_t days, RelationMask mask);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::uint32_t GetDays() const { return fValue; }

private:
    std::int16_t Answer(std::uint32_t date) const;
};

// The text tests.  A null or empty pattern leaves the test without one.
class CVarnCStringSelect : public CVarnTypeSelect {
public:
    CVarnCStringSelect(std::uint32_t key, const char* pattern);
    // The pattern, or null when there is none.
    const char* GetPattern() const { return fHasPattern ? fPattern.c_str() : nullptr; }

protected:
    // The header's text for the key: 8830 to 8839 (except the score) copied
    // into buffer, any other key the header's own text; null when the header
    // has none.  buffered tells which of the two it was.
    const char* HeaderText(CArticleHeader& header, std::string& buffer, bool& buffered) const;
    // The file's name (8837) or extension (8838), at most 255 bytes; false
    // for any other key.
    bool FileText(const std::filesystem::path& file, std::string& text) const;
    // The suffix rule of contains and wildcard tests: a suffix value that
    // begins with '.' loses it unless the pattern begins with '.' too.
    const char* DropSuffixDot(const char* text) const;

    std::string fPattern;
    bool fHasPattern;
};

class CVarnStringContainsSelect : public CVarnCStringSelect {
public:
    // wantContained false selects texts that do not contain the pattern.
    // The test is built case-insensitive.
    CVarnStringContainsSelect(std::uint32_t key, const char* pattern, bool wantContained = true);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;
    bool WantsContained() const { return fWantContained; }
    // Whether text holds the pattern, by the case rule of the test.
    bool Contains(const char* text) const;

private:
    bool fWantContained;
};

// Case-insensitive wildcard comparison ('*' any run, '?' and '%' one
// character).  Over the sender key the sender's display name and bare
// address are tried too.
class CVarnWildCaseSelect : public CVarnCStringSelect {
public:
    CVarnWildCaseSelect(std::uint32_t key, const char* pattern);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;
    // Whether the text matches the pattern (for the sender key also by its
    // name or address).
    bool Matches(const char* text) const;

private:
    std::int16_t Relation(const char* text, bool buffered) const;
};

class CVarnNegateWildSelect : public CVarnWildCaseSelect {
public:
    CVarnNegateWildSelect(std::uint32_t key, const char* pattern, bool negate = false);
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;
    bool IsNegated() const { return fNegate; }
    void SetNegate(bool negate) { fNegate = negate; }

private:
    std::int16_t Negated(std::int16_t answer) const;

    bool fNegate;
};

// A case-insensitive regular expression searched anywhere in the text.
class CVarnRegexpSelect : public CVarnCStringSelect {
public:
    enum class Match { kFound, kNotFound, kNoAnswer };

    // stepLimit bounds every search (see UserRegularExpression).
    CVarnRegexpSelect(std::uint32_t key, const char* pattern, std::int32_t stepLimit = -1);
    ~CVarnRegexpSelect() override;
    std::int16_t compare(CArticleHeader& header, std::int16_t value, std::int16_t* code) override;
    std::int16_t compare(PredicateMIMEHeaders& headers, std::int16_t* code) override;
    std::int16_t compare(const std::filesystem::path& file, std::int16_t* code) override;

    // Whether the expression compiled.
    bool IsValid() const;
    std::int32_t GetNegate() const { return fNegate; }
    void SetNegate(std::int32_t negate) { fNegate = negate; }
    // Searches the text (UTF-8, else its guessed encoding): kNoAnswer when
    // the expression did not compile, the text cannot be read or the search
    // reached its limit.
    Match Search(const char* text) const;

private:
    std::int16_t Answer(const char* text) const;

    std::unique_ptr<UserRegularExpression> fExpression;
    std::int32_t fNegate = 0;
};

// ---------------------------------------------------------------------------
// Factory functions of the rule criteria

namespace VarnSelectKeys {

// An AND node of a and b; when one of them is null, the other one itself.
CVarnSelect* KeyAnd(CVarnSelect* a, CVarnSelect* b);
CVarnSelect* Select(std::uint32_t key, std::int32_t value, RelationMask mask);
CVarnSelect* Select(std::uint32_t key, std::int16_t value, RelationMask mask);
CVarnSelect* Select(std::uint32_t key, bool value);

}  // namespace VarnSelectKeys

}  // namespace varn
