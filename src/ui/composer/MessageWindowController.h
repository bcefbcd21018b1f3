// The composer window: one outgoing post or mail (a draft of the Drafts
// box, or a sent item shown read-only) with its header rows above the
// editable body.  It loads the draft into its controls, saves them back,
// asks before a new draft is discarded, and hands the draft to the network
// engine: a post as a post job on a new news thread of the chosen server,
// a mail as an SMTP task on the mail thread.
//
// Saving is a chain: a question (attachments about to be dropped) may come
// first as a sheet, and closing, deleting and quitting wait for its answer.
// A save that fails keeps the window open and says why; the draft file is
// always replaced whole by the engine.
#pragma once

#include "bodies/Replies.h"
#include "headers/HeaderTypes.h"
#include "ui/composer/ComposerTokens.h"
#include "ui/composer/MessageChecks.h"
#include "ui/composer/MessageOptionsController.h"
#include "ui/composer/MessageViewController.h"
#include "ui/kit/Observers.h"
#include "ui/kit/RowModel.h"
#include "ui/kit/Responder.h"
#include "ui/kit/WindowController.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QToolButton;

namespace varn {
class CMessageSet;
class OutboxScheduler;
class SMessageSetOpen;
}  // namespace varn

namespace varn::ui {

class UserDefaults;

namespace kit {
class Toolbar;
class SegmentedControl;
class TokenField;
class TableView;
class IndexSet;
enum class TokenStyle;
}  // namespace kit

class ComposerWindows;

class MessageWindowController final : public kit::WindowController,
                                      public kit::Responder,
                                      public DraftComposer,
                                      public ComposerBodyHost {
public:
    static constexpr const char* kAutosaveName = "VarnholtMessageWindow";
    static constexpr const char* kToolbarIdentifier = "MessageWindowToolbar";
    static constexpr const char* kOutFieldsKey = "OutFields";
    static constexpr const char* kWarningDeleteDraftKey = "WarningDeleteDraft";
    // The optional rows of "OutFields".
    enum Field { kFollowupToField = 0, kRecipientsField = 1, kSignatureField = 2, kAttachmentsField = 3 };
    // A toolbar button's fixed size.
    static constexpr int kToolbarButtonWidth = 42;
    static constexpr int kToolbarButtonHeight = 27;
    // The longest window title, in bytes of UTF-8.
    static constexpr std::size_t kTitleLimit = 255;

    // A recipient token's role.
    using RecipientRole = RecipientToken::Role;

    explicit MessageWindowController(ComposerWindows& controller);
    ~MessageWindowController() override;

    ComposerWindows& controller() const { return fController; }

    // ---- DraftComposer (the openers) ----
    void LoadWindow() override {}
    void SetIsNewObject(bool isNew) override { fIsNewObject = isNew; }
    void SetIsForward(bool isForward) override { fIsForward = isForward; }
    void SetDraftObject(CDraftObject* draft) override { setDraftObject(draft); }
    void SetFieldValue(bool value, int field) override { setFieldValue(value, field); }
    void AddAttachment(const std::filesystem::path& file) override;
    void ShowWindow() override { showWindow(); }

    void setDraftObject(CDraftObject* draft);
    CDraftObject* getDraftObject() const { return fBody->getDraftObject(); }
    // Shows or hides an optional row; the choice is kept for every
    // composer ("OutFields").
    void setFieldValue(bool value, int field);
    bool fieldShown(int field) const;
    bool isNewObject() const { return fIsNewObject; }
    bool isForward() const { return fIsForward; }
    bool isSentMessage() const override { return fIsSentMessage; }
    bool draftDeleted() const { return fDraftDeleted; }

    void updateDisplay();
    void updateWindowTitle();
    void updateForSent();
    void updateToolbarStatus();
    void establishFirstResponder();
    // The title for a subject and set name (none without a draft).
    static QString windowTitleFor(const QString& subject, const QString* setName);

    // ---- actions ----
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateToolbarItem(const kit::ToolbarItem& item) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    bool readyToSend() const;

    void postDraft() { checkMessage(true); }
    void queueDraft() { checkMessage(false); }
    void saveAsDraft();
    void saveDocument() override;
    // Asks first when the draft holds text (unless suppressed).
    void deleteDraft();
    void copyToDrafts();
    // Opens the message options sheet on the window.
    void draftOptions();
    MessageOptionsController* optionsSheet() const { return fOptions; }
    // ROT13 of the body's selection, quote levels kept.
    void rot13Selection();
    // One quote level more (raise) or less for every selected paragraph.
    void adjustQuoteLevel(bool raise);
    // The clipboard's text (HTML flattened), wrapped at the draft's column
    // and quoted, in place of the selection.
    void pasteAsQuotation();
    // The selection hard-wrapped at the draft's column, quotes kept.
    void rewrapSelection();
    // A new snippet of the selection, opened in the preferences.
    void snippetFromSelection();
    // The draft's wrap column (998: none).
    std::int16_t wrapColumn() const;
    // Whether a text command of the menus can run now.
    bool validateTextCommand(const std::string& selector) const;
    // The netiquette checks before sending; when all pass (or the user
    // goes on past them), the draft is saved ready to send and sent or
    // queued.
    void checkMessage(bool sendNow);
    // What the checks look at now.
    MessageChecks::Facts checkFacts() const;
    const MessageChecks& messageChecks() const { return fChecks; }
    // Saves with content state; done (may be empty) hears whether the draft
    // was saved.  With close, a saved draft's window closes.
    void save(HeaderContentState content, bool close, std::function<void(bool saved)> done = {});
    void reallyPost();

    // The user's close (close button, Close command, quit): by the rules
    // of a new, existing, sent or deleted draft.  done hears whether the
    // window closed.
    void requestClose(std::function<void(bool closed)> done = {});
    // Closes without asking (after sending, queueing, deleting).
    void closeByProgram();

    // ---- the controls (tests and the later rows read them) ----
    kit::TokenField* newsgroupsField() const { return fNewsgroups; }
    kit::TokenField* followupToField() const { return fFollowupTo; }
    kit::TokenField* recipientField() const { return fRecipients; }
    QLineEdit* subjectField() const { return fSubject; }
    QComboBox* aliasPopup() const { return fAliasPopup; }
    QComboBox* serverPopup() const { return fServerPopup; }
    QComboBox* signaturePopup() const { return fSignaturePopup; }
    QComboBox* encodingPopup() const { return fEncodingPopup; }
    QLabel* attachmentField() const { return fAttachmentSummary; }
    kit::SegmentedControl* attachmentAddRemove() const { return fAddRemove; }
    QLabel* attachmentLabel() const { return fAttachmentLabel; }
    QLabel* encodingLabel() const { return fEncodingLabel; }
    kit::TableView* attachmentTable() const { return fAttachmentTable; }
    QToolButton* attachmentDisclosureButton() const { return fDisclosure; }
    QToolButton* fieldsPopup() const { return fFieldsPopup; }
    QWidget* headerLabel(int row) const;
    kit::Toolbar* toolbar() const { return fToolbar; }
    MessageViewController& messageViewController() const { return *fBody; }

    // A recipient's role (the token menu's choice).
    void setRecipientRole(const QString& address, RecipientRole role);
    RecipientRole recipientRole(const QString& address) const;
    // The entries of a field: recipients split at commas, slashes and tabs
    // outside quotes and angle brackets (a blank does not split them);
    // groups at blanks, commas, slashes and tabs.
    static std::vector<QString> recipientEntries(const QString& text);
    static std::vector<QString> groupEntries(const QString& text);

    // ---- tokens ----
    // A group token is rounded when the chosen server lists the group (or
    // there is no server or no group list to ask); otherwise plain, but
    // "poster" in Followup-To is always rounded.
    kit::TokenStyle groupTokenStyle(const QString& group, bool followupTo) const;
    // A recipient token is rounded when its address is valid.
    static kit::TokenStyle recipientTokenStyle(const QString& recipient);
    // The display name of "Name <address>", else the text itself.
    static QString recipientDisplayName(const QString& recipient);
    // The groups of every subscription beginning with typed (case counts),
    // sorted without regard to case.
    static QStringList groupCompletions(const QString& typed);
    // The addresses the program holds (identities, recipients of sent and
    // waiting items) whose address or name begins with typed, any case.
    static QStringList addressCompletions(const QString& typed);
    // A recipient token's menu: its address, "Edit Address", then To, CC
    // and BCC with the token's role checked.
    bool fillRecipientMenu(QMenu& menu, const QString& recipient, int index);

    // ---- rows and attachments ----
    // A fields popup item (tags 1 to 4 for the optional rows): the row's
    // choice is inverted for every composer; switching the attachments row
    // on also opens its list.
    void fieldsChanged(int tag);
    // Shows or hides the attachment list below the attachments row.
    void setAttachmentsDisclosed(bool disclosed);
    bool attachmentsDisclosed() const { return fAttachmentsDisclosed; }
    // The add/remove control: tag 0 asks for files, tag 1 removes the
    // selected attachments.
    void addRemoveAttachment(int tag);
    void removeSelectedAttachments();
    // The table, the summary and the remove segment from the draft.
    void reloadAttachments();
    // Places the rows, the attachment list, the fields popup and the body.
    void layoutRows();
    // The band over the attachments row where a drag opens the list
    // (central widget coordinates).
    QRect attachmentDragBand() const;
    // A drag of attachment rows: their indexes under the attachment drag
    // type, marked as this composer's, and their files for other programs
    // (copied, never moved).
    QMimeData* attachmentDragData(const kit::IndexSet& rows) const;
    bool isOwnAttachmentDrag(const QMimeData& data) const override;
    // The encoding popup keeps its left edge and height; its width follows
    // the title chosen.
    void resizeEncodingPopup();
    // The row pitch and the distances below the attachment label (bottom
    // edges) of the list's controls and the fields popup.
    static constexpr int kRowPitch = 28;
    static constexpr int kListTableOffset = 120;
    static constexpr int kListAddRemoveOffset = 145;
    static constexpr int kListEncodingLabelOffset = 142;
    static constexpr int kListEncodingPopupOffset = 144;
    static constexpr int kFieldsPopupClosedOffset = 30;
    static constexpr int kFieldsPopupOpenOffset = 175;

    // ---- identity, server and signature ----
    // The identity chosen: its options, copy-to-self address and signature
    // come with it.
    void setAlias(std::int32_t identityID);
    // The signature chosen (-1 none, -2 a random one, drawn again each
    // time): the body's old signature is replaced.
    void setSignature(std::int32_t signatureID);
    // Inserts a signature: replacing the selection (replace) or fresh at
    // the body's end (its start for a forward) after two line breaks.
    void insertSignatureID(std::int32_t signatureID, bool replace);
    void swapSignatures(std::int32_t newID, std::int32_t oldID);
    void swapCopySelf(std::int32_t newID, std::int32_t oldID);
    void aliasesChanged();
    void aliasDeleted(std::int32_t identityID);

    // ---- ComposerBodyHost ----
    bool addAttachmentFiles(const QStringList& files) override;
    std::vector<std::pair<QString, std::int32_t>> signatureItems() const override;
    void insertSignature(std::int32_t signatureID) override;
    void insertSnippet(std::int32_t snippetID) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void windowWillClose() override;

private:
    void buildWindow();
    void buildToolbar();
    void buildAttachmentList();
    bool attachmentTableEvent(QEvent* event);
    void startAttachmentDrag();
    // Pasted images saved in the cache folder ("image.png", "image-2.png",
    // ...) go once their draft lets go of them, unless another open
    // composer's draft still holds them.
    void removePastedImages(const std::vector<std::filesystem::path>& files) const;
    // Puts text (with "> " marks) in place of the body's selection.
    void replaceSelection(const std::string& text);
    void setUpTokenFields();
    void adjustFields();
    void rebuildPopups();
    void selectTag(QComboBox* popup, std::int32_t tag);
    std::optional<std::int32_t> selectedTag(const QComboBox* popup) const;
    void refreshAttachmentSummary();
    void placeFocusOnShow();
    // Focus by the draft's kind: when it is shown, or once its body has
    // loaded.
    void placeFocus(bool onShow);
    void messageFinishedLoading();
    void messageGoingAway(const platform::Notification& note);
    void finishSave(HeaderContentState content, bool close, bool dropAttachments,
                    const std::function<void(bool)>& done);
    bool writeDraft(HeaderContentState content, bool dropAttachments);
    void deleteDraftNow();
    void sendOrQueue(bool sendNow);
    void showSaveFailure();
    bool isBeingSent() const;
    CMessageSet* draftSet() const;
    HeaderContentState currentContent() const;

    ComposerWindows& fController;
    std::unique_ptr<MessageViewController> fBody;
    std::unique_ptr<SMessageSetOpen> fKeepMessageSetOpen;
    kit::Observers fObservers;
    kit::Toolbar* fToolbar = nullptr;
    QLabel* fNewsgroupsLabel = nullptr;
    kit::TokenField* fNewsgroups = nullptr;
    QLabel* fFollowupToLabel = nullptr;
    kit::TokenField* fFollowupTo = nullptr;
    QLabel* fRecipientLabel = nullptr;
    kit::TokenField* fRecipients = nullptr;
    QLabel* fSubjectLabel = nullptr;
    QLineEdit* fSubject = nullptr;
    QLabel* fAliasLabel = nullptr;
    QComboBox* fAliasPopup = nullptr;
    QComboBox* fServerPopup = nullptr;
    QLabel* fSignatureLabel = nullptr;
    QComboBox* fSignaturePopup = nullptr;
    QLabel* fAttachmentLabel = nullptr;
    QLabel* fAttachmentSummary = nullptr;
    kit::SegmentedControl* fAddRemove = nullptr;
    QLabel* fEncodingLabel = nullptr;
    QComboBox* fEncodingPopup = nullptr;
    QWidget* fCentral = nullptr;
    QToolButton* fDisclosure = nullptr;
    QToolButton* fFieldsPopup = nullptr;
    kit::TableView* fAttachmentTable = nullptr;
    std::unique_ptr<kit::RowModel::DataSource> fAttachmentRows;
    bool fAttachmentsDisclosed = false;
    // A press on an attachment row that may start a drag, and this
    // composer's mark on the drags it starts.
    std::optional<QPoint> fAttachmentPress;
    QByteArray fAttachmentDragOwner;
    std::map<QString, RecipientRole> fRoles;
    QPointer<MessageOptionsController> fOptions;
    MessageChecks fChecks;
    bool fIsNewObject = false;
    bool fIsForward = false;
    bool fIsSentMessage = false;
    // The serial number of the draft shown: a notice that an article went
    // away names this draft only with its address and this number.
    std::uint64_t fDraftSerial = 0;
    bool fDraftDeleted = false;
    bool fClosingByProgram = false;
    bool fAsking = false;
};

}  // namespace varn::ui
