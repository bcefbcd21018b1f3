/*
 * Edits the user's identities: a table lists them, and a form shows the fields of the selected
 * one. Selecting a row first saves the identity being left if it changed, then updateSelected
 * fills the form from the store. Form and store are both read into AliasValues, so comparing the
 * two tells whether there is something to save. fDisplayed names the identity whose values the
 * form holds, and save writes the fields to that one alone. fSelectedRow follows the table,
 * fNeverSaved holds new identities not yet saved, and fSuppressRowUpdate lets code move the
 * selection without saving or refilling.
 */
#include "ui/prefs/AliasPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "store/CAliasObject.h"
#include "store/CSignatureObject.h"
#include "ui/base/Guarded.h"
#include "ui/base/XFaceView.h"
#include "ui/kit/Alert.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Services.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/ListEditorParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace varn::ui::prefs {

namespace {

// The stored wrap width that means lines are not wrapped. The spin box ends one below it, so a
// width chosen there cannot be mistaken for it.
constexpr std::int16_t kAliasNoWrap = 998;
// The width put in the spin box when wrapping is off, so that ticking the box starts from 78 and
// not from 998.
constexpr std::int16_t kAliasShownWrap = 78;
// The store keeps at most 255 bytes of an address; a longer one would be
// cut into a different address.
constexpr std::size_t kAliasMaxEmail = 255;
// Compared in its translated form to recognise an identity whose name was not changed yet.
constexpr char kAliasDefaultName[] = "New Alias";

// The buffer starts zeroed, so a property that writes nothing reads as an empty string.
std::string aliasText(const CAliasObject& alias, PropertyKey key)
{
    char buffer[1024] = {};
    alias.getValue(key, 'cstr', buffer, sizeof buffer);
    return buffer;
}

// T must have the size the type code stands for, as with std::int32_t for 'long' and std::int16_t
// for 'shor'. A read that writes nothing gives zero or false.
template <typename T>
T aliasNumber(const CAliasObject& alias, PropertyKey key, TypeCode type)
{
    T value{};
    alias.getValue(key, type, &value, sizeof value);
    return value;
}

std::string aliasFieldText(const QLineEdit* field) { return field->text().toUtf8().toStdString(); }

void aliasSetField(QLineEdit* field, const std::string& text) { field->setText(QString::fromUtf8(text.c_str())); }

// Leading white space and trailing spaces, tabs, CR and LF go.
std::string aliasTrimmedEmail(std::string text)
{
    // The unsigned char parameter matters: std::isspace is undefined for the negative values that
    // UTF-8 bytes take as plain char.
    const auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
    text.erase(text.begin(), first);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr)
        text.pop_back();
    return text;
}

std::string aliasTr(const char* key) { return LocalizedString(key); }

}  // namespace

// Turns pasted, folded header text into the bare picture data. Line breaks go together with the
// blanks that follow them, then a leading "X-Face:" in any case and the blanks after it. "ab\r\n
// cd" becomes "abcd". Blanks elsewhere stay and are refused later by aliasXFaceProblem.
std::string unfoldXFace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skips the rest of the fold, so CR LF and several continuation blanks count as one
            // break.
            while (i + 1 < text.size() && std::strchr(" \t\r\n", text[i + 1]) != nullptr)
                ++i;
            continue;
        }
        out += text[i];
    }
    constexpr std::string_view prefix = "X-Face:";
    // The size check comes first because std::equal reads as many characters of out as the prefix
    // has.
    if (out.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), out.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
        out.erase(0, prefix.size());
        // With nothing but blanks left, find_first_not_of gives npos; the minimum turns that into
        // the whole length, and the result is empty.
        out.erase(0, std::min(out.find_first_not_of(" \t"), out.size()));
    }
    return out;
}

// Gives the message to show, or an empty string when the value is fine. A line break inside a
// header value would start another header line.
std::string aliasSingleLineProblem(std::string_view value, const char* what)
{
    if (value.find_first_of("\r\n") == std::string_view::npos)
        return {};
    return std::string(what) + ": " + aliasTr("takes a single line; line breaks are not allowed.");
}

