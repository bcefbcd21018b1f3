// The composer's attachment list and the placing of its header rows: the
// table of the draft's files (which are still to be sent, their names and
// sizes), adding with the file chooser, by dropping files on the table or
// the window, removing with the remove segment or the Delete key, and the
// rows stacked at a fixed pitch with the body taking the rest.
#include "ui/composer/MessageWindowController.h"

#include "bodies/CDraftObject.h"
#include "ui/common/PlainText.h"
#include "ui/composer/ComposerClipboard.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/kit/TokenField.h"
#include "ui/shell/Guarded.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QTextEdit>
#include <QToolButton>

namespace varn::ui {

namespace {

// One line of a file name, cut at 255 characters.
QString AttachmentOneLine(const QString& name) { return OneLineText(name.left(255)); }

// The rows of the attachment table, read from the composer's draft.
class ComposerAttachmentRows final : public kit::RowModel::DataSource {
public:
    explicit ComposerAttachmentRows(const MessageWindowController& composer) : fComposer(composer) {}

    int numberOfRowsInTable() const override
    {
        const CDraftObject* draft = fComposer.getDraftObject();
        return draft != nullptr ? int(draft->GetAttachments().size()) : 0;
    }
    QVariant objectValue(int row, int column, int role) const override
    {
        const CDraftObject* draft = fComposer.getDraftObject();
        if (draft == nullptr || row < 0 || std::size_t(row) >= draft->GetAttachments().size())
            return {};
        const DraftAttachment& attachment = draft->GetAttachments()[std::size_t(row)];
        if (attachment.file.empty())
            return {};
        const QFileInfo info(QString::fromStdString(attachment.file.string()));
        switch (column) {
        case 0:
            // The mark of a file still to be sent.
            if (role == Qt::DecorationRole && attachment.sentStatus != kAttachmentSent)
                return QColor(70, 130, 220);
            if (role == Qt::ToolTipRole)
                return attachment.sentStatus == kAttachmentSent ? QObject::tr("Sent") : QObject::tr("Not sent yet");
            return {};
        case 1:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return AttachmentOneLine(info.fileName());
            return {};
        default:
            if (role == Qt::DisplayRole && info.exists())
                return QLocale::system().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat);
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        }
    }

private:
    const MessageWindowController& fComposer;
};

// Placing rows: the label's bottom edge is the row's line; a field's bottom
// sits 3 below it, a popup's 5 below it.
constexpr int kRowsFirstLine = 30;
constexpr int kRowsLabelLeft = 8;
constexpr int kRowsLabelWidth = 88;
constexpr int kRowsFieldLeft = 100;
constexpr int kRowsRightMargin = 10;
constexpr int kRowsLabelHeight = 20;
constexpr int kRowsFieldHeight = 24;
constexpr int kRowsPopupHeight = 26;

}  // namespace

void MessageWindowController::buildAttachmentList()
{
    fAttachmentRows = std::make_unique<ComposerAttachmentRows>(*this);
    fAttachmentTable = new kit::TableView(fCentral);
    fAttachmentTable->setObjectName(QStringLiteral("attachmentTable"));
    kit::RowModel& model = fAttachmentTable->rowModel();
    model.setDataSource(fAttachmentRows.get());
    auto column = [](const char* identifier, const QString& title, int width) {
        kit::RowModel::Column made;
        made.identifier = identifier;
        made.title = title;
        made.width = width;
        return made;
    };
    model.setColumns({column("Sent", QString(), 22), column("File", tr("File"), 300), column("Size", tr("Size"), 90)});
    fAttachmentTable->horizontalHeader()->setStretchLastSection(true);
    fAttachmentTable->setWordWrap(false);
    fAttachmentTable->setTextElideMode(Qt::ElideMiddle);
    fAttachmentTable->setAllowsMultipleSelection(true);
    fAttachmentTable->setAcceptDrops(true);
    fAttachmentTable->viewport()->setAcceptDrops(true);
    fAttachmentTable->viewport()->installEventFilter(this);
    fAttachmentTable->installEventFilter(this);
    fAttachmentTable->setSelectionDidChange([this] {
        fAddRemove->setEnabledForSegment(1, !fIsSentMessage && fAttachmentTable->numberOfSelectedRows() > 0);
    });
}

