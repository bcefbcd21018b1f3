/*
 * Wraps ICU's regex engine: the constructor compiles the pattern once, and each Find makes its own
 * matcher over a UTF-16 copy of the text. No state passes from one search to the next. A pattern
 * that fails to compile leaves a null pointer, which IsValid tests and Find turns into kFailed.
 */
#include "store/UserRegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace varn {

struct UserRegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

// A negative stepLimit becomes 0, which Find takes as no limit.
UserRegularExpression::UserRegularExpression(std::string_view pattern, std::int32_t stepLimit, bool caseSensitive)
    : fCompiled(std::make_unique<Compiled>()), fStepLimit(stepLimit < 0 ? 0 : stepLimit)
{
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), std::int32_t(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(text, caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_SUCCESS(status))
        fCompiled->pattern = std::move(compiled);
}

// Defined here, where Compiled is complete, because unique_ptr's deleter needs the whole type.
UserRegularExpression::~UserRegularExpression() = default;

bool UserRegularExpression::IsValid() const
{
    return fCompiled->pattern != nullptr;
}

UserRegularExpression::Result UserRegularExpression::Find(std::string_view text) const
{
    if (!IsValid())
        return Result::kFailed;
    // The matcher keeps a reference to its input, which must outlive it.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(fCompiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || matcher == nullptr)
        return Result::kFailed;
    if (fStepLimit > 0) {
        matcher->setTimeLimit(fStepLimit, status);
        if (U_FAILURE(status))
            return Result::kFailed;
    }
    const bool found = matcher->find(status);
    // U_FAILURE is true for both of these codes as well, so they must be told apart before the
    // general test.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
        return Result::kLimitReached;
    if (U_FAILURE(status))
        return Result::kFailed;
    return found ? Result::kFound : Result::kNotFound;
}

}  // namespace varn
