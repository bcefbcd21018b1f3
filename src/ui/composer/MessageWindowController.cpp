/*
 * Runs one composer window: it lays a draft out in token fields, popups and a body editor, and a
 * save writes those controls back into the draft and its file. Showing runs from setDraftObject
 * through updateDisplay to the body's finished callback; sending runs from checkMessage through
 * sendOrQueue and save to reallyPost, so only a saved draft reaches the scheduler. Sheets answer
 * later through callbacks: fAsking holds off saves, checks and closes while a save, delete, check
 * or close question is open, and a QPointer tells whether the window still lives. Which rows are
 * shown comes from the shared user defaults.
 */
#include "ui/composer/MessageWindowController.h"

#include "app/engine/OutboxCommands.h"
#include "bodies/CDraftObject.h"
#include "bodies/DraftText.h"
#include "bodies/MCOMessageBuilder.h"
#include "bodies/MCOMessageParser.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/NetworkServices.h"
#include "network/TMailThread.h"
#include "network/TPostJob.h"
#include "platform/ProgramResources.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "store/ObjectDirectory.h"
#include "ui/common/PlainText.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerTextTools.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/composer/MessageOptionsController.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/TableView.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TokenField.h"
#include "ui/kit/Toolbar.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Guarded.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <climits>

namespace varn::ui {

namespace {

constexpr const char* kAlertsTable = "Alerts";

std::string ComposerAlertText(const char* key) { return LocalizedString(key, kAlertsTable); }

// The text of a header or list value: UTF-8, else Latin-1.
QString ComposerDecode(const char* text) { return ComposerTextTools::decode(text); }

// One line of text for a title or label.
QString ComposerOneLine(QString text) { return OneLineText(std::move(text)); }

// The value starts at 0, and callers read 0 as "nothing chosen": updateDisplay shows signature 0
// as None, and an answered article needs both of its numbers above 0.
std::int32_t ComposerDraftLong(const CDraftObject* draft, std::int32_t key)
{
    std::int32_t value = 0;
    draft->getValue(key, 'long', &value);
    return value;
}

// The type code and the variable's width belong together: 'long' goes with 32 bits here, 'shor'
// with 16 bits in ComposerSetShort. Passing a pointer of the other width would let the draft read
// or store the wrong bytes.
void ComposerSetLong(CDraftObject* draft, std::int32_t key, std::int32_t value)
{
    draft->setValue(key, 'long', &value);
}

// Plain numbers such as 0 or 1 are narrowed to 16 bits by the parameter, so the address handed
// over with 'shor' points at a value of that size.
void ComposerSetShort(CDraftObject* draft, std::int32_t key, std::int16_t value)
{
    draft->setValue(key, 'shor', &value);
}

// The style's own icon stands in when the picture is not found, so a button is recognisable even
// without the PNG files.
QIcon ComposerToolbarImage(const char* name, QStyle::StandardPixmap standIn)
{
    // The file is looked for first because QIcon reports no error for a missing one; it would just
    // draw nothing.
    const std::filesystem::path path = platform::ResourcePath(std::string(name) + ".png");
    if (!path.empty() && std::filesystem::exists(path))
        return QIcon(QString::fromStdString(path.string()));
    return QApplication::style()->standardIcon(standIn);
}

// One toolbar button as constants. The identifier decides in validateToolbarItem when the button
// is enabled, and validateMenuItem finds a spec by its action. Label and tip are source texts that
// go through tr only when the toolbar is built.
struct ComposerToolbarSpec {
    const char* identifier;
    const char* label;
    const char* tip;
    // Base name of the picture; ComposerToolbarImage adds ".png".
    const char* image;
    // The same string has to be listed in respondsTo and have a branch in perform, or the button
    // does nothing.
    const char* action;
    QStyle::StandardPixmap standIn;
};

constexpr ComposerToolbarSpec kComposerSend{"Toolbar Send", "Send", "Post this message now", "TB_SendTemplate",
                                            "postDraft:", QStyle::SP_ArrowRight};
constexpr ComposerToolbarSpec kComposerSave{"Toolbar Save", "Save", "Save as Draft", "TB_SaveDraftTemplate",
                                            "saveAsDraft:", QStyle::SP_DialogSaveButton};
constexpr ComposerToolbarSpec kComposerQueue{"Toolbar Queue", "Queue", "Queue for Posting", "TB_QueueDraftTemplate",
                                             "queueDraft:", QStyle::SP_DialogApplyButton};
constexpr ComposerToolbarSpec kComposerDelete{"Toolbar Delete", "Delete", "Delete Message", "TB_DeleteTemplate",
                                              "deleteDraft:", QStyle::SP_TrashIcon};
constexpr ComposerToolbarSpec kComposerOptions{"Toolbar Options", "Options", "Configure Message Options",
                                               "TB_DraftOptionsTemplate", "draftOptions:",
                                               QStyle::SP_FileDialogDetailedView};
// Stands where Options stands for a draft: a sent message cannot be changed, only copied.
constexpr ComposerToolbarSpec kComposerCopy{"Toolbar Copy", "Copy to Drafts",
                                            "Duplicate this message and add to Drafts", "TB_CopyToDraftsTemplate",
                                            "copyToDrafts:", QStyle::SP_FileDialogNewFolder};

// The number of characters of UTF-8 text.
std::int32_t ComposerCharacterCount(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. The letter é is C3 A9:
    // C3 masked with C0 gives C0 and counts, A9 gives 80 and does not, so it adds 1.
    std::int64_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    // Counted in 64 bits and capped, so a huge text gives the largest 32-bit number and not a
    // negative one.
    return std::int32_t(std::min<std::int64_t>(count, INT32_MAX));
}

// Runs fn with the answered article's header (its set held open meanwhile);
// nothing when the set or the header is gone.
void ComposerWithAnsweredHeader(std::int32_t setID, std::int32_t headerID,
                                const std::function<void(CArticleHeader&)>& fn)
{
    // A draft that answers nothing has 0 for both numbers and ends here without a lookup.
    if (setID <= 0 || headerID <= 0)
        return;
    auto* list = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList());
    // dynamic_cast passes a null pointer through as null, so an unknown set and an object of
    // another type both end at the next check.
    auto* set = list != nullptr ? dynamic_cast<CMessageSet*>(list->GetSetByID(setID)) : nullptr;
    if (set == nullptr)
        return;
    // Lives until this function returns, so fn must not keep the header, or anything reached
    // through it, for later use.
    SMessageSetOpen open(set);
    CArticleHeaderList* headers = set->GetHeaderList();
    if (CArticleHeader* header = headers != nullptr ? headers->GetArticleByID(headerID) : nullptr)
        fn(*header);
}

// A popup whose items are rebuilt just before its list opens: the lists
// behind it (identities, servers, signatures) may have changed since.
class ComposerMenuPopup final : public QComboBox {
public:
    ComposerMenuPopup(QWidget* parent, std::function<void()> rebuild) : QComboBox(parent), fRebuild(std::move(rebuild))
    {
    }
    void showPopup() override
    {
        // Runs before the base class opens the list, since the rebuild empties and refills this
        // very popup. The choice survives because rebuildPopups puts it back by tag.
        if (fRebuild)
            fRebuild();
        QComboBox::showPopup();
    }

private:
    std::function<void()> fRebuild;
};

}  // namespace

// ---- set-up -------------------------------------------------------------------------------

MessageWindowController::MessageWindowController(ComposerWindows& controller)
    : fController(controller), fBody(std::make_unique<MessageViewController>())
{
    // The window deletes itself after closing, which is why the sheet callbacks below hold it
    // through a QPointer and test that first.
    setAttribute(Qt::WA_DeleteOnClose);
    setCanBecomeMain(true);
    // The controls come before the toolbar: buildToolbar ends by validating its items, and the
    // rule for Send reads the subject, newsgroups and recipients.
    buildWindow();
    buildToolbar();
    setFrameAutosaveName(QString::fromLatin1(kAutosaveName));
    // The menus reach the composer through the window's responder chain;
    // a focus in the body marks the key window as a composer.
    ActionRouter::registerResponder(this, this);
    ActionRouter::registerResponder(fBody->view(), this, ResponderRole::MessageView);
    fBody->setWindowController(this);
    fBody->setFinishedLoading([this] { messageFinishedLoading(); });
    // These callbacks capture the window itself, so they have to be removed before it goes;
    // windowWillClose and the destructor both do that.
    fObservers.add(kArticleGoingAwayNotification, nullptr,
                   [this](const platform::Notification& note) { messageGoingAway(note); });
    fObservers.add("AliasesChanged", nullptr, [this](const platform::Notification&) { aliasesChanged(); });
    fObservers.add("AliasDeleted", nullptr, [this](const platform::Notification& note) {
        const auto found = note.userInfo.find("AliasID");
        if (found == note.userInfo.end())
            return;
        // std::any gives its value only for the exact stored type. Where std::int32_t is int, the
        // second test is the same as the first; elsewhere it catches a number posted as int. A
        // note without a usable number is ignored.
        if (const auto* id = std::any_cast<std::int32_t>(&found->second))
            aliasDeleted(*id);
        else if (const auto* wide = std::any_cast<int>(&found->second))
            aliasDeleted(std::int32_t(*wide));
    });
    // There is no draft yet: this fills the popups and leaves the window in its empty state until
    // setDraftObject.
    updateDisplay();
}

MessageWindowController::~MessageWindowController()
{
    // Comes first, so that no notification can call into a window that is half taken down.
    fObservers.removeAll();
    // The body is a member and is destroyed only after this destructor's own code, so its plain
    // pointer to the window is cleared while both still exist.
    fBody->setWindowController(nullptr);
    fController.composerClosed(this);
}

