/*
 * Keeps a vector of entries, each pairing the owner's string with a chip widget, beside a single
 * line editor. Typed text goes through split, which cuts it into pieces, and addPieces, which
 * turns pieces into objects, asks the veto, inserts chips where the editor stands, lays out and
 * notifies. Chips call back into the field by index to be removed, edited or given a menu.
 * fEditingIndex tells where the editor stands and has to follow insertions and removals before it.
 * layoutTokens places the widgets by hand, and layoutHeight walks the same wrapping to answer size
 * questions, so the two must agree.
 */
#include "ui/kit/TokenField.h"

#include "ui/common/PlainText.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyleOptionFrame>

#include <algorithm>

namespace varn::ui::kit {

namespace {

// Pixel measures. Both layout walks use the margin, spacing and minimum editor width, so a change
// here reaches the placement and the reported height together.
constexpr int kTokenFieldMargin = 3;
constexpr int kTokenSpacing = 3;
constexpr int kTokenPadding = 7;
constexpr int kTokenMaxWidth = 320;
constexpr int kEditorMinWidth = 60;
// A token's text is cut before it is measured: a 10 KB name costs no more
// than a short one.
constexpr int kTokenTextLimit = 512;

// One line of text, cut before it is measured.
QString TokenOneLine(const QString& text) { return OneLineText(text.left(kTokenTextLimit)); }

}  // namespace

// One token: its text on one line, elided, in a rounded frame or plain.
class TokenChip final : public QWidget {
public:
    TokenChip(TokenField& field, QWidget* parent) : QWidget(parent), fField(field)
    {
        // Focus doubles as the chip's selected state: paintEvent draws a focused chip highlighted.
        // With click focus, Tab passes over the chips and goes to the editor.
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_Hover);
    }

    // The field places chips with setGeometry, not through a layout object, so the new size takes
    // effect when the field next runs layoutTokens. The code that calls updateChip does that
    // afterwards.
    void setToken(const QString& text, TokenStyle style, bool hasMenu)
    {
        fText = TokenOneLine(text);
        fStyle = style;
        fHasMenu = hasMenu;
        setToolTip(fText);
        setAccessibleName(fText);
        updateGeometry();
        update();
    }
    const QString& text() const { return fText; }
    TokenStyle style() const { return fStyle; }

    // Text 100 pixels wide with a menu gives 100 + 14 + 10 = 124. Text 400 wide would give 424 and
    // is held at 320; paintEvent then elides it.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int arrow = fHasMenu ? 10 : 0;
        const int width = std::min(metrics.horizontalAdvance(fText) + 2 * kTokenPadding + arrow, kTokenMaxWidth);
        return {width, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel inset puts the one pixel outline on pixel centres, so antialiasing
        // neither blurs it nor clips it at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool selected = hasFocus();
        // A plain token gets a filled shape while it is selected, but no outline.
        if (fStyle == TokenStyle::kRounded || selected) {
            QPainterPath path;
            const qreal radius = box.height() / 2;
            path.addRoundedRect(box, radius, radius);
            const QColor fill = selected ? palette().color(QPalette::Highlight)
                                         : palette().color(QPalette::Highlight).lighter(185);
            painter.fillPath(path, fill);
            if (fStyle == TokenStyle::kRounded) {
                painter.setPen(palette().color(QPalette::Highlight).lighter(130));
                painter.drawPath(path);
            }
        }
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const int arrow = fHasMenu ? 10 : 0;
        // Must leave the same room as sizeHint adds: a 124 pixel chip with a menu keeps 124 - 14 -
        // 10 = 100 for its text, so text that fits is not elided.
        const QRect textRect = rect().adjusted(kTokenPadding, 0, -kTokenPadding - arrow, 0);
        const QString shown = QFontMetrics(font()).elidedText(fText, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        if (fHasMenu) {
            // A small downward triangle: the token has a menu.
            const QPointF centre(rect().right() - kTokenPadding - 3, rect().center().y() + 1);
            QPainterPath triangle;
            triangle.moveTo(centre + QPointF(-3, -2));
            triangle.lineTo(centre + QPointF(3, -2));
            triangle.lineTo(centre + QPointF(0, 2));
            triangle.closeSubpath();
            painter.fillPath(triangle, painter.pen().color());
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        setFocus(Qt::MouseFocusReason);
        update();
        // The menu zone is the strip right of the text: in a 124 pixel chip a press at x 107 or
        // beyond opens the menu, while one further left just selects.
        if (event->button() == Qt::LeftButton && fHasMenu && event->pos().x() >= width() - kTokenPadding - 10)
            fField.popUpMenuForToken(fField.indexOfChip(this));
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { fField.editToken(fField.indexOfChip(this)); }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        event->accept();
        fField.popUpMenuForToken(fField.indexOfChip(this));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Taken before anything is removed, since the chip's place in the vector is the field's
        // handle for it.
        const int index = fField.indexOfChip(this);
        switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // Focus moves first, because hiding a focused chip would let Qt pass the focus to some
            // other widget.
            fField.fEditor->setFocus();
            fField.removeToken(index);   // deletes this chip
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: fField.editToken(index); return;
        default: QWidget::keyPressEvent(event); return;
        }
    }
    // A chip's font can change on its own (when it is first polished, as
    // its window shows): the field places the chips again at their new
    // width.
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            updateGeometry();
            fField.layoutTokens(fField.width());
        }
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    TokenField& fField;
    QString fText;
    TokenStyle fStyle = TokenStyle::kRounded;
    bool fHasMenu = false;
};

