// The composer's identity and signature choice: switching identity takes
// over its options, moves its copy-to-self address among the recipients and
// swaps the signature text in the body.
#include "ui/composer/MessageWindowController.h"

#include "bodies/CDraftObject.h"
#include "headers/CArticleHeader.h"
#include "store/CAliasObject.h"
#include "store/CSignatureObject.h"
#include "subjects/UMessageUtils.h"
#include "ui/composer/ComposerBody.h"
#include "ui/kit/TokenField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace varn::ui {

namespace {

// The value starts at 0, so a key for which getValue writes nothing reads as 0.
std::int32_t ComposerIdentityLong(const CDraftObject* draft, std::int32_t key)
{
    std::int32_t value = 0;
    draft->getValue(key, 'long', &value);
    return value;
}

QString ComposerSignatureText(const CSignatureObject* signature)
{
    if (signature == nullptr || signature->GetText() == nullptr || signature->GetTextLength() == 0)
        return {};
    QString text = QString::fromUtf8(signature->GetText(), qsizetype(signature->GetTextLength()));
    // CR LF must be replaced before single CRs, or each pair would become two line ends. The body
    // search in swapSignatures compares against text that has only LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The copy-to-self recipient of an identity, empty without one.
QString ComposerCopySelf(const CAliasObject* alias)
{
    if (alias == nullptr)
        return {};
    std::vector<char> buffer(256, '\0');
    if (!alias->GetCopySelfRecipient(buffer.data()))
        return {};
    return QString::fromUtf8(buffer.data());
}

// Drops the display name, so that an entry typed as a bare address can be matched with an
// identity's full recipient.
QString ComposerBareAddress(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::vector<char> address(256, '\0');
    std::vector<char> name(256, '\0');
    UMessageUtils::ExtractNameAndAddress(bytes.constData(), address.data(), name.data(), address.size());
    return QString::fromUtf8(address.data());
}

}  // namespace

// The order matters. The old signature is read before UpdateOptionsForCurrentAlias, which may
// change it, and the new identity is stored before that call, which is given no ID and works from
// the draft. Only then are the recipients adjusted and, if the signature differs, the body.
void MessageWindowController::setAlias(std::int32_t identityID)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return;
    const std::int32_t old = ComposerIdentityLong(draft, kDraftKeyIdentity);
    if (identityID == old)
        return;
    const std::int32_t oldSignature = ComposerIdentityLong(draft, kDraftKeySignature);
    draft->setValue(kDraftKeyIdentity, 'long', &identityID);
    draft->UpdateOptionsForCurrentAlias();
    selectTag(fAliasPopup, identityID);
    swapCopySelf(identityID, old);
    const std::int32_t signature = ComposerIdentityLong(draft, kDraftKeySignature);
    if (signature != oldSignature) {
        // A stored 0 selects the popup's -1 entry.
        selectTag(fSignaturePopup, signature == 0 ? -1 : signature);
        swapSignatures(signature, oldSignature);
    }
}

void MessageWindowController::setSignature(std::int32_t signatureID)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return;
    const std::int32_t old = ComposerIdentityLong(draft, kDraftKeySignature);
    // -2 asks for a random signature, so choosing it again is let through and draws anew; choosing
    // any other value twice does nothing.
    if (signatureID != -2 && signatureID == old)
        return;
    draft->setValue(kDraftKeySignature, 'long', &signatureID);
    selectTag(fSignaturePopup, signatureID);
    swapSignatures(signatureID, old);
}

// Adds a signature's text without changing the signature stored in the draft or shown in the
// popup. IDs of 0 and -1 are ignored.
void MessageWindowController::insertSignature(std::int32_t signatureID)
{
    if (signatureID > 0 || signatureID == -2)
        insertSignatureID(signatureID, false);
}