// The controls are children of the central widget, which deletes them with itself. Signals are
// connected once the controls they use exist, and adjustFields comes last because it touches the
// widgets of all rows, the attachment list included.
void MessageWindowController::buildWindow()
{
    // The rows are placed by layoutRows at fixed offsets, not by a layout:
    // hiding a row moves those below it by one row pitch at once.
    auto* central = new QWidget(this);
    fCentral = central;
    central->installEventFilter(this);
    // Qt sends drag and drop events only to a widget that accepts drops; the event filter above
    // lets the window see them without a subclass.
    central->setAcceptDrops(true);

    auto label = [&](const QString& text) {
        auto* made = new QLabel(text, central);
        made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return made;
    };
    auto tokens = [&](const char* name) {
        auto* made = new kit::TokenField(central);
        made->setObjectName(QString::fromLatin1(name));
        return made;
    };
    fNewsgroupsLabel = label(tr("Newsgroups:"));
    fNewsgroups = tokens("newsgroupsField");
    fFollowupToLabel = label(tr("Followup-To:"));
    fFollowupTo = tokens("followupToField");
    fRecipientLabel = label(tr("Recipients:"));
    fRecipients = tokens("recipientField");
    fSubjectLabel = label(tr("Subject:"));
    fSubject = new QLineEdit(central);
    fSubject->setObjectName(QStringLiteral("subjectField"));
    fAliasLabel = label(tr("Identity:"));
    // One function serves all three popups, so opening any of them refreshes identities, servers
    // and signatures together.
    const auto rebuild = [this] { guarded([this] { rebuildPopups(); }, "The composer's menus could not be built"); };
    fAliasPopup = new ComposerMenuPopup(central, rebuild);
    fAliasPopup->setObjectName(QStringLiteral("aliasPopup"));
    fServerPopup = new ComposerMenuPopup(central, rebuild);
    fServerPopup->setObjectName(QStringLiteral("serverPopup"));
    fSignatureLabel = label(tr("Signature:"));
    fSignaturePopup = new ComposerMenuPopup(central, rebuild);
    fSignaturePopup->setObjectName(QStringLiteral("signaturePopup"));
    fAttachmentLabel = label(tr("Attachments:"));
    fDisclosure = new QToolButton(central);
    fDisclosure->setObjectName(QStringLiteral("attachmentDisclosure"));
    fDisclosure->setAutoRaise(true);
    fDisclosure->setArrowType(Qt::RightArrow);
    fAttachmentSummary = new QLabel(QStringLiteral("-"), central);
    // A QLabel guesses whether its text is rich text. A file name that happens to contain markup
    // must be shown as it is written.
    fAttachmentSummary->setTextFormat(Qt::PlainText);
    fAttachmentSummary->setObjectName(QStringLiteral("attachmentField"));
    fAddRemove = new kit::SegmentedControl(central);
    fAddRemove->setSegmentCount(2);
    fAddRemove->setLabel(0, QStringLiteral("+"));
    fAddRemove->setLabel(1, QStringLiteral("-"));
    // addRemoveAttachment receives the tag, not the place of the segment: 0 for plus, 1 for minus.
    fAddRemove->setTag(0, 0);
    fAddRemove->setTag(1, 1);
    fAddRemove->setTracking(kit::SegmentedControl::Tracking::Momentary);
    // Nothing is selected yet, so there is nothing to remove.
    fAddRemove->setEnabledForSegment(1, false);
    fEncodingLabel = new QLabel(tr("Encoding:"), central);
    fEncodingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fEncodingPopup = new QComboBox(central);
    fEncodingPopup->setObjectName(QStringLiteral("encodingPopup"));
    // The item data is the number stored under kDraftKeyFileEncoding. updateDisplay and writeDraft
    // both limit it to 1 to 4, so a further encoding has to be allowed there as well.
    fEncodingPopup->addItem(QStringLiteral("Base64"), 1);
    fEncodingPopup->addItem(QStringLiteral("uuencode"), 2);
    // uuencode without MIME part headers: a draft holding it keeps it.
    fEncodingPopup->addItem(tr("uuencode (no MIME)"), 3);
    fEncodingPopup->addItem(QStringLiteral("yEnc"), 4);
    // Connected after the items are in: adding the first item to an empty popup already changes
    // its current index.
    connect(fEncodingPopup, &QComboBox::currentIndexChanged, this, [this] { resizeEncodingPopup(); });
    buildAttachmentList();

    fFieldsPopup = new QToolButton(central);
    fFieldsPopup->setObjectName(QStringLiteral("fieldsPopup"));
    fFieldsPopup->setText(tr("Fields"));
    fFieldsPopup->setPopupMode(QToolButton::InstantPopup);
    auto* fields = new QMenu(fFieldsPopup);
    const std::array<QString, 4> titles{tr("Followup-To"), tr("Recipients"), tr("Signature"), tr("Attachments")};
    // A tag is the field's number plus 1: Recipients is field 1 and has tag 2. fieldsChanged and
    // the check marks below subtract the 1 again.
    for (int tag = 1; tag <= 4; ++tag) {
        QAction* item = fields->addAction(titles[std::size_t(tag - 1)]);
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { fieldsChanged(tag); });
    }
    // The check marks are set from the defaults at each opening, because another composer may have
    // changed the shared choice since. This also overrides the mark that Qt flipped by itself at
    // the last click.
    connect(fields, &QMenu::aboutToShow, this, [this, fields] {
        for (QAction* item : fields->actions())
            item->setChecked(fieldShown(item->data().toInt() - 1));
    });
    fFieldsPopup->setMenu(fields);
    connect(fDisclosure, &QToolButton::clicked, this, [this] { setAttachmentsDisclosed(!fAttachmentsDisclosed); });
    fAddRemove->setOnActivated([this](int segment) {
        guarded([&] { addRemoveAttachment(fAddRemove->tag(segment)); }, "The attachments could not be changed");
    });

    // From here on the central widget owns the view and deletes it. The body's controller keeps
    // only a QPointer, which turns null when that happens.
    fBody->view()->setParent(central);
    setCentralWidget(central);
    resize(640, 560);

    // textChanged also fires for setText, so title and buttons follow a subject loaded by
    // updateDisplay as well as a typed one.
    connect(fSubject, &QLineEdit::textChanged, this, [this] {
        updateWindowTitle();
        updateToolbarStatus();
    });
    setUpTokenFields();
    // activated fires only for a choice made by the user. When rebuildPopups or selectTag moves
    // the selection, setAlias is therefore not called.
    connect(fAliasPopup, &QComboBox::activated, this, [this](int index) {
        const std::int32_t tag = fAliasPopup->itemData(index).toInt();
        guarded([&] {
            // Tag 0 belongs to the placeholder shown when no identity can send; choosing it opens
            // the identity settings.
            if (tag == 0 && fController.showAliasPrefs)
                fController.showAliasPrefs();   // "no aliases"
            else
                setAlias(tag);
        }, "The identity could not be changed");
    });
    connect(fServerPopup, &QComboBox::activated, this, [this](int index) {
        if (fServerPopup->itemData(index).toInt() == 0 && fController.showServerPrefs)
            fController.showServerPrefs();   // "no servers"
        // Which groups are known depends on the server.
        guarded([&] {
            fNewsgroups->refreshTokens();
            fFollowupTo->refreshTokens();
        }, "The newsgroup tokens could not be drawn again");
    });
    // Besides a signature's ID the tag may be -1 for none or -2 for a random one, and setSignature
    // gets these too.
    connect(fSignaturePopup, &QComboBox::activated, this, [this](int index) {
        const std::int32_t tag = fSignaturePopup->itemData(index).toInt();
        guarded([&] { setSignature(tag); }, "The signature could not be changed");
    });
    adjustFields();
}

void MessageWindowController::buildToolbar()
{
    // The bar itself is made once. setDraftObject calls this again to replace the items, since a
    // sent message and a draft need different ones.
    if (fToolbar == nullptr) {
        fToolbar = new kit::Toolbar(QString::fromLatin1(kToolbarIdentifier), this);
        fToolbar->setMovable(false);
        fToolbar->setFloatable(false);
        fToolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Without this a right click would go on to the main window, whose standard menu can hide
        // the toolbar.
        fToolbar->setContextMenuPolicy(Qt::PreventContextMenu);
        addToolBar(fToolbar);
        fToolbar->setValidatesAfterInput(true);
    }
    fToolbar->removeAllItems();
    auto add = [this](const ComposerToolbarSpec& spec) {
        auto item = std::make_unique<kit::ToolbarItem>(QString::fromLatin1(spec.identifier));
        item->setLabel(tr(spec.label));
        item->setImage(ComposerToolbarImage(spec.image, spec.standIn));
        item->setAction(spec.action);
        item->setTarget(this);
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(spec.identifier));
        button->setIcon(item->image());
        button->setToolTip(tr(spec.tip));
        button->setFixedSize(kToolbarButtonWidth, kToolbarButtonHeight);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The item moves into the toolbar below, but the object stays at its address, so the click
        // handler may keep this pointer. Item and button have to go away together.
        kit::ToolbarItem* raw = item.get();
        connect(button, &QToolButton::clicked, this, [raw] { raw->sendAction(); });
        item->setView(button);
        fToolbar->addItem(std::move(item));
    };
    add(kComposerSend);
    fToolbar->addSeparator();
    add(kComposerSave);
    add(kComposerQueue);
    fToolbar->addSeparator();
    add(fIsSentMessage ? kComposerCopy : kComposerOptions);
    // An empty widget that takes all spare width; it pushes Delete to the far end, away from Send.
    auto* space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    fToolbar->addWidget(space);
    add(kComposerDelete);
    updateToolbarStatus();
}

// ---- rows -------------------------------------------------------------------------------