// Gives the first problem found, or an empty string. An empty line passes, so the custom header
// can be cleared.
std::string aliasCustomHeaderProblem(std::string_view line)
{
    if (line.empty())
        return {};
    if (line.size() > kMaxAliasHeaderText)
        return aliasTr("Custom header") + ": " + aliasTr("the line is longer than 510 bytes.");
    // Only whether the result is empty counts here, so the name passed in is a dummy.
    if (!aliasSingleLineProblem(line, "x").empty())
        return aliasTr("Custom header") + ": " + aliasTr("takes a single line; line breaks are not allowed.");
    const std::size_t colon = line.find(':');
    // Without a colon the name is left empty, which the check below refuses.
    const std::string_view name = line.substr(0, colon == std::string_view::npos ? 0 : colon);
    // "X-Note: hi" passes, while "X-Note : hi" is refused because the space before the colon (32)
    // belongs to the name. The test for an empty name is needed since all_of is true for an empty
    // range.
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 33 && u <= 126 && u != ':';
    });
    if (!valid)
        return aliasTr("Custom header") + ": " + aliasTr("must read \"Name: value\" with a name of visible characters.");
    // Headers the program writes itself, or that change where and how the
    // article goes, are not for a custom line.
    static constexpr std::array<std::string_view, 28> structural = {
        "from", "sender", "to", "cc", "bcc", "reply-to", "newsgroups", "followup-to", "subject", "message-id",
        "references", "in-reply-to", "date", "path", "distribution", "control", "supersedes", "approved",
        "mime-version", "content-type", "content-transfer-encoding", "lines", "xref", "injection-info",
        "nntp-posting-host", "organization", "mail-copies-to", "x-face"};
    // Header names do not depend on case, so "SUBJECT" has to match "subject" in the table.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (std::find(structural.begin(), structural.end(), lower) != structural.end())
        return aliasTr("Custom header") + ": \"" + std::string(name) + "\" " +
               aliasTr("is set by the program and cannot be a custom header.");
    return {};
}

// Expects text that went through unfoldXFace; folded text would be refused for its line breaks.
// Empty data passes, which lets the picture be removed.
std::string aliasXFaceProblem(std::string_view unfolded)
{
    // As unsigned values the bytes of non-ASCII characters are above 126, so they are refused too,
    // as is a space (32).
    const bool printable = std::all_of(unfolded.begin(), unfolded.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 33 && u <= 126;
    });
    if (!printable)
        return aliasTr("X-Face") + ": " + aliasTr("only printable ASCII characters are allowed.");
    if (unfolded.size() > kMaxAliasHeaderText)
        return aliasTr("X-Face") + ": " + aliasTr("the picture data is longer than 510 characters.");
    return {};
}

AliasPrefsController::AliasPrefsController(UserDefaults& defaults) : fDefaults(defaults) {}

AliasPrefsController::~AliasPrefsController()
{
    // Once the view sits inside another widget, that parent deletes it; only a view without a
    // parent has to be deleted here.
    if (fView && fView->parent() == nullptr)
        delete fView.data();
}

QWidget* AliasPrefsController::window() const { return fView ? fView->window() : nullptr; }

// Builds the pane on the first call. The table and fields must exist before awakeFromNib selects a
// row and fills them.
QWidget* AliasPrefsController::view()
{
    if (!fView) {
        buildView();
        awakeFromNib();
    }
    return fView;
}