// With replace set, the view's selection is expected to be the old signature's text, as
// swapSignatures leaves it. Without it, the text replaces the user's selection if there is one,
// and otherwise goes to the start of a forwarded message or the end of any other.
void MessageWindowController::insertSignatureID(std::int32_t signatureID, bool replace)
{
    CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
    if (getDraftObject() == nullptr || list == nullptr || signatureID == -1 || fIsSentMessage)
        return;
    // The drawn ID is not stored: the draft keeps -2, which is why swapSignatures later has to
    // look for any signature of the list.
    const std::int32_t id = signatureID == -2 ? CSignatureObjectList::GetRandomSignatureID() : signatureID;
    QString text = ComposerSignatureText(dynamic_cast<CSignatureObject*>(list->GetObjectByID(id)));
    if (text.isEmpty())
        return;
    QTextEdit* view = fBody->view();
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection())
        cursor.movePosition(fIsForward ? QTextCursor::Start : QTextCursor::End);
    // Moving the cursor made no selection, so this still tells whether the text is added or
    // replaces something.
    const bool fresh = !cursor.hasSelection();
    // Keeps the signature apart from the message: "Sig" becomes "Sig\n\n" above a forwarded text
    // and "\n\nSig" below other text. A signature that brings its own leading line end is taken as
    // it is.
    if (fresh && !text.startsWith(u'\n'))
        text = fIsForward ? text + QStringLiteral("\n\n") : QStringLiteral("\n\n") + text;
    if (replace)
        text.remove(QStringLiteral("-- \n"));   // the old separator stays in the body
    const int start = cursor.selectionStart();
    // The text goes in as text: markup in a signature is never markup here.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(text, QTextCharFormat());
    cursor.endEditBlock();
    // The caret goes before the new text, so that typing continues ahead of the signature. When a
    // user's selection was replaced, it stays behind the inserted text.
    if (replace || fresh)
        cursor.setPosition(start);
    view->setTextCursor(cursor);
}

// Looks for the old signature's text in the body, then removes it (newID -1) or selects it for
// insertSignatureID to replace. If it isn't found, for example because the user edited it, the new
// one is inserted as an addition.
void MessageWindowController::swapSignatures(std::int32_t newID, std::int32_t oldID)
{
    CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
    if (list == nullptr)
        return;
    QTextEdit* view = fBody->view();
    const int remembered = view->textCursor().position();
    bool found = false;
    if (oldID != -1) {
        // The list counts from 1. A positive oldID passes over every other signature; any other
        // value, such as -2 for random, lets each signature be tried until one is found in the
        // body.
        for (ArrayIndexT i = 1; i <= list->GetCount() && !found; ++i) {
            auto* signature = dynamic_cast<CSignatureObject*>(list->GetObject(i));
            if (signature == nullptr || (oldID >= 1 && signature->GetID() != oldID))
                continue;
            QString needle = ComposerSignatureText(signature);
            // The separator is left out of the search because a replaced signature goes in without
            // it and stands below the separator already there.
            needle.remove(QStringLiteral("-- \n"));
            if (needle.isEmpty())
                continue;
            // toPlainText swaps separators and hard blanks one for one, so an offset in this
            // string is also a cursor position in the document.
            const QString body = view->document()->toPlainText();
            const qsizetype at = body.indexOf(needle);
            if (at < 0) {
                if (oldID >= 1)
                    break;   // the old signature is not in the body
                continue;
            }
            found = true;
            QTextCursor cursor(view->document());
            cursor.setPosition(int(at));
            cursor.setPosition(int(at + needle.size()), QTextCursor::KeepAnchor);
            if (newID == -1) {
                cursor.removeSelectedText();
                // Its separator line goes with it.
                const QString rest = view->document()->toPlainText();
                const qsizetype separator = rest.lastIndexOf(QStringLiteral("--"), at > 0 ? at - 1 : 0);
                if (separator >= 0) {
                    QTextCursor dashes(view->document());
                    dashes.setPosition(int(separator));
                    qsizetype end = separator + 2;
                    while (end < rest.size() && (rest[end] == u' ' || rest[end] == u'\n'))
                        ++end;
                    dashes.setPosition(int(end), QTextCursor::KeepAnchor);
                    dashes.removeSelectedText();
                }
                view->setTextCursor(cursor);
            } else {
                // Hands the selected old text to insertSignatureID through the view's cursor.
                view->setTextCursor(cursor);
            }
        }
    }
    if (newID != -1)
        insertSignatureID(newID, found);
    if (found) {
        QTextCursor restored(view->document());
        // The body may have become shorter, so the old caret position is capped. characterCount
        // includes the final paragraph separator, which makes count - 1 the last valid position;
        // for an empty body that is 0.
        restored.setPosition(std::min(remembered, view->document()->characterCount() - 1));
        view->setTextCursor(restored);
    }
}

