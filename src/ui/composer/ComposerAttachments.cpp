// The composer's attachment list and the placing of its header rows: the
// table of the draft's files (which are still to be sent, their names and
// sizes), adding with the file chooser, by dropping files on the table or
// the window, removing with the remove segment or the Delete key, dragging
// rows out (their files are copied by the program they are dropped on),
// and the rows stacked at a fixed pitch with the body taking the rest.
#include "ui/composer/MessageWindowController.h"

#include "bodies/CDraftObject.h"
#include "platform/PlatformFolders.h"
#include "ui/base/Guarded.h"
#include "ui/common/PlainText.h"
#include "ui/composer/ComposerClipboard.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/kit/TokenField.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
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
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

namespace varn::ui {

namespace {

// The type marking which composer started a drag of attachment rows.
constexpr const char* kAttachmentDragOwnerType = "AttachmentTableViewOwner";
// The encoding popup's place: its left edge this far from the right margin.
constexpr int kEncodingPopupSlot = 170;

// One line of a file name, cut at 255 characters.
QString AttachmentOneLine(const QString& name) { return OneLineText(name.left(255)); }

// The rows of the attachment table, read from the composer's draft.
class ComposerAttachmentRows final : public kit::RowModel::DataSource {
public:
    // Keeps a reference to the composer, which owns this object, and asks it for the draft at each
    // call. Nothing is cached, so the table has to be reloaded when the attachments change.
    explicit ComposerAttachmentRows(const MessageWindowController& composer) : fComposer(composer) {}

