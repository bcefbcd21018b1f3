// GetPartInfo against the scan it replaced (kept here as the oracle, as it
// stood): the last parenthesis's indicator is taken without the scan's search
// for a later parenthesised one, which can only find that same indicator.
// Compared on random texts dense in the characters that matter and on the
// subjects of a binaries group.
#include "foundation/TextUtilities.h"
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace varn {
namespace partinfo_oracle {

constexpr std::uint32_t kOracleMaxPartNumber = kMaxPartTotal - 1;

bool OracleIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool OracleIsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

const char* OracleSkipBlanksAndTabs(const char* p)
{
    while (OracleIsBlankOrTab(*p)) {
        ++p;
    }
    return p;
}

// The syntax of "n/m" and where the text after it (the text the checks
// below look at) begins.
struct OracleIndicatorSyntax {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    const char* after = nullptr;  // handed back to the caller
    const char* rest = nullptr;   // the text after the indicator, for the checks
};

bool OracleParseIndicator(const char* text, char closing, bool loose, OracleIndicatorSyntax& out)
{
    const char* p = OracleSkipBlanksAndTabs(text);
    if (!OracleIsDigit(*p)) {
        return false;
    }
    out.first = GetNumFromString(&p);
    p = OracleSkipBlanksAndTabs(p);
    if (*p != '/' && *p != '\\' && *p != '|') {
        return false;
    }
    p = OracleSkipBlanksAndTabs(p + 1);
    if (!OracleIsDigit(*p)) {
        return false;
    }
    out.second = GetNumFromString(&p);
    if (out.second > kMaxPartTotal || out.second < out.first) {
        return false;
    }
    if (closing != '\0') {
        const char* q = OracleSkipBlanksAndTabs(p);
        if (*q != closing) {
            return false;
        }
        out.after = q[1] != '\0' ? q + 1 : nullptr;
        out.rest = q;
    } else {
        out.after = *p != '\0' ? p + 1 : nullptr;
        const char* q = OracleSkipBlanksAndTabs(p);
        // Three numbers in a row, as in a date 1/2/2003.
        if (*q == '/' && OracleIsDigit(q[1])) {
            return false;
        }
        out.rest = q;
    }
    if (loose && out.second >= 90 && out.second <= 101) {
        return false;
    }
    return true;
}

// The text after an indicator shows that a later counter follows: then the
// indicator is not the subject's last one.  (The test for a complete later
// indicator in brackets is made separately.)
bool OracleLaterCounterFollows(const char* rest)
{
    const char* lastDot = std::strrchr(rest, '.');
    MimeSubtypeCode kind = GetFileTypeFromName(rest);
    if (kind != kKindNone && kind != kKindGenericBinary && lastDot != nullptr) {
        // "(1/5) - name.jpg (2/3)": a bracket group with a slash after the
        // file's suffix.
        const char* bracket = std::strpbrk(lastDot + 1, "([{<");
        return bracket != nullptr && std::strchr(bracket, '/') != nullptr;
    }
    if (kind == kKindNone || kind == kKindGenericBinary) {
        if (lastDot != nullptr && OracleIsDigit(lastDot[1])) {
            const char* paren = std::strchr(lastDot, '(');
            if (paren != nullptr && std::strchr(paren, '/') != nullptr) {
                return true;
            }
        }
    }
    // "yEnc (1/2)" after the indicator.
    for (const char* y = CIstrstr(rest, "yenc"); y != nullptr; y = CIstrstr(y + 4, "yenc")) {
        const char* word = y + 4;
        if (*word == '4') {
            ++word;
        }
        if (*word != ' ') {
            continue;
        }
        const char* paren = std::strchr(word, '(');
        if (paren == nullptr) {
            break;
        }
        const char* slash = std::strchr(paren, '/');
        if (slash == nullptr) {
            break;
        }
        const char* c = slash + 1;
        if (*c == ' ') {
            ++c;
        }
        if (OracleIsDigit(*c)) {
            return true;
        }
    }
    return false;
}

// One analysis of one text.  An indicator counts only when no complete
// indicator in parentheses follows it; whether one does is the same question
// for every indicator of the text, answered once: a later parenthesised
// indicator that passes the checks has, by construction, none after it
// itself when it is the rightmost such one.  This keeps the analysis linear
// in the number of brackets instead of exponential.
class OracleIndicatorScan {
public:
    explicit OracleIndicatorScan(const char* text) : fText(text) {}

    bool Check(const char* start, char closing, bool loose, OracleIndicatorSyntax& out)
    {
        if (!OracleParseIndicator(start, closing, loose, out)) {
            return false;
        }
        if (*out.rest == '\0') {
            return true;
        }
        if (OracleLaterCounterFollows(out.rest)) {
            return false;
        }
        const char* later = RightmostParenthesisedIndicator();
        return later == nullptr || later < out.rest;
    }

private:
    const char* RightmostParenthesisedIndicator()
    {
        if (!fRightmostKnown) {
            fRightmostKnown = true;
            for (const char* p = fText + std::strlen(fText); p > fText; --p) {
                if (p[-1] != '(') {
                    continue;
                }
                OracleIndicatorSyntax s;
                if (OracleParseIndicator(p, ')', false, s) && !OracleLaterCounterFollows(s.rest)) {
                    fRightmost = p - 1;
                    break;
                }
            }
        }
        return fRightmost;
    }

    const char* fText;
    bool fRightmostKnown = false;
    const char* fRightmost = nullptr;
};

char OracleClosingFor(char open)
{
    switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return '\0';
    }
}


bool OracleGetPartInfo(const char* subject, PartInfo* info)
{
    InitPartInfo(info);
    if (subject == nullptr || info == nullptr || strnlen(subject, 3) <= 2) {
        return false;
    }
    OracleIndicatorScan scan(subject);
    OracleIndicatorSyntax s;
    const char* open = nullptr;
    bool loose = false;

    // The last parenthesis first, then every candidate from the start.
    const char* lastParen = std::strrchr(subject, '(');
    if (lastParen != nullptr && scan.Check(lastParen + 1, ')', false, s)) {
        open = lastParen;
    } else {
        for (const char* p = subject; *p != '\0'; ++p) {
            const char* start = nullptr;
            char closing = OracleClosingFor(*p);
            bool tryLoose = false;
            if (closing != '\0') {
                start = p + 1;
            } else if (std::strncmp(p, "part", 4) == 0) {
                start = p + 4;
            } else if (OracleIsDigit(*p) && (p == subject || p[-1] == ' ')) {
                start = p;
                tryLoose = true;
            }
            if (start == nullptr) {
                continue;
            }
            if (scan.Check(start, closing, tryLoose, s)) {
                open = p;
                loose = tryLoose;
                break;
            }
            if (p[1] == '\0') {
                break;
            }
        }
    }
    if (open == nullptr || s.first > kOracleMaxPartNumber) {
        return false;
    }

    info->part = s.first;
    info->totalAsWritten = std::int32_t(s.second);
    info->total = s.second + (s.first == 0 ? 1 : 0);
    info->zeroBased = s.first == 0 ? 1 : 0;
    info->loose = loose ? 1 : 0;

    std::size_t head = std::min<std::size_t>(std::size_t(open - subject), kBaseSubjectChars);
    std::memcpy(info->baseSubject, subject, head);
    std::size_t tail = 0;
    if (s.after != nullptr) {
        tail = strnlen(s.after, kBaseSubjectChars - head);
        std::memcpy(info->baseSubject + head, s.after, tail);
    }
    info->baseSubject[head + tail] = '\0';
    return true;
}

}  // namespace partinfo_oracle

