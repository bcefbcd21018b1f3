/*
 * Runs a window-modal sheet that asks for a suffix and reports the outcome through a callback.
 * Every text change rechecks the field and switches the Download button. The buttons and Escape
 * lead to one of two end methods, which hide the sheet and then call the stored completion with 1
 * or 0; the text stays readable through suffixString().
 */
#include "ui/base/FiletypeWindowController.h"

#include "foundation/LocalizedStrings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varn::ui {

namespace {

QString localized(const char* key) { return QString::fromStdString(LocalizedString(key)); }

}  // namespace

FiletypeWindowController::FiletypeWindowController(QWidget* browserWindow, bool nzbSet)
    : QDialog(browserWindow),
      fSuffix(new QLineEdit(this)),
      fLabel(new QLabel(this)),
      fDownload(new QPushButton(localized("Download"), this)),
      fCancel(new QPushButton(localized("Cancel"), this))
{
    setObjectName(QStringLiteral("Filetype"));
    setWindowModality(Qt::WindowModal);
    fLabel->setTextFormat(Qt::PlainText);
    fLabel->setText(localized(nzbSet ? "FileSuffixNZBDownload" : "FileSuffixSubDownload"));
    fSuffix->setPlaceholderText(fLabel->text());
    // Push buttons in a dialog are auto-default unless told otherwise, so Return could press one
    // of them while the suffix is unusable.
    fDownload->setAutoDefault(false);
    fCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(fCancel);
    buttons->addWidget(fDownload);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fLabel);
    layout->addWidget(fSuffix);
    layout->addLayout(buttons);
    connect(fSuffix, &QLineEdit::textChanged, this, [this] { suffixChanged(); });
    connect(fDownload, &QPushButton::clicked, this, [this] { filetypeEndSheet(); });
    connect(fCancel, &QPushButton::clicked, this, [this] { filetypeCancelEndSheet(); });
    // No textChanged has come yet, so this call puts Download in its disabled state for the empty
    // field.
    suffixChanged();
}

bool FiletypeWindowController::IsUsableSuffix(const QString& text)
{
    if (text.size() <= 1)
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    // Only one leading dot is dropped: "rar" and ".rar" pass, while ".r" leaves a single character
    // and fails.
    const QString rest = text.startsWith(QLatin1Char('.')) ? text.mid(1) : text;
    return rest.size() > 1;
}

QString FiletypeWindowController::suffixString() const { return fSuffix->text(); }

void FiletypeWindowController::suffixChanged()
{
    const bool usable = IsUsableSuffix(fSuffix->text());
    fDownload->setEnabled(usable);
    fDownload->setDefault(usable);
}

void FiletypeWindowController::beginSheet(std::function<void(int)> completion)
{
    // open() returns at once, so the callback is kept until an end method runs.
    fCompletion = std::move(completion);
    open();
}

void FiletypeWindowController::filetypeEndSheet()
{
    // Return reaches the default button even while it is disabled in some
    // styles; only a usable suffix ends with Download.
    if (!fDownload->isEnabled())
        return;
    hide();
    // The member is emptied before the call, so a second end finds nothing to run, and a
    // completion that begins the sheet again keeps its new callback.
    if (auto completion = std::exchange(fCompletion, nullptr))
        completion(1);
}

void FiletypeWindowController::filetypeCancelEndSheet()
{
    hide();
    if (auto completion = std::exchange(fCompletion, nullptr))
        completion(0);
}

}  // namespace varn::ui