    int numberOfRowsInTable() const override
    {
        const CDraftObject* draft = fComposer.getDraftObject();
        return draft != nullptr ? int(draft->GetAttachments().size()) : 0;
    }
    // Answers for one cell and role; an invalid variant means nothing to show. Rows outside the
    // current list are answered that way too, as the view may still ask for a row just removed.
    QVariant objectValue(int row, int column, int role) const override
    {
        const CDraftObject* draft = fComposer.getDraftObject();
        if (draft == nullptr || row < 0 || std::size_t(row) >= draft->GetAttachments().size())
            return {};
        const DraftAttachment& attachment = draft->GetAttachments()[std::size_t(row)];
        // An entry without a path keeps its row, but all its cells are blank.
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
            // The tool tip repeats the name because the column may elide it in the middle.
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
                return AttachmentOneLine(info.fileName());
            return {};
        default:
            // The size is read from disk at each request, so it follows changes to the file, and a
            // file that has gone shows no size. SI units apply: 1500 bytes appear as 1.5 kB in an
            // English locale.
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

// Creates the table, its columns and its data source, and routes the table's events to this
// controller. The add and remove control must exist by the time the selection changes, since the
// callback uses it.
void MessageWindowController::buildAttachmentList()
{
    // The model receives a plain pointer to this object, so the controller keeps ownership and
    // must not replace it while the table is in use.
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
    // The order matters: objectValue() goes by number, with 0 the sent mark, 1 the name and
    // anything else the size.
    model.setColumns({column("Sent", QString(), 22), column("File", tr("File"), 300), column("Size", tr("Size"), 90)});
    fAttachmentTable->horizontalHeader()->resizeSection(0, 22);
    fAttachmentTable->horizontalHeader()->resizeSection(1, 300);
    fAttachmentTable->horizontalHeader()->setStretchLastSection(true);
    fAttachmentTable->setWordWrap(false);
    fAttachmentTable->setTextElideMode(Qt::ElideMiddle);
    fAttachmentTable->setAllowsMultipleSelection(true);
    fAttachmentTable->setAcceptDrops(true);
    fAttachmentTable->viewport()->setAcceptDrops(true);
    // Two filters are needed: mouse and drag events arrive at the viewport, key presses at the
    // table itself.
    fAttachmentTable->viewport()->installEventFilter(this);
    fAttachmentTable->installEventFilter(this);
    // A random number, in hexadecimal, that travels with each drag from this list.
    // isOwnAttachmentDrag() compares it to tell this composer's rows from those of another.
    fAttachmentDragOwner = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    fAttachmentTable->setSelectionDidChange([this] {
        // Segment 1 is remove and segment 0 is add; a sent message keeps its attachments whatever
        // is selected.
        fAddRemove->setEnabledForSegment(1, !fIsSentMessage && fAttachmentTable->numberOfSelectedRows() > 0);
    });
}

void MessageWindowController::reloadAttachments()
{
    // The selection goes first because its row numbers refer to the old list and could point at
    // other files after the reload.
    fAttachmentTable->deselectAll();
    fAttachmentTable->reloadData();
    refreshAttachmentSummary();
    fAddRemove->setEnabledForSegment(1, false);
}

// Handles a click on the add and remove control: tag 0 asks for files, tag 1 removes the selected
// rows. Without a draft, or once the message is sent, it does nothing.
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
        // The list takes the focus when files were really added; a cancelled chooser returns no
        // files and leaves the focus alone.
        if (!files.isEmpty() && addAttachmentFiles(files))
            fAttachmentTable->setFocus();
    }
    refreshAttachmentSummary();
    // Set again from the selection as it is now, since either branch may have changed it.
    fAddRemove->setEnabledForSegment(1, fAttachmentTable->numberOfSelectedRows() > 0);
}

// Removes the selected files from the draft, then deletes pasted images that no draft uses any
// more. The steps are ordered: paths are collected, the draft changes, the table reloads, and the
// disk is cleaned last.
void MessageWindowController::removeSelectedAttachments()
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return;
    std::vector<std::size_t> rows;
    const std::size_t count = draft->GetAttachments().size();
    fAttachmentTable->selectedRowIndexes().forEach([&](int row) {
        // Row numbers that don't match an attachment are dropped, as they serve as indexes below.
        if (row >= 0 && std::size_t(row) < count)
            rows.push_back(std::size_t(row));
    });
    if (rows.empty())
        return;
    // Copied before the removal, after which the draft can no longer supply these paths.
    std::vector<std::filesystem::path> files;
    for (const std::size_t row : rows)
        files.push_back(draft->GetAttachments()[row].file);
    draft->RemoveAttachments(rows);
    reloadAttachments();
    // Must follow RemoveAttachments(): the cleanup spares files that a composer's draft still
    // lists, so run earlier it would find them here and keep them.
    removePastedImages(files);
}

// Deletes those of the given files that pasting created. A file must pass three tests: a name of
// the pasted form, a place directly in the cache folder, and no open composer still attaching it.
// A user's own file elsewhere is left alone even if it is called image.png.
void MessageWindowController::removePastedImages(const std::vector<std::filesystem::path>& files) const
{
    std::error_code error;
    const std::filesystem::path cache = platform::CacheFolder(false);
    if (cache.empty())
        return;
    // Both sides are made canonical, so symbolic links and ".." don't upset the comparison of
    // folders below.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(cache, error);
    if (error)
        return;
    for (const std::filesystem::path& file : files) {
        const QString name = QString::fromStdString(file.filename().string());
        // Fits the names saveAsPNGToCache() makes from "image.png": image.png, image-1.png,
        // image-2.png. A name such as image-a.png doesn't match.
        static const QRegularExpression kPastedName(QStringLiteral("^image(-[0-9]+)?\\.png$"));
        if (!kPastedName.match(name).hasMatch())
            continue;
        // A path that can't be resolved is skipped, so in doubt the file stays.
        if (std::filesystem::weakly_canonical(file, error).parent_path() != folder || error)
            continue;
        bool held = false;
        // The same file can be attached in several composers, so all their drafts are searched,
        // not just this one's.
        for (MessageWindowController* other : fController.composers()) {
            const CDraftObject* draft = other->getDraftObject();
            if (draft == nullptr)
                continue;
            for (const DraftAttachment& attachment : draft->GetAttachments())
                held = held || attachment.file == file;
        }
        // A failed deletion is ignored: it merely leaves a file in the cache.
        if (!held)
            std::filesystem::remove(file, error);
    }
}

void MessageWindowController::setAttachmentsDisclosed(bool disclosed)
{
    // Without a change there is no new layout and the focus stays where it is.
    if (fAttachmentsDisclosed == disclosed)
        return;
    fAttachmentsDisclosed = disclosed;
    adjustFields();
    // The focus follows the list: into the table when it opens, back to the body when it closes,
    // so it doesn't stay on a closed list.
    if (disclosed)
        fAttachmentTable->setFocus();
    else
        fBody->view()->setFocus();
}

// Numbers the labels in the order layoutRows() stacks them from the top; other numbers give null,
// which callers have to allow for.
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

// Places the rows from the top down and gives the body what is left. The offsets d and e grow by
// one pitch per shown row, so an optional row that isn't shown takes no space. Widgets of such
// rows aren't moved and keep their old geometry.
void MessageWindowController::layoutRows()
{
    if (fCentral == nullptr)
        return;
    // The floor of 360 keeps widths positive in a narrow window; the contents are then cut off at
    // the right instead.
    const int width = std::max(fCentral->width(), 360);
    const int right = width - kRowsRightMargin;
    auto placeLabel = [&](QWidget* label, int line) {
        label->setGeometry(kRowsLabelLeft, line - kRowsLabelHeight, kRowsLabelWidth, kRowsLabelHeight);
    };
    auto placeField = [&](QWidget* field, int line, int left, int fieldRight) {
        // With the line at 30, a label spans 10 to 30, a field 9 to 33 and a popup 9 to 35, which
        // lines up their texts despite the different heights.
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
    // The two popups share the row. At width 800, right is 790 and the alias popup ends at
    // min(320, 445) = 320; at 360 it ends at min(320, 225) = 225, so the server popup keeps about
    // half.
    const int aliasRight = std::min(kRowsFieldLeft + 220, (kRowsFieldLeft + right) / 2);
    placePopup(fAliasPopup, identity, kRowsFieldLeft, aliasRight);
    placePopup(fServerPopup, identity, aliasRight + 8, right);
    // Two pitches past the subject's offset, one for the subject and one for the identity row: e
    // is the offset of the next free row.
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
            // Starting 8 below the line and 8 shorter, the table ends exactly kListTableOffset
            // below the line.
            fAttachmentTable->setGeometry(kRowsFieldLeft, line + 8, right - kRowsFieldLeft, kListTableOffset - 8);
            const QSize segments = fAddRemove->sizeHint();
            fAddRemove->setGeometry(kRowsFieldLeft, line + kListAddRemoveOffset - segments.height(),
                                    segments.width(), segments.height());
            fEncodingPopup->setGeometry(right - kEncodingPopupSlot, line + kListEncodingPopupOffset - kRowsPopupHeight,
                                        fEncodingPopup->width(), kRowsPopupHeight);
            // Must come after setGeometry(), because it keeps the position and height set there
            // and replaces just the width.
            resizeEncodingPopup();
            fEncodingLabel->setGeometry(right - kEncodingPopupSlot - 88,
                                        line + kListEncodingLabelOffset - kRowsLabelHeight, 84, kRowsLabelHeight);
            // An open list pushes the fields popup, and with it the body, further down than a
            // closed one.
            fieldsBottom = line + kFieldsPopupOpenOffset;
        } else {
            fieldsBottom = line + kFieldsPopupClosedOffset;
        }
    }
    const QSize fields = fFieldsPopup->sizeHint();
    // Placed by its bottom edge, so a change of its height doesn't move the body.
    fFieldsPopup->setGeometry(kRowsLabelLeft, fieldsBottom - fields.height(), fields.width(), fields.height());
    const int bodyTop = fieldsBottom + 4;
    // At a height of 500 with bodyTop at 200, the body gets 500 - 200 - 8 = 292. In a very short
    // window it keeps 40 and runs past the bottom edge.
    fBody->view()->setGeometry(kRowsLabelLeft, bodyTop, width - 2 * kRowsLabelLeft,
                               std::max(40, fCentral->height() - bodyTop - kRowsLabelLeft));
}