// Creates the controls, connects them and lays them out. The connections use the view as their
// context object, so they end when the view is destroyed.
void AliasPrefsController::buildView()
{
    auto* view = new QWidget;
    fView = view;
    view->setObjectName(QStringLiteral("IdentitiesPane"));
    kit::RowModel::Column name;
    name.identifier = "Name";
    name.title = QString::fromStdString(aliasTr("Description"));
    name.width = 160;
    kit::RowModel::Column mark;
    mark.identifier = "Default";
    mark.title = QString::fromStdString(aliasTr("Default"));
    mark.width = 50;
    // The table takes its cell texts from objectValue and reports a changed row to
    // selectionDidChange.
    fTable = makeListTable(view, {name, mark}, this, [this](int row) { selectionDidChange(row); });
    fModel = &fTable->rowModel();
    fAddRemove = makeAddRemoveControl(view, [this](int tag) { addRemove(tag); });
    fC.makeDefault = new QPushButton(QString::fromStdString(aliasTr("Make Default")), view);
    QObject::connect(fC.makeDefault, &QPushButton::clicked, view, [this] { guarded([&] { makeDefault(); }); });

    auto line = [view] { return new QLineEdit(view); };
    auto box = [view](const char* title) { return new QCheckBox(QString::fromStdString(aliasTr(title)), view); };
    fC.description = line();
    fC.fullName = line();
    fC.organization = line();
    fC.email = line();
    fC.replyTo = line();
    fC.copyAddress = line();
    fC.approvedText = line();
    fC.mailCopiesTo = line();
    fC.custom = line();
    fC.xFaceData = line();
    fC.fullName->setObjectName(QStringLiteral("IdentityFullName"));
    fC.email->setObjectName(QStringLiteral("IdentityEmail"));
    fC.copySelf = box("Send a copy to:");
    fC.wrap = box("Wrap lines at:");
    fC.noArchive = box("X-No-Archive: yes");
    fC.approved = box("Approved:");
    fC.mailCopies = box("Mail-Copies-To:");
    fC.customHeader = box("Custom header:");
    fC.xFace = box("X-Face:");
    fC.wrapLength = new QSpinBox(view);
    // 20 to 997; the top stays below the value that means no wrapping.
    fC.wrapLength->setRange(20, kAliasNoWrap - 1);
    fC.signature = new QComboBox(view);
    fC.mailCopiesMode = new QComboBox(view);
    // The order is part of the stored format: the mode kept is the index plus 1, and index 2 is
    // the item that needs the address field.
    for (const char* item : {"nobody", "poster", "an address"})
        fC.mailCopiesMode->addItem(QString::fromStdString(aliasTr(item)));
    fC.xFacePreview = new XFaceView(view);
    fC.xFacePreview->setFixedSize(48, 48);

    // Typing shows in the table at once, because objectValue takes the displayed identity's name
    // from this field. While updateSelected fills the form, fDisplayed may still be the former
    // identity, so that change is ignored.
    QObject::connect(fC.description, &QLineEdit::textChanged, view, [this] {
        if (!fFilling)
            redrawRow(fDisplayed);
    });
    QObject::connect(fC.xFaceData, &QLineEdit::textChanged, view, [this] { drawXFace(); });
    // QCheckBox sends clicked for the user's clicks but not for setChecked, so filling the form
    // neither moves the focus nor fills in a copy address.
    QObject::connect(fC.copySelf, &QCheckBox::clicked, view, [this] { copySelfClicked(); });
    for (QCheckBox* dependent : {fC.wrap, fC.approved, fC.mailCopies, fC.customHeader, fC.xFace})
        QObject::connect(dependent, &QCheckBox::clicked, view, [this, dependent] {
            // Runs first because a field that is still disabled cannot take the focus.
            updateControls();
            // The wrap and Mail-Copies-To boxes have no text field to jump to here, so they give
            // null and only the enabling changes.
            QLineEdit* field = dependent == fC.approved       ? fC.approvedText
                               : dependent == fC.customHeader ? fC.custom
                               : dependent == fC.xFace        ? fC.xFaceData
                                                              : nullptr;
            if (field != nullptr && dependent->isChecked()) {
                field->setFocus();
                field->selectAll();
            }
        });
    QObject::connect(fC.mailCopiesMode, &QComboBox::activated, view, [this] {
        // Makes the address field visible before it is given the focus.
        updateControls();
        if (fC.mailCopiesMode->currentIndex() == 2) {
            fC.mailCopiesTo->setFocus();
            fC.mailCopiesTo->selectAll();
        }
    });
    // Choosing a signature marks the identity changed at once.
    QObject::connect(fC.signature, &QComboBox::activated, view, [this](int index) {
        CAliasObject* alias = selectedAlias();
        const std::int32_t id = fC.signature->itemData(index).toInt();
        // Signatures start at index 3, after "No Signature", "Random Signature" and the separator.
        // Choosing the same signature again changes nothing. The first two entries are not stored
        // here; needsSaving finds them by comparing the form with the store.
        if (alias != nullptr && index >= 3 && id > 0 && id != aliasNumber<std::int32_t>(*alias, kPropAliasSignature, 'long'))
            alias->setValue(kPropAliasSignature, 'long', &id);
    });

    auto* left = new QVBoxLayout;
    left->addWidget(fTable, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fAddRemove);
    buttons->addStretch(1);
    buttons->addWidget(fC.makeDefault);
    left->addLayout(buttons);

    auto* tabs = new QTabWidget(view);
    auto* identity = new QWidget;
    // The fields were created as children of view; adding them to a page's layout moves them into
    // that page.
    auto* identityForm = new QFormLayout(identity);
    identityForm->addRow(QString::fromStdString(aliasTr("Description:")), fC.description);
    identityForm->addRow(QString::fromStdString(aliasTr("Full Name:")), fC.fullName);
    identityForm->addRow(QString::fromStdString(aliasTr("Organization:")), fC.organization);
    identityForm->addRow(QString::fromStdString(aliasTr("E-mail:")), fC.email);
    identityForm->addRow(QString::fromStdString(aliasTr("Reply-To:")), fC.replyTo);
    // The check box stands where the label would be, so box and field share a row.
    identityForm->addRow(fC.copySelf, fC.copyAddress);
    identityForm->addRow(QString::fromStdString(aliasTr("Signature:")), fC.signature);
    identityForm->addRow(fC.wrap, fC.wrapLength);
    tabs->addTab(identity, QString::fromStdString(aliasTr("Identity")));
    auto* headers = new QWidget;
    auto* headerForm = new QFormLayout(headers);
    headerForm->addRow(fC.noArchive);
    headerForm->addRow(fC.approved, fC.approvedText);
    auto* copies = new QHBoxLayout;
    copies->addWidget(fC.mailCopiesMode);
    copies->addWidget(fC.mailCopiesTo, 1);
    headerForm->addRow(fC.mailCopies, copies);
    headerForm->addRow(fC.customHeader, fC.custom);
    auto* face = new QHBoxLayout;
    face->addWidget(fC.xFaceData, 1);
    face->addWidget(fC.xFacePreview);
    headerForm->addRow(fC.xFace, face);
    tabs->addTab(headers, QString::fromStdString(aliasTr("Headers")));

    auto* layout = new QHBoxLayout(view);
    layout->addLayout(left, 2);
    layout->addWidget(tabs, 3);
}

