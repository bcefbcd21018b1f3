// The token field: typing ends tokens at its tokenizing characters, the
// owner's answers give objects, display strings, styles, menus and the
// veto, a token edited becomes text again, and completions wait for a
// pause in typing (on the fake clock).
#include "ui/kit/TokenField.h"

#include "ui/support/UiTestEnvironment.h"

#include <QApplication>
#include <QCompleter>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace varn::ui::kit {
namespace {

using namespace std::chrono_literals;

QStringList TokenFieldTexts(const TokenField& field)
{
    QStringList shown;
    for (int i = 0; i < field.tokenCount(); ++i)
        shown.push_back(field.displayString(i));
    return shown;
}

TEST(TokenFieldTest, TypingEndsTokensAtTheTokenizingCharacters)
{
    struct Case {
        const char* name;
        const char* characters;
        bool quotes;
        const char* typed;
        QStringList tokens;
        const char* left;
    };
    const Case cases[] = {
        {"groups end at blank, comma, slash", " ,/\t", false, "a.b c.d,e.f/g.h i.j", {"a.b", "c.d", "e.f", "g.h"},
         "i.j"},
        {"a blank does not end a recipient", "\t,/", true, "Jane Doe <jane@x.test>, bob@x.test",
         {"Jane Doe <jane@x.test>"}, "bob@x.test"},
        {"a comma inside quotes or brackets stays", "\t,/", true, "\"Doe, Jane\" <j@x.test>,", {"\"Doe, Jane\" <j@x.test>"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenField field;
        field.setTokenizingCharacters(QString::fromLatin1(c.characters));
        field.setRespectsQuotes(c.quotes);
        QTest::keyClicks(field.editor(), QString::fromUtf8(c.typed));
        EXPECT_EQ(field.objectValue(), c.tokens);
        EXPECT_EQ(field.editingText(), QString::fromUtf8(c.left));
        // Return ends the rest.
        QTest::keyClick(field.editor(), Qt::Key_Return);
        EXPECT_TRUE(field.editingText().isEmpty());
    }
    // A tab (it moves the focus when typed) ends a token in pasted text.
    TokenField field;
    field.setText(QStringLiteral("a.b\tc.d"));
    EXPECT_EQ(field.objectValue(), (QStringList{"a.b", "c.d"}));
}

TEST(TokenFieldTest, AChipWhoseFontChangesIsPlacedAgainAtItsWholeWidth)
{
    QWidget window;
    window.resize(400, 60);
    TokenField field(&window);
    field.setGeometry(0, 0, 400, 30);
    field.setObjectValue({QStringLiteral("alt.test")});
    QWidget* chip = nullptr;
    for (QWidget* child : field.findChildren<QWidget*>())
        if (child->accessibleName() == QStringLiteral("alt.test"))
            chip = child;
    ASSERT_NE(chip, nullptr);
    // The chip's own font grows, as polishing it can make it do once its
    // window shows.
    QFont larger = chip->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    chip->setFont(larger);
    EXPECT_GE(chip->width(), QFontMetrics(larger).horizontalAdvance(QStringLiteral("alt.test")) + 14);
}

TEST(TokenFieldTest, OwnerAnswersGiveObjectsNamesStylesAndTheVeto)
{
    TokenField field;
    field.setTokenizingCharacters(QStringLiteral(","));
    field.representedObjectForEditingString = [](const QString& text) {
        return text == QLatin1String("none") ? QString() : text.toLower();
    };
    field.displayStringForRepresentedObject = [](const QString& object) { return object.section(u'@', 0, 0); };
    field.styleForRepresentedObject = [](const QString& object) {
        return object.contains(u'@') ? TokenStyle::kRounded : TokenStyle::kPlain;
    };
    field.shouldAddObjects = [&field](const QStringList& proposed, int) {
        // At most two tokens.
        return proposed.mid(0, std::max(0, 2 - field.tokenCount()));
    };
    field.setText(QStringLiteral("Ann@X.test, none, plain"));
    EXPECT_EQ(field.objectValue(), (QStringList{"ann@x.test", "plain"}));
    EXPECT_EQ(TokenFieldTexts(field), (QStringList{"ann", "plain"}));
    EXPECT_EQ(field.tokenStyle(0), TokenStyle::kRounded);
    EXPECT_EQ(field.tokenStyle(1), TokenStyle::kPlain);
    QTest::keyClicks(field.editor(), QStringLiteral("third@x.test,"));
    EXPECT_EQ(field.tokenCount(), 2) << "the veto refuses a third token";

    // Edited, a token becomes its text again; Backspace twice deletes the
    // last token.
    field.editToken(0);
    EXPECT_EQ(field.objectValue(), QStringList{"plain"});
    EXPECT_EQ(field.editor()->text(), QStringLiteral("ann@x.test"));
    field.editor()->clear();
    QTest::keyClick(field.editor(), Qt::Key_Backspace);
    ASSERT_EQ(field.tokenCount(), 1);
    QTest::keyClick(field.tokenWidget(0), Qt::Key_Backspace);
    EXPECT_EQ(field.tokenCount(), 0);
}

TEST(TokenFieldTest, HostileNamesShowOnOneLine)
{
    TokenField field;
    field.setTokenizingCharacters(QStringLiteral(","));
    const QString hostile = QStringLiteral("Eve\nEvil\u202Egnp.exe\t") + QString(10000, u'x');
    field.setObjectValue({hostile});
    const QString shown = field.displayString(0);
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_LE(shown.size(), 512);
    EXPECT_EQ(field.representedObject(0), hostile) << "the object keeps the whole text";
    field.resize(300, field.heightForWidth(300));
    EXPECT_LE(field.tokenWidget(0)->height(), field.editor()->sizeHint().height());
}

TEST(TokenFieldTest, MenusBelongToTheTokensThatHaveThem)
{
    TokenField field;
    field.setTokenizingCharacters(QStringLiteral(","));
    field.menuForRepresentedObject = [](QMenu& menu, const QString& object, int) {
        if (!object.contains(u'@'))
            return false;
        menu.addAction(object);
        menu.addAction(QStringLiteral("CC"));
        return true;
    };
    field.setText(QStringLiteral("a@x.test, group"));
    std::unique_ptr<QMenu> menu = field.menuForToken(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("a@x.test"));
    EXPECT_EQ(field.menuForToken(1), nullptr);
    field.setRepresentedObject(0, QStringLiteral("b@x.test"));
    EXPECT_EQ(field.objectValue().front(), QStringLiteral("b@x.test"));
}

TEST(TokenFieldTest, CompletionsWaitForAPauseInTyping)
{
    TokenField field;
    int asked = 0;
    field.completionsForSubstring = [&asked](const QString& typed) {
        ++asked;
        return QStringList{typed + QStringLiteral(".one"), typed + QStringLiteral(".two")};
    };
    QTest::keyClicks(field.editor(), QStringLiteral("al"));
    EXPECT_TRUE(field.completionPending());
    test::FakeClock::advance(400ms);
    QTest::keyClicks(field.editor(), QStringLiteral("t"));
    test::FakeClock::advance(400ms);
    EXPECT_EQ(asked, 0) << "typing restarts the delay";
    test::FakeClock::advance(100ms);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(field.currentCompletions(), (QStringList{"alt.one", "alt.two"}));
    // A chosen completion becomes a token.
    emit field.completer()->activated(QStringLiteral("alt.two"));
    EXPECT_EQ(field.objectValue(), QStringList{"alt.two"});
    EXPECT_FALSE(field.completionPending());
}

TEST(TokenFieldTest, ATokenEditedInPlaceIsCompletedAndGoesBackThere)
{
    TokenField field;
    QStringList asked;
    field.completionsForSubstring = [&asked](const QString& typed) {
        asked.push_back(typed);
        return QStringList{typed + QStringLiteral(".x")};
    };
    field.resize(600, 60);
    field.setText(QStringLiteral("a.one b.two c.three"));
    QTest::keyClicks(field.editor(), QStringLiteral("d.fo"));
    test::FakeClock::advance(500ms);
    asked.clear();

    // What was typed becomes a token; the edited token's text stands in
    // its place, between its neighbours.
    field.editToken(1);
    EXPECT_EQ(field.objectValue(), (QStringList{"a.one", "c.three", "d.fo"}));
    EXPECT_EQ(field.editingIndex(), 1);
    EXPECT_EQ(field.editor()->selectedText(), QStringLiteral("b.two"));
    EXPECT_LT(field.tokenWidget(0)->geometry().right(), field.editor()->geometry().left());
    EXPECT_LT(field.editor()->geometry().right(), field.tokenWidget(1)->geometry().left());

    // Completions are asked for that token's text, and the one chosen goes
    // back in its place; typing then goes on at the end.
    QTest::keyClicks(field.editor(), QStringLiteral("b.tw"));
    test::FakeClock::advance(500ms);
    EXPECT_EQ(asked, QStringList{"b.tw"});
    emit field.completer()->activated(QStringLiteral("b.tw.x"));
    EXPECT_EQ(field.objectValue(), (QStringList{"a.one", "b.tw.x", "c.three", "d.fo"}));
    EXPECT_EQ(field.editingIndex(), 4);

    // Tokens ended while editing in place stay there too; Backspace at the
    // editor's start selects the token before it.
    field.editToken(0);
    QTest::keyClicks(field.editor(), QStringLiteral("z.1 z.2"));
    EXPECT_EQ(field.objectValue(), (QStringList{"z.1", "b.tw.x", "c.three", "d.fo"}));
    EXPECT_EQ(field.editingIndex(), 1);
    QTest::keyClick(field.editor(), Qt::Key_Return);
    EXPECT_EQ(field.objectValue(), (QStringList{"z.1", "z.2", "b.tw.x", "c.three", "d.fo"}));
    EXPECT_EQ(field.editingIndex(), 5);
    field.show();
    QApplication::setActiveWindow(&field);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.editToken(2);
    field.editor()->clear();
    QTest::keyClick(field.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(field.tokenWidget(1)->hasFocus());
    QTest::keyClick(field.tokenWidget(1), Qt::Key_Backspace);
    EXPECT_EQ(field.objectValue(), (QStringList{"z.1", "c.three", "d.fo"}));
    // Leaving the editor ended the edit: typing goes on at the end.
    EXPECT_EQ(field.editingIndex(), 3);
}

}  // namespace
}  // namespace varn::ui::kit
