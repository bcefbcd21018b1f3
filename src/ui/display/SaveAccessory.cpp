/*
 * Ties two controls to two stored defaults and to the name typed in a save panel. The controller
 * reads the defaults once, when it is built, and from then on each user change goes through
 * valuesChanged, which writes both defaults and then renames. View and panel are held through
 * QPointers because a dialog may destroy either of them first, so the methods test them before
 * use.
 */
#include "ui/display/SaveAccessory.h"

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleSaving.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace varn::ui {

SaveAccessory::SaveAccessory(QWidget* parent)
    : QWidget(parent), fFormat(new QComboBox(this)), fAttachments(new QCheckBox(QStringLiteral("Save attachments"), this))
{
    setObjectName(QStringLiteral("SaveAccessory"));
    // The item order is the stored "SaveFormat" number: 0 for RTF, 1 for plain text, 2 for the raw
    // article.
    fFormat->addItems({QStringLiteral("Rich Text (RTF)"), QStringLiteral("Plain Text"), QStringLiteral("Raw Article")});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new QLabel(QStringLiteral("Format:"), this));
    layout->addWidget(fFormat);
    layout->addSpacing(12);
    layout->addWidget(fAttachments);
    layout->addStretch(1);
}

SaveAccessoryController::SaveAccessoryController(UserDefaults& defaults) : fDefaults(defaults), fView(new SaveAccessory)
{
    // awakeFromNib: the controls show the stored choices.
    const int format = fDefaults.objectForKey(QStringLiteral("SaveFormat")).toInt();
    // A missing or unreadable setting converts to 0, and a number outside 0 to 2 also falls back
    // to RTF.
    fView->formatPopupButton()->setCurrentIndex(format >= 0 && format <= 2 ? format : 0);
    fView->saveAttachmentButton()->setChecked(fDefaults.objectForKey(QStringLiteral("SaveAttachments")).toBool());
    // The signals activated and clicked come from the user only, so setting the controls above
    // does not write the defaults back.
    QObject::connect(fView->formatPopupButton(), QOverload<int>::of(&QComboBox::activated), fView,
                     [this](int) { valuesChanged(); });
    QObject::connect(fView->saveAttachmentButton(), &QCheckBox::clicked, fView, [this](bool) { valuesChanged(); });
}

SaveAccessoryController::~SaveAccessoryController()
{
    // If a dialog has already deleted the view, the pointer is null and the delete does nothing.
    delete fView.data();
}

void SaveAccessoryController::enableAttachmentCheckbox(bool enabled)
{
    if (fView)
        fView->saveAttachmentButton()->setEnabled(enabled);
}

void SaveAccessoryController::setSavePanel(QFileDialog* panel)
{
    fPanel = panel;
}

QLineEdit* SaveAccessoryController::nameField() const
{
    if (!fPanel)
        return nullptr;
    // This is the object name inside Qt's own file dialog; the result is null when the panel has
    // no such child.
    return fPanel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void SaveAccessoryController::valuesChanged()
{
    if (!fView)
        return;
    const int format = fView->formatPopupButton()->currentIndex();
    fDefaults.setObjectForKey(QStringLiteral("SaveAttachments"), fView->saveAttachmentButton()->isChecked());
    fDefaults.setObjectForKey(QStringLiteral("SaveFormat"), format);
    if (QLineEdit* field = nameField()) {
        const QString renamed = renamedForSaveFormat(field->text(), format);
        // Setting an unchanged text would still move the cursor and drop the selection.
        if (renamed != field->text())
            field->setText(renamed);
    }
}

}  // namespace varn::ui