// Takes the old identity's copy-to-self address out of the recipients and puts the new one in.
// Nothing happens unless both identities exist and at least one of them has the option on.
void MessageWindowController::swapCopySelf(std::int32_t newID, std::int32_t oldID)
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (newID == oldID || aliases == nullptr)
        return;
    auto* newAlias = dynamic_cast<CAliasObject*>(aliases->GetObjectByID(newID));
    auto* oldAlias = dynamic_cast<CAliasObject*>(aliases->GetObjectByID(oldID));
    if (newAlias == nullptr || oldAlias == nullptr)
        return;
    bool newFlag = false;
    bool oldFlag = false;
    newAlias->getValue(kPropAliasCopySelf, 'bool', &newFlag, sizeof newFlag);
    oldAlias->getValue(kPropAliasCopySelf, 'bool', &oldFlag, sizeof oldFlag);
    if (!newFlag && !oldFlag)
        return;
    const QString newAddress = ComposerCopySelf(newAlias);
    const QString oldAddress = ComposerCopySelf(oldAlias);
    const std::vector<QString> entries = recipientEntries(fRecipients->text());
    // An entry matches in its full form or as the bare address, and the comparison is exact,
    // including case. Entries of three bytes or fewer don't count and are dropped from the rebuilt
    // list below.
    auto present = [&](const QString& address) {
        if (address.isEmpty())
            return false;
        const QString bare = ComposerBareAddress(address);
        for (const QString& entry : entries)
            if (entry.toUtf8().size() > 3 && (entry == address || entry == bare))
                return true;
        return false;
    };
    const bool oldPresent = present(oldAddress);
    const bool newPresent = present(newAddress);
    // The field already is as it should be, so the user's text is not rewritten.
    if (!newAddress.isEmpty() && newPresent && !oldPresent)
        return;
    QStringList kept;
    const QString oldBare = ComposerBareAddress(oldAddress);
    for (const QString& entry : entries) {
        if (entry.toUtf8().size() <= 3)
            continue;
        // Every copy of the old address goes, in either form. The others keep their order and the
        // new address comes last: "a, old, b" becomes "a, b, new".
        if (oldPresent && (entry == oldAddress || entry == oldBare))
            continue;
        kept.push_back(entry);
    }
    if (!newAddress.isEmpty() && !newPresent) {
        kept.push_back(newAddress);
        setRecipientRole(newAddress, RecipientRole::kTo);
    }
    fRecipients->setText(kept.join(QStringLiteral(", ")));
}

// The popups are rebuilt even without a draft. With one, the draft decides which identity is shown
// afterwards, not the popup's earlier selection.
void MessageWindowController::aliasesChanged()
{
    CDraftObject* draft = getDraftObject();
    rebuildPopups();
    if (draft != nullptr)
        selectTag(fAliasPopup, ComposerIdentityLong(draft, kDraftKeyIdentity));
}

// Acts only if the popup still shows the deleted identity, so that must be tested before
// rebuildPopups. Unlike setAlias, this leaves the options, recipients and signature as they are.
void MessageWindowController::aliasDeleted(std::int32_t identityID)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || identityID == 0 || selectedTag(fAliasPopup) != identityID)
        return;
    std::int32_t identity = ComposerIdentityLong(draft, kDraftKeyIdentity);
    // If the draft already names another identity, that one is kept; the default steps in only for
    // the deleted one.
    if (identity == identityID)
        identity = CAliasObjectList::GetDefaultAliasID();
    draft->setValue(kDraftKeyIdentity, 'long', &identity);
    // The header holds its own copy of the identity, which has to follow the draft's.
    if (CArticleHeader* header = draft->GetHeader())
        header->SetAliasID(identity);
    rebuildPopups();
    selectTag(fAliasPopup, identity);
}

}  // namespace varn::ui
