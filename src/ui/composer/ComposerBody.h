// The composer's body as text: every paragraph of the editor is one line of
// the draft, with a quote level (the number of "> " marks it is stored
// with).  Quoted lines are shown indented and coloured, never with their
// marks; the marks come back when the body is read for saving.
//
// Return inside quoted text splits the quote at the caret (every level at
// once) and puts an empty unquoted line between the halves for the answer;
// Alt+Return adds a line inside the quote instead.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QTextCursor;
class QTextDocument;
class QTextBlockFormat;

namespace varn::ui {

struct QuotedLine {
    int level = 0;
    QString text;

    bool operator==(const QuotedLine&) const = default;
};

class ComposerBody {
public:
    // The block format property that holds a paragraph's quote level.
    static constexpr int kQuoteLevelProperty = 0x100000 + 0x4751;   // QTextFormat::UserProperty + n
    // Indentation per quote level, in pixels.
    static constexpr int kQuoteIndent = 12;

    // Lines of plain text, each with its quote level: leading ">" marks,
    // each optionally followed by one blank, are counted and removed.
    // CR LF and CR end lines as LF does.
    static std::vector<QuotedLine> splitQuotedLines(const QString& text);
    // The text of the lines, each with its level's "> " marks.
    static QString joinQuotedLines(const std::vector<QuotedLine>& lines);

    // The quote level of the block the cursor's position is in.
    static int quoteLevel(const QTextCursor& cursor);
    static QTextBlockFormat formatForLevel(int level);

    // Replaces the document's contents with the lines of text.
    static void setText(QTextDocument& document, const QString& text);
    // The lines of the document with their levels; a line break inside a
    // paragraph (Shift+Return) starts a line of the same level.
    static std::vector<QuotedLine> lines(const QTextDocument& document);
    // The document as plain text with quote marks.
    static QString plainText(const QTextDocument& document);
    // The cursor's selection as plain text with quote marks (empty without
    // a selection); a selection ending at a paragraph's start ends with a
    // line end.
    static QString selectedQuotedText(const QTextCursor& cursor);

    // Inserts text at the cursor (replacing its selection): lines starting
    // with ">" become quoted paragraphs, others take no quote level.
    static void insertQuotedText(QTextCursor& cursor, const QString& text);

    // Return with the cursor in quoted text: handled (true) when the
    // selection starts inside a quote, after deleting the selection;
    // false leaves the editor to insert its own line break.  withAlt
    // adds a line inside the quote instead of splitting it.
    static bool insertLineBreak(QTextCursor& cursor, bool withAlt);

    // The text stored in the draft file: the signature separator "--" on a
    // line of its own keeps its trailing blank, and one trailing line end
    // goes.  Linear in the text's length.
    static std::string storedText(const QString& plain);
    static std::string storedText(std::string_view utf8);
};

}  // namespace varn::ui
