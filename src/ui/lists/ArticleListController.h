// What the article list's views and bars ask of the article list's
// controller: its view index, filtering, counting, the commands its keys
// and clicks reach, and type-select matching.  The controller answers; the
// views never reach the engine themselves.
#pragma once

#include "ui/lists/ArticleFilterTables.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace varn::ui {

class ArticleReader;

class ArticleListController {
public:
    virtual ~ArticleListController() = default;

    // 0 threads, 1 files (series), 2 flat.
    virtual int getViewIndex() const = 0;
    // Whether a set is shown (with its header list).
    virtual bool hasCurrentList() const = 0;

    // --- Filter bar.
    // Applies restriction and search to the header list, re-sorting when
    // asked, reloads and restores the expansion state.
    virtual void restrictDisplay(RestrictTag restriction, SearchTag searchTag, const std::optional<QString>& text,
                                 bool resort) = 0;
    // The number of articles listed after filtering, -1 without a list.
    virtual std::int64_t displayedArticleCount() const = 0;

    // --- Outline view.
    // True while the controller restores expansion itself.
    virtual bool getSuppressExpansion() const { return false; }
    virtual void threadTableViewSelectionDidChange() {}
    virtual void adjustColumnResizing() {}
    virtual void deleteSelections() {}
    // Return and Enter: opens the first selected article on its own.
    virtual void mimicDoubleClick() {}
    // Tab: moves the focus on; false when it did not act.
    virtual bool advanceFocus() { return false; }
    // The first row whose subject (author, when sorted by author) begins
    // with text, ignoring case; -1 for none.
    virtual int findMatchForString(const std::string& text) const = 0;
    // A click in the "State" column of row (toggles its download mark).
    virtual void statusClickedForRow(int row) { (void)row; }
    // Selects the row of a header alone (opening its thread) and scrolls
    // it into view.
    virtual void selectHeaderWithExpansion(const void* header) { (void)header; }
    // The reader next to the list; null when none is shown.
    virtual ArticleReader* reader() const { return nullptr; }
    // Gives the keyboard focus to the browser window's right view.
    virtual void establishFirstResponder() {}
};

}  // namespace varn::ui
