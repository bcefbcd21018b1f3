#include "ui/shell/websearch/EngineSearchBookmarks.h"

#include "app/engine/BookmarksController.h"

namespace varn::ui {

EngineSearchBookmarks& EngineSearchBookmarks::program()
{
    static EngineSearchBookmarks adapter(BookmarksController::bookmarks());
    return adapter;
}

int EngineSearchBookmarks::count() const { return int(fList.numberOfBookmarks()); }

// Index numbers start at 0, which is also the list's answer for a row
// outside it: rows are checked here.
QString EngineSearchBookmarks::titleAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const auto title = fList.titleForIndex(fList.indexForRow(row));
    return title ? QString::fromStdString(*title) : QString();
}

QString EngineSearchBookmarks::urlAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const auto url = fList.urlForIndex(fList.indexForRow(row));
    return url ? QString::fromStdString(*url) : QString();
}

void EngineSearchBookmarks::add(const QString& title, const QString& url)
{
    // The list appends an empty bookmark with a fresh index number; the
    // texts go into that one, then the whole list is saved once.
    fList.addBookmark();
    const std::int64_t index = fList.indexForRow(fList.numberOfBookmarks() - 1);
    fList.setTitle(title.toStdString(), index);
    fList.setUrl(url.toStdString(), index);
    fList.saveBookmarks();
}

}  // namespace varn::ui
