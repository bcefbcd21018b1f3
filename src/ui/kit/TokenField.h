// A token field: a line of chips, one per entry (a newsgroup, an address),
// followed by the text being typed.  Typing one of the tokenizing
// characters, Return or leaving the field turns the typed text into tokens.
// Each token carries a represented object (a string) and is shown by its
// display string, drawn rounded or as plain text; it may have a menu, and
// a double click makes it editable text again.  Completions are asked for
// once typing has paused for the completion delay.
//
// The owner answers through the hooks below (all optional); without them
// a token's represented object, display string and editing string are the
// typed text, and every token is rounded.
//
// The text being typed stands at one place among the tokens: at the end,
// or where a token was taken back into text to be edited.  Tokens made of
// it go to that place, and completions are asked for that text.
#pragma once

#include "ui/kit/Timer.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QCompleter;
class QLineEdit;
class QMenu;
class QStringListModel;

namespace varn::ui::kit {

enum class TokenStyle { kPlain = 1, kRounded = 2 };

class TokenChip;

class TokenField : public QWidget {
public:
    explicit TokenField(QWidget* parent = nullptr);
    ~TokenField() override;

    // The characters that end a token while typing (" ,/\t" for groups).
    void setTokenizingCharacters(const QString& characters) { fTokenizing = characters; }
    const QString& tokenizingCharacters() const { return fTokenizing; }
    // Whether tokenizing characters inside double quotes or angle brackets
    // are kept ("Doe, Jane" <jane@x.test> stays one address).
    void setRespectsQuotes(bool respects) { fRespectsQuotes = respects; }
    void setCompletionDelay(std::chrono::milliseconds delay) { fCompletionDelay = delay; }
    std::chrono::milliseconds completionDelay() const { return fCompletionDelay; }

    // ---- the owner's answers ----
    // The represented object for typed text; an empty answer makes no token.
    std::function<QString(const QString& editing)> representedObjectForEditingString;
    std::function<QString(const QString& object)> displayStringForRepresentedObject;
    // The text a token becomes when edited.
    std::function<QString(const QString& object)> editingStringForRepresentedObject;
    std::function<TokenStyle(const QString& object)> styleForRepresentedObject;
    // Fills the token's menu; false: the token has none.
    std::function<bool(QMenu& menu, const QString& object, int index)> menuForRepresentedObject;
    // The objects that may be added at index (a veto: none, some or all).
    std::function<QStringList(const QStringList& proposed, int index)> shouldAddObjects;
    // Completions for the text being typed (the one token being edited,
    // wherever it stands).
    std::function<QStringList(const QString& substring)> completionsForSubstring;
    // The tokens or the typed text changed.
    std::function<void()> changed;

    // ---- contents ----
    // The tokens' represented objects, in order.
    QStringList objectValue() const;
    // Replaces every token (the typed text is cleared); no veto is asked.
    void setObjectValue(const QStringList& objects);
    // Replaces the tokens with those made of text, cut at the tokenizing
    // characters (as if typed and ended).
    void setText(const QString& text);
    // The represented objects joined by ", ", then any typed text.
    QString text() const;
    // The text typed but not yet a token.
    QString editingText() const;
    // Makes tokens of the typed text (as Return does).
    void tokenizeEditingText();

    int tokenCount() const { return int(fTokens.size()); }
    QString representedObject(int index) const;
    QString displayString(int index) const;
    TokenStyle tokenStyle(int index) const;
    QWidget* tokenWidget(int index) const;
    // Asks for every token's display string and style again (after the
    // facts behind them changed).
    void refreshTokens();
    void removeToken(int index);
    // The token becomes editable text in its place (what was being typed
    // becomes tokens first); ending the edit puts the tokens made of the
    // text there.
    void editToken(int index);
    // Where the text being typed stands among the tokens (tokenCount() at
    // the end).
    int editingIndex() const;
    // Replaces a token's represented object (its menu's choices).
    void setRepresentedObject(int index, const QString& object);
    // The token's menu, built afresh (null when it has none).
    std::unique_ptr<QMenu> menuForToken(int index);
    // Shows the token's menu below it without blocking.
    void popUpMenuForToken(int index);

    QLineEdit* editor() const { return fEditor; }
    QCompleter* completer() const { return fCompleter; }
    // The completions last offered (empty when none).
    QStringList currentCompletions() const;
    bool completionPending() const { return fCompletionTimer.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TokenChip;
    struct Entry {
        QString object;
        TokenChip* chip = nullptr;
    };
    // Pieces of text cut at the tokenizing characters, trimmed, empty ones
    // dropped.  trailing receives what follows the last tokenizing
    // character (null: everything becomes pieces).
    QStringList split(const QString& text, QString* trailing) const;
    // Turns pieces into objects and asks the veto; adds what is accepted
    // where the text being typed stands, and answers how many were added.
    int addPieces(const QStringList& pieces);
    // The editor's width when it stands between tokens.
    int editorWidthBetweenTokens() const;
    void insertEntry(int index, const QString& object);
    void updateChip(Entry& entry);
    void layoutTokens(int width);
    int layoutHeight(int width) const;
    void editorEdited(const QString& text);
    void offerCompletions();
    void notifyChanged();
    int indexOfChip(const TokenChip* chip) const;

    QString fTokenizing = QStringLiteral(" ,/\t");
    bool fRespectsQuotes = false;
    std::chrono::milliseconds fCompletionDelay{500};
    std::vector<Entry> fTokens;
    QLineEdit* fEditor = nullptr;
    QCompleter* fCompleter = nullptr;
    QStringListModel* fCompletions = nullptr;
    Timer fCompletionTimer;
    bool fAdding = false;   // a tokenizing in progress (edits it makes are not typing)
    int fEditingIndex = -1;   // where the typed text stands; -1 at the end
};

}  // namespace varn::ui::kit
