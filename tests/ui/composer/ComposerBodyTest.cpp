// The composer body as lines with quote levels: reading and writing quoted
// text, the stored form of the text, and Return inside quotes.
#include "ui/composer/ComposerBody.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace varn::ui {
namespace {

// A document from text with "> " marks, "|" for the caret or "[...]" for a
// selection; the cursor is placed there.
QTextCursor ComposerBodyDocument(QTextDocument& document, std::string marked)
{
    // A line of -1 for the anchor means that no "[" was met, so there is no selection. Lines and
    // columns count from zero.
    int anchorLine = -1, anchorColumn = 0, caretLine = -1, caretColumn = 0;
    std::string plain;
    int line = 0;
    int column = 0;
    // True from the start of a line until its first character of text. In "> abc|def" the mark and
    // its blank are not counted, so the caret gets column 3.
    bool inMarks = true;
    for (char c : marked) {
        if (c == '\n') {
            plain += c;
            ++line;
            column = 0;
            inMarks = true;
            continue;
        }
        if (c == '|' || c == '[' || c == ']') {
            if (c == '[') {
                anchorLine = line;
                anchorColumn = column;
            } else {
                caretLine = line;
                caretColumn = column;
            }
            // A caret ends the marks too, so a blank after it counts as text.
            inMarks = false;
            continue;
        }
        // The marks stay in the plain text, because setText reads the quote levels from them; only
        // the column leaves them out.
        plain += c;
        if (inMarks && (c == '>' || c == ' '))
            continue;   // marks are not part of the paragraph's text
        inMarks = false;
        ++column;
    }
    // The text must be in the document before the cursor is placed, since the positions are looked
    // up from its blocks.
    ComposerBody::setText(document, QString::fromStdString(plain));
    QTextCursor cursor(&document);
    auto position = [&](int l, int c) { return document.findBlockByNumber(l).position() + c; };
    if (anchorLine >= 0)
        cursor.setPosition(position(anchorLine, anchorColumn));
    // The anchor was set first and is kept while the caret moves. For "[cd]" in "> ab[cd]ef" the
    // anchor is at column 2 and the caret at 4.
    cursor.setPosition(position(caretLine, caretColumn), anchorLine >= 0 ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    return cursor;
}

// The document's lines with marks, "|" at the cursor.
std::string ComposerBodyRender(const QTextDocument& document, const QTextCursor& cursor)
{
    std::string text;
    int number = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++number) {
        if (number > 0)
            text += '\n';
        // A block without the property gives 0, so unquoted lines get no mark.
        const int level = block.blockFormat().intProperty(ComposerBody::kQuoteLevelProperty);
        for (int i = 0; i < level; ++i)
            text += "> ";
        QString line = block.text();
        // Goes into the text before the marks are put in front of it, so a caret at the start of a
        // quoted line appears as "> |two".
        if (block == cursor.block())
            line.insert(cursor.positionInBlock(), u'|');
        text += line.toStdString();
    }
    return text;
}

// A document before and after Return, in the notation of the two helpers above. When handled is
// false, the call must leave text and caret as they were.
struct QuoteSplitCase {
    const char* name;
    const char* before;
    bool alt;
    bool handled;
    const char* after;
};

// Without alt the quote is split around an empty unquoted line that takes the caret; with alt the
// rest stays quoted. No empty quoted line is left behind at either edge of the split.
TEST(ComposerBodyTest, ReturnInsideQuotesSplitsThemAroundAnUnquotedLine)
{
    const QuoteSplitCase cases[] = {
        {"mid-line", "> abc|def", false, true, "> abc\n|\n> def"},
        {"start of a later line", "> one\n> |two", false, true, "> one\n|\n> two"},
        {"start of the first line", "> |one\n> two", false, true, "|\n> one\n> two"},
        {"after the last character", "> one\n> two|", false, true, "> one\n> two\n|"},
        {"end of a middle line", "> one|\n> two", false, true, "> one\n|\n> two"},
        {"nested quote", "> > abc|def", false, true, "> > abc\n|\n> > def"},
        {"empty quoted line", "> one\n> |\n> two", false, true, "> one\n|\n> two"},
        {"alt inside the quote", "> abc|def", true, true, "> abc\n> |def"},
        {"selection deleted first", "> ab[cd]ef", false, true, "> ab\n|\n> ef"},
        {"answer below the quote", "> q\nans|wer", false, false, "> q\nans|wer"},
    };
    for (const QuoteSplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        QTextCursor cursor = ComposerBodyDocument(document, c.before);
        EXPECT_EQ(ComposerBody::insertLineBreak(cursor, c.alt), c.handled);
        // The cursor passed in is the one rendered, so this checks the caret's new place along
        // with the text.
        EXPECT_EQ(ComposerBodyRender(document, cursor), c.after);
        // Whatever the split, no quoted text is lost or changed.
        std::string quoted;
        for (const QuotedLine& line : ComposerBody::lines(document))
            if (line.level > 0)
                quoted += line.text.toStdString();
        // The expected text is read from the same case with its caret taken out, as it would count
        // as text. For the mid-line case both sides give "abcdef".
        std::string expected;
        for (const QuotedLine& line : ComposerBody::splitQuotedLines(QString::fromUtf8(c.after).remove(u'|')))
            if (line.level > 0)
                expected += line.text.toStdString();
        EXPECT_EQ(quoted, expected);
    }
}

TEST(ComposerBodyTest, QuoteMarksAreCountedAndWrittenBack)
{
    // Marks count with or without blanks between them, so ">> two" and "> > three" are both level
    // 2, and a ">" after other text stays text. Writing back uses one form: ">> two" becomes "> >
    // two", and a lone ">" gets a blank.
    const std::vector<QuotedLine> lines =
        ComposerBody::splitQuotedLines(QStringLiteral("plain\r\n> one\n>> two\n> > three\n>\n\n> x>y"));
    const std::vector<QuotedLine> expected{{0, "plain"}, {1, "one"}, {2, "two"}, {2, "three"},
                                           {1, ""},      {0, ""},    {1, "x>y"}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(ComposerBody::joinQuotedLines(lines).toStdString(), "plain\n> one\n> > two\n> > three\n> \n\n> x>y");

    QTextDocument document;
    ComposerBody::setText(document, QStringLiteral("Hi\n> quoted\n> > deeper\n"));
    EXPECT_EQ(ComposerBody::plainText(document).toStdString(), "Hi\n> quoted\n> > deeper\n");
    // Quote marks never appear in the editor's own text.
    EXPECT_EQ(document.toPlainText().toStdString(), "Hi\nquoted\ndeeper\n");

    // A line break inside a quoted paragraph starts a line of its level; a
    // non-breaking space is stored as a blank.
    QTextCursor cursor(&document);
    // Three characters into "quoted", so the break falls between "quo" and "ted". The second line
    // then has two blanks after its mark: the mark's own and the stored non-breaking space.
    cursor.setPosition(document.findBlockByNumber(1).position() + 3);
    cursor.insertText(QString(QChar::LineSeparator) + QChar(QChar::Nbsp));
    EXPECT_EQ(ComposerBody::plainText(document).toStdString(), "Hi\n> quo\n>  ted\n> > deeper\n");
    EXPECT_EQ(ComposerBody::plainText(document), ComposerBody::joinQuotedLines(ComposerBody::lines(document)));
}

TEST(ComposerBodyTest, PastedQuotedTextBecomesQuotedParagraphs)
{
    QTextDocument document;
    ComposerBody::setText(document, QStringLiteral("Dear all,\n"));
    QTextCursor cursor(&document);
    // The text ends in a line break, so the end is an empty last paragraph, which the first quoted
    // line fills. The final "reply" must come out unquoted, although it follows a quoted line.
    cursor.movePosition(QTextCursor::End);
    ComposerBody::insertQuotedText(cursor, QStringLiteral("> said this\n> > and that\nreply"));
    EXPECT_EQ(ComposerBody::plainText(document).toStdString(), "Dear all,\n> said this\n> > and that\nreply");
}

// Only a line that is exactly "--" gets the blank, also when two follow each other; "no sep--"
// stays as it is. One line end is dropped, so "text\n\n" keeps one.
TEST(ComposerBodyTest, StoredTextKeepsTheSignatureBlankAndDropsOneLineEnd)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\n--\nsig\n", "a\n-- \nsig"},
        {"a\n--\n--\nb", "a\n-- \n-- \nb"},
        {"text\n\n", "text\n"},
        {"no sep--\n", "no sep--"},
        {"a\n-- \nsig", "a\n-- \nsig"},
        {"", ""},
    };
    for (const auto& [plain, stored] : cases)
        EXPECT_EQ(ComposerBody::storedText(QString::fromUtf8(plain)), stored) << plain;
}

}  // namespace
}  // namespace varn::ui
