/*
 * Turns draft text with ">" marks into document paragraphs and back. The quote level travels as a
 * custom property in each paragraph's block format; margin and tint are only for show and are
 * never read back. setText and insertQuotedText cut their text with splitQuotedLines and give
 * paragraphs a format from formatForLevel, while lines, plainText and selectedQuotedText read the
 * property again. Everything is static and works on the document or cursor passed in, so nothing
 * is remembered between calls. storedText knows nothing of levels and works on finished plain
 * text.
 */
#include "ui/composer/ComposerBody.h"

#include <QColor>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string_view>

namespace varn::ui {

namespace {

// Whether text holds something other than blanks and tabs: a split half
// without it is dropped.
bool ComposerHasSubstance(const QString& text)
{
    // An empty half has no substance either, so a caret at the very start of a line gives an empty
    // left half and counts as nothing to keep.
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != QChar::LineSeparator && c != QChar::Nbsp)
            return true;
    return false;
}

}  // namespace

// The result has one line more than the text has line ends: empty text gives one empty line, and
// "a\n" gives "a" and an empty line. Callers rely on there being at least one.
std::vector<QuotedLine> ComposerBody::splitQuotedLines(const QString& text)
{
    std::vector<QuotedLine> result;
    const qsizetype length = text.size();
    qsizetype start = 0;
    // The test is <= so that a line end at the very end of the text still opens a last, empty
    // line.
    while (start <= length) {
        qsizetype end = start;
        while (end < length && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        QuotedLine line;
        qsizetype i = start;
        // At most one blank goes with each mark, so further blanks stay as text: ">>  a" becomes
        // level 2 with the text " a".
        while (i < end && text[i] == u'>') {
            ++line.level;
            ++i;
            if (i < end && text[i] == u' ')
                ++i;
        }
        line.text = text.mid(i, end - i);
        result.push_back(std::move(line));
        if (end >= length)
            break;
        start = end + 1;
        // CR LF is one line end; without this skip its LF would add an empty line.
        if (text[end] == u'\r' && start < length && text[start] == u'\n')
            ++start;
    }
    return result;
}

QString ComposerBody::joinQuotedLines(const std::vector<QuotedLine>& lines)
{
    QString text;
    bool first = true;
    for (const QuotedLine& line : lines) {
        // Line ends go between lines, not after the last, so splitting and joining keep the same
        // number of lines.
        if (!first)
            text += u'\n';
        first = false;
        for (int level = 0; level < line.level; ++level)
            text += QStringLiteral("> ");
        text += line.text;
    }
    return text;
}

int ComposerBody::quoteLevel(const QTextCursor& cursor)
{
    // intProperty gives 0 for a block without the property, so paragraphs never touched by this
    // class count as unquoted.
    return cursor.block().blockFormat().intProperty(kQuoteLevelProperty);
}

QTextBlockFormat ComposerBody::formatForLevel(int level)
{
    // Level 0 still sets the property but no margin or background, so setting this format on a
    // quoted paragraph removes its look as well as its level. Level 1 has a margin of 12 and shade
    // 246, level 2 has 24 and 234; from level 5 on the shade stays at 200.
    QTextBlockFormat format;
    format.setProperty(kQuoteLevelProperty, level);
    if (level > 0) {
        format.setLeftMargin(kQuoteIndent * level);
        // Deeper levels are tinted a little more, so nested quotes stand
        // apart without any mark in the text.
        const int shade = std::max(200, 246 - 12 * (level - 1));
        format.setBackground(QColor(shade, shade, 255));
    }
    return format;
}

void ComposerBody::setText(QTextDocument& document, const QString& text)
{
    // A cleared document still holds one empty block. The first line therefore only formats that
    // block; inserting one for it would leave an empty paragraph on top.
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool first = true;
    for (const QuotedLine& line : splitQuotedLines(text)) {
        if (first)
            cursor.setBlockFormat(formatForLevel(line.level));
        else
            cursor.insertBlock(formatForLevel(line.level), QTextCharFormat());
        first = false;
        cursor.insertText(line.text, QTextCharFormat());
    }
    cursor.endEditBlock();
}

QString ComposerBody::selectedQuotedText(const QTextCursor& cursor)
{
    if (!cursor.hasSelection())
        return {};
    const QTextDocument* document = cursor.document();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    std::vector<QuotedLine> result;
    // A block that starts exactly at the selection's end is visited too; it adds an empty last
    // line, which yields the closing line end.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int level = block.blockFormat().intProperty(kQuoteLevelProperty);
        // Positions are made relative to the block. Its length counts the paragraph separator,
        // hence the - 1 for the end. A line selected only in part still gets its full quote marks.
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        QString text = block.text().mid(from, std::max(0, to - from));
        text.replace(QChar::Nbsp, u' ');
        for (const QString& piece : text.split(QChar::LineSeparator))
            result.push_back({level, piece});
    }
    // A selection ending at a paragraph's start ends with its line end,
    // whatever the level of the paragraph after it.
    if (!result.empty() && document->findBlock(end).position() == end && end > start)
        result.back().level = 0;
    // With the last level set to 0 no marks follow the final line end: selecting a level 1 line
    // "ab" up to the start of the next paragraph gives "> ab\n".
    return joinQuotedLines(result);
}

std::vector<QuotedLine> ComposerBody::lines(const QTextDocument& document)
{
    std::vector<QuotedLine> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().intProperty(kQuoteLevelProperty);
        const QString text = block.text();
        qsizetype start = 0;
        // The loop runs one step past the text so that the last piece is stored as well, and an
        // empty paragraph gives one empty line.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == QChar::LineSeparator || text[i] == QChar::ParagraphSeparator) {
                QString piece = text.mid(start, i - start);
                piece.replace(QChar::Nbsp, u' ');
                result.push_back({level, std::move(piece)});
                start = i + 1;
            }
        }
    }
    return result;
}