bool MessageWindowController::fieldShown(int field) const
{
    // What a user who never changed the Fields menu gets: Followup-To and Recipients hidden,
    // Signature and Attachments shown.
    static constexpr std::array<bool, 4> kDefaults{false, false, true, true};
    if (field < 0 || field > 3)
        return true;
    // Read at each call and not kept, because the choice is shared by the composer windows.
    const QVariantList values = fController.defaults().objectForKey(QString::fromLatin1(kOutFieldsKey)).toList();
    // An unset key gives an empty list and so the defaults. A stored list of two entries answers
    // for fields 0 and 1 and leaves 2 and 3 at their defaults, both shown.
    if (values.size() <= field)
        return kDefaults[std::size_t(field)];
    return values[field].toBool();
}

void MessageWindowController::setFieldValue(bool value, int field)
{
    if (field < 0 || field > 3)
        return;
    // Bringing the attachments row back also opens its list. This has to be tested before the new
    // value is stored, as fieldShown would already answer true afterwards.
    if (field == kAttachmentsField && value && !fieldShown(kAttachmentsField))
        fAttachmentsDisclosed = true;
    // The whole list of four is written each time; the other three keep what fieldShown answers
    // now, which also completes a missing or short list.
    QVariantList values;
    for (int i = 0; i < 4; ++i)
        values.push_back(i == field ? value : fieldShown(i));
    fController.defaults().setObjectForKey(QString::fromLatin1(kOutFieldsKey), values);
    adjustFields();
}

void MessageWindowController::fieldsChanged(int tag)
{
    if (tag < 1 || tag > 4)
        return;
    // The new value is the opposite of the stored one, not the menu item's check mark: tag 3 turns
    // field 2, the signature row, over.
    setFieldValue(!fieldShown(tag - 1), tag - 1);
}

// Sets visibility first and calls layoutRows last, because the place of a row depends on which
// rows above it are shown. Newsgroups, subject, identity and server have no switch and are not
// touched.
void MessageWindowController::adjustFields()
{
    const bool followup = fieldShown(kFollowupToField);
    fFollowupToLabel->setVisible(followup);
    fFollowupTo->setVisible(followup);
    const bool recipients = fieldShown(kRecipientsField);
    fRecipientLabel->setVisible(recipients);
    fRecipients->setVisible(recipients);
    const bool signature = fieldShown(kSignatureField);
    fSignatureLabel->setVisible(signature);
    fSignaturePopup->setVisible(signature);
    const bool attachments = fieldShown(kAttachmentsField);
    for (QWidget* widget : {static_cast<QWidget*>(fAttachmentLabel), static_cast<QWidget*>(fAttachmentSummary),
                            static_cast<QWidget*>(fDisclosure)})
        widget->setVisible(attachments);
    // The list, its buttons and the encoding need both: the row shown and the triangle opened. An
    // opened list therefore disappears together with its row.
    const bool list = attachments && fAttachmentsDisclosed;
    for (QWidget* widget : {static_cast<QWidget*>(fAttachmentTable), static_cast<QWidget*>(fAddRemove),
                            static_cast<QWidget*>(fEncodingLabel), static_cast<QWidget*>(fEncodingPopup)})
        widget->setVisible(list);
    fDisclosure->setArrowType(fAttachmentsDisclosed ? Qt::DownArrow : Qt::RightArrow);
    layoutRows();
}

// Splits at commas, slashes, tabs and line ends, but not inside double quotes or angle brackets.
// The text "East, Sales", b gives two entries, the first with its quotes and its comma. Spaces do
// not split, since a name in front of an address may contain them.
std::vector<QString> MessageWindowController::recipientEntries(const QString& text)
{
    std::vector<QString> entries;
    QString current;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        // Entries are trimmed and blank ones dropped, so two commas in a row or one at the end add
        // nothing.
        const QString entry = current.trimmed();
        if (!entry.isEmpty())
            entries.push_back(entry);
        current.clear();
    };
    for (const QChar c : text) {
        // Quotes are tracked first, as brackets inside them do not count. A quote that is never
        // closed keeps the rest of the text together as one entry.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == u',' || c == u'/' || c == u'\t' || c == u'\n' || c == u'\r')) {
            flush();
            continue;
        }
        current += c;
    }
    // The last entry has no separator after it and is added here.
    flush();
    return entries;
}

