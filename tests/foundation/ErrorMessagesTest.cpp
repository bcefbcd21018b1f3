/*
 * Checks how an error code becomes a message. ErrorKeyForCode picks a key from the code, the key
 * is looked up in the errors table, and ErrorMessage adds a number or a system text for some
 * families. LookupError writes the message into a caller's buffer and cuts it to fit. The table's
 * texts can be replaced while the program runs, so the fixture undoes that after each test.
 */
#include "foundation/ErrorMessages.h"

#include "foundation/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

using namespace varn;

namespace {

class ErrorMessages : public ::testing::Test {
protected:
    // Without this, the replacement texts installed by the last test would remain for any test
    // that runs after it.
    void TearDown() override { RemoveLocalizedTexts(); }
};

std::string ErrorsText(const char* key)
{
    return LocalizedString(key, kErrorsStringTable);
}

}  // namespace

TEST_F(ErrorMessages, EveryCodeFamilyHasItsKey)
{
    // Server replies are offset by family: 100430 is 100000 + 430 for NNTP, 101535 is 101000 + 535
    // for SMTP and 102504 is 102000 + 504 for SMTP authentication. INT_MIN is included because it
    // cannot be negated in an int, which matters when a "neg" key is built.
    struct Case {
        OSErr code;
        const char* key;
        // False when the code fell back to the general key. Code 1 has that same key but counts as
        // its own, so the flag cannot be worked out from the key.
        bool own;
    } cases[] = {
        {0, "kErrorCode_0", true},
        {1, "kUnknownErrorCode", true},
        {2, "kSocketError_2", true},
        {54, "kSocketError_54", true},
        {7, "kUnknownErrorCode", false},
        {-108, "kMacErrorCode_neg108", true},
        {-5000, "kMacErrorCode_neg5000", true},
        {-43, "kUnknownErrorCode", false},
        {-1712, "kAppleEventError_neg1712", true},
        {260, "kCocoaNSError_260", true},
        {528, "kMiscellaneousError_528", true},
        {100430, "kNNTPError_430", true},
        {100211, "kNNTPError_211", true},
        {100999, "kUnknownErrorCode", false},
        {101535, "kSMTPError_535", true},
        {102504, "kSMTPAuthError_504", true},
        {101454, "kSMTPError_454", true},
        {'sAdr', "kMiscellaneousError_sAdr", true},
        {'sTLS', "kMiscellaneousError_sTLS", true},
        {'sClr', "kMiscellaneousError_sClr", true},
        {0x10000064, "kMiscellaneousTimeoutError", true},
        {'corr', "kArticleHeaderList_corr", true},
        {'writ', "kArticleHeaderList_writ", true},
        {'nilP', "kPellmoorError_nilP", true},
        {'serV', "kPellmoorError_serV", true},
        {'yEnC', "kMiscellaneousError_yEnC", true},
        {'TMch', "kUnknownErrorCode", false},
        {123456, "kUnknownErrorCode", false},
        {INT_MIN, "kUnknownErrorCode", false},
        {INT_MAX, "kUnknownErrorCode", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves it unset fails.
        bool own = !c.own;
        EXPECT_EQ(ErrorKeyForCode(c.code, own), c.key) << c.code;
        EXPECT_EQ(own, c.own) << c.code;
        // Every own key has a message in the table.
        if (c.own) {
            EXPECT_NE(FindLocalizedText(kErrorsStringTable, c.key), nullptr) << c.key;
        }
    }
}

TEST_F(ErrorMessages, MessagesAddNumbersAndSystemTextsByFamily)
{
    const std::string unknown = ErrorsText("kUnknownErrorCode");
    // Code 2 has its own text, so the errno part follows after a blank line; 7 has none and gets
    // it on the same line. Other unknown codes have just the number appended, and 'corr' stands
    // alone.
    struct Case {
        OSErr code;
        std::string message;
    } cases[] = {
        {100430, ErrorsText("kNNTPError_430")},
        {2, ErrorsText("kSocketError_2") + " \n\nErrno code: 2, " + std::strerror(2)},
        {1, unknown + " \n\nErrno code: 1, " + std::strerror(1)},
        {7, unknown + " Errno code: 7, " + std::strerror(7)},
        {123456, unknown + "123456"},
        {-43, unknown + "-43"},
        {'corr', ErrorsText("kArticleHeaderList_corr")},
        {0x10000064, ErrorsText("kMiscellaneousTimeoutError")},
        {0, ErrorsText("kErrorCode_0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorMessage(c.code), c.message) << c.code;
    // The texts are real messages, not their keys.
    EXPECT_NE(ErrorsText("kNNTPError_430"), "kNNTPError_430");
    // No digit in the message means that the reply code was not appended.
    EXPECT_EQ(ErrorMessage(100430).find_first_of("0123456789"), std::string::npos);
}

TEST_F(ErrorMessages, TheCallersBufferGetsAtMostSizeMinusOneBytesAndANul)
{
    const std::string full = ErrorMessage(100430);
    char buffer[16];
    std::memset(buffer, 'Z', sizeof buffer);
    LookupError(100430, buffer, 10);
    EXPECT_EQ(std::string(buffer), full.substr(0, 9));
    // Size 10 allows nine bytes and the NUL at index 9, so index 10 is the first byte that must
    // stay untouched.
    EXPECT_EQ(buffer[10], 'Z');

    LookupError(100430, buffer, 1);
    EXPECT_STREQ(buffer, "");
    // A size of 0 leaves no room even for the NUL, so nothing may be written.
    buffer[0] = 'Q';
    LookupError(100430, buffer, 0);
    EXPECT_EQ(buffer[0], 'Q');
    LookupError(100430, nullptr, 10);  // nothing to write into
}

TEST_F(ErrorMessages, LongAndMultiByteTextsAreCutOnCharacterBoundaries)
{
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 5 characters, 10 bytes
    const std::string longText(1100, 'w');
    const LocalizedEntry entries[] = {
        {"kNNTPError_430", accents.c_str()},
        {"kUnknownErrorCode", longText.c_str()},
        {"kArticleHeaderList_corr", longText.c_str()},
        {"kMiscellaneousTimeoutError", ""},
    };
    ASSERT_TRUE(InstallLocalizedTexts(kErrorsStringTable, entries).empty());

    char buffer[10];
    // Nine bytes fit before the NUL, but the ninth would be the first half of a two-byte
    // character, so only eight are kept.
    LookupError(100430, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), accents.substr(0, 8));  // not half of the fifth

    // The number comes after the 1,100 letters, so the cut removes it entirely.
    EXPECT_EQ(ErrorMessage(123456), longText.substr(0, 1022));   // composed: 1,022 bytes
    EXPECT_EQ(ErrorMessage('corr'), longText.substr(0, 1023));   // looked up: 1,023 bytes

    // The fill shows that an empty replacement text is used as it is and still writes its NUL.
    std::memset(buffer, 'Z', sizeof buffer);
    LookupError(0x10000064, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}