QString ComposerBody::plainText(const QTextDocument& document)
{
    // The document's text is read once and cut by the blocks' lengths; the
    // lines go straight into one string, so a 5 MB body makes no string
    // per line.
    const QString raw = document.toRawText();
    const QStringView all(raw);
    QString text;
    // Room for one level of marks per paragraph; deeper quotes or line breaks inside paragraphs
    // may make the string grow.
    text.reserve(raw.size() + 2 * document.blockCount());
    bool first = true;
    qsizetype position = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().intProperty(kQuoteLevelProperty);
        // The length leaves out the block's separator, which position then steps over. The sum is
        // right only because blocks are visited in document order from the first.
        const qsizetype length = std::max(0, block.length() - 1);
        const QStringView view = all.mid(std::min(position, all.size()), length);
        position += length + 1;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= view.size(); ++i) {
            if (i < view.size() && view[i] != QChar::LineSeparator && view[i] != QChar::ParagraphSeparator)
                continue;
            if (!first)
                text += u'\n';
            first = false;
            for (int mark = 0; mark < level; ++mark)
                text += QLatin1String("> ");
            text += view.mid(start, i - start);
            start = i + 1;
        }
    }
    // Done once over the whole string, where lines() does it for each piece.
    text.replace(QChar::Nbsp, u' ');
    return text;
}

void ComposerBody::insertQuotedText(QTextCursor& cursor, const QString& text)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    bool first = true;
    for (const QuotedLine& line : splitQuotedLines(text)) {
        // Text after the cursor moves along with each new block and ends up behind the last
        // inserted line, at that line's level. An unquoted first line leaves the current
        // paragraph's format alone; a quoted one changes the level of the whole paragraph,
        // including text before the cursor.
        if (!first)
            cursor.insertBlock(formatForLevel(line.level), QTextCharFormat());
        else if (line.level > 0)
            cursor.setBlockFormat(formatForLevel(line.level));
        first = false;
        cursor.insertText(line.text, QTextCharFormat());
    }
    cursor.endEditBlock();
}

bool ComposerBody::insertLineBreak(QTextCursor& cursor, bool withAlt)
{
    // The cursor's own position may be the far end of the selection, so the level is tested at its
    // start. Nothing has been changed yet when this returns false.
    QTextCursor start(cursor);
    start.setPosition(cursor.selectionStart());
    if (quoteLevel(start) <= 0)
        return false;

    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // Read again, since deleting the selection may have joined paragraphs of different levels.
    const int level = quoteLevel(cursor);
    if (withAlt) {
        cursor.insertBlock(formatForLevel(level), QTextCharFormat());
        cursor.endEditBlock();
        return true;
    }

    const QTextBlock block = cursor.block();
    const QString text = block.text();
    const int position = cursor.positionInBlock();
    const bool left = ComposerHasSubstance(text.left(position));
    const bool right = ComposerHasSubstance(text.mid(position));
    if (!left && !right) {
        // An empty quoted line: it becomes the answer's line itself.
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.setPosition(block.position());
        // EndOfBlock stops before the paragraph separator, so the blanks go but the paragraph
        // stays.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(formatForLevel(0));
    } else if (!left) {
        // At the line's start: the whole line moves below the answer.
        cursor.setPosition(block.position());
        cursor.insertBlock(formatForLevel(level), QTextCharFormat());
        // insertBlock leaves the cursor in the lower block, which now holds the line; the answer
        // goes into the emptied block above.
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(formatForLevel(0));
    } else if (!right) {
        // After the line's text: no empty quote stays below the answer.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertBlock(formatForLevel(0), QTextCharFormat());
    } else {
        // The first new block is the answer's line, the second takes the right half. With "abcd"
        // at level 1 and the caret after "b", this gives "ab" at level 1, an empty line at level 0
        // and "cd" at level 1, with the caret moved back to the empty line.
        cursor.insertBlock(formatForLevel(0), QTextCharFormat());
        cursor.insertBlock(formatForLevel(level), QTextCharFormat());
        cursor.movePosition(QTextCursor::PreviousBlock);
    }
    cursor.setCharFormat(QTextCharFormat());
    cursor.endEditBlock();
    return true;
}

std::string ComposerBody::storedText(const QString& plain)
{
    // The bytes need a name here because the view passed on points into them.
    const QByteArray bytes = plain.toUtf8();
    return storedText(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::string ComposerBody::storedText(std::string_view text)
{
    std::string stored;
    stored.reserve(text.size() + 16);
    // Both line ends are part of the match, so a line that already has its blank, or a quoted ">
    // --", is left as it is.
    constexpr std::string_view kSeparator = "\n--\n";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t found = text.find(kSeparator, i);
        if (found == std::string_view::npos) {
            stored.append(text.substr(i));
            break;
        }
        stored.append(text.substr(i, found - i));
        // The closing line end is looked at again: it may open the next
        // separator.
        stored += "\n-- ";
        // Three bytes on is the closing line end itself. In "a\n--\n--\nb" it also opens the
        // second separator, so both get their blank: "a\n-- \n-- \nb".
        i = found + 3;
    }
    // Only one line end goes: "a\n\n" is stored as "a\n".
    if (!stored.empty() && stored.back() == '\n')
        stored.pop_back();
    return stored;
}

}  // namespace varn::ui
