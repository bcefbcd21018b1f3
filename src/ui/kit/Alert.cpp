/*
 * Builds a message dialog with an icon, two texts, an optional text field, an optional checkbox
 * and a row of buttons, and runs it modally or as a sheet. Both constructors call build() first,
 * since the setters work on the widgets it makes. A click, or Escape when there is a Cancel
 * button, goes through choose(), which stores the return code and closes the dialog. The modal
 * result, the sheet completion and answer() all read that stored code.
 */
#include "ui/kit/Alert.h"

#include "ui/kit/Sheets.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace varn::ui::kit {

Alert::Alert(QWidget* parent) : QDialog(parent)
{
    build();
}

Alert::Alert(const AlertRequest& request, QWidget* parent) : QDialog(parent)
{
    build();
    setMessageText(QString::fromStdString(request.message));
    setInformativeText(QString::fromStdString(request.informative));
    setAlertStyle(request.style);
    // An alert needs at least one button to be closed; showEvent adds the same one for alerts set
    // up by hand.
    if (request.buttons.empty())
        addButtonWithTitle(tr("OK"));
    for (const std::string& title : request.buttons)
        addButtonWithTitle(QString::fromStdString(title));
    setShowsSuppressionButton(!request.suppressionKey.empty());
    if (!request.suppressionTitle.empty())
        fSuppression->setText(QString::fromStdString(request.suppressionTitle));
    // The field must exist before the size and the text rule below, which both test fAccessory.
    setAccessory(request.accessory, QString::fromStdString(request.accessoryValue));
    if (fAccessory != nullptr && request.accessoryWidth > 0 && request.accessoryHeight > 0)
        fAccessory->setFixedSize(request.accessoryWidth, request.accessoryHeight);
    if (request.firstButtonNeedsText && fAccessory != nullptr && !fButtons.empty()) {
        QPushButton* first = fButtons.front();
        QLineEdit* field = fAccessory;
        auto follow = [first, field] { first->setEnabled(!field->text().isEmpty()); };
        connect(fAccessory, &QLineEdit::textChanged, first, follow);
        // textChanged reports later edits but not the text already set, so the button's first
        // state is worked out here.
        follow();
    }
}

Alert::~Alert() = default;

void Alert::build()
{
    setWindowTitle(QApplication::applicationDisplayName());
    setSizeGripEnabled(false);

    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(16);
    fIcon = new QLabel(this);
    fIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(fIcon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column, 1);

    fMessage = new QLabel(this);
    fMessage->setObjectName("message");
    fMessage->setWordWrap(true);
    fMessage->setTextFormat(Qt::PlainText);
    fMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = fMessage->font();
    bold.setBold(true);
    fMessage->setFont(bold);
    column->addWidget(fMessage);

    fInformative = new QLabel(this);
    fInformative->setObjectName("informative");
    fInformative->setWordWrap(true);
    fInformative->setTextFormat(Qt::PlainText);
    fInformative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fInformative->hide();
    column->addWidget(fInformative);

    // The field is made on demand by setAccessory, which uses the checkbox as the mark for where
    // to insert it.
    fAccessory = nullptr;
    fSuppression = new QCheckBox(tr("Do not show this message again"), this);
    fSuppression->hide();
    column->addWidget(fSuppression);

    fButtonRow = new QHBoxLayout;
    // The stretch takes index 0 and pushes the buttons to the right; addButtonWithTitle inserts at
    // index 1 and relies on it being there.
    fButtonRow->addStretch(1);
    column->addSpacing(4);
    column->addLayout(fButtonRow);

    setMinimumWidth(420);
    // This fills the icon label, so it must run after the label is made.
    setAlertStyle(AlertStyle::kWarning);
}

void Alert::setMessageText(const QString& text) { fMessage->setText(text); }
QString Alert::messageText() const { return fMessage->text(); }

void Alert::setInformativeText(const QString& text)
{
    fInformative->setText(text);
    fInformative->setVisible(!text.isEmpty());
}

QString Alert::informativeText() const { return fInformative->text(); }

