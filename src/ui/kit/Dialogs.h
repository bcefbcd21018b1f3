// File and folder questions (the dialogs service): the program asks with
// Qt's file dialogs; tests install scripted answers.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace varn::ui::kit {

struct FolderQuestion {
    std::string prompt;     // the accept button ("Choose folder")
    std::string message;    // the line above the chooser ("Save nzb files to:")
    std::string startFolder;
    bool canCreateFolders = true;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // One folder chosen by the user, window-modal on window when given;
    // nothing when the user cancels.
    virtual std::optional<std::string> chooseFolder(QWidget* window, const FolderQuestion& question) = 0;

    // The installed dialogs (Qt's unless a test installed others).
    static Dialogs& shared();
    // Installs dialogs (not owned); null restores Qt's.  Main thread.
    static void setShared(Dialogs* dialogs);
};

class FileDialogs final : public Dialogs {
public:
    std::optional<std::string> chooseFolder(QWidget* window, const FolderQuestion& question) override;
};

}  // namespace varn::ui::kit