namespace {

void ExpectSamePartInfo(const std::string& subject)
{
    PartInfo found;
    PartInfo expected;
    std::memset(&found, 0x55, sizeof found);
    std::memset(&expected, 0x55, sizeof expected);
    const bool got = GetPartInfo(subject.c_str(), &found);
    ASSERT_EQ(got, partinfo_oracle::OracleGetPartInfo(subject.c_str(), &expected)) << "[" << subject << "]";
    EXPECT_EQ(found.part, expected.part) << "[" << subject << "]";
    EXPECT_EQ(found.total, expected.total) << "[" << subject << "]";
    EXPECT_EQ(found.totalAsWritten, expected.totalAsWritten) << "[" << subject << "]";
    EXPECT_EQ(found.loose, expected.loose) << "[" << subject << "]";
    EXPECT_EQ(found.zeroBased, expected.zeroBased) << "[" << subject << "]";
    EXPECT_STREQ(found.baseSubject, expected.baseSubject) << "[" << subject << "]";
}

TEST(PartInfoEquivalence, LastParenthesisAsTheScanOnRandomTexts)
{
    static const char kAlphabet[] = "0123456789 01 /\\|()()[]{}<>.partyEncjpgrar- \t";
    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 48, ' ');
        for (char& c : text)
            c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        ExpectSamePartInfo(text);
        if (HasFailure())
            return;
    }
}

TEST(PartInfoEquivalence, LastParenthesisAsTheScanOnBinarySubjects)
{
    bench::OverviewGenerator generator(23);
    const std::string tails[] = {"", " yEnc (1/2)", " - beach.jpg (2/3)", " 1.2 (4/5)", " (7/8", ")"};
    for (int i = 0; i < 4000; ++i) {
        const std::string subject = generator.Subject();
        for (const std::string& tail : tails)
            ExpectSamePartInfo(subject + tail);
        if (HasFailure())
            return;
    }
}

// Subjects near and past the base subject's limit of 254 bytes: the text
// before and after the indicator is cut where the oracle cuts it.  And the
// quick test for a possible indicator on texts of every byte value.
TEST(PartInfoEquivalence, LongSubjectsAndTheQuickTest)
{
    static const char kAlphabet[] = "0123456789 /\\|()[]{}<>.partyEnc- \t";
    std::mt19937 random(29);
    for (int i = 0; i < 4000; ++i) {
        std::string text(random() % 24, ' ');
        for (char& c : text)
            c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        const std::size_t before = 200 + random() % 80;
        const std::size_t after = random() % 2 ? 0 : 200 + random() % 80;
        ExpectSamePartInfo(std::string(before, 'x') + text + std::string(after, 'y'));
        if (HasFailure())
            return;
    }
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 12, ' ');
        for (char& c : text)
            c = char(1 + random() % 255);
        const bool expected = std::any_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '(' || c == '[' || c == '{' || c == '<';
        });
        ASSERT_EQ(MightContainPart(text.c_str()), expected) << "[" << text << "]";
    }
    EXPECT_FALSE(MightContainPart(nullptr));
}

}  // namespace
}  // namespace varn