TokenField::TokenField(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fEditor = new QLineEdit(this);
    fEditor->setFrame(false);
    fEditor->installEventFilter(this);
    // Giving focus to the field gives it to the editor, where typing happens.
    setFocusProxy(fEditor);
    fCompletions = new QStringListModel(this);
    fCompleter = new QCompleter(fCompletions, this);
    fCompleter->setCaseSensitivity(Qt::CaseSensitive);
    // The owner's hook does the matching, so the popup shows its whole answer without filtering it
    // again.
    fCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    fCompleter->setWidget(fEditor);
    // The completer is attached with setWidget, not QLineEdit::setCompleter, so the chosen text
    // has to be put into the editor here. It then takes the same path as typed text, including
    // split and the veto.
    connect(fCompleter, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& chosen) {
        fAdding = true;
        fEditor->setText(chosen);
        fAdding = false;
        tokenizeEditingText();
    });
    // textEdited comes from the user's edits, while textChanged below also comes from setText and
    // clear. One operation can therefore run the changed hook more than once: for the editor and
    // again for the tokens.
    connect(fEditor, &QLineEdit::textEdited, this, [this](const QString& text) { editorEdited(text); });
    connect(fEditor, &QLineEdit::textChanged, this, [this] {
        // Between tokens the editor is as wide as its text.
        if (fEditingIndex >= 0)
            layoutTokens(width());
        notifyChanged();
    });
}

TokenField::~TokenField()
{
    // The pending closure captures this, so it is dropped before the rest is taken apart.
    fCompletionTimer.stop();
    // The chips hold a reference to the field; they go first.
    for (Entry& entry : fTokens)
        delete entry.chip;
    fTokens.clear();
}

// ---- contents ------------------------------------------------------------------------------

QStringList TokenField::objectValue() const
{
    QStringList objects;
    for (const Entry& entry : fTokens)
        objects.push_back(entry.object);
    return objects;
}

// Chips are deleted at once here, not deferred as in removeToken. Empty strings are skipped, and
// the objects are taken as they are, without the conversion hook.
void TokenField::setObjectValue(const QStringList& objects)
{
    for (Entry& entry : fTokens)
        delete entry.chip;
    fTokens.clear();
    // Reset before the inserts and the clear, so the editor belongs at the end and its textChanged
    // handler does no layout of its own.
    fEditingIndex = -1;
    for (const QString& object : objects)
        if (!object.isEmpty())
            insertEntry(tokenCount(), object);
    fAdding = true;
    fEditor->clear();
    fAdding = false;
    layoutTokens(width());
    notifyChanged();
}

// Unlike setObjectValue, the pieces pass through the conversion hook and the veto. With the
// default characters "a, b" gives the tokens a and b; the last piece needs no ending character.
void TokenField::setText(const QString& text)
{
    setObjectValue({});
    addPieces(split(text, nullptr));
}

QString TokenField::text() const
{
    // Typed text comes last even when the editor stands between tokens: with tokens a and b and c
    // typed between them, the answer is "a, b, c".
    QStringList parts = objectValue();
    const QString typed = editingText();
    if (!typed.isEmpty())
        parts.push_back(typed);
    return parts.join(QStringLiteral(", "));
}

QString TokenField::editingText() const { return fEditor->text().trimmed(); }

