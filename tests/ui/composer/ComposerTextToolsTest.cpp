// The composer's text rules: ROT13, the stored wrap column and the header
// lines a user may add.
#include "ui/composer/ComposerTextTools.h"

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

// Checks the static rules of ComposerTextTools on literal values, without a composer or a draft.
// Each test pairs inputs with expected results, mostly around the limits where a rule changes its
// answer.
TEST(ComposerTextToolsTest, Rot13MovesOnlyASCIILettersAndUndoesItself)
{
    EXPECT_EQ(ComposerTextTools::rot13(QStringLiteral("a")), QStringLiteral("n"));
    EXPECT_EQ(ComposerTextTools::rot13(QStringLiteral("N")), QStringLiteral("A"));
    const QString mixed = QStringLiteral("Hello, World 42! \u00E9t\u00E9 Zz");
    // Letters move 13 places and wrap at the end of the alphabet: H becomes U, and W becomes J.
    // Case is kept, while digits, punctuation and accented letters stay.
    EXPECT_EQ(ComposerTextTools::rot13(mixed), QStringLiteral("Uryyb, Jbeyq 42! \u00E9g\u00E9 Mm"));
    EXPECT_EQ(ComposerTextTools::rot13(ComposerTextTools::rot13(mixed)), mixed);
}

TEST(ComposerTextToolsTest, WrapColumnsOutsideTheRangeAreStoredAs78)
{
    // 45 and 78 are the outermost columns kept. 44 and 79 fall outside and give 78. With wrapping
    // off, 998 is stored whatever the column was.
    const struct {
        bool wrap;
        int column;
        std::int16_t stored;
    } cases[] = {{true, 44, 78}, {true, 45, 45}, {true, 72, 72}, {true, 78, 78}, {true, 79, 78}, {false, 60, 998}};
    for (const auto& c : cases)
        EXPECT_EQ(ComposerTextTools::storedWrapColumn(c.wrap, c.column), c.stored) << c.column;
    // Reopened after wrapping was switched off: box off, 78 shown.
    EXPECT_FALSE(ComposerTextTools::wrapShown(998));
    EXPECT_EQ(ComposerTextTools::columnShown(998), 78);
    EXPECT_FALSE(ComposerTextTools::wrapShown(0));
    EXPECT_EQ(ComposerTextTools::columnShown(60), 60);
}

// A line needs a name without blanks, a colon followed by a blank, and a value. Line breaks are
// refused because they could start a second header. Structural names are refused whatever their
// case, as "newsgroups" shows.
TEST(ComposerTextToolsTest, CustomHeadersNeedAFieldNameAndAreNeverStructural)
{
    const struct {
        const char* line;
        bool acceptable;
    } cases[] = {
        {"X-Face: abc", true},
        {"X-Mailer: Varnholt", true},
        {"X-Note:no blank", false},
        {"No separator", false},
        {": value", false},
        {"X-Empty: ", false},
        {"Bad Name: value", false},
        {"X-Line: one\r\nBcc: someone", false},
        {"X-Line: one\nTwo", false},
        {"From: forged@x.test", false},
        {"newsgroups: alt.test", false},
        {"Message-ID: <x@y>", false},
        {"References: <x@y>", false},
        {"Content-Type: text/html", false},
        {"MIME-Version: 1.0", false},
        {"Control: cancel <x@y>", false},
        {"Supersedes: <x@y>", false},
        {"Path: a!b", false},
        {"Date: today", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposerTextTools::customHeaderAcceptable(QString::fromUtf8(c.line)), c.acceptable) << c.line;
    EXPECT_TRUE(ComposerTextTools::headerValueAcceptable(QStringLiteral("moderator@x.test")));
    // An empty value and one with a line break are refused here as well.
    EXPECT_FALSE(ComposerTextTools::headerValueAcceptable(QStringLiteral("")));
    EXPECT_FALSE(ComposerTextTools::headerValueAcceptable(QStringLiteral("a\nb")));
}

}  // namespace
}  // namespace varn::ui
