/*
 * Asks the user for files, folders, fonts and colors in modal Qt dialogs and turns the results
 * into plain values. Callers go through Dialogs::shared, which answers the installed object or
 * else a built-in FileDialogs. Each question runs its dialog to the end before returning, and a
 * cancelled one gives nullopt or an empty list. Saving is split in two: makeSaveDialog builds the
 * dialog, and chooseSaveFile runs it, reads the answer and rescues the accessory.
 */
#include "ui/kit/Dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QPointer>

namespace varn::ui::kit {

namespace {

// Not owned: whoever installs an object must keep it alive until it is replaced or reset with
// null, which brings back the built-in dialogs.
Dialogs* sInstalledDialogs = nullptr;

}  // namespace

Dialogs& Dialogs::shared()
{
    static FileDialogs files;
    return sInstalledDialogs != nullptr ? *sInstalledDialogs : files;
}

void Dialogs::setShared(Dialogs* dialogs) { sInstalledDialogs = dialogs; }

std::optional<std::string> FileDialogs::chooseFolder(QWidget* window, const FolderQuestion& question)
{
    QFileDialog dialog(window, QString::fromStdString(question.message), QString::fromStdString(question.startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's dialog offers no folder creation when it is read-only.
    dialog.setOption(QFileDialog::ReadOnly, !question.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(question.prompt));
    dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(question.message));
    // Blocks only the window asked for and its parents; without a window, exec makes the dialog
    // application-modal.
    if (window != nullptr)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::unique_ptr<QFileDialog> makeSaveDialog(QWidget* window, const SaveQuestion& question)
{
    auto dialog = std::make_unique<QFileDialog>(window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The check box and the accessory live in Qt's own dialog, not the desktop's.
    dialog->setOption(QFileDialog::DontUseNativeDialog, !question.checkBoxTitle.empty() || question.accessory != nullptr);
    dialog->setOption(QFileDialog::ReadOnly, !question.canCreateFolders);
    if (!question.fileType.empty()) {
        const QString type = QString::fromStdString(question.fileType);
        dialog->setNameFilter(QStringLiteral("*.%1").arg(type));
        // For a type "txt" the filter is "*.txt", and a typed name "notes" comes back as
        // "notes.txt".
        dialog->setDefaultSuffix(type);
    }
    dialog->selectFile(QString::fromStdString(question.proposedName));
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (!question.checkBoxTitle.empty()) {
        auto* box = new QCheckBox(QString::fromStdString(question.checkBoxTitle), dialog.get());
        // chooseSaveFile finds the box by this name, so the two strings must match.
        box->setObjectName(QStringLiteral("saveCheckBox"));
        box->setChecked(question.checkBoxOn);
        if (grid != nullptr)
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Added after the check box, so it takes the row below it. The layout makes the dialog its
    // parent, which would delete it along with the dialog.
    if (question.accessory != nullptr && grid != nullptr)
        grid->addWidget(question.accessory, grid->rowCount(), 0, 1, grid->columnCount());
    if (window != nullptr)
        dialog->setWindowModality(Qt::WindowModal);
    // Called last, so the callback gets the dialog with all its settings and extra widgets in
    // place.
    if (question.onDialog)
        question.onDialog(*dialog);
    return dialog;
}

std::optional<SaveAnswer> FileDialogs::chooseSaveFile(QWidget* window, const SaveQuestion& question)
{
    std::unique_ptr<QFileDialog> dialog = makeSaveDialog(window, question);
    // The accessory stays its owner's: it leaves with the dialog's end.
    const QPointer<QWidget> accessory = question.accessory;
    const bool accepted = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    const auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("saveCheckBox"));
    std::optional<SaveAnswer> answer;
    // Read while the dialog still exists, since it owns the box; without a box the flag is false.
    if (accepted)
        answer = SaveAnswer{dialog->selectedFiles().front().toStdString(), box != nullptr && box->isChecked()};
    if (accessory) {
        accessory->hide();
        // Must happen before the dialog is destroyed at return, after a cancel as well.
        accessory->setParent(nullptr);
    }
    return answer;
}

std::optional<QFont> Dialogs::chooseFont(QWidget* window, const QFont& current)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, window);
    // On cancel getFont returns the font it was given, so only the flag tells a cancel from
    // choosing the same font.
    if (!ok)
        return std::nullopt;
    return chosen;
}

std::optional<QColor> Dialogs::chooseColor(QWidget* window, const QColor& current)
{
    const QColor chosen = QColorDialog::getColor(current, window);
    // An invalid color is how getColor reports a cancel.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

std::vector<std::string> FileDialogs::chooseFilesToOpen(QWidget* window, const OpenQuestion& question)
{
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(question.multipleFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    // An empty prompt keeps Qt's own button label.
    if (!question.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(question.prompt));
    if (window != nullptr)
        dialog.setWindowModality(Qt::WindowModal);
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (const QString& file : dialog.selectedFiles())
        chosen.push_back(file.toStdString());
    return chosen;
}

}  // namespace varn::ui::kit