// Text whose pieces the hooks refuse is dropped, not put back into the editor. Blank text makes no
// token but still ends an edit between tokens.
void TokenField::tokenizeEditingText()
{
    const QString typed = fEditor->text();
    if (!typed.trimmed().isEmpty()) {
        // The editor is emptied before the tokens are added, so hooks called from addPieces that
        // ask for text() don't see the same words both as typed text and as tokens.
        fAdding = true;
        fEditor->clear();
        fAdding = false;
        fCompletionTimer.stop();
        addPieces(split(typed, nullptr));
    }
    // The edit has ended: typing goes on at the end.
    if (fEditingIndex >= 0 && fEditor->text().trimmed().isEmpty()) {
        fEditingIndex = -1;
        layoutTokens(width());
    }
}

int TokenField::editingIndex() const
{
    // Both -1 and a position past the last token mean the end, so with three tokens -1 answers 3.
    // Callers can use the result as an insert position without checking it.
    return fEditingIndex < 0 || fEditingIndex > tokenCount() ? tokenCount() : fEditingIndex;
}

QString TokenField::representedObject(int index) const
{
    return index >= 0 && index < tokenCount() ? fTokens[std::size_t(index)].object : QString();
}

QString TokenField::displayString(int index) const
{
    // This is the chip's text, already on one line and cut to the text limit, not the hook's raw
    // answer. Eliding happens in painting and doesn't show here.
    return index >= 0 && index < tokenCount() ? fTokens[std::size_t(index)].chip->text() : QString();
}

TokenStyle TokenField::tokenStyle(int index) const
{
    return index >= 0 && index < tokenCount() ? fTokens[std::size_t(index)].chip->style() : TokenStyle::kPlain;
}

QWidget* TokenField::tokenWidget(int index) const
{
    return index >= 0 && index < tokenCount() ? fTokens[std::size_t(index)].chip : nullptr;
}

// Also asks again whether each token has a menu. The changed hook isn't run, as the objects stay
// the same.
void TokenField::refreshTokens()
{
    for (Entry& entry : fTokens)
        updateChip(entry);
    layoutTokens(width());
}

void TokenField::removeToken(int index)
{
    if (index < 0 || index >= tokenCount())
        return;
    const auto at = fTokens.begin() + index;
    // The call may come from this chip's own key or double click handler, so deletion waits for
    // the event loop. Hiding it keeps it off the screen until then.
    at->chip->deleteLater();
    at->chip->hide();
    fTokens.erase(at);
    // Keeps the editor between the same neighbours: with tokens a, b, c and the editor at 2,
    // removing a moves it to 1, still between b and c. Removing the token right after the editor
    // needs no shift.
    if (fEditingIndex >= 0 && index < fEditingIndex)
        --fEditingIndex;
    layoutTokens(width());
    notifyChanged();
}

// Turns what is being typed into tokens, removes the token, then puts its text into the editor at
// that place. The order matters, because the first two steps both move indexes.
void TokenField::editToken(int index)
{
    if (index < 0 || index >= tokenCount())
        return;
    // Copied out, as the entry is gone by the time the text is needed and inserting tokens may
    // move the vector's storage.
    const QString object = fTokens[std::size_t(index)].object;
    const QString editing =
        editingStringForRepresentedObject ? editingStringForRepresentedObject(object) : object;
    // What was being typed becomes tokens where it stands, so the editor
    // holds one token's text only.
    const int typedAt = editingIndex();
    const QString typed = fEditor->text();
    if (!typed.trimmed().isEmpty()) {
        fAdding = true;
        fEditor->clear();
        fAdding = false;
        fCompletionTimer.stop();
        const int added = addPieces(split(typed, nullptr));
        // Tokens added at or before the target push it right. With a, b, c, the editor at 0
        // holding x and b (index 1) to be edited, x goes in first and b moves to 2; removing it
        // leaves the editor between a and c.
        if (typedAt <= index)
            index += added;
    }
    removeToken(index);
    // If the last token was taken out, the place is simply the end, stored as -1 so that the
    // editor gets the rest of the line.
    fEditingIndex = index < tokenCount() ? index : -1;
    fAdding = true;
    fEditor->setText(editing);
    fAdding = false;
    fEditor->selectAll();
    layoutTokens(width());
    fEditor->setFocus();
}

// Neither the conversion hook nor the veto is asked. An empty object is refused, as the insert
// paths skip them too, so no entry holds one.
void TokenField::setRepresentedObject(int index, const QString& object)
{
    if (index < 0 || index >= tokenCount() || object.isEmpty())
        return;
    fTokens[std::size_t(index)].object = object;
    updateChip(fTokens[std::size_t(index)]);
    layoutTokens(width());
    notifyChanged();
}