// Puts the pane in its starting state: the first identity selected, or row -1 with no identities,
// and the form filled from it.
void AliasPrefsController::awakeFromNib()
{
    fSuppressRowUpdate = false;
    fDeleting = false;
    fDisplayed = nullptr;
    reloadTable();
    fSelectedRow = numberOfRows() > 0 ? 0 : -1;
    // The selection must not fill the form on its own, as updateSelected does so below. The flag
    // is cleared again afterwards because an empty list makes selectTableRow return without using
    // it up.
    fSuppressRowUpdate = true;
    selectTableRow(fSelectedRow);
    fSuppressRowUpdate = false;
    updateSelected();
}

int AliasPrefsController::numberOfRows() const
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    return aliases != nullptr ? int(aliases->GetCount()) : 0;
}

// Rows count from 0 and the list from 1, so row 0 is object 1. A row outside the list, such as -1
// for no selection, gives null.
CAliasObject* AliasPrefsController::aliasAtRow(int row) const
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (aliases == nullptr || row < 0 || row >= int(aliases->GetCount()))
        return nullptr;
    return static_cast<CAliasObject*>(aliases->GetObject(row + 1));
}

QVariant AliasPrefsController::objectValue(int row, int column, int role) const
{
    CAliasObject* alias = aliasAtRow(row);
    if (alias == nullptr || role != Qt::DisplayRole || fModel == nullptr)
        return {};
    // Found by identifier and not by position, so the mark follows its column.
    if (column == fModel->columnWithIdentifier("Default"))
        return alias->GetID() == CAliasObjectList::GetAliasList()->GetDefaultObjectID() ? QStringLiteral("\u2713")
                                                                                         : QString();
    // The displayed identity shows the text being typed, saved or not; the others show their
    // stored names.
    if (alias == fDisplayed && fC.description != nullptr)
        return fC.description->text();
    return QString::fromUtf8(alias->GetName().c_str());
}

void AliasPrefsController::reloadTable()
{
    if (fModel != nullptr)
        fModel->setRowCount(numberOfRows());
}

void AliasPrefsController::selectTableRow(int row)
{
    if (fModel == nullptr || row < 0 || row >= numberOfRows())
        return;
    // selectRow is not called for a row already selected, so a pending suppression is used up here
    // the way selectionDidChange would. Left set, it would swallow the user's next change of row.
    if (fModel->selectedRow() == row) {
        if (fSuppressRowUpdate) {
            fSuppressRowUpdate = false;
            fSelectedRow = row;
        }
        return;
    }
    fModel->selectRow(row, false);
    fTable->scrollRowToVisible(row);
}

void AliasPrefsController::redrawRow(const CAliasObject* alias)
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (fModel == nullptr || alias == nullptr || aliases == nullptr)
        return;
    // GetIndexOf counts from 1, so a result of 0 becomes row -1, and nothing is redrawn.
    const int row = int(aliases->GetIndexOf(alias)) - 1;
    if (row >= 0)
        fModel->reloadRows(row, 1);
}

void AliasPrefsController::updateRemoveSegment()
{
    // Segment 1 is the remove button. It is off for the last identity, which reallyDelete refuses
    // to delete as well.
    if (fAddRemove != nullptr)
        fAddRemove->setEnabledForSegment(1, numberOfRows() > 1);
}

// Selects a row without suppression, so the identity being left is saved and the form is refilled
// as for a user's click.
void AliasPrefsController::clickRow(int row)
{
    if (fModel != nullptr && row >= 0 && row < numberOfRows())
        fModel->selectRow(row, false);
}

void AliasPrefsController::selectionDidChange(int row)
{
    // The flag holds for a single change: the row is noted, but nothing is saved or filled.
    if (fSuppressRowUpdate) {
        fSuppressRowUpdate = false;
        fSelectedRow = row;
        return;
    }
    // With no row selected the form keeps its identity. During a deletion deleteAlias picks the
    // next row and fills the form itself.
    if (row < 0 || fDeleting)
        return;
    // Has to run before fSelectedRow moves and the form is refilled: the fields still hold the
    // edits of the identity being left, and updateSelected would overwrite them.
    if (row != fSelectedRow && needsSaving(aliasAtRow(fSelectedRow)) != 0)
        save(aliasAtRow(fSelectedRow));
    fSelectedRow = row;
    updateSelected();
}