// Splits at spaces as well, since a newsgroup name has none. In "comp.lang.c, misc.test" the comma
// ends the first name and the space then finds nothing collected, so two entries result and no
// empty one.
std::vector<QString> MessageWindowController::groupEntries(const QString& text)
{
    std::vector<QString> entries;
    QString current;
    for (const QChar c : text) {
        if (c == u' ' || c == u',' || c == u'/' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (!current.isEmpty())
                entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        entries.push_back(current);
    return entries;
}

// Only roles other than To are kept; an address without an entry is a To recipient. The key is the
// trimmed text of the recipient, the same form recipientEntries yields, so a recipient whose text
// is edited becomes To again.
void MessageWindowController::setRecipientRole(const QString& address, RecipientRole role)
{
    if (role == RecipientRole::kTo)
        fRoles.erase(address.trimmed());
    else
        fRoles[address.trimmed()] = role;
}

MessageWindowController::RecipientRole MessageWindowController::recipientRole(const QString& address) const
{
    const auto found = fRoles.find(address.trimmed());
    return found == fRoles.end() ? RecipientRole::kTo : found->second;
}

void MessageWindowController::rebuildPopups()
{
    // The choices are remembered by tag and not by position, because entries may have been added,
    // removed or reordered in between.
    const std::optional<std::int32_t> alias = selectedTag(fAliasPopup);
    const std::optional<std::int32_t> server = selectedTag(fServerPopup);
    const std::optional<std::int32_t> signature = selectedTag(fSignaturePopup);
    fAliasPopup->clear();
    fServerPopup->clear();
    fSignaturePopup->clear();
    guarded([&] {
        if (CAliasObjectList* aliases = CAliasObjectList::GetAliasList()) {
            // Only identities with a valid address can send.
            if (CAliasObjectList::NumberOfValidAliases() > 0) {
                // These lists count from 1, so the last index is GetCount itself.
                for (ArrayIndexT i = 1; i <= aliases->GetCount(); ++i) {
                    auto* alias = dynamic_cast<CAliasObject*>(aliases->GetObject(i));
                    if (alias != nullptr && CAliasObjectList::IsCapable(alias))
                        fAliasPopup->addItem(ComposerOneLine(ComposerDecode(alias->GetName().c_str())),
                                             alias->GetID());
                }
            } else {
                // Tag 0 marks the placeholder, which the popup's handler answers by opening the
                // settings.
                fAliasPopup->addItem(tr("no aliases"), 0);
            }
        }
        if (CAccountObjectList* accounts = CAccountObject::GetAccountList()) {
            for (ArrayIndexT i = 1; i <= accounts->GetCount(); ++i) {
                auto* account = dynamic_cast<CAccountObject*>(accounts->GetObject(i));
                // Only news accounts are offered here; the account for mail is chosen by the
                // scheduler in reallyPost.
                if (account != nullptr && account->IsNewsAccount())
                    fServerPopup->addItem(ComposerOneLine(ComposerDecode(account->GetName().c_str())), account->GetID());
            }
        }
        if (fServerPopup->count() == 0)
            fServerPopup->addItem(tr("no servers"), 0);
        // The two fixed entries use negative tags, apart from signature IDs. updateDisplay turns a
        // stored 0 into -1, and signatureItems leaves -1 out.
        fSignaturePopup->addItem(tr("None"), -1);
        fSignaturePopup->addItem(tr("Random Signature"), -2);
        if (CSignatureObjectList* signatures = CSignatureObjectList::GetSignatureList()) {
            for (ArrayIndexT i = 1; i <= signatures->GetCount(); ++i)
                if (CVarnObject* object = signatures->GetObject(i))
                    fSignaturePopup->addItem(ComposerOneLine(ComposerDecode(object->GetName().c_str())),
                                             object->GetID());
        }
    }, "The composer's menus could not be built");
    // Stands after the guarded part, so the choices are put back even if filling the lists stopped
    // early. On the first run there was no choice, and Qt's own selection of the first item stays.
    if (alias)
        selectTag(fAliasPopup, *alias);
    if (server)
        selectTag(fServerPopup, *server);
    if (signature)
        selectTag(fSignaturePopup, *signature);
}

// A tag that is no longer listed selects the first item, and an empty popup gets no selection.
// This matters for saving, because writeDraft stores the identity and server that the popups show.
void MessageWindowController::selectTag(QComboBox* popup, std::int32_t tag)
{
    const int index = popup->findData(tag);
    popup->setCurrentIndex(index >= 0 ? index : (popup->count() > 0 ? 0 : -1));
}

// No selection is told apart from tag 0, which is the placeholder's tag, so that callers can leave
// a stored value alone when the popup is empty.
std::optional<std::int32_t> MessageWindowController::selectedTag(const QComboBox* popup) const
{
    if (popup->currentIndex() < 0)
        return std::nullopt;
    return popup->currentData().toInt();
}

// ---- showing a draft -------------------------------------------------------------------------

void MessageWindowController::setDraftObject(CDraftObject* draft)
{
    fIsSentMessage = false;
    // Kept so that messageGoingAway can recognise this draft without reading it, at a time when it
    // may be gone already.
    fDraftSerial = draft != nullptr ? draft->GetSerial() : 0;
    if (draft != nullptr) {
        CMessageSet* set = draft->GetMessageSet();
        // The null test matters: without it a draft that has no set would count as sent while
        // sSentBox is null too.
        fIsSentMessage = set != nullptr && set == CSentSet::sSentBox;
        if (set != nullptr) {
            // Holds the draft's set open for as long as the window shows the draft. The one holder
            // is used again for the next draft and then moves to that draft's set.
            if (!fKeepMessageSetOpen)
                fKeepMessageSetOpen = std::make_unique<SMessageSetOpen>(nullptr);
            fKeepMessageSetOpen->SetMessageSet(set);
        }
    }
    // The body's draft first: the controls are loaded from it.
    fBody->setFinishedLoading({});
    // The body fills itself here and once more at the end of updateDisplay. The finished callback
    // is off for this first time, because the signature popup does not name this draft's signature
    // yet and a wrong one could be inserted.
    fBody->setDraftObject(draft);
    fBody->setFinishedLoading([this] { messageFinishedLoading(); });
    if (draft == nullptr) {
        if (fKeepMessageSetOpen)
            fKeepMessageSetOpen->SetMessageSet(nullptr);
        fAddRemove->setEnabledForSegment(1, false);
    }
    // Needs fIsSentMessage from above, which decides between the Copy and the Options button.
    buildToolbar();
    updateDisplay();
    if (draft != nullptr)
        placeFocusOnShow();
}

void MessageWindowController::updateDisplay()
{
    // Comes first: the selections made below look their tags up in the rebuilt lists.
    rebuildPopups();
    CDraftObject* draft = getDraftObject();
    // Without a draft the attachment list, title and buttons are brought up to date, and the text
    // fields are left as they are.
    if (draft == nullptr) {
        reloadAttachments();
        updateWindowTitle();
        fAddRemove->setEnabled(false);
        updateToolbarStatus();
        return;
    }
    if (CArticleHeader* header = draft->GetHeader(); header != nullptr && header->GetSubject() != nullptr)
        fSubject->setText(ComposerOneLine(ComposerDecode(header->GetSubject())));

    // An empty list leaves the field's present text alone.
    auto fill = [](kit::TokenField* field, const std::vector<QString>& entries) {
        if (entries.empty())
            return;
        QStringList list;
        for (const QString& entry : entries)
            list.push_back(entry);
        field->setObjectValue(list);
    };
    // The first pass fills Newsgroups, the second Followup-To.
    for (const bool followUpTo : {false, true}) {
        std::vector<QString> groups;
        for (const NewsgroupToken& token : NewsgroupTokensFromDraft(*draft, followUpTo))
            groups.push_back(token.newsgroup);
        fill(followUpTo ? fFollowupTo : fNewsgroups, groups);
    }
    // To, CC and BCC go into the one recipients field, each with its role.
    std::vector<QString> recipients;
    // Roles of a draft shown before must not pass to the same address in this one.
    fRoles.clear();
    for (const RecipientToken& token : RecipientTokensFromDraft(*draft)) {
        recipients.push_back(token.address);
        // The role is stored under the address, so for an address listed twice the later token
        // decides.
        setRecipientRole(token.address, token.role());
    }
    fill(fRecipients, recipients);

    // An unset key reads as 0; if no item has that tag, selectTag shows the first one.
    selectTag(fAliasPopup, ComposerDraftLong(draft, kDraftKeyIdentity));
    selectTag(fServerPopup, ComposerDraftLong(draft, kDraftKeyNewsAccount));
    const std::int32_t signature = ComposerDraftLong(draft, kDraftKeySignature);
    // A stored 0 means no signature was ever chosen and is shown as None; -2 stays the random one.
    selectTag(fSignaturePopup, signature == 0 ? -1 : signature);
    // Starts at 4, the yEnc item. A stored number outside 1 to 4 is shown as yEnc too, so 0 and 7
    // look the same here.
    std::int16_t encoding = 4;
    draft->getValue(kDraftKeyFileEncoding, 'shor', &encoding);
    selectTag(fEncodingPopup, encoding >= 1 && encoding <= 4 ? encoding : 4);

    reloadAttachments();
    fAddRemove->setEnabled(true);
    updateWindowTitle();
    // The body is shown last: once loaded it places the caret and takes a
    // new draft's signature, which the popup now names.
    fBody->setMessage();
    // Has to follow the lines above, since for a sent message it takes back the enabling of the
    // add and remove buttons.
    updateForSent();
    updateToolbarStatus();
}

void MessageWindowController::refreshAttachmentSummary()
{
    CDraftObject* draft = getDraftObject();
    // Gives the reference below something to refer to when there is no draft, so the draft's own
    // list need not be copied.
    const std::vector<DraftAttachment> none;
    const std::vector<DraftAttachment>& attachments = draft != nullptr ? draft->GetAttachments() : none;
    QString summary = QStringLiteral("-");
    // SI units count in thousands: 1500000 bytes are shown as 1.5 MB, with the decimal sign of the
    // system's locale.
    auto sizeText = [](std::int64_t bytes) { return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); };
    if (attachments.size() == 1) {
        const QFileInfo info(QString::fromStdString(attachments.front().file.string()));
        const QString name = ComposerOneLine(info.fileName()).left(255);
        // A file that was moved or deleted since is still named, but without a size.
        summary = info.exists() ? QStringLiteral("%1, %2").arg(name, sizeText(info.size())) : name;
    } else if (attachments.size() > 1) {
        // With more than one attachment there must be a draft, so the pointer needs no test here.
        // A total of 0 is left out and only the number is shown.
        const std::int64_t total = draft->GetTotalAttachmentSize();
        summary = total > 0 ? tr("%1 attachments, %2").arg(attachments.size()).arg(sizeText(total))
                            : tr("%1 attachments").arg(attachments.size());
    }
    fAttachmentSummary->setText(summary);
}

QString MessageWindowController::windowTitleFor(const QString& subject, const QString* setName)
{
    // The subject is cut first (a title is at most 255 bytes), so that a
    // huge subject costs no more than a short one.
    QString text = subject.isEmpty() ? QString::fromStdString(LocalizedString("New Message")) : subject.left(int(kTitleLimit));
    text = ComposerOneLine(std::move(text));
    const QByteArray bytes = text.toUtf8();
    // The first cut counted characters, while the limit is in bytes: 255 times the letter é still
    // makes 510 bytes, so the UTF-8 form is cut once more.
    text = QString::fromStdString(Utf8Prefix(std::string_view(bytes.constData(), std::size_t(bytes.size())), kTitleLimit));
    if (setName == nullptr)
        return text;
    // Both values go in with one call. With two calls in a row, a subject containing %2 would have
    // the set's name put into it.
    return QStringLiteral("%1 - %2").arg(text, *setName);
}

void MessageWindowController::updateWindowTitle()
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr) {
        setWindowTitle(windowTitleFor(fSubject->text(), nullptr));
        return;
    }
    CMessageSet* set = draftSet();
    const QString name = set != nullptr ? ComposerOneLine(ComposerDecode(set->GetName().c_str())) : QString();
    setWindowTitle(windowTitleFor(fSubject->text(), &name));
}

void MessageWindowController::updateForSent()
{
    // Works in both directions, since the same window may show a sent message first and a draft
    // afterwards.
    const bool editable = !fIsSentMessage;
    for (QWidget* widget : {static_cast<QWidget*>(fNewsgroups), static_cast<QWidget*>(fFollowupTo),
                            static_cast<QWidget*>(fRecipients), static_cast<QWidget*>(fSubject),
                            static_cast<QWidget*>(fSignaturePopup), static_cast<QWidget*>(fAliasPopup),
                            static_cast<QWidget*>(fServerPopup), static_cast<QWidget*>(fAttachmentSummary),
                            static_cast<QWidget*>(fEncodingPopup)})
        widget->setEnabled(editable);
    // Only switches off; updateDisplay has already enabled the buttons for a draft that can be
    // edited.
    if (fIsSentMessage)
        fAddRemove->setEnabled(false);
    fBody->updateEditable();
}

void MessageWindowController::updateToolbarStatus()
{
    // buildWindow connects the fields to this method before the toolbar exists.
    if (fToolbar != nullptr)
        fToolbar->validateVisibleItems();
}

void MessageWindowController::placeFocusOnShow() { placeFocus(true); }

// Chooses the field by the same rules as placeFocusOnShow, but leaves the caret in the body where
// it is.
void MessageWindowController::establishFirstResponder() { placeFocus(false); }

void MessageWindowController::placeFocus(bool onShow)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr)
        return;
    // The three letters stand for subject, newsgroups and recipients; each is true when its field
    // holds more than blanks.
    const bool s = !fSubject->text().trimmed().isEmpty();
    const bool n = !fNewsgroups->text().trimmed().isEmpty();
    const bool r = !fRecipients->text().trimmed().isEmpty();
    // The body; when the draft is shown, with the caret at its end.
    auto body = [&](bool caretAtEnd) {
        fBody->view()->setFocus();
        if (caretAtEnd && onShow)
            fBody->showCursorAtEnd();
    };
    // The kind of draft tells which part the user has to fill in next; a kind not named here
    // leaves the focus alone.
    switch (draft->GetKind()) {
    case kDraftKindRead:
        if (!s)
            fSubject->setFocus();
        else if (!n)
            fNewsgroups->setFocus();
        else
            body(true);
        break;
    // A post started with a group goes on with the subject; one without starts at the newsgroups.
    case kDraftKindNewPost: (n ? static_cast<QWidget*>(fSubject) : fNewsgroups)->setFocus(); break;
    case kDraftKindReply:
    case kDraftKindForward:
        if (!r)
            fRecipients->setFocus();
        else
            body(false);
        break;
    // Group and subject come from the answered article, so the user starts in the body.
    case kDraftKindFollowup:
    case kDraftKindFollowupAndMail: body(true); break;
    default: break;
    }
}

void MessageWindowController::messageFinishedLoading()
{
    CDraftObject* draft = getDraftObject();
    // An empty popup reads as 0 and, like -1 for None, inserts nothing. The random choice, -2,
    // passes the test below and is inserted. Only a new draft gets a signature, or a stored one
    // would gain another each time it is opened.
    const std::int32_t tag = selectedTag(fSignaturePopup).value_or(0);
    if (draft != nullptr && fIsNewObject && tag != -1 && tag != 0)
        insertSignatureID(tag, false);
    else
        fBody->showCursorAtEnd();
    establishFirstResponder();
}