// The hook gets the token's real index here, unlike the probe in updateChip. If it answers false,
// the menu is discarded even if it was partly filled.
std::unique_ptr<QMenu> TokenField::menuForToken(int index)
{
    if (index < 0 || index >= tokenCount() || !menuForRepresentedObject)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    if (!menuForRepresentedObject(*menu, fTokens[std::size_t(index)].object, index))
        return nullptr;
    return menu;
}

void TokenField::popUpMenuForToken(int index)
{
    std::unique_ptr<QMenu> menu = menuForToken(index);
    if (!menu)
        return;
    QWidget* chip = tokenWidget(index);
    // Ownership passes from the unique_ptr to Qt: popup returns at once, so the menu must outlive
    // this call and deletes itself when closed.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(chip->mapToGlobal(QPoint(0, chip->height())));
}

QStringList TokenField::currentCompletions() const { return fCompletions->stringList(); }

// ---- typing ---------------------------------------------------------------------------------

QStringList TokenField::split(const QString& text, QString* trailing) const
{
    // A single pass with two states: inside double quotes, and the depth of open angle brackets.
    // The marks stay in the piece. With quotes respected and a comma as the ending character, the
    // text a, "b, c",d gives a, then "b, c" with its quotes, then d.
    QStringList pieces;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (const QChar c : text) {
        // Inside quotes, angle brackets are plain characters. A closing bracket with no open one
        // is ignored, because a negative depth would keep later characters from ending a piece.
        if (fRespectsQuotes) {
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u'<')
                ++angle;
            else if (!quoted && c == u'>' && angle > 0)
                --angle;
        }
        // Line breaks end a piece whatever the tokenizing characters are, so a pasted list is cut
        // by line. An unclosed quote or bracket holds the remaining text together in one piece.
        const bool ends = (c == u'\n' || c == u'\r' || fTokenizing.contains(c)) && !quoted && angle == 0;
        if (!ends) {
            current += c;
            continue;
        }
        if (const QString piece = current.trimmed(); !piece.isEmpty())
            pieces.push_back(piece);
        current.clear();
    }
    // The remainder is handed over untrimmed and may be empty; editorEdited trims it.
    if (trailing != nullptr)
        *trailing = current;
    else if (const QString piece = current.trimmed(); !piece.isEmpty())
        pieces.push_back(piece);
    return pieces;
}

int TokenField::addPieces(const QStringList& pieces)
{
    // Pieces the conversion hook answers with an empty string drop out before the veto is asked,
    // so the veto sees real candidates and sees them as one batch.
    QStringList objects;
    for (const QString& piece : pieces) {
        const QString object =
            representedObjectForEditingString ? representedObjectForEditingString(piece) : piece;
        if (!object.isEmpty())
            objects.push_back(object);
    }
    // With nothing to propose, the veto isn't asked and no change is reported.
    if (objects.isEmpty())
        return 0;
    const int index = editingIndex();
    // The answer replaces the list, so the owner can also reorder or alter the objects. Empty ones
    // are skipped again below.
    if (shouldAddObjects)
        objects = shouldAddObjects(objects, index);
    int added = 0;
    // The offset counts inserted objects, not visited ones, so skipped entries leave no gap and
    // the order is kept.
    for (const QString& object : objects)
        if (!object.isEmpty())
            insertEntry(index + added++, object);
    // The editor stays behind what was just added: at 1 with two new tokens, they go to 1 and 2
    // and the editor to 3. A value of -1 already means the end and must stay so.
    if (fEditingIndex >= 0)
        fEditingIndex += added;
    layoutTokens(width());
    notifyChanged();
    return added;
}

// Expects an index from 0 to tokenCount() and a non-empty object. It neither lays out, notifies
// nor moves fEditingIndex; the callers do that once for the whole batch.
void TokenField::insertEntry(int index, const QString& object)
{
    Entry entry{object, new TokenChip(*this, this)};
    updateChip(entry);
    // A child created under a parent that is already visible stays hidden until it is shown.
    entry.chip->show();
    fTokens.insert(fTokens.begin() + index, entry);
}

