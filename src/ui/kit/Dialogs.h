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

// A file to save: the proposed name and type, and an optional check box
// below the chooser (its title and starting state).
struct SaveQuestion {
    std::string proposedName;   // "untitled"
    std::string fileType;       // the one allowed suffix, without its dot
    bool canCreateFolders = true;
    std::string checkBoxTitle;  // empty: no box
    bool checkBoxOn = false;
};

struct SaveAnswer {
    std::string path;
    bool checkBoxOn = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // One folder chosen by the user, window-modal on window when given;
    // nothing when the user cancels.
    virtual std::optional<std::string> chooseFolder(QWidget* window, const FolderQuestion& question) = 0;
    // A file name to save to, window-modal on window when given; nothing
    // when the user cancels.
    virtual std::optional<SaveAnswer> chooseSaveFile(QWidget* window, const SaveQuestion& question) = 0;

    // The installed dialogs (Qt's unless a test installed others).
    static Dialogs& shared();
    // Installs dialogs (not owned); null restores Qt's.  Main thread.
    static void setShared(Dialogs* dialogs);
};

class FileDialogs final : public Dialogs {
public:
    std::optional<std::string> chooseFolder(QWidget* window, const FolderQuestion& question) override;
    std::optional<SaveAnswer> chooseSaveFile(QWidget* window, const SaveQuestion& question) override;
};

}  // namespace varn::ui::kit
