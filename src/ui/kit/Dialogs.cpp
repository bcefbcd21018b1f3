#include "ui/kit/Dialogs.h"

#include <QFileDialog>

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

}  // namespace varn::ui::kit