void TokenField::updateChip(Entry& entry)
{
    const QString shown =
        displayStringForRepresentedObject ? displayStringForRepresentedObject(entry.object) : entry.object;
    const TokenStyle style =
        styleForRepresentedObject ? styleForRepresentedObject(entry.object) : TokenStyle::kRounded;
    bool hasMenu = false;
    // Whether there is a menu is found by letting the hook fill a throwaway one. The index is -1
    // since the entry may not be in the vector yet, so the hook must accept that value.
    if (menuForRepresentedObject) {
        QMenu probe;
        hasMenu = menuForRepresentedObject(probe, entry.object, -1);
    }
    // An empty display string falls back to the object, so the token can still be recognised.
    entry.chip->setToken(shown.isEmpty() ? entry.object : shown, style, hasMenu);
    entry.chip->setEnabled(isEnabled());
}

// Runs after each user edit. Pasting "ab,c" makes ab a token and leaves c in the editor.
void TokenField::editorEdited(const QString& text)
{
    if (fAdding)
        return;
    QString trailing;
    const QStringList pieces = split(text, &trailing);
    if (!pieces.isEmpty()) {
        fAdding = true;
        // The remainder is set before the pieces are added, so what has become tokens is no longer
        // in the editor when the hooks run.
        fEditor->setText(trailing.trimmed());
        fAdding = false;
        addPieces(pieces);
    }
    // Starting the timer replaces the armed run, so the owner is asked once the edits pause for
    // the delay, not after each key. Emptied text cancels the request.
    if (completionsForSubstring && !editingText().isEmpty())
        fCompletionTimer.startOneShot(fCompletionDelay, [this] { offerCompletions(); });
    else
        fCompletionTimer.stop();
}

void TokenField::offerCompletions()
{
    // Checked again, because the text or the hook may have changed during the delay.
    const QString typed = editingText();
    if (typed.isEmpty() || !completionsForSubstring)
        return;
    const QStringList found = completionsForSubstring(typed);
    // Set even when empty, so currentCompletions doesn't keep an older answer.
    fCompletions->setStringList(found);
    if (found.isEmpty()) {
        if (fCompleter->popup() != nullptr)
            fCompleter->popup()->hide();
        return;
    }
    // An empty prefix goes with the unfiltered mode: the list has been matched already. In a
    // hidden field the list is filled but no popup opens.
    fCompleter->setCompletionPrefix(QString());
    if (isVisible())
        fCompleter->complete(fEditor->rect());
}

void TokenField::notifyChanged()
{
    if (changed)
        changed();
}

// Answers -1 for a chip no longer in the vector, such as one awaiting deletion. removeToken,
// editToken and menuForToken check the range and then do nothing.
int TokenField::indexOfChip(const TokenChip* chip) const
{
    for (std::size_t i = 0; i < fTokens.size(); ++i)
        if (fTokens[i].chip == chip)
            return int(i);
    return -1;
}

