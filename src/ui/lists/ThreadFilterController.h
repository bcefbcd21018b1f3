// The article list's filter bar: the restriction pop-up ("All", "Unread",
// ...) whose current item also shows how many articles are listed, a
// refresh button, the search field whose menu picks the header field
// searched, and progress text and arrows while a set loads in the
// background.  Every change of restriction or search text filters the
// list inside a recorded list state (kept selection and scroll place).
#pragma once

#include "ui/kit/Observers.h"
#include "ui/lists/ArticleFilterTables.h"
#include "ui/lists/FilterBarParts.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <memory>
#include <optional>

namespace varn::ui {

namespace kit {
class SearchField;
}

class ArticleListController;

// Records the visible list around a filter change and puts it back (the
// browser window's state; tests give their own).
class ListStateKeeper {
public:
    virtual ~ListStateKeeper() = default;
    // True when a restore should follow.
    virtual bool recordState(int action) = 0;
    virtual void setRestoreFocus(bool restore) = 0;
    virtual void restoreState() = 0;
};

// The browser window's list state (BrowserState), for lists given no
// keeper of their own.
ListStateKeeper& BrowserListState();

class ThreadFilterController {
public:
    static constexpr int kFilterAction = 5;

    ThreadFilterController();
    ~ThreadFilterController();
    ThreadFilterController(const ThreadFilterController&) = delete;
    ThreadFilterController& operator=(const ThreadFilterController&) = delete;

    // The bar (owned by the controller until a window takes it).
    QWidget* view() const { return fView.data(); }
    // The list controller and its article list (focus goes there when the
    // search is cleared).
    void setThreadViewController(ArticleListController* controller, QWidget* listView = nullptr);
    // Null: the browser window's list state.
    void setStateKeeper(ListStateKeeper* keeper) { fStateKeeper = keeper; }

    // Sets the controls from a set's saved filter without filtering.
    void initControlsForCurrentRestriction(RestrictTag restriction, SearchTag searchTag,
                                           const std::optional<QString>& text);
    // Every restriction item gets its plain title back.
    void resetAll();
    // n < 0: unknown.
    void updateArticleCount(std::int64_t count);

    RestrictTag currentRestrictTag() const { return fCurrentTag; }
    SearchTag currentSearchTag() const { return fCurrentSearchTag; }
    const std::optional<QString>& currentSearchString() const { return fCurrentSearchString; }
    bool isSearchFieldInFocus() const;
    void focusSearchField();

    kit::SearchField* searchField() const { return fSearchField; }
    RestrictionButton* restrictButton() const { return fRestrictButton; }
    QToolButton* refreshButton() const { return fRefreshButton; }
    QMenu* searchMenu() const { return fSearchMenu.get(); }
    QMenu* restrictMenu() const { return fRestrictMenu.get(); }
    QLabel* progressText() const { return fProgressText; }
    ProgressArrows* progressArrows() const { return fProgressArrows; }
    QAction* restrictionItem(RestrictTag tag) const;
    QAction* searchItem(SearchTag tag) const;

    // The actions of the controls.
    void setRestriction(RestrictTag tag);
    void setSearchType(SearchTag tag);
    void setSearchText(const QString& text);
    void refresh();

    void beginProgress(const QString& text);
    void endProgress();

    // The title of the current item for a count (the digits bold).
    static BoldRunTitle countTitle(RestrictTag tag, std::int64_t count, int viewIndex);

private:
    void applyFilter();
    void setSearchTypeControls(SearchTag tag);
    void renewSearchChecks();
    void layOutProgress();
    void layOutBar();
    int viewIndex() const;

    QPointer<ThreadFilterView> fView;
    RestrictionButton* fRestrictButton;
    QToolButton* fRefreshButton;
    kit::SearchField* fSearchField;
    QLabel* fProgressText;
    ProgressArrows* fProgressArrows;
    std::unique_ptr<QMenu> fSearchMenu;
    std::unique_ptr<QMenu> fRestrictMenu;
    ArticleListController* fController = nullptr;
    QWidget* fListView = nullptr;
    ListStateKeeper* fStateKeeper = nullptr;
    RestrictTag fCurrentTag = kRestrictAll;
    SearchTag fCurrentSearchTag = kSearchSubjectOrAuthor;
    std::optional<QString> fCurrentSearchString;
    bool fNoRestricting = false;
    kit::Observers fObservers;
};

// Files and collections: the count of the hub's rows and the background
// progress.
class HeaderFilterController {
public:
    class Hub {
    public:
        virtual ~Hub() = default;
        virtual int numberOfRows() const = 0;
        // True for files, false for collections.
        virtual bool inFilesView() const = 0;
    };

    HeaderFilterController();
    ~HeaderFilterController();
    QWidget* view() const { return fView.data(); }
    void setHeaderViewController(Hub* hub) { fHub = hub; }
    // With a hub the count is the hub's row count.
    void updateArticleCount(std::int64_t count);
    QLabel* countLabel() const { return fCountLabel; }
    QLabel* progressText() const { return fProgressText; }
    ProgressArrows* progressArrows() const { return fProgressArrows; }
    void beginProgress(const QString& text);
    void endProgress();

    static QString countText(std::int64_t count, bool files);

private:
    void layOutProgress();

    QPointer<QWidget> fView;
    QLabel* fCountLabel;
    QLabel* fProgressText;
    ProgressArrows* fProgressArrows;
    Hub* fHub = nullptr;
    kit::Observers fObservers;
};

}  // namespace varn::ui
