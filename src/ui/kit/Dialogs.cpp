#include "ui/kit/Dialogs.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>

namespace varn::ui::kit {

namespace {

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
    dialog.setOption(QFileDialog::ReadOnly, !question.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(question.prompt));
    dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(question.message));
    if (window != nullptr)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::optional<SaveAnswer> FileDialogs::chooseSaveFile(QWidget* window, const SaveQuestion& question)
{
    QFileDialog dialog(window);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The check box is an accessory of Qt's own dialog, not the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog, !question.checkBoxTitle.empty());
    dialog.setOption(QFileDialog::ReadOnly, !question.canCreateFolders);
    if (!question.fileType.empty()) {
        const QString type = QString::fromStdString(question.fileType);
        dialog.setNameFilter(QStringLiteral("*.%1").arg(type));
        dialog.setDefaultSuffix(type);
    }
    dialog.selectFile(QString::fromStdString(question.proposedName));
    QCheckBox* box = nullptr;
    if (!question.checkBoxTitle.empty()) {
        box = new QCheckBox(QString::fromStdString(question.checkBoxTitle), &dialog);
        box->setChecked(question.checkBoxOn);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (window != nullptr)
        dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SaveAnswer{dialog.selectedFiles().front().toStdString(), box != nullptr && box->isChecked()};
}

}  // namespace varn::ui::kit