void MessageWindowController::messageGoingAway(const platform::Notification& note)
{
    // The draft itself may be gone: only its address is compared.  A new
    // draft made in the place of one that went has another serial number.
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr ||
        !NamesGoneArticle(note.userInfo, static_cast<CArticleObject*>(draft), fDraftSerial))
        return;
    // The window lets go of the draft before closing, so that the closing finds none to read.
    // Nothing is saved on this way, as there is nothing left to save into.
    setDraftObject(nullptr);
    closeByProgram();
}

// ---- toolbar and menus -------------------------------------------------------------------

bool MessageWindowController::respondsTo(const std::string& selector) const
{
    // The same 16 selectors that perform handles. A new command needs the size raised, an entry
    // here and a branch there.
    static const std::array<std::string_view, 16> kSelectors{
        "postDraft:",        "saveAsDraft:",     "queueDraft:",   "deleteDraft:",   "draftOptions:",
        "copyToDrafts:",     "saveDocument:",    "insertLineBreakInQuote:",         "performClose:",
        "ROT13:",            "adjustQuoteLevel:", "pasteAsQuotation:", "RewrapText:", "snippetFromSelection:",
        "insertSignature:",  "insertSnippet:"};
    return std::find(kSelectors.begin(), kSelectors.end(), selector) != kSelectors.end();
}

bool MessageWindowController::perform(const std::string& selector, const kit::Sender& sender)
{
    // Only a selector without a branch gives false. A command that was recognised counts as
    // handled even when it did nothing.
    bool known = true;
    guarded([&] {
        if (selector == "postDraft:")
            postDraft();
        else if (selector == "queueDraft:")
            queueDraft();
        else if (selector == "saveAsDraft:")
            saveAsDraft();
        else if (selector == "deleteDraft:")
            deleteDraft();
        else if (selector == "copyToDrafts:")
            copyToDrafts();
        else if (selector == "saveDocument:")
            saveDocument();
        else if (selector == "insertLineBreakInQuote:")
            fBody->view()->insertLineBreakInQuote();
        else if (selector == "ROT13:")
            rot13Selection();
        else if (selector == "adjustQuoteLevel:")
            adjustQuoteLevel(sender.tag() == 0);
        else if (selector == "pasteAsQuotation:")
            pasteAsQuotation();
        else if (selector == "RewrapText:")
            rewrapSelection();
        else if (selector == "snippetFromSelection:")
            snippetFromSelection();
        else if (selector == "insertSignature:")
            insertSignature(sender.tag());
        else if (selector == "insertSnippet:") {
            // Tags of 0 and below name no snippet. Signatures are passed on without such a test,
            // because -2 is a real choice there.
            if (sender.tag() > 0)
                insertSnippet(sender.tag());
        }
        else if (selector == "performClose:")
            requestClose();
        else if (selector == "draftOptions:")
            draftOptions();
        else
            known = false;
    }, "The composer's command failed");
    return known;
}

// A quick test for the buttons: the draft lies in the outbox and has a subject and at least one
// newsgroup or recipient. Whether those make sense is asked only in checkMessage.
bool MessageWindowController::readyToSend() const
{
    CDraftObject* draft = getDraftObject();
    return draft != nullptr && draft->GetMessageSet() == COutgoingSet::sOutbox &&
           !fSubject->text().trimmed().isEmpty() &&
           (!fNewsgroups->text().trimmed().isEmpty() || !fRecipients->text().trimmed().isEmpty());
}

bool MessageWindowController::isBeingSent() const
{
    CDraftObject* draft = getDraftObject();
    return draft != nullptr && draft->GetSending();
}

bool MessageWindowController::validateToolbarItem(const kit::ToolbarItem& item)
{
    // The three letters mean: there is a draft, it was sent already, it is being sent now.
    const bool d = getDraftObject() != nullptr;
    const bool s = fIsSentMessage;
    const bool b = isBeingSent();
    const QString& id = item.identifier();
    if (id == QLatin1String(kComposerSend.identifier) || id == QLatin1String(kComposerQueue.identifier))
        return d && !s && !b && readyToSend();
    if (id == QLatin1String(kComposerSave.identifier) || id == QLatin1String(kComposerOptions.identifier))
        return d && !s && !b;
    // A sent message may be deleted too, but a draft must stay while it is being sent.
    if (id == QLatin1String(kComposerDelete.identifier))
        return d && !b;
    if (id == QLatin1String(kComposerCopy.identifier))
        return d && s;
    return true;
}

bool MessageWindowController::validateMenuItem(const std::string& selector, const kit::Sender& item)
{
    const bool d = getDraftObject() != nullptr;
    if (selector == "saveDocument:")
        return d && !fIsSentMessage && !isBeingSent();
    if (selector == "insertLineBreakInQuote:")
        return d && !fIsSentMessage;
    if (selector == "ROT13:" || selector == "adjustQuoteLevel:" || selector == "pasteAsQuotation:" ||
        selector == "RewrapText:" || selector == "snippetFromSelection:" || selector == "insertSignature:" ||
        selector == "insertSnippet:")
        return validateTextCommand(selector);
    for (const ComposerToolbarSpec* spec :
         {&kComposerSend, &kComposerSave, &kComposerQueue, &kComposerDelete, &kComposerOptions, &kComposerCopy}) {
        if (selector == spec->action) {
            // Menu and toolbar share one rule. A temporary item with just the identifier is
            // enough, because validateToolbarItem reads nothing else from it.
            kit::ToolbarItem probe(QString::fromLatin1(spec->identifier));
            return validateToolbarItem(probe);
        }
    }
    return kit::Responder::validateMenuItem(selector, item);
}

// ---- saving ------------------------------------------------------------------------------

CMessageSet* MessageWindowController::draftSet() const
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr)
        return nullptr;
    // A draft that is not tied to its set is looked up through the set ID in its header. If that
    // finds nothing either, save refuses and deleteDraftNow just closes the window.
    if (CMessageSet* set = draft->GetMessageSet())
        return set;
    CArticleHeader* header = draft->GetHeader();
    if (header == nullptr)
        return nullptr;
    auto* list = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList());
    return list != nullptr ? dynamic_cast<CMessageSet*>(list->GetSetByID(header->GetSetID())) : nullptr;
}

HeaderContentState MessageWindowController::currentContent() const
{
    CDraftObject* draft = getDraftObject();
    CArticleHeader* header = draft != nullptr ? draft->GetHeader() : nullptr;
    // Saving or closing with this state keeps a queued message queued; without a header it counts
    // as a plain draft.
    return header != nullptr ? header->GetContent() : kContentDraft;
}

// Unlike saveDocument, this turns a queued message back into a plain draft and closes the window
// once it is saved.
void MessageWindowController::saveAsDraft() { save(kContentDraft, true); }

void MessageWindowController::saveDocument()
{
    if (fIsSentMessage)
        return;
    // After the first successful save the draft is no longer new, and closing the window saves it
    // without asking. A failed save leaves the question, with its choice to discard, in place.
    save(currentContent(), false, [this](bool saved) {
        if (saved)
            fIsNewObject = false;
    });
}

// Returns at once, but may finish only after a sheet is answered. Callers that need the result
// must use done, which gets false for a save that was refused or failed, and must not take the
// return of this method as success.
void MessageWindowController::save(HeaderContentState content, bool close, std::function<void(bool)> done)
{
    CDraftObject* draft = getDraftObject();
    if (fAsking || draft == nullptr || draft->GetHeader() == nullptr || draftSet() == nullptr || fIsSentMessage) {
        if (done)
            done(false);
        return;
    }
    // No question is needed if the row is shown or there is nothing to lose. If the row is hidden
    // here, the draft has no attachments, so the request to drop them meets an empty list.
    if (fieldShown(kAttachmentsField) || draft->GetAttachmentCount() == 0) {
        finishSave(content, close, !fieldShown(kAttachmentsField), done);
        return;
    }
    // The attachments row is hidden (its choice is shared by every
    // composer): the attachments are dropped only when the user says so.
    kit::AlertRequest request;
    request.message = tr("Remove the attachments from this message?").toStdString();
    request.informative =
        tr("The attachments row is hidden. The message has %1 attachments; keep them to send them with it.")
            .arg(draft->GetAttachmentCount())
            .toStdString();
    request.buttons = {tr("Keep Attachments").toStdString(), tr("Remove Attachments").toStdString()};
    fAsking = true;
    QPointer<MessageWindowController> self(this);
    kit::Services::alerts().beginSheet(this, request, [self, content, close, done](const kit::AlertAnswer& answer) {
        if (!self) {
            if (done)
                done(false);
            return;
        }
        self->fAsking = false;
        // Only the second button drops the attachments; any other answer keeps them and the save
        // goes on.
        self->finishSave(content, close, answer.button == kit::kAlertSecondButtonReturn, done);
    });
}

void MessageWindowController::finishSave(HeaderContentState content, bool close, bool dropAttachments,
                                         const std::function<void(bool)>& done)
{
    // Starts as false, so a save broken off by an exception counts as failed. The window closes
    // only after a success, which keeps the unsaved text on screen.
    bool saved = false;
    guarded([&] { saved = writeDraft(content, dropAttachments); }, "The draft could not be saved");
    if (!saved)
        showSaveFailure();
    else if (close)
        closeByProgram();
    if (done)
        done(saved);
}

