/*
 * Connects a plain-text editor widget with a draft and with the window that hosts it. MessageView
 * catches keys, pastes, drops and context menus and passes what needs more than text editing to
 * its controller. The controller turns files and images into attachments through fHost, and pasted
 * text into body text through ComposerBody. setDraftObject stores the draft and loads its text
 * through setMessage, which also sets whether the view is editable. Nothing here writes the text
 * back: plainText returns the body, and storing it is left to the caller.
 */
#include "ui/composer/MessageViewController.h"

#include "bodies/CDraftObject.h"
#include "bodies/MCOMessageParser.h"
#include "store/CSnippetObject.h"
#include "ui/base/Guarded.h"
#include "ui/common/ImageExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerClipboard.h"
#include "ui/kit/Services.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

namespace varn::ui {

ComposerBodyHost::~ComposerBodyHost() = default;

// The answer for hosts that do not override it: every drag counts as coming from outside, so its
// files are attached.
bool ComposerBodyHost::isOwnAttachmentDrag(const QMimeData&) const { return false; }

// ---- MessageView ------------------------------------------------------------------------

MessageView::MessageView(MessageViewController& controller, QWidget* parent)
    : QTextEdit(parent), fController(controller)
{
    setObjectName(QStringLiteral("content"));
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setUndoRedoEnabled(true);
}

MessageView::~MessageView() = default;

// Passes true to insertLineBreak, as Alt+Return does in keyPressEvent, and falls back to a plain
// new block where that reports false. textCursor returns a copy, so the moved cursor must be set
// back.
void MessageView::insertLineBreakInQuote()
{
    QTextCursor cursor = textCursor();
    if (!ComposerBody::insertLineBreak(cursor, true))
        cursor.insertBlock();
    setTextCursor(cursor);
}

void MessageView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with KeypadModifier; without masking it off, that key
    // would not match NoModifier below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The body takes no styles: the usual bold, italic and underline keys
    // change nothing.
    if (modifiers == Qt::ControlModifier &&
        (event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U)) {
        event->accept();
        return;
    }
    if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (modifiers == Qt::NoModifier || modifiers == Qt::AltModifier)) {
        QTextCursor cursor = textCursor();
        if (ComposerBody::insertLineBreak(cursor, modifiers == Qt::AltModifier)) {
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        // Outside quotes: a plain new line, without any format carried on.
        cursor.insertBlock(ComposerBody::formatForLevel(0), QTextCharFormat());
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Save)) {
        if (ComposerBodyHost* host = fController.getWindowController()) {
            host->saveDocument();
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

bool MessageView::canInsertFromMimeData(const QMimeData* source) const
{
    if (isReadOnly() || source == nullptr)
        return false;
    // Files and images pass although the view holds plain text, because insertFromMimeData offers
    // them to the controller first. Qt asks here before a paste or drop, so a refusal would keep
    // them from getting that far.
    return source->hasUrls() || source->hasImage() || source->hasHtml() || source->hasText();
}

void MessageView::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly())
        return;
    // paste reports true for everything it dealt with, including an image it could not save;
    // QTextEdit gets only what it left alone.
    if (!fController.paste(source))
        QTextEdit::insertFromMimeData(source);
}

void MessageView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> standard(createStandardContextMenu(event->pos()));
    std::unique_ptr<QMenu> menu = fController.contextMenu(standard.get());
    menu->exec(event->globalPos());
}

// ---- MessageViewController --------------------------------------------------------------

MessageViewController::MessageViewController(QWidget* parent) : fView(new MessageView(*this, parent)) {}

MessageViewController::~MessageViewController()
{
    // The window owns the view; it may already be gone.
    delete fView.data();
}

void MessageViewController::setDraftObject(CDraftObject* draft)
{
    fDraft = draft;
    // Without a draft the view is only emptied: fFinished is not called and the read-only state
    // stays as it was.
    if (draft == nullptr) {
        fView->clear();
        return;
    }
    setMessage();
}

void MessageViewController::setMessage()
{
    QString text;
    if (fDraft != nullptr) {
        guarded([&] {
            // The draft's own text (never the word-wrapped form).
            if (MCOMessageParser* parser = fDraft->GetDraftParser(false))
                text = QString::fromUtf8(parser->plainTextRendering());
        }, "The draft's text could not be read");
    }
    ComposerBody::setText(*fView->document(), text);
    // setText changes the document, so the modified flag is cleared after it; in the other order a
    // freshly loaded draft would count as edited.
    fView->document()->setModified(false);
    updateEditable();
    if (fFinished)
        fFinished();
}

void MessageViewController::updateEditable()
{
    const bool sent = fHost != nullptr && fHost->isSentMessage();
    fView->setReadOnly(sent);
    // Dropped files become attachments through the host, so drops need one; without a host the
    // text can still be edited.
    fView->setAcceptDrops(!sent && fHost != nullptr);
    fView->setProperty("contenteditable", sent ? QStringLiteral("false") : QStringLiteral("true"));
}