// Reads the identity into the same structure and encoding as shownValues, so that the two can be
// compared. A property added to one must be added to the other, and to updateSelected and save.
AliasValues AliasPrefsController::storedValues(const CAliasObject& alias)
{
    AliasValues v;
    v.noArchive = aliasNumber<bool>(alias, kPropAliasNoArchive, 'bool');
    v.xFace = aliasNumber<bool>(alias, kPropAliasXFace, 'bool');
    v.copySelf = aliasNumber<bool>(alias, kPropAliasCopySelf, 'bool');
    v.approved = aliasNumber<bool>(alias, kPropAliasApproved, 'bool');
    v.customHeader = aliasNumber<bool>(alias, kPropAliasUseCustomHeader, 'bool');
    v.signature = aliasNumber<std::int32_t>(alias, kPropAliasSignature, 'long');
    v.mailCopiesMode = aliasNumber<std::int16_t>(alias, kPropAliasMailCopiesMode, 'shor');
    v.wrap = aliasNumber<std::int16_t>(alias, kPropAliasWrapWidth, 'shor');
    v.name = alias.GetName().c_str();
    v.fullName = aliasText(alias, kPropAliasFullName);
    v.organization = aliasText(alias, kPropAliasOrganization);
    v.email = aliasText(alias, kPropAliasEmail);
    v.replyTo = aliasText(alias, kPropAliasReplyTo);
    v.copyAddress = aliasText(alias, kPropAliasCopyAddress);
    v.approvedText = aliasText(alias, kPropAliasApprovedText);
    v.mailCopiesTo = aliasText(alias, kPropAliasMailCopiesTo);
    v.custom = aliasText(alias, kPropAliasCustomHeader);
    v.xFaceData = aliasText(alias, kPropAliasXFaceData);
    return v;
}

// Reads the form in the encoding of the store. Texts behind an unticked box are included, so
// switching an option off does not lose its text.
AliasValues AliasPrefsController::shownValues() const
{
    AliasValues v;
    v.noArchive = fC.noArchive->isChecked();
    v.xFace = fC.xFace->isChecked();
    v.copySelf = fC.copySelf->isChecked();
    v.approved = fC.approved->isChecked();
    v.customHeader = fC.customHeader->isChecked();
    const int index = fC.signature->currentIndex();
    // Index 0, or no choice, gives -1 for no signature and index 1 gives -2 for a random one; the
    // other entries carry the signature's ID.
    v.signature = index <= 0 ? -1 : index == 1 ? -2 : fC.signature->itemData(index).toInt();
    // Unticked is mode 0. Ticked, "nobody", "poster" and "an address" at indexes 0, 1 and 2 become
    // modes 1, 2 and 3.
    v.mailCopiesMode = fC.mailCopies->isChecked() ? std::int16_t(fC.mailCopiesMode->currentIndex() + 1) : 0;
    v.wrap = fC.wrap->isChecked() ? std::int16_t(fC.wrapLength->value()) : kAliasNoWrap;
    v.name = aliasFieldText(fC.description);
    v.fullName = aliasFieldText(fC.fullName);
    v.organization = aliasFieldText(fC.organization);
    v.email = aliasTrimmedEmail(aliasFieldText(fC.email));
    v.replyTo = aliasFieldText(fC.replyTo);
    v.copyAddress = aliasFieldText(fC.copyAddress);
    v.approvedText = aliasFieldText(fC.approvedText);
    v.mailCopiesTo = aliasFieldText(fC.mailCopiesTo);
    v.custom = aliasFieldText(fC.custom);
    // Unfolded here, so that the length and character checks in save see the data as it would be
    // stored.
    v.xFaceData = unfoldXFace(aliasFieldText(fC.xFaceData));
    return v;
}

// Signature i of the list, counted from 1, sits at index i + 2, so the first is at 3. An ID no
// longer in the list falls back to 0, "No Signature".
int AliasPrefsController::menuIndexForSignatureID(std::int32_t id) const
{
    CSignatureObjectList* signatures = CSignatureObjectList::GetSignatureList();
    if (signatures == nullptr)
        return 0;
    for (ArrayIndexT i = 1; i <= signatures->GetCount(); ++i)
        if (signatures->GetObject(i)->GetID() == id)
            return int(i) + 2;
    return 0;
}

// Rebuilds the menu each time the form is filled, so signatures added, renamed or deleted
// meanwhile are right. For a chosen signature that is gone the menu shows "No Signature", and
// saving the form then stores -1.
void AliasPrefsController::fillSignatureMenu(std::int32_t chosen)
{
    QComboBox* popup = fC.signature;
    popup->clear();
    popup->addItem(QString::fromStdString(aliasTr("No Signature")), -1);
    popup->addItem(QString::fromStdString(aliasTr("Random Signature")), -2);
    // The separator takes up index 2; the arithmetic in menuIndexForSignatureID and the test for
    // index 3 in buildView depend on it.
    popup->insertSeparator(2);
    if (CSignatureObjectList* signatures = CSignatureObjectList::GetSignatureList())
        for (ArrayIndexT i = 1; i <= signatures->GetCount(); ++i) {
            CVarnObject* signature = signatures->GetObject(i);
            popup->addItem(QString::fromUtf8(signature->GetName().c_str()), int(signature->GetID()));
        }
    popup->setCurrentIndex(chosen == -2 ? 1 : chosen == -1 ? 0 : menuIndexForSignatureID(chosen));
}

