/*
 * Answers folder, save and open questions from one queue per kind, first in, first out. Each
 * chooser in this code records its question before looking at the queue, so an unexpected one is
 * still listed after it has failed the test and been answered as a cancel. Folder, save or open
 * answers left at destruction fail the test as well.
 */
#include "ui/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace varn::test {

ScriptedDialogs::ScriptedDialogs() { ui::kit::Dialogs::setShared(this); }

ScriptedDialogs::~ScriptedDialogs()
{
    ui::kit::Dialogs::setShared(nullptr);
    EXPECT_TRUE(fFolders.empty()) << fFolders.size() << " scripted folder answers were not asked for";
    EXPECT_TRUE(fSaves.empty()) << fSaves.size() << " scripted save answers were not asked for";
    EXPECT_TRUE(fOpens.empty()) << fOpens.size() << " scripted open answers were not asked for";
}

std::optional<std::string> ScriptedDialogs::chooseFolder(QWidget*, const ui::kit::FolderQuestion& question)
{
    fAsked.push_back(question);
    if (fFolders.empty()) {
        ADD_FAILURE() << "unexpected folder question \"" << question.message << "\"";
        return std::nullopt;
    }
    // A queued nullopt is a real answer: it is popped and returned as a cancel without a failure,
    // unlike an empty queue.
    std::optional<std::string> answer = std::move(fFolders.front());
    fFolders.pop_front();
    return answer;
}

std::optional<ui::kit::SaveAnswer> ScriptedDialogs::chooseSaveFile(QWidget*, const ui::kit::SaveQuestion& question)
{
    fSaveAsked.push_back(question);
    if (fSaves.empty()) {
        ADD_FAILURE() << "unexpected save question \"" << question.proposedName << "\"";
        return std::nullopt;
    }
    std::optional<ui::kit::SaveAnswer> answer = std::move(fSaves.front());
    fSaves.pop_front();
    return answer;
}

std::vector<std::string> ScriptedDialogs::chooseFilesToOpen(QWidget*, const ui::kit::OpenQuestion& question)
{
    fOpenAsked.push_back(question);
    if (fOpens.empty()) {
        ADD_FAILURE() << "unexpected open question \"" << question.prompt << "\"";
        return {};
    }
    std::vector<std::string> answer = std::move(fOpens.front());
    fOpens.pop_front();
    return answer;
}

}  // namespace varn::test