// Moves the controls into the draft and its header, then writes the file, then refreshes the
// lists. The answer tells whether the file was written. Without a header or set nothing is
// changed; if writing fails, the draft in memory already holds the new values, and the next save
// sets them again.
bool MessageWindowController::writeDraft(HeaderContentState content, bool dropAttachments)
{
    CDraftObject* draft = getDraftObject();
    CArticleHeader* header = draft != nullptr ? draft->GetHeader() : nullptr;
    CMessageSet* set = draftSet();
    if (draft == nullptr || header == nullptr || set == nullptr)
        return false;

    const QByteArray subject = fSubject->text().toUtf8();
    header->SetSubject(subject.constData(), false);

    auto groupTokens = [](kit::TokenField* field, bool followUpTo) {
        std::vector<NewsgroupToken> tokens;
        for (const QString& group : groupEntries(field->text()))
            tokens.push_back(NewsgroupToken::forText(group, followUpTo));
        return tokens;
    };
    // The old groups are cleared first, so that a name removed from the field leaves the draft
    // too.
    draft->DeleteAllNewsgroups(kGroupsNewsgroups);
    AddNewsgroupTokensToDraft(groupTokens(fNewsgroups, false), *draft);
    // A hidden row leaves what the draft holds alone: hiding Followup-To in one composer must not
    // strip it from drafts saved in another.
    if (fieldShown(kFollowupToField)) {
        draft->DeleteAllNewsgroups(kGroupsFollowupTo);
        AddNewsgroupTokensToDraft(groupTokens(fFollowupTo, true), *draft);
    }
    // The one field stands for To, CC and BCC, so all three lists are cleared before its entries
    // are sorted back into them by role.
    if (fieldShown(kRecipientsField)) {
        draft->DeleteAllRecipients(kRecipientsTo);
        draft->DeleteAllRecipients(kRecipientsCC);
        draft->DeleteAllRecipients(kRecipientsBCC);
        std::vector<RecipientToken> tokens;
        for (const QString& entry : recipientEntries(fRecipients->text())) {
            RecipientToken token = RecipientToken::forText(entry);
            token.setRole(recipientRole(entry));
            tokens.push_back(std::move(token));
        }
        AddRecipientTokensToDraft(tokens, *draft);
    }
    if (fieldShown(kAttachmentsField)) {
        const std::int32_t tag = selectedTag(fEncodingPopup).value_or(4);
        ComposerSetShort(draft, kDraftKeyFileEncoding, std::int16_t(tag >= 1 && tag <= 3 ? tag : 4));
    } else if (dropAttachments) {
        // The paths are copied before the attachments are removed, since they are read from the
        // list that is about to be emptied.
        std::vector<std::filesystem::path> files;
        for (const DraftAttachment& attachment : draft->GetAttachments())
            files.push_back(attachment.file);
        draft->RemoveAllAttachments();
        removePastedImages(files);
    }
    // With no selection in a popup, here and in the two below, the stored number is left
    // unchanged.
    if (fieldShown(kSignatureField))
        if (const std::optional<std::int32_t> tag = selectedTag(fSignaturePopup))
            ComposerSetLong(draft, kDraftKeySignature, *tag);
    if (const std::optional<std::int32_t> tag = selectedTag(fAliasPopup)) {
        // The identity is kept both in the draft and in its header, and the two have to agree.
        ComposerSetLong(draft, kDraftKeyIdentity, *tag);
        header->SetAliasID(*tag);
    }
    if (const std::optional<std::int32_t> tag = selectedTag(fServerPopup)) {
        ComposerSetLong(draft, kDraftKeyNewsAccount, *tag);
        // This window offers no choice of mail account, so 0 is stored; reallyPost asks the
        // scheduler for the account.
        ComposerSetLong(draft, kDraftKeyMailAccount, 0);
    }

    draft->ConstructToString();
    header->SetDate(GetCurrentDate());
    header->SetContent(content);
    const std::int16_t contentValue = content;
    // The state is written to the header and to the draft itself; changing one alone would let
    // them disagree.
    draft->setValue(kArticleKeyContent, 'shor', &contentValue);
    // A plain draft waits for nothing, so marks from an earlier send or queue are cleared. For a
    // queued one they stay, because sendOrQueue has set them just before.
    if (content == kContentDraft) {
        ComposerSetShort(draft, kDraftKeyNewsSent, 0);
        ComposerSetShort(draft, kDraftKeyMailSent, 0);
    }

    // The body goes into the draft's message builder, whose header takes
    // the subject; the plain text the message reads as is what is stored.
    MCOMessageBuilder& builder = draft->GetMessageBuilder();
    builder.header().subject = std::string(subject.constData(), std::size_t(subject.size()));
    {
        const QByteArray body = fBody->plainText().toUtf8();
        builder.setTextBody(std::string(body.constData(), std::size_t(body.size())));
    }
    // The header's count is taken from this very text, the one written to disk, and not from what
    // the editor shows.
    const std::string text = ComposerBody::storedText(builder.plainTextRendering());
    // The field receives characters, not bytes: the letter é adds 1 although UTF-8 needs two bytes
    // for it.
    header->SetBytes(ComposerCharacterCount(text));
    // For a draft the header's line count carries the number of attachments.
    header->SetLines(draft->GetAttachmentCount());
    // An outgoing item's 64-bit size is the total of its attachments; a
    // draft without any keeps the size it had.
    if (draft->GetAttachmentCount() > 0)
        header->SetArticleNumber(draft->GetTotalAttachmentSize());
    // Saving keeps the send states set above.
    if (!draft->SaveDraftToDisk(text))
        return false;
    // Reached only when the file is written, so a failed save leaves the body marked as changed.
    fBody->view()->document()->setModified(false);

    // The draft file is written; what follows only brings the lists and
    // counts up to date, and a failure there is logged, never lost text.
    guarded([&] { set->UpdateView(); }, "The Drafts view could not be updated");
    // Each step below has a guard of its own, so that trouble in one does not keep the next from
    // running.
    guarded([&] {
        set->CommitIfNecessary();
        set->RecalculateCounts();
        set->SyncObjectCount();
        if (auto* list = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList()))
            list->RefreshObject(set);
    }, "The Drafts box could not be committed after a save");
    guarded([&] {
        if (CArticleHeaderList* headers = set->GetHeaderList())
            headers->CommitChanges(true, false, false);
    }, "The Drafts headers could not be committed after a save");
    updateToolbarStatus();
    return true;
}

void MessageWindowController::showSaveFailure()
{
    kit::AlertRequest request;
    request.message = tr("The message could not be saved.").toStdString();
    request.informative =
        tr("Its text is still in this window. Check that the data folder can be written to, then save again.")
            .toStdString();
    request.style = kit::AlertStyle::kCritical;
    // The sheet only informs; no callback waits for it and the window stays open behind it.
    kit::Services::alerts().beginSheet(this, request, {});
}

// ---- deleting ----------------------------------------------------------------------------

void MessageWindowController::deleteDraft()
{
    CDraftObject* draft = getDraftObject();
    UserDefaults& defaults = fController.defaults();
    const QString suppression = QString::fromLatin1(kWarningDeleteDraftKey);
    // A draft with neither body nor subject is deleted without asking, even if it has recipients
    // or attachments.
    const bool holdsText = draft != nullptr && (!fBody->view()->document()->isEmpty() ||
                                                !fSubject->text().trimmed().isEmpty());
    if (!holdsText || defaults.objectForKey(suppression).toBool()) {
        deleteDraftNow();
        return;
    }
    kit::AlertRequest request;
    request.message = tr("Delete this message?").toStdString();
    request.informative = tr("The message and its text will be deleted. This cannot be undone.").toStdString();
    request.buttons = {tr("Delete").toStdString(), tr("Cancel").toStdString()};
    request.suppressionKey = kWarningDeleteDraftKey;
    fAsking = true;
    QPointer<MessageWindowController> self(this);
    kit::Services::alerts().beginSheet(this, request, [self, suppression](const kit::AlertAnswer& answer) {
        if (!self)
            return;
        self->fAsking = false;
        if (answer.button != kit::kAlertFirstButtonReturn)
            return;
        // Reached only after Delete, so cancelling with the box ticked does not store the choice
        // here. checkMessage stores it for either button.
        if (answer.suppressed)
            self->fController.defaults().setObjectForKey(suppression, true);
        self->deleteDraftNow();
    });
}

void MessageWindowController::deleteDraftNow()
{
    CDraftObject* draft = getDraftObject();
    CArticleHeader* header = draft != nullptr ? draft->GetHeader() : nullptr;
    CMessageSet* set = draftSet();
    // With nothing to remove from a box, deleting just means closing the window.
    if (draft == nullptr || header == nullptr || set == nullptr) {
        closeByProgram();
        return;
    }
    // Both numbers are read before the draft's link to the answered article is cut, as they are
    // needed after that.
    const std::int32_t answeredHeader = ComposerDraftLong(draft, kDraftKeyRepliedHeader);
    const std::int32_t answeredSet = ComposerDraftLong(draft, kDraftKeyRepliedSet);
    draft->SetArticleRepliedTo(nullptr);
    if (answeredHeader > 0 && answeredSet > 0) {
        guarded([&] {
            ComposerWithAnsweredHeader(answeredSet, answeredHeader, [&](CArticleHeader& replied) {
                if (HeaderStoredArticle* article = replied.FindArticle()) {
                    // With its reply gone, the answered article goes back to the read state, in
                    // the stored article as well as in the header.
                    const std::int16_t read = kStateRead;
                    if (auto* stored = dynamic_cast<CArticleObject*>(article))
                        stored->setValue(kArticleKeyState, 'shor', &read);
                    replied.SetState(kStateRead);
                }
                UIUpdate update;
                UThreadUIUpdate::InitUIUpdateStruct(update);
                update.setID = answeredSet;
                update.headerID = answeredHeader;
                update.codes[0] = 8;
                UThreadUIUpdate::DoUIUpdate(update, 0);
            });
        }, "The answered article could not be marked read again");
    }
    // The paths are copied now, because the draft they come from does not last until the images
    // are removed.
    std::vector<std::filesystem::path> files;
    for (const DraftAttachment& attachment : draft->GetAttachments())
        files.push_back(attachment.file);
    // The body lets go of the draft before it goes.
    fBody->setDraftObject(nullptr);
    guarded([&] {
        // From here on draft and header must not be used; what is still needed was copied above.
        set->TS_RemoveArticle(draft, header, true);
        set->UpdateView();
        set->RecalculateCounts();
        set->SyncObjectCount();
        set->FlushHeaders();
        if (auto* list = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList()))
            list->RefreshObject(set);
    }, "The draft could not be deleted");
    // Tells a later requestClose that there is nothing to save or ask about.
    fDraftDeleted = true;
    // The body no longer names the draft, so this composer holds none of
    // its files.
    guarded([&] { removePastedImages(files); }, "The draft's pasted images could not be removed");
    closeByProgram();
}