// The strip around the attachment row where a hovering drag opens the list: 10 above to 10 below
// the row's line, from the label to the end of the summary. It is taken from the placed widgets,
// so layoutRows() must have run.
QRect MessageWindowController::attachmentDragBand() const
{
    // An empty rectangle contains no point, so a hidden row can't open the list.
    if (!fieldShown(kAttachmentsField))
        return {};
    // QRect::bottom() is one less than top plus height; adding 1 gives back the line that
    // layoutRows() used.
    const int line = fAttachmentLabel->geometry().bottom() + 1;
    const int left = fAttachmentLabel->geometry().left();
    return QRect(QPoint(left, line - 10), QPoint(fAttachmentSummary->geometry().right(), line + 10));
}

void MessageWindowController::resizeEncodingPopup()
{
    // A popup holding only the chosen title, sized to fit.  (Its size hint
    // has no slack to spare: any less cuts the title.)
    QComboBox fitted;
    // The same font is needed, or the measured width wouldn't suit the real popup.
    fitted.setFont(fEncodingPopup->font());
    fitted.addItem(fEncodingPopup->currentText());
    const QRect place = fEncodingPopup->geometry();
    // The left edge stays put while the width follows the title, with at least 40 for a short or
    // empty one.
    fEncodingPopup->setGeometry(place.x(), place.y(), std::max(fitted.sizeHint().width(), 40), place.height());
}

// Packs a drag three ways: row numbers and the owner mark, by which this list knows its own rows,
// and file URLs for other programs. Rows without a path get no URL but stay in the row set. The
// caller takes ownership of the result.
QMimeData* MessageWindowController::attachmentDragData(const kit::IndexSet& rows) const
{
    auto* data = kit::DragTypes::newMimeData(QString::fromLatin1(kAttachmentTableDragType), rows);
    data->setData(kit::DragTypes::mimeType(QString::fromLatin1(kAttachmentDragOwnerType)), fAttachmentDragOwner);
    QList<QUrl> files;
    if (const CDraftObject* draft = getDraftObject()) {
        const std::vector<DraftAttachment>& attachments = draft->GetAttachments();
        rows.forEach([&](int row) {
            if (row >= 0 && std::size_t(row) < attachments.size() && !attachments[std::size_t(row)].file.empty())
                files.push_back(QUrl::fromLocalFile(QString::fromStdString(attachments[std::size_t(row)].file.string())));
        });
    }
    data->setUrls(files);
    return data;
}