void MessageWindowController::reloadAttachments()
{
    fAttachmentTable->deselectAll();
    fAttachmentTable->reloadData();
    refreshAttachmentSummary();
    fAddRemove->setEnabledForSegment(1, false);
}

void MessageWindowController::addRemoveAttachment(int tag)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return;
    if (tag == 1) {
        removeSelectedAttachments();
    } else if (tag == 0) {
        kit::OpenQuestion question;
        question.prompt = tr("Choose files").toStdString();
        const std::vector<std::string> chosen = kit::Dialogs::shared().chooseFilesToOpen(this, question);
        QStringList files;
        for (const std::string& file : chosen)
            files.push_back(QString::fromStdString(file));
        if (!files.isEmpty() && addAttachmentFiles(files))
            fAttachmentTable->setFocus();
    }
    refreshAttachmentSummary();
    fAddRemove->setEnabledForSegment(1, fAttachmentTable->numberOfSelectedRows() > 0);
}

void MessageWindowController::removeSelectedAttachments()
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return;
    std::vector<std::size_t> rows;
    const std::size_t count = draft->GetAttachments().size();
    fAttachmentTable->selectedRowIndexes().forEach([&](int row) {
        if (row >= 0 && std::size_t(row) < count)
            rows.push_back(std::size_t(row));
    });
    if (rows.empty())
        return;
    draft->RemoveAttachments(rows);
    reloadAttachments();
}

void MessageWindowController::setAttachmentsDisclosed(bool disclosed)
{
    if (fAttachmentsDisclosed == disclosed)
        return;
    fAttachmentsDisclosed = disclosed;
    adjustFields();
    if (disclosed)
        fAttachmentTable->setFocus();
    else
        fBody->view()->setFocus();
}

QWidget* MessageWindowController::headerLabel(int row) const
{
    switch (row) {
    case 0: return fNewsgroupsLabel;
    case 1: return fFollowupToLabel;
    case 2: return fRecipientLabel;
    case 3: return fSubjectLabel;
    case 4: return fAliasLabel;
    case 5: return fSignatureLabel;
    case 6: return fAttachmentLabel;
    default: return nullptr;
    }
}

