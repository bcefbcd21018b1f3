// The article list's selected rows as the file commands read them: an
// article row is its header; a series row (files view) is its series'
// first header shown and its collection.
#pragma once

#include "ui/lists/files/ArticleFileCommands.h"

namespace varn::ui {

class ThreadViewController;

class ThreadViewFileRows final : public FileCommandRows {
public:
    // list outlives the rows.
    explicit ThreadViewFileRows(ThreadViewController& list) : fList(list) {}

    CMessageSet* set() override;
    bool outgoing() override;
    std::vector<FileCommandRow> selectedRows() override;
    void redraw(const FileCommandRow& row) override;
    void afterAssemble() override;
    QWidget* window() override;
    QObject* owner() override;

private:
    ThreadViewController& fList;
};

}  // namespace varn::ui