// Fills the form from the store, replacing whatever was typed. Callers that want to keep the edits
// must save first.
void AliasPrefsController::updateSelected()
{
    updateRemoveSegment();
    if (fC.description == nullptr)
        return;
    CAliasObject* alias = selectedAlias();
    // With fDisplayed cleared, the old texts still in the fields cannot be written to an identity.
    if (alias == nullptr) {
        fDisplayed = nullptr;
        return;
    }
    fFilling = true;
    const AliasValues v = storedValues(*alias);
    aliasSetField(fC.description, v.name);
    aliasSetField(fC.fullName, v.fullName);
    aliasSetField(fC.organization, v.organization);
    aliasSetField(fC.email, v.email);
    aliasSetField(fC.replyTo, v.replyTo);
    aliasSetField(fC.copyAddress, v.copyAddress);
    aliasSetField(fC.approvedText, v.approvedText);
    aliasSetField(fC.mailCopiesTo, v.mailCopiesTo);
    aliasSetField(fC.custom, v.custom);
    aliasSetField(fC.xFaceData, v.xFaceData);
    fC.noArchive->setChecked(v.noArchive);
    fC.xFace->setChecked(v.xFace);
    fC.copySelf->setChecked(v.copySelf);
    fC.approved->setChecked(v.approved);
    fC.customHeader->setChecked(v.customHeader);
    fC.mailCopies->setChecked(v.mailCopiesMode != 0);
    // Mode 2 selects index 1, "poster". Modes above 3 are held to the last entry, and mode 0 shows
    // the first one with its box unticked.
    fC.mailCopiesMode->setCurrentIndex(v.mailCopiesMode > 0 ? std::min<int>(v.mailCopiesMode - 1, 2) : 0);
    fC.wrap->setChecked(v.wrap != kAliasNoWrap);
    fC.wrapLength->setValue(v.wrap == kAliasNoWrap ? kAliasShownWrap : v.wrap);
    fillSignatureMenu(v.signature);
    fFilling = false;
    drawXFace();
    updateControls();
    // A new identity still has its default name; selecting it lets the user type over it straight
    // away.
    if (v.name == aliasTr(kAliasDefaultName)) {
        fC.description->setFocus();
        fC.description->selectAll();
    }
    // Set only after the fields hold this identity's values, because from here on objectValue,
    // needsSaving and save take the form to be its content. The redraw then shows the name from
    // the field.
    fDisplayed = alias;
    redrawRow(alias);
}

// Only enables, disables and shows fields; their texts stay, so ticking a box again brings the
// former value back.
void AliasPrefsController::updateControls()
{
    fC.copyAddress->setEnabled(fC.copySelf->isChecked());
    fC.wrapLength->setEnabled(fC.wrap->isChecked());
    fC.xFaceData->setEnabled(fC.xFace->isChecked());
    fC.approvedText->setEnabled(fC.approved->isChecked());
    fC.custom->setEnabled(fC.customHeader->isChecked());
    fC.mailCopiesMode->setEnabled(fC.mailCopies->isChecked());
    fC.mailCopiesTo->setEnabled(fC.mailCopies->isChecked());
    fC.mailCopiesTo->setVisible(fC.mailCopiesMode->currentIndex() == 2);
}

// Draws the unfolded data, so the preview shows what would be stored even while folded text is in
// the field.
void AliasPrefsController::drawXFace()
{
    if (fC.xFacePreview == nullptr)
        return;
    const std::string data = unfoldXFace(aliasFieldText(fC.xFaceData));
    fC.xFacePreview->setXFace(data.c_str());
}

// Ticking the box with no copy address proposes the Reply-To address, or the e-mail address when
// that is empty. An address already entered is kept.
void AliasPrefsController::copySelfClicked()
{
    fC.copyAddress->setEnabled(fC.copySelf->isChecked());
    if (fC.copySelf->isChecked() && fC.copyAddress->text().isEmpty())
        fC.copyAddress->setText(fC.replyTo->text().isEmpty() ? fC.email->text() : fC.replyTo->text());
}

// Gives 0 for nothing to save, 1 for an identity never saved and 2 for a changed one. Null stands
// for the selected identity.
int AliasPrefsController::needsSaving(CAliasObject* alias) const
{
    if (alias == nullptr)
        alias = selectedAlias();
    if (CAliasObjectList::GetAliasList() == nullptr || alias == nullptr)
        return 0;
    if (fNeverSaved.count(alias) != 0)
        return 1;
    if (alias->IsDirty())
        return 2;
    // The form says something only about the displayed identity; another one has no edits beyond
    // its dirty mark, tested above.
    if (alias != fDisplayed || fC.description == nullptr)
        return 0;
    return shownValues() == storedValues(*alias) ? 0 : 2;
}

