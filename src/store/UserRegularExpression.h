// A regular expression the user typed (into a rule or a group-list search),
// compiled once (case-insensitive unless asked otherwise) and then searched for in texts that come from servers.
// Every search runs under a step limit, so a pattern that backtracks
// without end over a long text gives up instead of stalling the thread;
// a search that reaches the limit finds nothing.
//
// The compiled pattern is never changed after construction: any number of
// threads may search with one expression at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace varn {

// Steps of ICU's match engine (each roughly a millisecond of matching).
inline constexpr std::int32_t kUserRegexStepLimit = 300;

class UserRegularExpression {
public:
    enum class Result { kFound, kNotFound, kLimitReached, kFailed };

    // pattern is UTF-8 text.  stepLimit 0 runs without a limit.
    explicit UserRegularExpression(std::string_view pattern, std::int32_t stepLimit = kUserRegexStepLimit,
                                   bool caseSensitive = false);
    ~UserRegularExpression();
    UserRegularExpression(const UserRegularExpression&) = delete;
    UserRegularExpression& operator=(const UserRegularExpression&) = delete;

    // Whether the pattern compiled.
    bool IsValid() const;
    // Searches the UTF-8 text for a match anywhere in it.  kFailed when the
    // pattern did not compile or the search failed otherwise.
    Result Find(std::string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> fCompiled;
    std::int32_t fStepLimit;
};

}  // namespace varn
