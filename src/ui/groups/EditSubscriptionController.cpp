/*
 * Edits one subscription's settings in a form and writes them back only on save. setSubscription
 * loads the record and updateDisplay copies it into the controls; save runs doSave, which copies
 * the controls back and then commits or files the record, and both save and cancel finish in end,
 * which calls the host. The flags stored() and fSaved together decide whether a record that was
 * never filed is discarded. Newsgroups take another path: the table and the add-groups sheet
 * change them directly, outside doSave. The two functions at the end put the editor in a popover
 * or a sheet and supply the callbacks it ends through.
 */
#include "ui/groups/EditSubscriptionController.h"

#include "foundation/VarnTypes.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/groups/AddGroupsSheet.h"
#include "ui/groups/GroupViewController.h"
#include "ui/groups/NewsgroupTableView.h"
#include "ui/groups/SubscriptionFields.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Sheets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <string>

namespace varn::ui::groups {

namespace {

// Gives 30 as "30 minutes", 60 as "1 hour" and 120 as "2 hours"; the division keeps whole hours
// only.
QString editorIntervalTitle(std::int16_t minutes)
{
    if (minutes < 60)
        return EditSubscriptionController::tr("%1 minutes").arg(minutes);
    if (minutes == 60)
        return EditSubscriptionController::tr("1 hour");
    return EditSubscriptionController::tr("%1 hours").arg(minutes / 60);
}

void editorLogSaveFailure(const char* what)
{
    std::fprintf(stderr, "Saving the subscription failed: %s\n", what);
}

}  // namespace

// ---------------------------------------------------------------------------

void IdentityPopup::rebuild(std::int32_t selectedID)
{
    // The identities are fetched anew on each rebuild. An ID no longer among them selects the
    // first item, and an empty list selects none.
    const std::vector<IdentityItem> items = fSource ? fSource() : std::vector<IdentityItem>();
    // Clearing and refilling changes the current index several times; the blocker keeps listeners
    // from seeing those steps.
    const QSignalBlocker blocker(this);
    clear();
    int selected = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        addItem(QString::fromUtf8(items[i].name.data(), static_cast<qsizetype>(items[i].name.size())),
                QVariant(items[i].id));
        if (items[i].id == selectedID)
            selected = static_cast<int>(i);
    }
    setCurrentIndex(items.empty() ? -1 : selected);
}

std::int32_t IdentityPopup::selectedID() const
{
    const QVariant data = currentData();
    // With nothing selected there is no data, and 0 stands for no identity.
    return data.isValid() ? data.toInt() : 0;
}

void IdentityPopup::showPopup()
{
    // Refreshing just before the list opens picks up identities changed since the last rebuild.
    // The choice is carried over by ID, so it survives a new order.
    rebuild(selectedID());
    QComboBox::showPopup();
}

// ---------------------------------------------------------------------------

EditSubscriptionController::EditSubscriptionController(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), fDefaults(defaults)
{
    build();
}

// The order matters: the sheet may hold the subscription, and the table points at the newsgroups,
// which go with the members while the table, a child widget, is destroyed later by the QWidget
// base.
EditSubscriptionController::~EditSubscriptionController()
{
    // An open add-groups sheet adds to this subscription: it goes first.
    if (fAddGroupsSheet)
        delete fAddGroupsSheet.data();
    fNewsgroupTable->setNewsgroups(nullptr);
    // A record that was neither stored before nor saved here would otherwise be left behind half
    // made.
    if (fSubscription && !fSaved && !fSubscription->stored())
        fSubscription->discardUnsaved();
}