bool TokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != fEditor)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool popupShown = fCompleter->popup() != nullptr && fCompleter->popup()->isVisible();
        // While the popup is open, Return belongs to the completer, which picks the entry.
        // Otherwise the key is consumed here, so it doesn't also press a dialog's default button;
        // with blank text it passes on.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !popupShown &&
            !fEditor->text().trimmed().isEmpty()) {
            tokenizeEditingText();
            return true;
        }
        // Applies when there is nothing to delete to the left and a token stands before the
        // editor. Moving the focus sends the editor a FocusOut, so any text right of the cursor
        // becomes tokens through the branch below.
        if (key->key() == Qt::Key_Backspace && fEditor->cursorPosition() == 0 && !fEditor->hasSelectedText() &&
            editingIndex() > 0) {
            // Backspace at the start selects the token before; a second one
            // deletes it.
            tokenWidget(editingIndex() - 1)->setFocus(Qt::OtherFocusReason);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        // Leaving the field ends the typing (a completion popup taking the
        // focus does not).
        if (focus->reason() != Qt::PopupFocusReason)
            tokenizeEditingText();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- geometry -------------------------------------------------------------------------------

int TokenField::editorWidthBetweenTokens() const
{
    // Text 30 pixels wide gives 44, raised to 60; 100 gives 114; 400 gives 414, held at 320. Only
    // the first part is measured, so a huge paste doesn't slow each layout.
    const int text = QFontMetrics(fEditor->font()).horizontalAdvance(fEditor->text().left(kTokenTextLimit));
    return std::clamp(text + 2 * kTokenPadding, kEditorMinWidth, kTokenMaxWidth);
}

// Walks the widgets as layoutTokens does without moving them. A wrapping rule changed in one must
// change in the other, or the field asks for a height that doesn't fit its lines.
int TokenField::layoutHeight(int width) const
{
    const int line = std::max(fEditor->sizeHint().height(), QFontMetrics(font()).height() + 4);
    int x = kTokenFieldMargin;
    int lines = 1;
    const int right = std::max(width - kTokenFieldMargin, kTokenFieldMargin + kEditorMinWidth);
    const int editing = editingIndex();
    auto place = [&](int w) {
        // The first item of a line doesn't wrap, so one wider than the field leaves no blank line
        // before it. At width 200 the right edge is 197: three 80 pixel chips start at 3 and 86,
        // and the third, at 169, would end at 249 and goes to line two.
        if (x > kTokenFieldMargin && x + w > right) {
            ++lines;
            x = kTokenFieldMargin;
        }
        x += w + kTokenSpacing;
    };
    for (int i = 0; i < tokenCount(); ++i) {
        if (i == editing)
            place(editorWidthBetweenTokens());
        place(fTokens[std::size_t(i)].chip->sizeHint().width());
    }
    // At the end the editor needs just its minimum width to stay on the line, since it is
    // stretched over what is left.
    if (editing == tokenCount() && x > kTokenFieldMargin && x + kEditorMinWidth > right)
        ++lines;
    return lines * line + (lines - 1) * kTokenSpacing + 2 * kTokenFieldMargin;
}

void TokenField::layoutTokens(int width)
{
    const int line = std::max(fEditor->sizeHint().height(), QFontMetrics(font()).height() + 4);
    const int right = std::max(width - kTokenFieldMargin, kTokenFieldMargin + kEditorMinWidth);
    int x = kTokenFieldMargin;
    int y = kTokenFieldMargin;
    const int editing = editingIndex();
    for (int i = 0; i < tokenCount(); ++i) {
        if (i == editing) {
            // The text being typed stands between the tokens.
            const int w = editorWidthBetweenTokens();
            if (x > kTokenFieldMargin && x + w > right) {
                x = kTokenFieldMargin;
                y += line + kTokenSpacing;
            }
            // The drawn width is cut at the right edge, but x moves on by the full width, as in
            // layoutHeight, so both wrap the next chip at the same place.
            fEditor->setGeometry(x, y, std::min(w, right - x), line);
            x += w + kTokenSpacing;
        }
        const Entry& entry = fTokens[std::size_t(i)];
        const QSize size = entry.chip->sizeHint();
        if (x > kTokenFieldMargin && x + size.width() > right) {
            x = kTokenFieldMargin;
            y += line + kTokenSpacing;
        }
        entry.chip->setGeometry(x, y + (line - size.height()) / 2, std::min(size.width(), right - x), size.height());
        x += size.width() + kTokenSpacing;
    }
    // The editor was already placed inside the loop, so the end placement below must not run.
    if (editing < tokenCount()) {
        if (layoutHeight(width) != height())
            updateGeometry();
        return;
    }
    if (x > kTokenFieldMargin && x + kEditorMinWidth > right) {
        x = kTokenFieldMargin;
        y += line + kTokenSpacing;
    }
    fEditor->setGeometry(x, y, std::max(right - x, kEditorMinWidth), line);
    // The parent is asked for a new height just when the line count no longer matches. Asking
    // unconditionally would start another layout round on each resize.
    if (layoutHeight(width) != height())
        updateGeometry();
}

// Before the first layout there may be no width yet, so the height is worked out for the preferred
// 240.
QSize TokenField::sizeHint() const { return {240, heightForWidth(width() > 0 ? width() : 240)}; }

// Passing 0 makes layoutHeight raise the right edge to 63, the same as for this minimum width of
// 66, so both numbers describe the same narrowest field.
QSize TokenField::minimumSizeHint() const { return {kEditorMinWidth + 2 * kTokenFieldMargin, layoutHeight(0)}; }

int TokenField::heightForWidth(int width) const { return layoutHeight(width); }

void TokenField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTokens(width());
}

// The editor's own frame is off, so the field paints a line edit's panel around chips and editor,
// making them look like a single input.
void TokenField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    if (fEditor->hasFocus())
        frame.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
}

// A click beside the chips continues the typing: the cursor goes to the end of the text and
// nothing is selected.
void TokenField::mousePressEvent(QMouseEvent* event)
{
    fEditor->setFocus(Qt::MouseFocusReason);
    fEditor->end(false);
    QWidget::mousePressEvent(event);
}

void TokenField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        for (Entry& entry : fTokens)
            entry.chip->setEnabled(isEnabled());
    else if (event->type() == QEvent::FontChange)
        layoutTokens(width());
}

}  // namespace varn::ui::kit