// ---- copying a sent item -----------------------------------------------------------------

void MessageWindowController::copyToDrafts()
{
    CDraftObject* sent = getDraftObject();
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    if (sent == nullptr || !fIsSentMessage || outbox == nullptr)
        return;
    SMessageSetOpen open(outbox);
    const QByteArray subject = fSubject->text().toUtf8();
    CDraftObject* copy = MakeDraft(*outbox, subject.toStdString());
    sent->MakeClone(*copy);
    // Comes after the cloning, so that the copy goes out under an ID of its own and not that of
    // the sent message.
    copy->GenerateUniqueID(false);
    // The sent message carries the marks of its sending; the copy starts with neither news nor
    // mail sent.
    ComposerSetShort(copy, kDraftKeyNewsSent, kDraftNothingSent);
    ComposerSetShort(copy, kDraftKeyMailSent, kDraftNothingSent);
    // A missing list is passed on as an empty string, so SetNewsgroups and SetRecipients are not
    // given null.
    for (int kind : {kGroupsNewsgroups, kGroupsFollowupTo})
        copy->SetNewsgroups(sent->GetNewsgroups(kind) != nullptr ? sent->GetNewsgroups(kind) : "", kind);
    for (int kind : {kRecipientsTo, kRecipientsCC, kRecipientsBCC})
        copy->SetRecipients(sent->GetRecipients(kind) != nullptr ? sent->GetRecipients(kind) : "", kind);
    // A copy of the list on purpose: resetting the states below must not change the sent message's
    // own attachments.
    std::vector<DraftAttachment> attachments = sent->GetAttachments();
    for (DraftAttachment& attachment : attachments)
        attachment.sentStatus = kAttachmentNotSent;
    copy->AddAttachments(attachments);
    copy->ConstructToString();
    if (!copy->SaveDraftToDisk(ComposerBody::storedText(fBody->plainText()))) {
        showSaveFailure();
        return;
    }
    // Reads the file just written back in, since the body of the new window shows the draft's
    // parsed text.
    copy->ParseDraftFile();
    outbox->RefreshCounts();
    fController.showDraftInWindow(copy, false);
}

// ---- options -----------------------------------------------------------------------------

void MessageWindowController::draftOptions()
{
    CDraftObject* draft = getDraftObject();
    // While a sheet is still held in fOptions, a second one is not opened.
    if (draft == nullptr || fIsSentMessage || fOptions)
        return;
    auto* sheet = new MessageOptionsController(this);
    sheet->setDraft(draft);
    fOptions = sheet;
    kit::Sheets::begin(this, sheet, {});
}

// ---- text tools ------------------------------------------------------------------------

void MessageWindowController::rot13Selection()
{
    QTextEdit* view = fBody->view();
    QTextCursor selection = view->textCursor();
    if (fIsSentMessage || !selection.hasSelection())
        return;
    QTextDocument* document = view->document();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    // Groups the replaced pieces, so that one Undo takes the whole change back.
    selection.beginEditBlock();
    // Paragraph by paragraph: the text keeps its length, so positions and
    // quote levels stay where they were.
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = std::max(start, block.position());
        // A block's length includes its paragraph end, which must not be replaced. A block at
        // position 10 with five letters has length 6, so its text ends at 15; a selection from 12
        // to 30 takes 12 to 15 from it.
        const int to = std::min(end, block.position() + block.length() - 1);
        // Skips empty paragraphs and a last one that the selection touches only at its start.
        if (to <= from)
            continue;
        QTextCursor part(document);
        part.setPosition(from);
        part.setPosition(to, QTextCursor::KeepAnchor);
        part.insertText(ComposerTextTools::rot13(part.selectedText()));
    }
    selection.endEditBlock();
    // Replacing text moves the ends of a cursor, so the selection is set again from the saved
    // numbers. They still fit, and applying the command twice gives the first text back.
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
}

void MessageWindowController::adjustQuoteLevel(bool raise)
{
    QTextEdit* view = fBody->view();
    const QTextCursor selection = view->textCursor();
    if (fIsSentMessage || !selection.hasSelection())
        return;
    QTextDocument* document = view->document();
    QTextCursor edit(document);
    edit.beginEditBlock();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    // A paragraph the selection only touches at its start is left alone.
    for (QTextBlock block = document->findBlock(start);
         block.isValid() && (block.position() < end || block.contains(start)); block = block.next()) {
        // A block without the property gives 0, the level of unquoted text. Raising that makes 1,
        // lowering it stays at 0.
        const int level = block.blockFormat().intProperty(ComposerBody::kQuoteLevelProperty);
        edit.setPosition(block.position());
        edit.setBlockFormat(ComposerBody::formatForLevel(std::max(0, level + (raise ? 1 : -1))));
    }
    edit.endEditBlock();
}

// ---- sending -----------------------------------------------------------------------------

MessageChecks::Facts MessageWindowController::checkFacts() const
{
    // Taken from the controls and not from the draft, because nothing has been saved yet when the
    // checks run.
    MessageChecks::Facts facts;
    for (const QString& group : groupEntries(fNewsgroups->text()))
        facts.newsgroups.push_back(group.toStdString());
    facts.followupToShown = fieldShown(kFollowupToField);
    for (const QString& group : groupEntries(fFollowupTo->text()))
        facts.followupTo.push_back(group.toStdString());
    facts.recipientsShown = fieldShown(kRecipientsField);
    for (const QString& recipient : recipientEntries(fRecipients->text()))
        facts.recipients.push_back(recipient.toStdString());
    CDraftObject* draft = getDraftObject();
    facts.hasDraft = draft != nullptr;
    if (const std::optional<std::int32_t> tag = selectedTag(fServerPopup)) {
        if (const CAccountObject* server = CAccountObject::GetAccountByID(*tag, kNewsAccountType)) {
            // Holds a plain pointer to the account, so the facts are meant for use at once, as in
            // checkMessage. An empty answer means "not known" and differs from false, which means
            // the group is missing on the server.
            facts.serverKnows = [server](const std::string& group) -> std::optional<bool> {
                // A server without a group list (added after start-up)
                // knows every group.
                if (CGroupList::GetGroupList(server) == nullptr)
                    return std::nullopt;
                try {
                    return CGroupList::GroupNameExists(group.c_str(), server);
                } catch (...) {
                    // A server whose group list cannot be read counts every
                    // group as known: the check warns only on certain facts.
                    return std::nullopt;
                }
            };
        }
    }
    if (draft == nullptr)
        return facts;
    facts.attachments = draft->GetAttachmentCount();
    facts.noMailCopies = draft->GetNoMailCopies();
    const std::int32_t answeredHeader = ComposerDraftLong(draft, kDraftKeyRepliedHeader);
    const std::int32_t answeredSet = ComposerDraftLong(draft, kDraftKeyRepliedSet);
    // The answered article is looked up only when its author wants no mail copies; otherwise its
    // address is not collected.
    if (facts.noMailCopies) {
        guarded([&] {
            ComposerWithAnsweredHeader(answeredSet, answeredHeader, [&](CArticleHeader& header) {
                if (auto* article = dynamic_cast<CArticleObject*>(header.FindArticle()))
                    facts.answeredSender = article->GetReplyAddress().c_str();
            });
        }, "The answered article could not be read for the checks");
    }
    return facts;
}

void MessageWindowController::checkMessage(bool sendNow)
{
    if (getDraftObject() == nullptr || fIsSentMessage || isBeingSent() || fAsking)
        return;
    // One failure is handled at a time. Continue marks its check as passed and starts again, so
    // three failing checks bring three sheets one after the other, and the facts are collected
    // anew each time.
    const std::optional<MessageChecks::Failure> failure = fChecks.firstFailure(checkFacts(), fController.defaults());
    if (!failure) {
        // Forgets the accepted warnings, so the next attempt to send is checked in full.
        fChecks.reset();
        sendOrQueue(sendNow);
        return;
    }
    kit::AlertRequest request;
    // The same key names both texts: ALERTS_ gives the headline, ALERTE_ the explanation.
    request.message = ComposerAlertText(("ALERTS_" + failure->alertKey).c_str());
    request.informative = ComposerAlertText(("ALERTE_" + failure->alertKey).c_str());
    request.buttons = {tr("Cancel").toStdString(), tr("Continue").toStdString()};
    request.suppressionKey = failure->suppressionKey;
    fAsking = true;
    QPointer<MessageWindowController> self(this);
    // Copied out for the callback, because the failure itself is gone when the sheet is answered.
    const MessageChecks::Check check = failure->check;
    const QString suppression = QString::fromStdString(failure->suppressionKey);
    kit::Services::alerts().beginSheet(this, request, [self, check, suppression, sendNow](const kit::AlertAnswer& answer) {
        if (!self)
            return;
        self->fAsking = false;
        // The box stops the check for good, whichever button was chosen.
        if (answer.suppressed)
            self->fController.defaults().setObjectForKey(suppression, true);
        if (answer.button == kit::kAlertSecondButtonReturn) {
            self->fChecks.markPassed(check);
            self->checkMessage(sendNow);
        } else {
            // Cancelling also drops the warnings accepted so far; the next attempt asks about them
            // again.
            self->fChecks.reset();
        }
    });
}