void MessageViewController::showCursorAtEnd()
{
    QTextCursor cursor = fView->textCursor();
    cursor.movePosition(QTextCursor::End);
    fView->setTextCursor(cursor);
    fView->ensureCursorVisible();
}

void MessageViewController::showCursorAtStart()
{
    QTextCursor cursor = fView->textCursor();
    cursor.movePosition(QTextCursor::Start);
    fView->setTextCursor(cursor);
    fView->ensureCursorVisible();
}

QString MessageViewController::getSelectedText() const
{
    // selectedText marks block ends with U+2029 and line breaks inside a block with U+2028; both
    // become ordinary newlines here.
    QString text = fView->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QString MessageViewController::plainText() const { return ComposerBody::plainText(*fView->document()); }

bool MessageViewController::paste(const QMimeData* data)
{
    const ClipboardContent content = ComposerClipboard::read(data);
    QString text = content.text;
    switch (content.kind) {
    case ClipboardContent::Kind::kFiles:
        // Addresses are never pasted as text: local files become
        // attachments, anything else adds nothing.  Rows dragged from
        // the window's own list are attached already.
        if (fHost != nullptr && !fHost->isOwnAttachmentDrag(*data))
            fHost->addAttachmentFiles(content.files);
        return true;
    case ClipboardContent::Kind::kImage: {
        // The host takes attachments as file paths, so a pasted image is first written to a file.
        // A failed write beeps and still returns true, or QTextEdit would be given the data to
        // insert itself.
        const std::optional<QString> saved = saveAsPNGToCache(content.image, QStringLiteral("image.png"));
        if (!saved) {
            kit::Services::sound().beep();
            return true;
        }
        if (fHost != nullptr)
            fHost->addAttachmentFiles({*saved});
        return true;
    }
    case ClipboardContent::Kind::kHTML:
    case ClipboardContent::Kind::kText: {
        QTextCursor cursor = fView->textCursor();
        ComposerBody::insertQuotedText(cursor, text);
        cursor.clearSelection();
        fView->setTextCursor(cursor);
        return true;
    }
    case ClipboardContent::Kind::kRTF:
    case ClipboardContent::Kind::kNone: break;
    }
    return false;
}

std::unique_ptr<QMenu> MessageViewController::contextMenu(QMenu* standard)
{
    auto menu = std::make_unique<QMenu>();
    const QList<QAction*> actions = standard != nullptr ? standard->actions() : QList<QAction*>{};
    for (QAction* action : actions) {
        // The new menu becomes the parent, so the actions stay valid after the standard menu is
        // gone.
        action->setParent(menu.get());
        menu->addAction(action);
        // Qt gives its paste action this object name. The two submenus follow directly after it; a
        // standard menu without it gets neither, and a null one yields an empty menu.
        if (action->objectName() != QLatin1String("edit-paste"))
            continue;

        QMenu* signatures = menu->addMenu(QObject::tr("Insert Signature"));
        signatures->menuAction()->setData(kSignatureMenuTag);
        if (fHost != nullptr) {
            for (const auto& [title, id] : fHost->signatureItems()) {
                QAction* item = signatures->addAction(title);
                item->setData(id);
                ComposerBodyHost* host = fHost;
                QObject::connect(item, &QAction::triggered, item, [host, id = id] {
                    guarded([&] { host->insertSignature(id); }, "The signature could not be inserted");
                });
            }
        }
        signatures->setEnabled(!signatures->isEmpty() && !fView->isReadOnly());

        QMenu* snippets = menu->addMenu(QObject::tr("Insert Snippet"));
        snippets->menuAction()->setData(kSnippetMenuTag);
        CSnippetObjectList* list = CSnippetObjectList::GetSnippetList();
        if (list != nullptr && list->GetCount() > 0) {
            // The list counts from 1: with 3 snippets, i runs through 1, 2 and 3.
            for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
                CVarnObject* snippet = list->GetObject(i);
                if (snippet == nullptr)
                    continue;
                QAction* item = snippets->addAction(QString::fromUtf8(snippet->GetName().c_str()));
                // The lambda keeps the ID rather than the snippet pointer, so it does not depend
                // on the object still being there when the item is chosen.
                const std::int32_t id = snippet->GetID();
                item->setData(id);
                ComposerBodyHost* host = fHost;
                QObject::connect(item, &QAction::triggered, item, [host, id] {
                    if (host != nullptr)
                        guarded([&] { host->insertSnippet(id); }, "The snippet could not be inserted");
                });
            }
        } else {
            // Without snippets the menu keeps its own item.
            QAction* none = snippets->addAction(QObject::tr("No Snippets"));
            none->setEnabled(false);
        }
        // Unlike the signatures menu, this one stays enabled with nothing to insert, so that the
        // No Snippets item can be seen.
        snippets->setEnabled(!fView->isReadOnly());
    }
    return menu;
}

}  // namespace varn::ui
