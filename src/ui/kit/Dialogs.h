// File and folder questions (the dialogs service): the program asks with
// Qt's file dialogs; tests install scripted answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QColor;
class QFileDialog;
class QFont;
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
    // An accessory view below the chooser (the dialog takes it as a
    // child), and a call with the dialog once it is made, so the accessory
    // can reach the name field.
    QWidget* accessory = nullptr;
    std::function<void(QFileDialog&)> onDialog;
};

// Existing files to open: several may be chosen, never folders.
struct OpenQuestion {
    std::string prompt;   // the accept button ("Choose files")
    bool multipleFiles = true;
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
    // A font chosen starting from current, window-modal on window when
    // given; nothing when the user cancels.  Qt's font dialog unless
    // overridden.
    virtual std::optional<QFont> chooseFont(QWidget* window, const QFont& current);
    // A colour chosen starting from current; nothing when cancelled.
    virtual std::optional<QColor> chooseColor(QWidget* window, const QColor& current);
    // Existing files chosen by the user, window-modal on window when given;
    // none when the user cancels.
    virtual std::vector<std::string> chooseFilesToOpen(QWidget* window, const OpenQuestion& question) = 0;

    // The installed dialogs (Qt's unless a test installed others).
    static Dialogs& shared();
    // Installs dialogs (not owned); null restores Qt's.  Main thread.
    static void setShared(Dialogs* dialogs);
};

// Qt's save dialog for a question, not yet shown (non-native when it has a
// check box or an accessory).
std::unique_ptr<QFileDialog> makeSaveDialog(QWidget* window, const SaveQuestion& question);

class FileDialogs final : public Dialogs {
public:
    std::optional<std::string> chooseFolder(QWidget* window, const FolderQuestion& question) override;
    std::optional<SaveAnswer> chooseSaveFile(QWidget* window, const SaveQuestion& question) override;
    std::vector<std::string> chooseFilesToOpen(QWidget* window, const OpenQuestion& question) override;
};

}  // namespace varn::ui::kit
