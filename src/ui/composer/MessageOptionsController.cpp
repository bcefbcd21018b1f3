/*
 * Builds a dialog whose controls mirror a draft's option properties and writes them back on Save.
 * updateDisplay copies the draft into the controls and doSave copies the controls into the draft.
 * Signals from the controls keep two things current: enableControls disables fields that the
 * checkboxes and the popup leave unused, and saveEnabled switches the Save button by saveAllowed.
 * enableControls has to run first, because saveAllowed reads whether the address field is enabled.
 * The draft is a plain pointer that is not deleted here, so it must outlive its use by the dialog.
 */
#include "ui/composer/MessageOptionsController.h"

#include "bodies/CDraftObject.h"
#include "subjects/UMessageUtils.h"
#include "ui/composer/ComposerTextTools.h"
#include "ui/kit/TokenField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace varn::ui {

namespace {

// The draft's Approved value, custom line or Mail-Copies-To address.
QString OptionsText(const CDraftObject* draft, std::int32_t key)
{
    const OutgoingDraftFields& fields = draft->GetOutgoingFields();
    switch (key) {
    case kDraftKeyApprovedText: return QString::fromStdString(fields.approvedText);
    case kDraftKeyCustomLine: return QString::fromStdString(fields.customHeader);
    case kDraftKeyMailCopiesTo: return QString::fromStdString(fields.mailCopiesTo);
    default: return {};
    }
}

bool OptionsBool(const CDraftObject* draft, std::int32_t key)
{
    // Starts as false so that the answer is defined even if getValue writes nothing.
    bool value = false;
    draft->getValue(key, 'bool', &value);
    return value;
}

void OptionsSetText(CDraftObject* draft, std::int32_t key, const QString& text)
{
    // setValue takes the address of the value, here the address of a char pointer. bytes owns the
    // text behind that pointer and so must stay in scope until the call returns.
    const QByteArray bytes = text.toUtf8();
    const char* value = bytes.constData();
    draft->setValue(key, 'strp', &value);
}

}  // namespace

