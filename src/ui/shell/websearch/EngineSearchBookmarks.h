// The search browser's bookmarks over the program's one bookmarks list:
// the menu reads it row by row, and the add-bookmark sheet appends to it
// and saves it.
#pragma once

#include "ui/shell/websearch/SearchController.h"

namespace varn {
class BookmarksController;
}

namespace varn::ui {

class EngineSearchBookmarks final : public SearchBookmarks {
public:
    // list outlives the adapter.
    explicit EngineSearchBookmarks(BookmarksController& list) : fList(list) {}
    // The program's list.
    static EngineSearchBookmarks& program();

    int count() const override;
    QString titleAt(int row) const override;
    QString urlAt(int row) const override;
    void add(const QString& title, const QString& url) override;

private:
    BookmarksController& fList;
};

}  // namespace varn::ui
