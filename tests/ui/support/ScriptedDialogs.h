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

    const std::vector<ui::kit::FolderQuestion>& folderQuestions() const { return fAsked; }

private:
    std::deque<std::optional<std::string>> fFolders;
    std::vector<ui::kit::FolderQuestion> fAsked;
};

}  // namespace varn::test