MessageOptionsController::MessageOptionsController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MessageOptions"));
    setWindowTitle(tr("Message Options"));
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    column->addLayout(grid);

    fWrap = new QCheckBox(tr("Wrap text at column"), this);
    // Wider than the columns kept (45 to 78): a column outside them is
    // stored as 78 when saved, never clamped while typed.
    fColumn = new QSpinBox(this);
    fColumn->setRange(1, 997);
    grid->addWidget(fWrap, 0, 0);
    grid->addWidget(fColumn, 0, 1);

    fNoArchive = new QCheckBox(tr("Add \"X-No-Archive: yes\""), this);
    grid->addWidget(fNoArchive, 1, 0, 1, 2);

    fApproved = new QCheckBox(tr("Approved:"), this);
    fApprovedField = new QLineEdit(this);
    fApprovedField->setMaxLength(255);
    grid->addWidget(fApproved, 2, 0);
    grid->addWidget(fApprovedField, 2, 1);

    fCustom = new QCheckBox(tr("Custom header:"), this);
    fCustomField = new QLineEdit(this);
    fCustomField->setMaxLength(255);
    fCustomField->setPlaceholderText(tr("Name: value"));
    grid->addWidget(fCustom, 3, 0);
    grid->addWidget(fCustomField, 3, 1);

    fMailCopies = new QCheckBox(tr("Mail-Copies-To:"), this);
    fMailCopiesPopup = new QComboBox(this);
    fMailCopiesPopup->addItem(tr("nobody"), int(kNobodyTag));
    fMailCopiesPopup->addItem(tr("poster"), int(kPosterTag));
    fMailCopiesPopup->addItem(tr("address"), int(kAddressTag));
    fAddress = new kit::TokenField(this);
    fAddress->setObjectName(QStringLiteral("mCTAddressField"));
    fAddress->setTokenizingCharacters(QStringLiteral(" ,/\t"));
    fAddress->styleForRepresentedObject = [](const QString& address) {
        const QByteArray bytes = address.toUtf8();
        return UMessageUtils::IsValidEmailAddress(bytes.constData()) ? kit::TokenStyle::kRounded
                                                                      : kit::TokenStyle::kPlain;
    };
    // One address only: a second one typed is refused.
    fAddress->shouldAddObjects = [this](const QStringList& proposed, int) {
        return fAddress->tokenCount() < 1 ? proposed.mid(0, 1) : QStringList();
    };
    fAddress->changed = [this] { saveEnabled(); };
    grid->addWidget(fMailCopies, 4, 0);
    auto* copies = new QHBoxLayout;
    copies->addWidget(fMailCopiesPopup);
    copies->addWidget(fAddress, 1);
    grid->addLayout(copies, 4, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    fCancel = new QPushButton(tr("Cancel"), this);
    fSave = new QPushButton(tr("Save"), this);
    fSave->setDefault(true);
    fSave->setAutoDefault(true);
    // With auto-default on, Cancel would become the default button while it has the focus, and
    // Return would then press it instead of Save.
    fCancel->setAutoDefault(false);
    buttons->addWidget(fCancel);
    buttons->addWidget(fSave);
    column->addLayout(buttons);

    connect(fWrap, &QCheckBox::toggled, this, [this] { enableControls(); });
    for (QCheckBox* box : {fApproved, fCustom, fMailCopies})
        connect(box, &QCheckBox::toggled, this, [this] {
            enableControls();
            saveEnabled();
        });
    // activated fires only for a choice made by the user, so the setCurrentIndex in updateDisplay
    // neither moves the focus nor refreshes the controls through here.
    connect(fMailCopiesPopup, &QComboBox::activated, this, [this] {
        enableControls();
        if (fMailCopiesPopup->currentData().toInt() == kAddressTag)
            fAddress->setFocus();
        saveEnabled();
    });
    for (QLineEdit* field : {fApprovedField, fCustomField})
        connect(field, &QLineEdit::textChanged, this, [this] { saveEnabled(); });
    connect(fCancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(fSave, &QPushButton::clicked, this, [this] { save(); });
    updateDisplay();
}

MessageOptionsController::~MessageOptionsController() = default;

void MessageOptionsController::setDraft(CDraftObject* draft)
{
    fDraft = draft;
    updateDisplay();
}

void MessageOptionsController::updateDisplay()
{
    if (fDraft == nullptr) {
        enableControls();
        saveEnabled();
        return;
    }
    fApprovedField->setText(OptionsText(fDraft, kDraftKeyApprovedText));
    fCustomField->setText(OptionsText(fDraft, kDraftKeyCustomLine));
    const QString address = OptionsText(fDraft, kDraftKeyMailCopiesTo);
    // An empty address gives an empty list rather than a list with one empty string, which could
    // take up the field's single place.
    fAddress->setObjectValue(address.isEmpty() ? QStringList() : QStringList{address});

    // kNoWrap remains if getValue writes nothing; wrapShown and columnShown then derive both the
    // checkbox and the column from this one number.
    std::int16_t wrap = ComposerTextTools::kNoWrap;
    fDraft->getValue(kDraftKeyWrapWidth, 'shor', &wrap);
    fWrap->setChecked(ComposerTextTools::wrapShown(wrap));
    fColumn->setValue(ComposerTextTools::columnShown(wrap));

    fNoArchive->setChecked(OptionsBool(fDraft, kDraftKeyNoArchive));
    fApproved->setChecked(OptionsBool(fDraft, kDraftKeyApproved));
    fCustom->setChecked(OptionsBool(fDraft, kDraftKeyCustomHeader));
    std::int16_t form = 0;
    fDraft->getValue(kDraftKeyMailCopiesMode, 'shor', &form);
    // The stored form is the tag plus 1, with 0 for an unchecked box: forms 1, 2 and 3 give tags
    // 0, 1 and 2. Any other form falls back to nobody, yet a non-zero one still checks the box
    // below.
    const int tag = form >= 1 && form <= 3 ? form - 1 : int(kNobodyTag);
    fMailCopiesPopup->setCurrentIndex(std::max(0, fMailCopiesPopup->findData(tag)));
    fMailCopies->setChecked(form != 0);
    // The checkboxes signal only real changes, and setCurrentIndex does not emit activated, so the
    // final state is worked out once more here.
    enableControls();
    saveEnabled();
}

void MessageOptionsController::enableControls()
{
    fColumn->setEnabled(fWrap->isChecked());
    fApprovedField->setEnabled(fApproved->isChecked());
    fCustomField->setEnabled(fCustom->isChecked());
    const bool copies = fMailCopies->isChecked();
    fMailCopiesPopup->setEnabled(copies);
    fAddress->setEnabled(copies && fMailCopiesPopup->currentData().toInt() == kAddressTag);
}

bool MessageOptionsController::saveAllowed() const
{
    // Every line typed must be sendable as typed: the custom line a header
    // of its own (a field name, ": ", a value; none the program writes
    // itself), and no line end anywhere.
    if (fCustom->isChecked() && !ComposerTextTools::customHeaderAcceptable(fCustomField->text()))
        return false;
    if (fApproved->isChecked() && !ComposerTextTools::headerValueAcceptable(fApprovedField->text()))
        return false;
    // A disabled address field is not checked, so leftover text in it cannot block Save. A
    // finished token takes precedence over text still being typed; the typed text counts too, so
    // that Save can be pressed before it has become a token.
    if (fAddress->isEnabled()) {
        const QStringList tokens = fAddress->objectValue();
        const QString typed = fAddress->editingText();
        const QString address = !tokens.isEmpty() ? tokens.front() : typed;
        if (!ComposerTextTools::headerValueAcceptable(address))
            return false;
    }
    return true;
}

void MessageOptionsController::saveEnabled() { fSave->setEnabled(saveAllowed()); }

// Turns text still being typed into a token, because doSave stores representedObject(0) and would
// miss it otherwise, then keeps only the first token.
void MessageOptionsController::trimAddressToOneToken()
{
    fAddress->tokenizeEditingText();
    const QStringList tokens = fAddress->objectValue();
    if (tokens.size() > 1)
        fAddress->setObjectValue({tokens.front()});
}

void MessageOptionsController::doSave()
{
    if (fDraft == nullptr)
        return;
    trimAddressToOneToken();
    // Tested again after the trim, which can change the address, and because doSave can be called
    // without the button. It returns before the first setValue, so a refused save leaves no
    // half-written draft.
    if (!saveAllowed())
        return;
    const std::int16_t wrap = ComposerTextTools::storedWrapColumn(fWrap->isChecked(), fColumn->value());
    fDraft->setValue(kDraftKeyWrapWidth, 'shor', &wrap);
    bool noArchive = fNoArchive->isChecked();
    fDraft->setValue(kDraftKeyNoArchive, 'bool', &noArchive);
    bool approved = fApproved->isChecked();
    fDraft->setValue(kDraftKeyApproved, 'bool', &approved);
    // The text is stored only while its box is checked. Unchecking Approved clears the flag but
    // writes no text, so the draft's old text is there for updateDisplay to show next time; the
    // custom line below works the same way.
    if (approved)
        OptionsSetText(fDraft, kDraftKeyApprovedText, fApprovedField->text());
    bool custom = fCustom->isChecked();
    fDraft->setValue(kDraftKeyCustomHeader, 'bool', &custom);
    if (custom)
        OptionsSetText(fDraft, kDraftKeyCustomLine, fCustomField->text());
    std::int16_t form = 0;
    if (fMailCopies->isChecked()) {
        const int tag = fMailCopiesPopup->currentData().toInt();
        // Tag 2 (address) is stored as form 3, while an unchecked box keeps 0. With the other two
        // tags the address in the draft is not written.
        form = std::int16_t(tag + 1);
        if (tag == kAddressTag && fAddress->tokenCount() > 0)
            OptionsSetText(fDraft, kDraftKeyMailCopiesTo, fAddress->representedObject(0));
    }
    fDraft->setValue(kDraftKeyMailCopiesMode, 'shor', &form);
}

void MessageOptionsController::save()
{
    // Return in a field reaches here too: nothing is saved while Save is off.
    if (!fSave->isEnabled())
        return;
    doSave();
    done(QDialog::Accepted);
}

void MessageOptionsController::cancel()
{
    trimAddressToOneToken();
    done(QDialog::Rejected);
}

}  // namespace varn::ui
