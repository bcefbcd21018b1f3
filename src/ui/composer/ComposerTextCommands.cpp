// The composer's commands on the body's selection: paste as a quotation,
// re-wrap, a snippet inserted or made from the selection, and which of
// them the menus offer.  Each takes the selection (or the clipboard) as
// text with "> " marks, transforms it with the message-text utilities and
// puts the result in place of the selection.
#include "ui/composer/MessageWindowController.h"

#include "bodies/CDraftObject.h"
#include "bodies/ReplyText.h"
#include "bodies/TextFilters.h"
#include "foundation/VarnTypes.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "subjects/UMessageUtils.h"
#include "ui/base/Guarded.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerClipboard.h"
#include "ui/composer/ComposerWindows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCursor>

#include <vector>

namespace varn::ui {

std::int16_t MessageWindowController::wrapColumn() const
{
    CDraftObject* draft = getDraftObject();
    std::int16_t column = 998;
    if (draft != nullptr)
        draft->getValue(kDraftKeyWrapWidth, 'shor', &column);
    return column < 1 ? std::int16_t(998) : column;
}

void MessageWindowController::replaceSelection(const std::string& text)
{
    QTextEdit* view = fBody->view();
    QTextCursor cursor = view->textCursor();
    cursor.beginEditBlock();
    ComposerBody::insertQuotedText(cursor, QString::fromUtf8(text.data(), qsizetype(text.size())));
    cursor.endEditBlock();
    view->setTextCursor(cursor);
}

void MessageWindowController::pasteAsQuotation()
{
    if (getDraftObject() == nullptr || fIsSentMessage)
        return;
    // HTML on the clipboard gives its text only.
    const QByteArray text = ComposerClipboard::text().toUtf8();
    if (text.trimmed().isEmpty())
        return;
    std::string wrapped;
    UMessageUtils::WrapQuotedText(text.constData(), long(text.size()), wrapped, wrapColumn(), 0);
    std::string quoted;
    ReplyText::PasteQuotation(quoted, wrapped, false);
    replaceSelection(quoted);
}

void MessageWindowController::rewrapSelection()
{
    if (getDraftObject() == nullptr || fIsSentMessage)
        return;
    const QByteArray text = ComposerBody::selectedQuotedText(fBody->view()->textCursor()).toUtf8();
    if (text.isEmpty())
        return;
    try {
        std::string wrapped;
        UMessageUtils::ForceWrapQuotedText(text.constData(), long(text.size()), wrapped, wrapColumn());
        CTextFilterChain chain;
        chain.AddFilter(new CWordWrapFilter);
        std::vector<char> buffer(wrapped.begin(), wrapped.end());
        buffer.resize(wrapped.size() + 1);
        std::size_t length = wrapped.size();
        chain.ForceWrapText(buffer.data(), length, buffer.size());
        if (length == 0)
            return;
        replaceSelection(std::string(buffer.data(), length));
    } catch (OSErr error) {
        // Nothing came out of the wrapping: the selection stays as it was.
        qInfo("The selection was not re-wrapped (error %d)", int(error));
    }
}

void MessageWindowController::snippetFromSelection()
{
    if (getDraftObject() == nullptr)
        return;
    const QByteArray text = ComposerBody::selectedQuotedText(fBody->view()->textCursor()).toUtf8();
    if (text.isEmpty())
        return;
    CSnippetObject* snippet = nullptr;
    guarded([&] { snippet = CSnippetObjectList::SnippetWithString(std::string_view(text.constData(), std::size_t(text.size()))); },
            "The snippet could not be made from the selection");
    if (snippet != nullptr && fController.editSnippet)
        fController.editSnippet(snippet->GetID());
}

void MessageWindowController::insertSnippet(std::int32_t snippetID)
{
    CSnippetObjectList* list = CSnippetObjectList::GetSnippetList();
    auto* snippet = list != nullptr ? dynamic_cast<CSnippetObject*>(list->GetObjectByID(snippetID)) : nullptr;
    if (snippet == nullptr || fIsSentMessage || getDraftObject() == nullptr)
        return;
    const std::optional<std::string> text = snippet->GetRawData();
    if (!text)
        return;
    QTextEdit* view = fBody->view();
    QTextCursor cursor = view->textCursor();
    // A selection of nothing but blanks and line ends is kept; the snippet
    // goes before it.
    if (cursor.hasSelection() && ComposerBody::selectedQuotedText(cursor).trimmed().isEmpty())
        cursor.setPosition(cursor.selectionStart());
    cursor.beginEditBlock();
    ComposerBody::insertQuotedText(cursor, QString::fromUtf8(text->data(), qsizetype(text->size())));
    cursor.endEditBlock();
    // Typing goes on after the snippet.
    cursor.clearSelection();
    view->setTextCursor(cursor);
}

bool MessageWindowController::validateTextCommand(const std::string& selector) const
{
    const bool d = getDraftObject() != nullptr;
    const bool editable = d && !fIsSentMessage;
    const bool selection = fBody->view()->textCursor().hasSelection();
    if (selector == "pasteAsQuotation:") {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return editable && data != nullptr &&
               (data->hasText() || data->hasHtml() || data->hasFormat(QStringLiteral("text/rtf")));
    }
    // The body always has a selection, if only the caret: the commands
    // that work on it are on while the body can be edited, and do nothing
    // with an empty one.  The quote level needs selected text.
    if (selector == "ROT13:" || selector == "RewrapText:")
        return editable && fBody->view() != nullptr;
    if (selector == "adjustQuoteLevel:")
        return editable && selection;
    if (selector == "snippetFromSelection:")
        return d && fBody->view() != nullptr;
    if (selector == "insertSignature:") {
        const CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
        return editable && list != nullptr && list->GetCount() > 0;
    }
    if (selector == "insertSnippet:") {
        const CSnippetObjectList* list = CSnippetObjectList::GetSnippetList();
        return editable && list != nullptr && list->GetCount() > 0;
    }
    return false;
}

}  // namespace varn::ui
