// Dialogs for tests: installed as the kit's dialogs while they live, they
// record every folder question and answer from a script (nothing: the user
// cancelled).  A question the script did not expect fails the test.
#pragma once

#include "ui/kit/Dialogs.h"

#include <QColor>
#include <QFont>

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

    // The answer to the next font question (nothing: cancelled).
    void answerFont(std::optional<QFont> font) { fFonts.push_back(std::move(font)); }
    std::optional<QFont> chooseFont(QWidget*, const QFont& current) override
    {
        fFontAsked.push_back(current);
        if (fFonts.empty())
            return std::nullopt;
        std::optional<QFont> answer = fFonts.front();
        fFonts.pop_front();
        return answer;
    }
    const std::vector<QFont>& fontQuestions() const { return fFontAsked; }

    // The answer to the next colour question (nothing: cancelled).
    void answerColor(std::optional<QColor> color) { fColors.push_back(std::move(color)); }
    std::optional<QColor> chooseColor(QWidget*, const QColor&) override
    {
        if (fColors.empty())
            return std::nullopt;
        std::optional<QColor> answer = fColors.front();
        fColors.pop_front();
        return answer;
    }
    // The files chosen at the next open question (empty: cancelled).
    void answerOpen(std::vector<std::string> files) { fOpens.push_back(std::move(files)); }
    std::vector<std::string> chooseFilesToOpen(QWidget* window, const ui::kit::OpenQuestion& question) override;
    const std::vector<ui::kit::OpenQuestion>& openQuestions() const { return fOpenAsked; }

private:
    std::deque<std::optional<std::string>> fFolders;
    std::vector<ui::kit::FolderQuestion> fAsked;
    std::deque<std::optional<ui::kit::SaveAnswer>> fSaves;
    std::vector<ui::kit::SaveQuestion> fSaveAsked;
    std::deque<std::optional<QFont>> fFonts;
    std::vector<QFont> fFontAsked;
    std::deque<std::optional<QColor>> fColors;
    std::deque<std::vector<std::string>> fOpens;
    std::vector<ui::kit::OpenQuestion> fOpenAsked;
};

}  // namespace varn::test