void Alert::setAlertStyle(AlertStyle alertStyle)
{
    fStyle = alertStyle;
    // Warning is the starting choice, so its case below has nothing to set.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
    switch (alertStyle) {
    case AlertStyle::kInformational: pixmap = QStyle::SP_MessageBoxInformation; break;
    case AlertStyle::kCritical: pixmap = QStyle::SP_MessageBoxCritical; break;
    case AlertStyle::kWarning: break;
    }
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    fIcon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
}

QPushButton* Alert::addButtonWithTitle(const QString& title)
{
    auto* button = new QPushButton(title, this);
    // The index is the button's place in order of adding, not on screen, and choose() turns it
    // into the return code. Adding Save, Cancel and Help gives them 0, 1 and 2, shown from left to
    // right as Help, Cancel, Save.
    const int index = int(fButtons.size());
    fButtons.push_back(button);
    // The first button is rightmost: each later one goes to its left.
    fButtonRow->insertWidget(1, button);
    // Buttons in a dialog are auto-default in Qt, so the one with focus would take over the Return
    // key. Turning this off leaves Return with the first button added.
    button->setAutoDefault(false);
    if (index == 0)
        button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this, index] { choose(index); });
    return button;
}

void Alert::setShowsSuppressionButton(bool shows) { fSuppression->setVisible(shows); }

void Alert::setAccessory(AlertAccessory kind, const QString& value)
{
    if (kind == AlertAccessory::kNone) {
        // Deleting the field also takes it out of the layout; deleting null does nothing.
        delete fAccessory;
        fAccessory = nullptr;
        return;
    }
    if (fAccessory == nullptr) {
        fAccessory = new QLineEdit(this);
        fAccessory->setObjectName("accessory");
        // The casts depend on the layout made in build(): item 0 of the outer row is the icon and
        // item 1 the text column. Changing that order there breaks this line. The field lands just
        // above the checkbox.
        auto* column = static_cast<QVBoxLayout*>(static_cast<QHBoxLayout*>(layout())->itemAt(1)->layout());
        column->insertWidget(column->indexOf(fSuppression), fAccessory);
    }
    // An existing field is reused, so a second call changes its kind and text but not its place.
    fAccessory->setEchoMode(kind == AlertAccessory::kSecureTextField ? QLineEdit::Password : QLineEdit::Normal);
    fAccessory->setText(value);
}

void Alert::choose(int index)
{
    // The code is stored before done(), because closing the dialog can run the sheet's completion,
    // which reads it. The second button gives kAlertFirstButtonReturn + 1.
    fReturnCode = kAlertFirstButtonReturn + index;
    done(fReturnCode);
}

void Alert::reject()
{
    // Escape (or closing the dialog) means "Cancel" when there is one;
    // otherwise the alert stays until a button is chosen.
    for (std::size_t i = 0; i < fButtons.size(); ++i)
        if (fButtons[i]->text() == tr("Cancel")) {
            choose(int(i));
            return;
        }
}

void Alert::showEvent(QShowEvent* event)
{
    // This also guarantees that front() below has a button to return.
    if (fButtons.empty())
        addButtonWithTitle(tr("OK"));
    QDialog::showEvent(event);
    if (fAccessory != nullptr)
        fAccessory->setFocus();
    else
        fButtons.front()->setFocus();
}

int Alert::runModal()
{
    setWindowModality(Qt::ApplicationModal);
    exec();
    return fReturnCode;
}

void Alert::beginSheetModalForWindow(QWidget* window, std::function<void(int)> completion)
{
    // The sheet's own result is ignored; the completion gets the code stored by choose(), as
    // runModal's caller does.
    Sheets::begin(window, this, [this, completion = std::move(completion)](int) {
        if (completion)
            completion(fReturnCode);
    });
}

AlertAnswer Alert::answer() const
{
    AlertAnswer answer;
    answer.button = fReturnCode;
    answer.suppressed = fSuppression->isChecked();
    // Without a text field the value stays as AlertAnswer sets it up.
    if (fAccessory != nullptr)
        answer.accessoryValue = fAccessory->text().toStdString();
    return answer;
}

}  // namespace varn::ui::kit
