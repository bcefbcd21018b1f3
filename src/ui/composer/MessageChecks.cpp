/*
 * Runs a fixed series of checks over a snapshot of the composer's fields and reports the first one
 * that fails. firstFailure walks the checks in enum order, leaves out those marked passed or
 * suppressed in the defaults, and asks fails about the rest. The marks in fPassed carry the state
 * between runs: once a caller marks a failure passed, the next run gets beyond it to the following
 * checks.
 */
#include "ui/composer/MessageChecks.h"

#include "subjects/UMessageUtils.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace varn::ui {

namespace {

struct CheckInfo {
    const char* suppression;
    const char* alert;
};

// Indexed by the value of Check, so the rows must stay in the order of the enum; a swapped row
// would pair a check with another's alert and suppression key.
constexpr std::array<CheckInfo, MessageChecks::kCheckCount> kCheckInfo{{
    {"SuppressUnknownNewsgroupsCheck", "UnrecognizedNewsgroup"},
    {"SuppressNoPostsWithoutFileCheck", "IncorrectFollowup"},
    {"SuppressExcessiveFollowupsCheck", "TooManyFollowups"},
    {"SuppressUnwantedEmailCheck", "UnwelcomeEmail"},
    {"SuppressQuotedTextOnlyCheck", "OnlyQuotedText"},
    {"SuppressExcessiveQuotedTextCheck", "TooMuchQuotedText"},
}};

// Empty names do not count: {"a", "", "b"} gives 2.
std::size_t MessageChecksCount(const std::vector<std::string>& names)
{
    return std::size_t(std::count_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty(); }));
}

}  // namespace

const char* MessageChecks::suppressionKey(Check check) { return kCheckInfo[std::size_t(check)].suppression; }

bool MessageChecks::followupToPoster(const Facts& facts)
{
    return facts.followupToShown &&
           std::find(facts.followupTo.begin(), facts.followupTo.end(), "poster") != facts.followupTo.end();
}

bool MessageChecks::hasNewsgroup(const Facts& facts, const std::string& name)
{
    return !name.empty() && std::find(facts.newsgroups.begin(), facts.newsgroups.end(), name) != facts.newsgroups.end();
}

bool MessageChecks::containsFollowupNoPost(const Facts& facts)
{
    if (!facts.followupToShown)
        return false;
    // One such group is enough. With newsgroups {a, b}, the follow-ups {a, c} give true because of
    // c, while {b, poster} give false.
    return std::any_of(facts.followupTo.begin(), facts.followupTo.end(), [&](const std::string& group) {
        return !group.empty() && group != "poster" && !hasNewsgroup(facts, group);
    });
}

bool MessageChecks::hasRecipient(const Facts& facts, const std::string& addressText)
{
    if (!facts.recipientsShown)
        return false;
    // Only addressText is split; each recipient is compared as it stands, with the whole text and
    // with the bare address. The buffers start zeroed, so if nothing is written bare is empty,
    // which no recipient longer than 3 bytes can equal.
    std::vector<char> address(256, '\0');
    std::vector<char> name(256, '\0');
    UMessageUtils::ExtractNameAndAddress(addressText.c_str(), address.data(), name.data(), address.size());
    const std::string bare(address.data());
    return std::any_of(facts.recipients.begin(), facts.recipients.end(), [&](const std::string& recipient) {
        return recipient.size() > 3 && (recipient == addressText || recipient == bare);
    });
}

bool MessageChecks::fails(Check check, const Facts& facts) const
{
    switch (check) {
    case Check::kUnknownNewsgroups: {
        if (!facts.serverKnows)
            return false;
        auto unknown = [&](const std::string& group) {
            if (group.empty())
                return false;
            const std::optional<bool> known = facts.serverKnows(group);
            return known.has_value() && !*known;
        };
        if (std::any_of(facts.newsgroups.begin(), facts.newsgroups.end(), unknown))
            return true;
        return facts.followupToShown && std::any_of(facts.followupTo.begin(), facts.followupTo.end(), unknown);
    }
    case Check::kNoPostsWithoutFile:
        // A follow-up to poster settles the check before the groups are looked at: {poster, c}
        // passes even when c is not among the newsgroups.
        if (!facts.hasDraft || followupToPoster(facts))
            return false;
        return containsFollowupNoPost(facts) && facts.attachments == 0;
    case Check::kExcessiveFollowups:
        // Both limits must be reached: 5 newsgroups with 3 follow-up groups fail, while 5 with 2
        // or 4 with 3 pass.
        return facts.followupToShown && MessageChecksCount(facts.newsgroups) >= 5 &&
               MessageChecksCount(facts.followupTo) >= 3;
    case Check::kUnwantedEmail:
        return facts.hasDraft && facts.noMailCopies && MessageChecksCount(facts.newsgroups) > 0 &&
               facts.recipientsShown && MessageChecksCount(facts.recipients) > 0 && facts.answeredSender.size() >= 4 &&
               hasRecipient(facts, facts.answeredSender);
    case Check::kQuotedTextOnly:
    case Check::kExcessiveQuotedText: return false;
    }
    return false;
}

std::optional<MessageChecks::Failure> MessageChecks::firstFailure(const Facts& facts, const UserDefaults& defaults) const
{
    for (std::size_t i = 0; i < kCheckCount; ++i) {
        const Check check = Check(i);
        if (fPassed[i] || defaults.objectForKey(QString::fromLatin1(kCheckInfo[i].suppression)).toBool())
            continue;
        if (fails(check, facts))
            return Failure{check, kCheckInfo[i].alert, kCheckInfo[i].suppression};
    }
    return std::nullopt;
}

}  // namespace varn::ui
