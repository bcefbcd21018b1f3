// The checks before sending, over facts as a composer gathers them.
#include "ui/composer/MessageChecks.h"

#include "ui/common/UserDefaultsExtensions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace varn::ui {
namespace {

using Check = MessageChecks::Check;

// Each row is one full walk through the checks. The lists and numbers become the facts, and asks
// is the exact sequence expected, so an empty asks means that the first call already finds nothing
// to ask.
struct MessageChecksCase {
    const char* name;
    std::vector<std::string> groups;
    std::vector<std::string> followups;
    std::vector<std::string> recipients;
    int attachments;
    bool noMailCopies;
    // The checks that ask, in order, when the user goes on each time.
    std::vector<Check> asks;
};

// Both optional rows are set as shown, so the follow-up groups and recipients of a case count; a
// test that needs a hidden row changes the returned facts. The lookup captures the pointer to the
// set and not a copy, so the set must outlive the facts.
MessageChecks::Facts MessageChecksFacts(const MessageChecksCase& c, const std::set<std::string>* known)
{
    MessageChecks::Facts facts;
    facts.newsgroups = c.groups;
    facts.followupTo = c.followups;
    facts.recipients = c.recipients;
    facts.followupToShown = true;
    facts.recipientsShown = true;
    facts.attachments = c.attachments;
    facts.noMailCopies = c.noMailCopies;
    facts.answeredSender = "Author <author@x.test>";
    // With no set the lookup stays empty, which stands for having no server to ask.
    if (known != nullptr)
        facts.serverKnows = [known](const std::string& group) -> std::optional<bool> { return known->count(group) > 0; };
    return facts;
}

TEST(MessageChecksTest, TheSeriesAsksOncePerCheckAndGoesOn)
{
    // The names alt.typo and poster are left out on purpose: a group missing here is answered with
    // false, a definite no.
    const std::set<std::string> known{"alt.a", "alt.b", "alt.c", "alt.d", "alt.e", "alt.f", "alt.g"};
    const MessageChecksCase cases[] = {
        {"all known", {"alt.a"}, {}, {}, 0, false, {}},
        {"unknown group, then the later checks", {"alt.a", "alt.typo"}, {"alt.f"}, {}, 0, false,
         {Check::kUnknownNewsgroups, Check::kNoPostsWithoutFile}},
        {"poster passes the follow-up check but is no group", {"alt.a"}, {"poster"}, {}, 0, false,
         {Check::kUnknownNewsgroups}},
        {"follow-ups elsewhere without a file", {"alt.a"}, {"alt.b"}, {}, 0, false, {Check::kNoPostsWithoutFile}},
        {"follow-ups elsewhere with a file", {"alt.a"}, {"alt.b"}, {}, 1, false, {}},
        {"five groups, three follow-up groups", {"alt.a", "alt.b", "alt.c", "alt.d", "alt.e"},
         {"alt.a", "alt.b", "alt.c"}, {}, 0, false, {Check::kExcessiveFollowups}},
        {"four groups", {"alt.a", "alt.b", "alt.c", "alt.d"}, {"alt.a", "alt.b", "alt.c"}, {}, 0, false, {}},
        {"five groups, two follow-up groups", {"alt.a", "alt.b", "alt.c", "alt.d", "alt.e"}, {"alt.a", "alt.b"}, {},
         0, false, {}},
        {"author who wants no mail among the recipients", {"alt.a"}, {}, {"author@x.test"}, 0, true,
         {Check::kUnwantedEmail}},
        {"the author removed", {"alt.a"}, {}, {"other@x.test"}, 0, true, {}},
    };
    // Defaults and checks are made anew for each case, so a check passed in one row cannot stay
    // silent in the next.
    for (const MessageChecksCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults defaults;
        MessageChecks checks;
        const MessageChecks::Facts facts = MessageChecksFacts(c, &known);
        std::vector<Check> asked;
        // The series is driven as a user would drive it: take the first failure, pass it, ask
        // again. For alt.typo with follow-ups to alt.f this gives the unknown group, then the
        // missing file, then no failure, which ends the loop.
        while (const std::optional<MessageChecks::Failure> failure = checks.firstFailure(facts, defaults)) {
            // Only markPassed moves the loop on. If a passed check failed again the loop would not
            // end, so the sixth question is the last one allowed.
            ASSERT_LT(asked.size(), 6u);
            asked.push_back(failure->check);
            checks.markPassed(failure->check);   // "Continue"
        }
        EXPECT_EQ(asked, c.asks);
    }
}

TEST(MessageChecksTest, AServerWithoutAGroupListKnowsEveryGroup)
{
    MemoryUserDefaults defaults;
    MessageChecks checks;
    MessageChecksCase c{"", {"alt.anything"}, {"poster"}, {}, 0, false, {}};
    MessageChecks::Facts facts = MessageChecksFacts(c, nullptr);
    // An empty optional means that the server cannot tell, unlike false, which means that the
    // group is missing. Only false may raise the unknown group question.
    facts.serverKnows = [](const std::string&) -> std::optional<bool> { return std::nullopt; };
    EXPECT_FALSE(checks.firstFailure(facts, defaults).has_value());
    // Calling an empty std::function throws, so the checks must test for one before they use it.
    facts.serverKnows = nullptr;   // no server chosen
    EXPECT_FALSE(checks.firstFailure(facts, defaults).has_value());
}

TEST(MessageChecksTest, SuppressedChecksAndHiddenRowsPass)
{
    const std::set<std::string> known{"alt.a"};
    MessageChecksCase c{"", {"alt.typo"}, {"alt.b"}, {}, 0, false, {}};
    MemoryUserDefaults defaults;
    MessageChecks checks;
    MessageChecks::Facts facts = MessageChecksFacts(c, &known);
    // The group alt.typo is unknown and would be the first failure. Suppressing that check lets
    // the next one come up, which shows that suppression skips one check and not the series.
    defaults.setObjectForKey(MessageChecks::suppressionKey(Check::kUnknownNewsgroups), true);
    const std::optional<MessageChecks::Failure> failure = checks.firstFailure(facts, defaults);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->check, Check::kNoPostsWithoutFile);
    EXPECT_EQ(failure->suppressionKey, "SuppressNoPostsWithoutFileCheck");
    EXPECT_EQ(failure->alertKey, "IncorrectFollowup");
    // With the Followup-To row hidden its groups count for nothing.
    facts.followupToShown = false;
    EXPECT_FALSE(checks.firstFailure(facts, defaults).has_value());
    // A reset asks again.
    checks.markPassed(Check::kNoPostsWithoutFile);
    // Passed marks live in the checks object and suppression lives in the defaults. The reset is
    // tested on the first kind only.
    checks.reset();
    EXPECT_FALSE(checks.passed(Check::kNoPostsWithoutFile));
}

}  // namespace
}  // namespace varn::ui