void MessageWindowController::layoutRows()
{
    if (fCentral == nullptr)
        return;
    const int width = std::max(fCentral->width(), 360);
    const int right = width - kRowsRightMargin;
    auto placeLabel = [&](QWidget* label, int line) {
        label->setGeometry(kRowsLabelLeft, line - kRowsLabelHeight, kRowsLabelWidth, kRowsLabelHeight);
    };
    auto placeField = [&](QWidget* field, int line, int left, int fieldRight) {
        field->setGeometry(left, line + 3 - kRowsFieldHeight, fieldRight - left, kRowsFieldHeight);
    };
    auto placePopup = [&](QWidget* popup, int line, int left, int popupRight) {
        popup->setGeometry(left, line + 5 - kRowsPopupHeight, popupRight - left, kRowsPopupHeight);
    };

    const int y = kRowsFirstLine;
    placeLabel(fNewsgroupsLabel, y);
    placeField(fNewsgroups, y, kRowsFieldLeft, right);
    int d = kRowPitch;
    if (fieldShown(kFollowupToField)) {
        placeLabel(fFollowupToLabel, y + d);
        placeField(fFollowupTo, y + d, kRowsFieldLeft, right);
        d += kRowPitch;
    }
    if (fieldShown(kRecipientsField)) {
        placeLabel(fRecipientLabel, y + d);
        placeField(fRecipients, y + d, kRowsFieldLeft, right);
        d += kRowPitch;
    }
    placeLabel(fSubjectLabel, y + d);
    placeField(fSubject, y + d, kRowsFieldLeft, right);
    const int identity = y + d + kRowPitch;
    placeLabel(fAliasLabel, identity);
    const int aliasRight = std::min(kRowsFieldLeft + 220, (kRowsFieldLeft + right) / 2);
    placePopup(fAliasPopup, identity, kRowsFieldLeft, aliasRight);
    placePopup(fServerPopup, identity, aliasRight + 8, right);
    int e = d + 2 * kRowPitch;
    if (fieldShown(kSignatureField)) {
        placeLabel(fSignatureLabel, y + e);
        placePopup(fSignaturePopup, y + e, kRowsFieldLeft, aliasRight);
        e += kRowPitch;
    }
    int fieldsBottom = y + e + 2;
    if (fieldShown(kAttachmentsField)) {
        const int line = y + e;
        placeLabel(fAttachmentLabel, line);
        fDisclosure->setGeometry(kRowsFieldLeft, line - kRowsLabelHeight, 20, kRowsLabelHeight);
        fAttachmentSummary->setGeometry(kRowsFieldLeft + 24, line - kRowsLabelHeight, right - kRowsFieldLeft - 24,
                                        kRowsLabelHeight);
        if (fAttachmentsDisclosed) {
            fAttachmentTable->setGeometry(kRowsFieldLeft, line + 8, right - kRowsFieldLeft, kListTableOffset - 8);
            const QSize segments = fAddRemove->sizeHint();
            fAddRemove->setGeometry(kRowsFieldLeft, line + kListAddRemoveOffset - segments.height(),
                                    segments.width(), segments.height());
            const int popupWidth = 130;
            fEncodingPopup->setGeometry(right - popupWidth, line + kListEncodingPopupOffset - kRowsPopupHeight,
                                        popupWidth, kRowsPopupHeight);
            fEncodingLabel->setGeometry(right - popupWidth - 88, line + kListEncodingLabelOffset - kRowsLabelHeight,
                                        84, kRowsLabelHeight);
            fieldsBottom = line + kFieldsPopupOpenOffset;
        } else {
            fieldsBottom = line + kFieldsPopupClosedOffset;
        }
    }
    const QSize fields = fFieldsPopup->sizeHint();
    fFieldsPopup->setGeometry(kRowsLabelLeft, fieldsBottom - fields.height(), fields.width(), fields.height());
    const int bodyTop = fieldsBottom + 4;
    fBody->view()->setGeometry(kRowsLabelLeft, bodyTop, width - 2 * kRowsLabelLeft,
                               std::max(40, fCentral->height() - bodyTop - kRowsLabelLeft));
}

QRect MessageWindowController::attachmentDragBand() const
{
    if (!fieldShown(kAttachmentsField))
        return {};
    const int line = fAttachmentLabel->geometry().bottom() + 1;
    const int left = fAttachmentLabel->geometry().left();
    return QRect(QPoint(left, line - 10), QPoint(fAttachmentSummary->geometry().right(), line + 10));
}

bool MessageWindowController::attachmentTableEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Delete && key->key() != Qt::Key_Backspace)
            return false;
        guarded([&] { removeSelectedAttachments(); }, "The attachments could not be removed");
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only local files (never folders or remote addresses) are taken.
        if (!fIsSentMessage && getDraftObject() != nullptr && !ComposerClipboard::localFiles(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        bool taken = false;
        guarded([&] { taken = addAttachmentFiles(ComposerClipboard::localFiles(drop->mimeData())); },
                "The dropped files could not be attached");
        if (taken)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default: return false;
    }
}

bool MessageWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (fAttachmentTable != nullptr &&
        (watched == fAttachmentTable->viewport() || (watched == fAttachmentTable && event->type() == QEvent::KeyPress)))
        return attachmentTableEvent(event) || kit::WindowController::eventFilter(watched, event);
    if (watched == fCentral) {
        switch (event->type()) {
        case QEvent::Resize: layoutRows(); break;
        case QEvent::DragEnter:
            // Moves are wanted, to open the list over its row; the window
            // itself takes no drop.
            event->accept();
            return true;
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!fAttachmentsDisclosed && attachmentDragBand().contains(drag->position().toPoint()))
                setAttachmentsDisclosed(true);
            drag->ignore();
            return true;
        }
        case QEvent::Drop: event->ignore(); return true;
        default: break;
        }
    }
    return kit::WindowController::eventFilter(watched, event);
}

}  // namespace varn::ui