void MessageWindowController::sendOrQueue(bool sendNow)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr)
        return;
    // 1 means still to be sent, 0 not wanted: a message with groups but no recipients gets 1 for
    // news and 0 for mail. Set before the save, so that the file holds the marks.
    ComposerSetShort(draft, kDraftKeyNewsSent, fNewsgroups->text().trimmed().isEmpty() ? 0 : 1);
    ComposerSetShort(draft, kDraftKeyMailSent, fRecipients->text().trimmed().isEmpty() ? 0 : 1);
    QPointer<MessageWindowController> self(this);
    // Nothing is sent unless the save worked, as reallyPost works from the draft and not from the
    // controls. Queueing ends with the close; sending leaves that to reallyPost.
    save(kContentQueued, false, [self, sendNow](bool saved) {
        if (!self || !saved)
            return;
        if (sendNow)
            self->reallyPost();
        else
            self->closeByProgram();
    });
}

void MessageWindowController::reallyPost()
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr)
        return;
    std::int16_t post = 0;
    std::int16_t mail = 0;
    draft->getValue(kDraftKeyNewsSent, 'shor', &post);
    draft->getValue(kDraftKeyMailSent, 'shor', &mail);
    OutboxScheduler& scheduler = fController.scheduler();

    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    auto* identity = aliases == nullptr ? nullptr
                                        : dynamic_cast<CAliasObject*>(
                                              aliases->GetObjectByID(ComposerDraftLong(draft, kDraftKeyIdentity)));
    // With no identity that has an address, the identity pop-up offers none
    // to choose: that is the missing address, not a removed identity.
    const bool noAddress = identity == nullptr ? CAliasObjectList::NumberOfValidAliases() == 0
                                               : !CAliasObjectList::IsCapable(identity);
    // An identity was chosen but is gone, while others could send: the user is told and nothing
    // goes out.
    if (identity == nullptr && !noAddress) {
        kit::AlertRequest request;
        request.message = ComposerAlertText("ALERTS_NoAliasSetUp");
        request.informative = ComposerAlertText("ALERTE_NoAliasSetUp");
        request.buttons = {"OK"};
        kit::Services::alerts().beginSheet(this, request, {});
        return;
    }
    if (noAddress) {
        // The identity a first start makes has no address yet: a server
        // refuses a message without a sender.  Nothing is sent; the user
        // learns what is missing and may open the identities to fill it in.
        kit::AlertRequest request;
        request.message = tr("The message has no sender address.").toStdString();
        request.informative = tr("Enter your name and e-mail address in the message's identity, then send it "
                                 "again. The message is kept, ready to send.")
                                  .toStdString();
        request.buttons = {tr("Set Up Identity").toStdString(), tr("Cancel").toStdString()};
        QPointer<MessageWindowController> self(this);
        kit::Services::alerts().beginSheet(this, request, [self](const kit::AlertAnswer& answer) {
            if (self && answer.button == kit::kAlertFirstButtonReturn && self->fController.showAliasPrefs)
                self->fController.showAliasPrefs();
        });
        return;
    }
    CAccountObject* server =
        post == 1 ? CAccountObject::GetAccountByID(ComposerDraftLong(draft, kDraftKeyNewsAccount), kNewsAccountType)
                  : nullptr;
    const bool noMailAccount = mail == 1 && scheduler.mailAccount(false) == nullptr;
    // News and mail are both checked before either is started. A message for both is therefore not
    // posted while its mail has no account.
    if ((post == 1 && server == nullptr) || noMailAccount) {
        // Nothing is sent; the draft stays ready to send and the window
        // open, and the user learns what is missing.
        kit::AlertRequest request;
        request.message = tr("The message cannot be sent.").toStdString();
        QStringList missing;
        if (post == 1 && server == nullptr)
            missing.push_back(tr("Choose a news server for the post."));
        if (noMailAccount)
            missing.push_back(tr("Set up a mail account to send mail."));
        request.informative = (missing.join(u' ') + u' ' + tr("The message is kept, ready to send.")).toStdString();
        kit::Services::alerts().beginSheet(this, request, {});
        return;
    }

    bool scheduled = false;
    bool posted = false;
    if (post == 1) {
        auto job = std::make_unique<TPostJob>(draft);
        // Taken while the job is still owned here; once the scheduler has it, it must not be
        // touched.
        const TPostJob::UploadTotals totals = job->GetUploadTotals();
        if (scheduler.scheduleNewsJob(job.get(), server, true) != nullptr) {
            // Given up only after the scheduler took the job; a null answer means that it still
            // belongs to this method.
            job.release();
            TPostJob::UpdateGlobalProgress(totals);
            GetNetworkServices().UploadStarting();
            scheduled = posted = true;
        } else {
            // The refused job goes first, then the draft's sending mark is cleared. If the mark
            // stayed, isBeingSent would keep Send, Save and Delete disabled.
            job.reset();
            draft->SetSending(false);
        }
    }
    if (mail == 1) {
        TMailThread* thread = scheduler.mailThread();
        CAccountObject* account = scheduler.mailAccount(true);
        if (account != nullptr) {
            scheduler.scheduleSMTPTask(thread, account, draft, !posted);
            scheduled = true;
        }
    }
    // One accepted route is enough to close the window. If none was accepted it stays open, and
    // the buttons are checked again.
    if (scheduled)
        closeByProgram();
    else
        updateToolbarStatus();
}

// ---- attachments, signatures, snippets ------------------------------------------------------

void MessageWindowController::AddAttachment(const std::filesystem::path& file)
{
    addAttachmentFiles({QString::fromStdString(file.string())});
}

// True when at least one file was added. Folders and paths that do not exist are left out without
// a message: two files and a folder dropped together add two attachments, a folder alone gives
// false.
bool MessageWindowController::addAttachmentFiles(const QStringList& files)
{
    CDraftObject* draft = getDraftObject();
    if (draft == nullptr || fIsSentMessage)
        return false;
    std::vector<DraftAttachment> entries;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists() && info.isFile())
            entries.push_back({kAttachmentNotSent, std::filesystem::path(info.absoluteFilePath().toStdString())});
    }
    if (entries.empty())
        return false;
    draft->AddAttachments(entries);
    reloadAttachments();
    return true;
}

// Reads the popup as it was last filled. None is left out, because it has nothing to insert, while
// the random entry stays.
std::vector<std::pair<QString, std::int32_t>> MessageWindowController::signatureItems() const
{
    std::vector<std::pair<QString, std::int32_t>> items;
    for (int i = 0; i < fSignaturePopup->count(); ++i) {
        const std::int32_t tag = fSignaturePopup->itemData(i).toInt();
        if (tag != -1)
            items.emplace_back(fSignaturePopup->itemText(i), tag);
    }
    return items;
}

// ---- closing -----------------------------------------------------------------------------

void MessageWindowController::requestClose(std::function<void(bool)> done)
{
    // done is optional, hence this wrapper. It gets true when the window goes away and false when
    // it stays.
    auto finish = [done](bool closed) {
        if (done)
            done(closed);
    };
    // A question is open already; its window is brought to the front so that the user can answer
    // it, and this request counts as refused.
    if (fAsking) {
        raise();
        activateWindow();
        finish(false);
        return;
    }
    // There is nothing to save or to ask about in these cases.
    if (fIsSentMessage || fDraftDeleted || getDraftObject() == nullptr) {
        closeByProgram();
        finish(true);
        return;
    }
    // A draft that was kept before is saved without a question, in the state it had. If that save
    // fails, the window stays and done gets false.
    if (!fIsNewObject) {
        save(currentContent(), true, finish);
        return;
    }
    kit::AlertRequest request;
    request.message = ComposerAlertText("ALERTS_SaveMessage");
    request.informative = ComposerAlertText("ALERTE_SaveMessage");
    request.buttons = {tr("Save").toStdString(), tr("Cancel").toStdString(), tr("Don't Save").toStdString()};
    fAsking = true;
    QPointer<MessageWindowController> self(this);
    kit::Services::alerts().beginSheet(this, request, [self, finish](const kit::AlertAnswer& answer) {
        // The window went away while the question was open, which is what the caller asked for.
        if (!self) {
            finish(true);
            return;
        }
        self->fAsking = false;
        switch (answer.button) {
        case kit::kAlertFirstButtonReturn: self->save(self->currentContent(), true, finish); break;
        case kit::kAlertThirdButtonReturn:
            // The draft already exists in its box before its first save, so not saving means
            // deleting it there.
            self->deleteDraftNow();
            finish(true);
            break;
        // Cancel, or any other way of leaving the sheet, keeps the window and the draft.
        default: finish(false); break;
        }
    });
}

void MessageWindowController::closeByProgram()
{
    // Lets closeEvent pass this close; without the flag it would be turned into a new request to
    // close.
    fClosingByProgram = true;
    close();
}

void MessageWindowController::closeEvent(QCloseEvent* event)
{
    if (fClosingByProgram) {
        kit::WindowController::closeEvent(event);
        return;
    }
    // The user's close asks and saves first; the window closes on the next
    // turn, once this close has ended (a close cannot start inside one).
    event->ignore();
    // The window is the call's context, so Qt drops the call if the window is destroyed before its
    // turn comes.
    QMetaObject::invokeMethod(this, [this] { requestClose(); }, Qt::QueuedConnection);
}

void MessageWindowController::windowWillClose()
{
    // Done at the close and not left to the destructor, because a closed window is deleted only
    // later and should neither react to notifications nor hold the set open until then.
    fObservers.removeAll();
    if (fKeepMessageSetOpen)
        fKeepMessageSetOpen->SetMessageSet(nullptr);
}

}  // namespace varn::ui