// Both parts must match. Rows from another composer carry a different mark, so they are treated
// like files from any other source and can be attached here.
bool MessageWindowController::isOwnAttachmentDrag(const QMimeData& data) const
{
    return kit::DragTypes::hasIndexSet(data, QString::fromLatin1(kAttachmentTableDragType)) &&
           data.data(kit::DragTypes::mimeType(QString::fromLatin1(kAttachmentDragOwnerType))) == fAttachmentDragOwner;
}

void MessageWindowController::startAttachmentDrag()
{
    // Cleared before the drag starts, because exec() runs its own event loop and a further move
    // must not begin a second drag.
    fAttachmentPress.reset();
    const CDraftObject* draft = getDraftObject();
    if (draft == nullptr)
        return;
    // Only rows that still name attachments travel.
    kit::IndexSet rows;
    const int count = int(draft->GetAttachments().size());
    fAttachmentTable->selectedRowIndexes().forEach([&](int row) {
        if (row >= 0 && row < count)
            rows.add(row);
    });
    if (rows.empty())
        return;
    // Not deleted here: Qt disposes of a QDrag once the drag is over. It also takes ownership of
    // the MIME data.
    auto* drag = new QDrag(fAttachmentTable);
    drag->setMimeData(attachmentDragData(rows));
    // Copied only: a drop elsewhere never takes the file away.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Handles the table's mouse, key and drag events. True means the event is finished and the table
// doesn't see it; false lets the table's own handling, such as selecting, go on. A drag takes two
// steps: a press records its position, and a later move far enough from it starts the drag.
bool MessageWindowController::attachmentTableEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        fAttachmentPress.reset();
        // Presses with a modifier usually change the selection, and those on empty space name no
        // row, so neither prepares a drag. The position is moved by the visible area's origin so
        // that a scrolled table finds the right row.
        if (press->button() == Qt::LeftButton && press->modifiers() == Qt::NoModifier &&
            fAttachmentTable->rowAtPoint(press->position().toPoint() + fAttachmentTable->visibleRect().topLeft()) >= 0)
            fAttachmentPress = press->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // With a start distance of 10, a move by (3, 4) counts 7 and is still a click, while (6,
        // 5) counts 11 and begins the drag.
        if (!fAttachmentPress || !(move->buttons() & Qt::LeftButton) ||
            (move->position().toPoint() - *fAttachmentPress).manhattanLength() < QApplication::startDragDistance())
            return false;
        guarded([&] { startAttachmentDrag(); }, "The attachments could not be dragged");
        return true;
    }
    case QEvent::MouseButtonRelease: fAttachmentPress.reset(); return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both keys remove, as many keyboards have just one of them within easy reach. Other keys
        // go on to the table.
        if (key->key() != Qt::Key_Delete && key->key() != Qt::Key_Backspace)
            return false;
        guarded([&] { removeSelectedAttachments(); }, "The attachments could not be removed");
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only local files (never folders or remote addresses) are taken,
        // and not the list's own rows.
        if (!fIsSentMessage && getDraftObject() != nullptr && !isOwnAttachmentDrag(*drag->mimeData()) &&
            !ComposerClipboard::localFiles(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // Consumed even when refused, so the table's own drag handling can't change the answer.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Starts false, so own rows, a drop without usable files or a failure before the
        // assignment all end in ignore(), and the source isn't told that its files were taken.
        bool taken = false;
        guarded([&] {
            if (!isOwnAttachmentDrag(*drop->mimeData()))
                taken = addAttachmentFiles(ComposerClipboard::localFiles(drop->mimeData()));
        }, "The dropped files could not be attached");
        if (taken)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default: return false;
    }
}

// Entry point for the events of the table and of the central widget. Table events go to
// attachmentTableEvent() first and reach the base class if it declines them. The null test covers
// events that arrive before buildAttachmentList() has made the table.
bool MessageWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (fAttachmentTable != nullptr &&
        (watched == fAttachmentTable->viewport() || (watched == fAttachmentTable && event->type() == QEvent::KeyPress)))
        return attachmentTableEvent(event) || kit::WindowController::eventFilter(watched, event);
    if (watched == fCentral) {
        switch (event->type()) {
        // Rows are placed by hand rather than by a Qt layout, so each resize has to place them
        // again. The event then continues to the base class.
        case QEvent::Resize: layoutRows(); break;
        case QEvent::DragEnter:
            // Moves are wanted, to open the list over its row; the window
            // itself takes no drop.
            event->accept();
            return true;
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Opening the list during the drag brings the table into view, and the drop can then
            // be made on it.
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