// Stores the form if it belongs to this identity, then commits the list. Null stands for the
// selected identity. Each value that fails its check is left out and reported at the end, while
// the rest is saved.
void AliasPrefsController::save(CAliasObject* alias)
{
    if (alias == nullptr)
        alias = selectedAlias();
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (aliases == nullptr || alias == nullptr)
        return;
    std::vector<std::string> refused;
    if (alias == fDisplayed && fC.description != nullptr) {
        const AliasValues v = shownValues();
        auto text = [alias](PropertyKey key, const std::string& value) {
            alias->setValue(key, 'cstr', value.c_str());
        };
        // A refused text keeps its former stored value. The field still shows the refused one, so
        // needsSaving goes on reporting a change until it is corrected or the form is refilled.
        auto checked = [&](PropertyKey key, const std::string& value, std::string problem) {
            if (problem.empty())
                text(key, value);
            else
                refused.push_back(std::move(problem));
        };
        text(kPropName, v.name);
        text(kPropAliasFullName, v.fullName);
        text(kPropAliasOrganization, v.organization);
        // Refused and not shortened, since a cut address would be a different one: 255 bytes pass,
        // 256 do not.
        checked(kPropAliasEmail, v.email,
                v.email.size() > kAliasMaxEmail
                    ? aliasTr("E-mail") + ": " + aliasTr("the address is longer than 255 bytes.")
                    : std::string());
        text(kPropAliasReplyTo, v.replyTo);
        text(kPropAliasCopyAddress, v.copyAddress);
        checked(kPropAliasApprovedText, v.approvedText, aliasSingleLineProblem(v.approvedText, "Approved"));
        checked(kPropAliasMailCopiesTo, v.mailCopiesTo, aliasSingleLineProblem(v.mailCopiesTo, "Mail-Copies-To"));
        checked(kPropAliasCustomHeader, v.custom, aliasCustomHeaderProblem(v.custom));
        checked(kPropAliasXFaceData, v.xFaceData, aliasXFaceProblem(v.xFaceData));
        alias->setValue(kPropAliasNoArchive, 'bool', &v.noArchive);
        alias->setValue(kPropAliasApproved, 'bool', &v.approved);
        alias->setValue(kPropAliasUseCustomHeader, 'bool', &v.customHeader);
        alias->setValue(kPropAliasXFace, 'bool', &v.xFace);
        alias->setValue(kPropAliasCopySelf, 'bool', &v.copySelf);
        alias->setValue(kPropAliasMailCopiesMode, 'shor', &v.mailCopiesMode);
        alias->setValue(kPropAliasSignature, 'long', &v.signature);
        alias->setValue(kPropAliasWrapWidth, 'shor', &v.wrap);
    }
    // From here on dropChanges keeps this identity and does not delete it.
    fNeverSaved.erase(alias);
    guarded([&] { aliases->CommitChanges(true); }, "Saving the identities failed");
    platform::NotificationCenter::Default().Post("AliasesChanged");
    // The sheet comes last, after the accepted values are committed and observers are told.
    if (!refused.empty())
        reportRefused(refused);
}

void AliasPrefsController::reportRefused(const std::vector<std::string>& problems)
{
    kit::AlertRequest request;
    request.message = aliasTr("Some values of the identity were not saved.");
    // One line for each problem, so a single sheet covers them all.
    for (const std::string& problem : problems)
        request.informative += (request.informative.empty() ? "" : "\n") + problem;
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {aliasTr("OK")};
    kit::Services::alerts().beginSheet(window(), request, [](const kit::AlertAnswer&) {});
}

// Gives up an identity that was never saved by deleting it. For one saved before, only its row is
// redrawn; dropChanges is what refills the fields.
void AliasPrefsController::dontSave(CAliasObject* alias)
{
    if (alias == nullptr)
        alias = selectedAlias();
    if (CAliasObjectList::GetAliasList() == nullptr || alias == nullptr)
        return;
    if (fNeverSaved.count(alias) != 0) {
        // The last identity stays even when it was never saved.
        if (numberOfRows() <= 1) {
            kit::Services::sound().beep();
            return;
        }
        // Deleted without the notifications, unlike a deletion the user asks for through remove.
        deleteAlias(alias, false);
        return;
    }
    redrawRow(alias);
}

// Undoes what was typed: a new identity goes altogether, and one saved before has its fields
// filled from the store again.
void AliasPrefsController::dropChanges()
{
    CAliasObject* alias = selectedAlias();
    if (alias == nullptr)
        return;
    if (fNeverSaved.count(alias) != 0)
        dontSave(alias);
    else
        updateSelected();
}

// Saves pending edits without asking. The window may close even if save refused some values.
bool AliasPrefsController::windowShouldClose()
{
    if (needsSaving() != 0)
        save(nullptr);
    return true;
}

void AliasPrefsController::addRemove(int tag)
{
    if (tag == 0)
        add();
    else if (tag == 1)
        remove();
}

void AliasPrefsController::add()
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (aliases == nullptr)
        return;
    // Selecting the new row refills the form, so edits of the current identity are stored before
    // that.
    if (CAliasObject* selected = selectedAlias(); selected != nullptr && needsSaving(selected) != 0)
        save(selected);
    auto* made = new (aliases) CAliasObject(aliases);
    made->SetDefaultName();
    addToList(*aliases, made);
    // Marked before the row is selected, so the new identity counts as unsaved even if no field is
    // touched.
    fNeverSaved.insert(made);
    reloadTable();
    const int last = numberOfRows() - 1;
    selectTableRow(last);
    // Selecting the row normally runs selectionDidChange, which has then set fSelectedRow and
    // filled the form. If it did not, both are done here.
    if (fSelectedRow != last) {
        fSelectedRow = last;
        updateSelected();
    }
    if (fC.description != nullptr) {
        fC.description->setFocus();
        fC.description->selectAll();
    }
}