// Creates the controls without any values; updateDisplay fills them once there is a subscription.
// The signals are connected last, when the widgets their handlers use exist.
void EditSubscriptionController::build()
{
    setObjectName(QStringLiteral("EditNewsSet"));
    auto* layout = new QVBoxLayout(this);

    auto* nameRow = new QFormLayout;
    fDescription = new QLineEdit(this);
    fDescription->setObjectName(QStringLiteral("descriptionField"));
    nameRow->addRow(tr("Name:"), fDescription);
    fAlias = new IdentityPopup(this);
    fAlias->setObjectName(QStringLiteral("aliasButton"));
    nameRow->addRow(tr("Post as:"), fAlias);
    layout->addLayout(nameRow);

    // The newsgroups, with the add and remove segments under them.
    fNewsgroupTable = new NewsgroupTableView(this);
    fNewsgroupTable->setObjectName(QStringLiteral("newsgroupTable"));
    fNewsgroupTable->setMinimumHeight(NewsgroupTableView::kRowHeight * 6);
    layout->addWidget(fNewsgroupTable, 1);
    fAddRemove = new kit::SegmentedControl(this);
    fAddRemove->setObjectName(QStringLiteral("addRemoveGroup"));
    fAddRemove->setTracking(kit::SegmentedControl::Tracking::Momentary);
    fAddRemove->setSegmentCount(2);
    fAddRemove->setLabel(0, QStringLiteral("+"));
    // Clicks are told apart by tag, but updateRemoveSegment addresses the remove segment by its
    // index 1, so a new segment order has to be matched there.
    fAddRemove->setTag(0, kAddSegmentTag);
    fAddRemove->setLabel(1, QStringLiteral("\u2212"));
    fAddRemove->setTag(1, kRemoveSegmentTag);
    fAddRemove->setOnActivated([this](int segment) { addRemoveGroup(fAddRemove->tag(segment)); });
    auto* segmentsRow = new QHBoxLayout;
    segmentsRow->addWidget(fAddRemove);
    segmentsRow->addStretch();
    layout->addLayout(segmentsRow);
    fNewsgroupTable->setSelectionObserver([this] { updateRemoveSegment(); });
    updateRemoveSegment();

    fEnabled = new QCheckBox(tr("Include when getting the latest headers of all subscriptions"), this);
    layout->addWidget(fEnabled);

    auto* updates = new QGroupBox(tr("Updates"), this);
    auto* updatesLayout = new QVBoxLayout(updates);
    fOnOpen = new QCheckBox(tr("Get latest headers when opened"), updates);
    updatesLayout->addWidget(fOnOpen);
    auto* everyRow = new QHBoxLayout;
    fEvery = new QCheckBox(tr("Get latest headers every"), updates);
    fInterval = new QComboBox(updates);
    // updateDisplay and doSave exchange item positions with the interval helpers, so the items
    // must stay in the order of kIntervalMinutes.
    for (std::size_t i = 0; i < kIntervalMinutes.size(); ++i)
        fInterval->addItem(editorIntervalTitle(kIntervalMinutes[i]), QVariant(static_cast<int>(i)));
    everyRow->addWidget(fEvery);
    everyRow->addWidget(fInterval);
    everyRow->addStretch();
    updatesLayout->addLayout(everyRow);
    fIfOpen = new QCheckBox(tr("Only while the subscription is open"), updates);
    updatesLayout->addWidget(fIfOpen);
    auto* retrieveRow = new QHBoxLayout;
    retrieveRow->addWidget(new QLabel(tr("Get at most"), updates));
    fRetrieve = new QLineEdit(updates);
    fRetrieve->setMaxLength(10);
    retrieveRow->addWidget(fRetrieve);
    retrieveRow->addWidget(new QLabel(tr("headers per newsgroup"), updates));
    retrieveRow->addStretch();
    updatesLayout->addLayout(retrieveRow);
    fOverride = new QCheckBox(tr("No limit for newsgroups updated before"), updates);
    updatesLayout->addWidget(fOverride);
    layout->addWidget(updates);

    auto* purge = new QGroupBox(tr("Old headers"), this);
    auto* purgeLayout = new QVBoxLayout(purge);
    auto* purgeRow = new QHBoxLayout;
    fPurge = new QCheckBox(tr("Remove headers older than"), purge);
    fOlderThan = new QLineEdit(purge);
    fOlderThan->setMaxLength(6);
    purgeRow->addWidget(fPurge);
    purgeRow->addWidget(fOlderThan);
    purgeRow->addWidget(new QLabel(tr("days"), purge));
    purgeRow->addStretch();
    purgeLayout->addLayout(purgeRow);
    fEvenIf = new QCheckBox(tr("Even when their articles were downloaded"), purge);
    purgeLayout->addWidget(fEvenIf);
    layout->addWidget(purge);

    auto* cacheRow = new QHBoxLayout;
    fCache = new QCheckBox(tr("Cache decoded files:"), this);
    fCachePolicy = new QComboBox(this);
    // The item data is the stored cache mode, which updateDisplay searches for. doSave passes the
    // item's position instead, so both the data and the order count.
    fCachePolicy->addItem(tr("While the subscription is open"), QVariant(1));
    fCachePolicy->addItem(tr("Until the headers are removed"), QVariant(2));
    cacheRow->addWidget(fCache);
    cacheRow->addWidget(fCachePolicy);
    cacheRow->addStretch();
    layout->addLayout(cacheRow);

    auto* display = new QGroupBox(tr("Show in the list"), this);
    auto* displayLayout = new QVBoxLayout(display);
    fDisplayStatus = new QButtonGroup(this);
    auto* countRow = new QHBoxLayout;
    auto* countRadio = new QRadioButton(tr("Count:"), display);
    fCountType = new QComboBox(display);
    // The position doubles as the "CountInListType" number: 0 for new, 1 for unread, 2 for all.
    fCountType->addItem(tr("New articles"));
    fCountType->addItem(tr("Unread articles"));
    fCountType->addItem(tr("All articles"));
    countRow->addWidget(countRadio);
    countRow->addWidget(fCountType);
    countRow->addStretch();
    displayLayout->addLayout(countRow);
    auto* queuedRadio = new QRadioButton(tr("Queued size"), display);
    auto* nothingRadio = new QRadioButton(tr("Nothing"), display);
    displayLayout->addWidget(queuedRadio);
    displayLayout->addWidget(nothingRadio);
    // These IDs are the row numbers that countDisplayShown returns and countDisplaySaved receives.
    fDisplayStatus->addButton(countRadio, 0);
    fDisplayStatus->addButton(queuedRadio, 1);
    fDisplayStatus->addButton(nothingRadio, 2);
    layout->addWidget(display);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    fCancelButton = new QPushButton(tr("Cancel"), this);
    fSaveButton = new QPushButton(tr("Save"), this);
    fSaveButton->setDefault(true);
    fSaveButton->setAutoDefault(true);
    buttons->addWidget(fCancelButton);
    buttons->addWidget(fSaveButton);
    layout->addLayout(buttons);

    // toggled also fires when code changes a box, so the dependent fields follow both the user and
    // updateDisplay.
    connect(fPurge, &QCheckBox::toggled, this, [this] { purgeChanged(); });
    connect(fCache, &QCheckBox::toggled, this, [this] { cacheChanged(); });
    connect(fEvery, &QCheckBox::toggled, this, [this] { getLatestChanged(); });
    connect(fDescription, &QLineEdit::textChanged, this, [this] { descriptionChanged(); });
    connect(fSaveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(fCancelButton, &QPushButton::clicked, this, [this] { cancel(); });
}

// Takes ownership of the new record. The one it replaces is discarded first if it was neither
// stored nor saved, by the same test as in the destructor.
void EditSubscriptionController::setSubscription(std::unique_ptr<EditedSubscription> subscription)
{
    if (fSubscription && !fSaved && !fSubscription->stored())
        fSubscription->discardUnsaved();
    fSubscription = std::move(subscription);
    fSaved = false;
    // The source looks at fSubscription when it is called, so the popup never keeps a pointer to a
    // replaced record.
    fAlias->setSource([this] {
        return fSubscription ? fSubscription->identities() : std::vector<IdentityItem>();
    });
    updateDisplay();
}

void EditSubscriptionController::setNewsgroups(std::unique_ptr<SubscriptionNewsgroups> groups)
{
    // The table has a plain pointer to the list, so it must let go before the assignment below
    // destroys the old one.
    fNewsgroupTable->setNewsgroups(nullptr);
    fNewsgroups = std::move(groups);
    fNewsgroupTable->setNewsgroups(fNewsgroups.get());
    updateRemoveSegment();
}

AddGroupWindowController* EditSubscriptionController::addGroupsSheet() const { return fAddGroupsSheet.data(); }

void EditSubscriptionController::updateRemoveSegment()
{
    fAddRemove->setEnabledForSegment(1, fNewsgroupTable->selectedRowIndexes().count() > 0);
}

void EditSubscriptionController::addRemoveGroup(int tag)
{
    // Removing acts on the table at once. Adding needs a maker and no sheet already open, so a
    // second click on the plus cannot stack another one.
    if (tag == kRemoveSegmentTag) {
        fNewsgroupTable->deleteSelections();
    } else if (tag == kAddSegmentTag && !fAddGroupsSheet && fAddGroupsMaker) {
        // In a popover (which stays open) the sheet goes on the browser
        // window.
        QWidget* parent = fInPanel && fBrowserWindow ? fBrowserWindow.data() : window();
        if (AddGroupWindowController* sheet = fAddGroupsMaker(parent)) {
            // Set before begin, because addGroupSheetDidEnd looks here for the sheet to dispose
            // of.
            fAddGroupsSheet = sheet;
            // The sheet's parent can be the browser window, so the callback checks that the editor
            // still exists.
            QPointer<EditSubscriptionController> guard(this);
            sheet->begin([guard](int result) {
                if (guard)
                    guard->addGroupSheetDidEnd(result);
            });
        }
    }
    // Deleting rows changes the selection, so the remove segment is set again here.
    updateRemoveSegment();
}

void EditSubscriptionController::addGroupSheetDidEnd(int result)
{
    if (fAddGroupsSheet) {
        // This runs from inside the sheet's own end, so deleting it at once would destroy an
        // object still in use. Clearing the pointer right away lets the plus open a new sheet.
        fAddGroupsSheet->deleteLater();
        fAddGroupsSheet = nullptr;
    }
    if (result == AddGroupWindowController::kAdded) {
        // The sheet added to the subscription without going through the table, which therefore has
        // to read its rows again.
        fNewsgroupTable->reload();
        fNewsgroupTable->deselectAll();
    }
    updateRemoveSegment();
}

void EditSubscriptionController::groupTaskComplete(std::int32_t accountID, bool fullList, bool success)
{
    // Passes the news on only while an add-groups sheet exists; the editor itself shows nothing of
    // the task.
    if (fAddGroupsSheet)
        fAddGroupsSheet->groupView()->groupTaskComplete(accountID, fullList, success);
}

// Copies the record into the controls and does nothing without one. The sequence counts where a
// later step overrides an earlier one, as with the count popup, or depends on it, as with the
// identity.
void EditSubscriptionController::updateDisplay()
{
    if (!fSubscription)
        return;
    EditedSubscription& set = *fSubscription;
    const std::string name = set.name();
    fDescription->setText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    fEnabled->setChecked(set.boolValue(key::kActive));
    fEvenIf->setChecked(set.boolValue(key::kEvenIfDownloaded));
    // This setting is a number, not a flag: only 1 ticks the box, and doSave writes 1 or 0.
    fOverride->setChecked(set.shortValue(key::kOverride) == 1);
    const std::int16_t purge = set.shortValue(key::kPurge);
    fPurge->setChecked(purgeBoxForValue(purge));
    fOnOpen->setChecked(set.boolValue(key::kLatestOnOpen));
    fEvery->setChecked(set.boolValue(key::kEvery));
    fIfOpen->setChecked(set.boolValue(key::kOnlyWhileOpen));
    fInterval->setCurrentIndex(intervalItemForMinutes(set.shortValue(key::kInterval)));
    const std::int16_t cache = set.shortValue(key::kCacheMode);
    fCache->setChecked(cacheBoxForValue(cache));
    // With caching off the policy popup keeps its item, since the stored mode then names no policy
    // to show.
    if (cacheBoxForValue(cache)) {
        const int item = fCachePolicy->findData(QVariant(static_cast<int>(cache)));
        fCachePolicy->setCurrentIndex(item);
    }
    fOlderThan->setText(QString::number(purgeDaysShown(purge)));
    fRetrieve->setText(QString::number(retrieveShown(set.longValue(key::kRetrieve))));

    // The count popup first shows the count last chosen for the list.
    const int listCount = fDefaults.objectForKey(QStringLiteral("CountInListType")).toInt();
    // This is only a starting choice. With a stored 1 the popup shows unread articles, but if the
    // subscription's own setting gives item 2 below, it ends on all articles; a negative item
    // leaves it at unread.
    if (listCount >= 0 && listCount < fCountType->count())
        fCountType->setCurrentIndex(listCount);
    const CountDisplayShown shown = countDisplayShown(set.shortValue(key::kCountDisplay));
    if (QAbstractButton* row = fDisplayStatus->button(shown.row))
        row->setChecked(true);
    if (shown.popupItem >= 0)
        fCountType->setCurrentIndex(shown.popupItem);

    // The identity is brought up to date before its ID is read, so the popup selects by the
    // current value.
    set.updateIdentity();
    fAlias->rebuild(set.longValue(key::kIdentity));

    fDescription->setFocus();
    fDescription->selectAll();
    // setChecked emits nothing when the state stays the same, so the dependent controls are set
    // explicitly as well.
    purgeChanged();
    cacheChanged();
    getLatestChanged();
    descriptionChanged();
}

void EditSubscriptionController::purgeChanged()
{
    fOlderThan->setEnabled(fPurge->isChecked());
    fEvenIf->setEnabled(fPurge->isChecked());
}

void EditSubscriptionController::cacheChanged()
{
    fCachePolicy->setEnabled(fCache->isChecked());
}

void EditSubscriptionController::getLatestChanged()
{
    fIfOpen->setEnabled(fEvery->isChecked());
    fInterval->setEnabled(fEvery->isChecked());
}

void EditSubscriptionController::descriptionChanged()
{
    // An empty name cannot be saved; a single space is enough to enable the button.
    fSaveButton->setEnabled(!fDescription->text().toUtf8().isEmpty());
}

// Writes the controls into the record, then commits it or files it as new. Failures are thrown,
// and save catches them.
void EditSubscriptionController::doSave()
{
    // Checked before the first change, so this failure leaves the record as it was.
    if (!fSubscription || !fSubscription->hasSetList())
        throw OSErr(kNilPointerErr);
    EditedSubscription& set = *fSubscription;
    // Read once at the start, because filing the record below may change the answer while the
    // later steps need the original one.
    const bool stored = set.stored();
    set.markChanged();

    const std::string oldName = set.name();
    const std::string newName = setNameSaved(fDescription->text());
    set.setName(newName);
    // The names are compared as saved, not as typed. Files are renamed only for a stored
    // subscription whose name really changed.
    if (stored && oldName != newName)
        set.renameFiles();
    set.chooseFileNameIfNone();

    set.setBool(key::kActive, fEnabled->isChecked());
    set.setBool(key::kEvenIfDownloaded, fEvenIf->isChecked());
    set.setShort(key::kOverride, fOverride->isChecked() ? 1 : 0);
    set.setShort(key::kPurge, purgeValueSaved(fPurge->isChecked(), fOlderThan->text()));
    set.setShort(key::kCacheMode, cacheValueSaved(fCache->isChecked(), fCachePolicy->currentIndex()));

    // The old values have to be read before the next lines overwrite them, since they decide
    // whether the updates are scheduled again.
    const bool oldEvery = set.boolValue(key::kEvery);
    const bool oldIfOpen = set.boolValue(key::kOnlyWhileOpen);
    set.setBool(key::kLatestOnOpen, fOnOpen->isChecked());
    set.setBool(key::kEvery, fEvery->isChecked());
    set.setBool(key::kOnlyWhileOpen, fIfOpen->isChecked());
    bool scheduleChanged = oldEvery != fEvery->isChecked() || oldIfOpen != fIfOpen->isChecked();
    // The interval is written only while its box is ticked, so unticking keeps the last one for
    // later. With the box left on, going from 30 to 60 minutes counts as a schedule change; a
    // popup position without minutes leaves the interval alone.
    if (fEvery->isChecked()) {
        if (const auto minutes = minutesForIntervalItem(fInterval->currentIndex())) {
            const std::int16_t oldMinutes = set.shortValue(key::kInterval);
            set.setShort(key::kInterval, *minutes);
            scheduleChanged = scheduleChanged || oldMinutes != *minutes;
        }
    }

    set.setLong(key::kRetrieve, retrieveSaved(fRetrieve->text()));

    const std::int16_t count = countDisplaySaved(fDisplayStatus->checkedId(), fCountType->currentIndex());
    set.setShort(key::kCountDisplay, count);
    // The count choice is also remembered outside the record, separately for sets with and without
    // a binaries group.
    fDefaults.setObjectForKey(set.hasBinariesGroup() ? QStringLiteral("BinarySetBadgeType")
                                                     : QStringLiteral("TextSetBadgeType"),
                              QVariant(static_cast<int>(count)));

    set.setLong(key::kIdentity, fAlias->selectedID());
    set.setShort(key::kGroupCount, static_cast<std::int16_t>(set.newsgroupCount()));

    if (stored)
        set.commitStored();
    else
        fProposedSortID = set.fileNew(fProposedSortID, fProposedParentID);
    // Reached only when committing or filing did not throw. After a failure it stays false, so a
    // record that is still unstored is discarded later.
    fSaved = true;
    set.savedAndShown();
    // A new subscription has no schedule yet, so it gets one even when no update setting was
    // changed.
    if (!stored || scheduleChanged)
        set.scheduleUpdates(5);
}

std::optional<int> EditSubscriptionController::heightToApply(std::int16_t remembered)
{
    // Both limits are themselves allowed. A height outside them yields nothing, and
    // beginEditorSheet then keeps the dialog's natural size.
    if (remembered < kMinRememberedHeight || remembered > kMaxRememberedHeight)
        return std::nullopt;
    return remembered;
}

void EditSubscriptionController::storeHeight(bool onSave)
{
    // In a popover the height is not the user's choice, and without a host callback there is none
    // to read.
    if (fInPanel || !fHostHeight || !fSubscription)
        return;
    const int height = fHostHeight();
    // On cancel the height is kept only for a stored subscription, since an unstored one is about
    // to be discarded.
    const bool store = onSave ? height >= kMinRememberedHeight
                              : (fSubscription->stored() && height > kMinRememberedHeight);
    // The field holds 16 bits: a height of 40000 is stored as 32767, where the bare cast would
    // wrap to -25536.
    if (store)
        fSubscription->setShort(key::kEditHeight, static_cast<std::int16_t>(std::min(height, 32767)));
}

// Ends the editor whether or not saving worked; a failure goes to the log. When doSave throws,
// storeHeight is skipped.
void EditSubscriptionController::save()
{
    if (fSubscription) {
        try {
            doSave();
            storeHeight(true);
        } catch (const OSErr& error) {
            editorLogSaveFailure(std::to_string(error).c_str());
        } catch (const std::exception& error) {
            editorLogSaveFailure(error.what());
        }
    }
    end();
}

// Leaves the edited controls unread. An unstored record is not discarded here but when the editor
// is destroyed or given another one.
void EditSubscriptionController::cancel()
{
    storeHeight(false);
    end();
}

void EditSubscriptionController::end()
{
    if (fOnEnd) {
        // The host may delete the editor: run a copy.
        const std::function<void()> onEnd = fOnEnd;
        onEnd();
    }
}

// ---------------------------------------------------------------------------

kit::Popover* showEditorPopover(EditSubscriptionController* editor, std::function<void(int)> completion,
                                const QRect& rect, QWidget* view)
{
    // Marks the popover case, which turns off remembering the height and sends the add-groups
    // sheet to the browser window.
    editor->setInPanel(true);
    auto* popover = new EditSubscriptionPopover(editor, std::move(completion));
    // The popover can be gone before the editor ends, so the callback holds it weakly.
    QPointer<kit::Popover> guard(popover);
    editor->setOnEnd([guard] {
        if (guard)
            guard->close();
    });
    popover->showRelativeToRect(rect, view, kit::Popover::Edge::kMaxX);
    return popover;
}

// Hosts the editor in a dialog on the window. The callback is not told whether the user saved or
// cancelled, as both end with result 0.
QDialog* beginEditorSheet(EditSubscriptionController* editor, QWidget* window, std::function<void()> done)
{
    editor->setInPanel(false);
    auto* dialog = new QDialog(window);
    dialog->setWindowTitle(EditSubscriptionController::tr("Edit Subscription"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the editor to the layout makes it a child of the dialog, which then deletes it along
    // with itself.
    layout->addWidget(editor);
    // The natural size comes first; a remembered height then replaces only the height and keeps
    // this width.
    dialog->adjustSize();
    if (editor->subscription() != nullptr)
        if (const auto height = EditSubscriptionController::heightToApply(editor->subscription()->rememberedHeight()))
            dialog->resize(dialog->width(), *height);
    QPointer<QDialog> guard(dialog);
    // The height is read when the editor asks for it, so a resize by the user is included; a
    // vanished dialog reports 0.
    editor->setHostHeight([guard] { return guard ? guard->height() : 0; });
    editor->setOnEnd([guard] {
        if (guard)
            guard->done(0);
    });
    kit::Sheets::begin(window, dialog, [done = std::move(done)](int) {
        if (done)
            done();
    });
    return dialog;
}

}  // namespace varn::ui::groups
