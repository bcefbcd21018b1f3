// The netiquette checks a composer runs before a post or mail is sent or
// queued, in a fixed order: groups the server does not know, follow-ups
// directed away from the posted groups without a file, too many groups with
// too many follow-up groups, and a mail copy to an author who asked for
// none (two checks about quoted text are kept in the series and pass).
//
// A failing check is answered by the user: going on marks it passed for
// this attempt and the series runs again; cancelling clears every passed
// mark.  Each check can be suppressed for good by its user-defaults key.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varn::ui {

class UserDefaults;

class MessageChecks {
public:
    enum class Check { kUnknownNewsgroups, kNoPostsWithoutFile, kExcessiveFollowups, kUnwantedEmail,
                       kQuotedTextOnly, kExcessiveQuotedText };
    static constexpr std::size_t kCheckCount = 6;

    // What the checks look at, as the composer's fields and draft hold it.
    struct Facts {
        std::vector<std::string> newsgroups;
        std::vector<std::string> followupTo;   // read only while shown
        std::vector<std::string> recipients;   // read only while shown
        bool followupToShown = false;
        bool recipientsShown = false;
        // Whether the chosen server lists a group; nothing when there is no
        // server or it has no group list yet (a server added after start-up),
        // and every group then counts as known.
        std::function<std::optional<bool>(const std::string& group)> serverKnows;
        bool hasDraft = true;
        int attachments = 0;
        // The answered article asked for no mail copies, and its sender
        // (empty when the article cannot be found).
        bool noMailCopies = false;
        std::string answeredSender;
    };

    struct Failure {
        Check check;
        std::string alertKey;       // "UnrecognizedNewsgroup" ...: "ALERTS_" / "ALERTE_" + key
        std::string suppressionKey;
    };

    static const char* suppressionKey(Check check);

    // The first check that fails, skipping those passed in this attempt
    // and those suppressed; nothing when all pass.
    std::optional<Failure> firstFailure(const Facts& facts, const UserDefaults& defaults) const;

    void markPassed(Check check) { fPassed[std::size_t(check)] = true; }
    bool passed(Check check) const { return fPassed[std::size_t(check)]; }
    void reset() { fPassed.fill(false); }

    // Helpers of the checks.
    static bool followupToPoster(const Facts& facts);
    static bool containsFollowupNoPost(const Facts& facts);
    static bool hasNewsgroup(const Facts& facts, const std::string& name);
    // Whether a recipient (longer than 3 bytes) is the whole text or its
    // bare address.
    static bool hasRecipient(const Facts& facts, const std::string& addressText);

private:
    bool fails(Check check, const Facts& facts) const;

    std::array<bool, kCheckCount> fPassed{};
};

}  // namespace varn::ui
