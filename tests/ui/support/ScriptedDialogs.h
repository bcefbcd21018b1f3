// Dialogs for tests: installed as the kit's dialogs while they live, they
// record every folder question and answer from a script (nothing: the user
// cancelled).  A question the script did not expect fails the test.
#pragma once

#include "ui/kit/Dialogs.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

class ScriptedDialogs final : public ui::kit::Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The answer to the next folder question (nothing: cancelled).
    void answerFolder(std::optional<std::string> folder) { fFolders.push_back(std::move(folder)); }

    std::optional<std::string> chooseFolder(QWidget* window, const ui::kit::FolderQuestion& question) override;

    // The answer to the next save question (nothing: cancelled).
    void answerSave(std::optional<ui::kit::SaveAnswer> answer) { fSaves.push_back(std::move(answer)); }
    std::optional<ui::kit::SaveAnswer> chooseSaveFile(QWidget* window, const ui::kit::SaveQuestion& question) override;
    const std::vector<ui::kit::SaveQuestion>& saveQuestions() const { return fSaveAsked; }

    const std::vector<ui::kit::FolderQuestion>& folderQuestions() const { return fAsked; }

private:
    std::deque<std::optional<std::string>> fFolders;
    std::vector<ui::kit::FolderQuestion> fAsked;
    std::deque<std::optional<ui::kit::SaveAnswer>> fSaves;
    std::vector<ui::kit::SaveQuestion> fSaveAsked;
};

}  // namespace varn::test