// Deletes at once or after a question, depending on the "WarningDeleteAlias" setting and on
// whether there is anything to lose.
void AliasPrefsController::remove()
{
    CAliasObject* alias = selectedAlias();
    if (alias == nullptr)
        return;
    // Looks at the field and not the stored name, so a new identity whose name was just typed over
    // is asked about.
    const bool untouchedNew = fNeverSaved.count(alias) != 0 &&
                              fC.description->text() == QString::fromStdString(aliasTr(kAliasDefaultName));
    if (untouchedNew || !confirmationOn(fDefaults, QStringLiteral("WarningDeleteAlias"))) {
        reallyDelete();
        return;
    }
    // The answer may come later, so reallyDelete looks up the selection and the number of
    // identities again.
    askBeforeDeleting(window(), fDefaults, "DeleteAliases", QStringLiteral("WarningDeleteAlias"),
                      [this] { reallyDelete(); });
}

void AliasPrefsController::reallyDelete()
{
    CAliasObject* alias = selectedAlias();
    if (alias == nullptr)
        return;
    if (numberOfRows() <= 1) {
        kit::Services::sound().beep();
        return;
    }
    deleteAlias(alias, true);
}

// Removes the identity and selects a neighbour. With announce set, observers hear of it twice:
// before, with the pointer, and after, with the ID.
void AliasPrefsController::deleteAlias(CAliasObject* alias, bool announce)
{
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    // Read now because the object is gone by the time "AliasDeleted" is posted.
    const std::int32_t id = alias->GetID();
    // Keeps selectionDidChange from saving or filling while the table's rows no longer match the
    // list.
    fDeleting = true;
    // Posted while the object still exists, so observers can let go of their pointer to it.
    if (announce)
        platform::NotificationCenter::Default().Post("AliasGoingAway", nullptr,
                                                     {{"AliasPointer", std::any(static_cast<void*>(alias))}});
    // Neither fDisplayed nor fNeverSaved may keep the pointer: a later identity could be created
    // at the same address and be taken for this one.
    if (fDisplayed == alias)
        fDisplayed = nullptr;
    fNeverSaved.erase(alias);
    guarded(
        [&] {
            aliases->DeleteObject(aliases->GetIndexOf(alias), true);
            aliases->CommitChanges(true);
            CAliasObjectList::UpdateDefaults();
        },
        "Deleting the identity failed");
    reloadTable();
    // The same row now holds the next identity. After deleting the last of three, row 2 becomes
    // min(2, 1), which is 1.
    const int select = std::min(fSelectedRow, numberOfRows() - 1);
    fSuppressRowUpdate = true;
    selectTableRow(select);
    fSuppressRowUpdate = false;
    fSelectedRow = select;
    fDeleting = false;
    // The form is filled here because the selection above was made with updates suppressed.
    updateSelected();
    if (announce)
        platform::NotificationCenter::Default().Post("AliasDeleted", nullptr,
                                                     {{"AliasID", std::any(std::int64_t(id))}});
}

void AliasPrefsController::makeDefault()
{
    if (CAliasObject* alias = selectedAlias()) {
        guarded([&] { CAliasObjectList::SetDefaultAlias(alias); }, "Making the identity the default failed");
        // Two rows change, the one losing the mark and the one gaining it, so the whole table is
        // redrawn. The form is not touched, and unsaved edits stay.
        if (fModel != nullptr)
            fModel->reloadData();
    }
}

// Puts the focus where work goes on: in the name of a new identity, otherwise in the table.
void AliasPrefsController::selectNewObject()
{
    CAliasObject* alias = selectedAlias();
    if (alias != nullptr && fC.description != nullptr && alias->GetName().c_str() == aliasTr(kAliasDefaultName)) {
        fC.description->setFocus();
        fC.description->selectAll();
    } else if (fTable != nullptr) {
        fTable->setFocus();
    }
}

void AliasPrefsController::selectDisplayedObject()
{
    if (fModel == nullptr)
        return;
    // The window closed: the list is sorted by name, and the row shown
    // follows its identity.
    CAliasObjectList* aliases = CAliasObjectList::GetAliasList();
    if (aliases != nullptr)
        guarded([&] { aliases->SortBy(kPropName, 'strp', false); });
    reloadTable();
    // Found by the object and not by row number, since sorting may have moved it. -1 means nothing
    // is displayed or it is not in the list.
    const int row = fDisplayed != nullptr && aliases != nullptr ? int(aliases->GetIndexOf(fDisplayed)) - 1 : -1;
    if (row < 0)
        return;
    // The form already shows this identity. Without suppression selectionDidChange would compare
    // the new row with an fSelectedRow from before the sort, which may now point at a different
    // identity, and refill the fields.
    fSuppressRowUpdate = true;
    selectTableRow(row);
    fSuppressRowUpdate = false;
    fSelectedRow = row;
}

}  // namespace varn::ui::prefs
