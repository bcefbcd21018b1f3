// The composer's body editor: the draft's text in an editable view that
// stays plain text.  Styles cannot be applied (bold and italic keys do
// nothing), a paste of HTML gives its text only, pasted or dropped files
// and images become attachments, quoted text stays quoted, and Return
// inside a quote splits it (ComposerBody).
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTextEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QMimeData;

namespace varn {
class CDraftObject;
}

namespace varn::ui {

class MessageViewController;

// The drag type of the composer's attachment rows.
inline constexpr const char* kAttachmentTableDragType = "AttachmentTableViewDataType";

// What the body asks of its composer window.
class ComposerBodyHost {
public:
    virtual ~ComposerBodyHost();
    // Adds local files as attachments; the answer tells whether the paste
    // or drop was taken.
    virtual bool addAttachmentFiles(const QStringList& files) = 0;
    // Whether data is a drag of the window's own attachment rows (whose
    // files are attached already).
    virtual bool isOwnAttachmentDrag(const QMimeData& data) const;
    virtual bool isSentMessage() const = 0;
    // The signature menu's items (title and signature ID, -2 random).
    virtual std::vector<std::pair<QString, std::int32_t>> signatureItems() const = 0;
    virtual void insertSignature(std::int32_t signatureID) = 0;
    virtual void insertSnippet(std::int32_t snippetID) = 0;
    // The Save command typed in the body.
    virtual void saveDocument() = 0;
};

// The editable view.
class MessageView final : public QTextEdit {
public:
    explicit MessageView(MessageViewController& controller, QWidget* parent = nullptr);
    ~MessageView() override;

    // Alt+Return's menu path (a line break inside a quote).
    void insertLineBreakInQuote();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MessageViewController& fController;
};

class MessageViewController {
public:
    // The tags of the context menu's submenus.
    static constexpr int kSignatureMenuTag = -5;
    static constexpr int kSnippetMenuTag = -6;

    explicit MessageViewController(QWidget* parent = nullptr);
    ~MessageViewController();
    MessageViewController(const MessageViewController&) = delete;
    MessageViewController& operator=(const MessageViewController&) = delete;

    MessageView* view() const { return fView; }
    void setWindowController(ComposerBodyHost* host) { fHost = host; }
    ComposerBodyHost* getWindowController() const { return fHost; }

    // Keeps the draft (not owned) and shows its text; none clears the body.
    void setDraftObject(CDraftObject* draft);
    CDraftObject* getDraftObject() const { return fDraft; }
    // Shows the draft's parsed text again (after the draft was read again).
    void setMessage();
    // Editable unless the composer shows a sent message; a sent message
    // takes no drops.
    void updateEditable();

    void showCursorAtEnd();
    void showCursorAtStart();
    QString getSelectedText() const;
    // The body as the draft stores it: lines with their "> " marks.
    QString plainText() const;

    // A paste or drop: true when handled here (files, an image, HTML or
    // plain text), false for what the editor inserts itself (rich text
    // only, nothing usable).
    bool paste(const QMimeData* data);
    // The context menu: the editor's items, then right after Paste the
    // signature and snippet submenus.
    std::unique_ptr<QMenu> contextMenu(QMenu* standard);

    // Called once the body has been filled (the window places the caret
    // and inserts a new draft's signature).
    void setFinishedLoading(std::function<void()> callback) { fFinished = std::move(callback); }

private:
    ComposerBodyHost* fHost = nullptr;
    CDraftObject* fDraft = nullptr;
    QPointer<MessageView> fView;
    std::function<void()> fFinished;
};

}  // namespace varn::ui
