/*
 * Drives two bars above a list: one filters articles by a restriction and a search, the other
 * shows a count of files or collections. In the first, choosing a restriction, search type or text
 * stores the choice and then calls applyFilter(), which records the list's state, has the list
 * controller restrict its display, restores the state and writes the new count into the button and
 * menu. Setting the controls from outside raises fNoRestricting so that the same handlers do not
 * filter. Both bars show background progress from notifications and must stop observing before
 * their labels are deleted.
 */
#include "ui/lists/ThreadFilterController.h"

#include "ui/base/Guarded.h"
#include "ui/browser/BrowserState.h"
#include "ui/kit/SearchField.h"
#include "ui/lists/ArticleListController.h"

#include <QCoreApplication>

#include <any>
#include <string>

namespace varn::ui {

namespace {

constexpr int kBarHeight = 26;

QString Tr(const char* text)
{
    return QCoreApplication::translate("ThreadFilter", text);
}

// The browser window's list state.
class BrowserListStateKeeper final : public ListStateKeeper {
public:
    bool recordState(int action) override
    {
        // The state is looked up on each call and may be null. The result is then false, which
        // makes applyFilter() skip restoring.
        browser::BrowserState* state = browser::BrowserState::getBrowserState();
        return state && state->recordState(action, true);
    }
    void setRestoreFocus(bool restore) override
    {
        if (browser::BrowserState* state = browser::BrowserState::getBrowserState())
            state->setRestoreFocus(restore);
    }
    void restoreState() override
    {
        if (browser::BrowserState* state = browser::BrowserState::getBrowserState())
            state->restoreState(true);
    }
};

// Holds no data of its own, so one instance can serve every controller. applyFilter() falls back
// to it when fStateKeeper is null.
BrowserListStateKeeper gBrowserListStateKeeper;

// The progress text of a "BeginBackgroundProgress" notification; none
// without one.
std::optional<QString> ProgressStringOf(const platform::Notification& note)
{
    auto found = note.userInfo.find("ProgressString");
    if (found == note.userInfo.end())
        return std::nullopt;
    // The value is accepted as std::string, read as UTF-8, or as QString. A value of another type
    // counts as no text, so the notification is ignored.
    if (const auto* text = std::any_cast<std::string>(&found->second))
        return QString::fromStdString(*text);
    if (const auto* text = std::any_cast<QString>(&found->second))
        return *text;
    return std::nullopt;
}

// Puts the text 2 pixels right of the anchor and the arrows 3 pixels right of the text, keeping
// their heights in the bar. An anchor at x 4 and 120 wide puts the text at 126; with a text 160
// wide the arrows land at 289. The text must move first, because the arrows' place is worked out
// from it.
void PlaceProgress(const QWidget& anchor, QLabel& text, ProgressArrows& arrows)
{
    text.move(anchor.x() + anchor.width() + 2, text.y());
    arrows.move(text.x() + text.width() + 3, arrows.y());
}

void ShowProgress(QLabel& label, ProgressArrows& arrows, const QString& text)
{
    label.setText(text);
    label.show();
    arrows.startAnimation();
    arrows.show();
}

void HideProgress(QLabel& label, ProgressArrows& arrows)
{
    arrows.stopAnimation();
    arrows.hide();
    label.hide();
}

// Both bars follow the background loading of a set: "BeginBackgroundProgress"
// with its text (ignored without one), "EndBackgroundProgress".
void ObserveBackgroundProgress(kit::Observers& observers, QLabel& label, ProgressArrows& arrows)
{
    // The handlers hold references to the label and arrows, so the observers must be removed
    // before those widgets go. Both controllers do so in their destructors and when their view is
    // destroyed.
    observers.add("BeginBackgroundProgress", nullptr, [&label, &arrows](const platform::Notification& note) {
        if (std::optional<QString> text = ProgressStringOf(note))
            ShowProgress(label, arrows, *text);
    });
    observers.add("EndBackgroundProgress", nullptr,
                  [&label, &arrows](const platform::Notification&) { HideProgress(label, arrows); });
}

}  // namespace

ListStateKeeper& BrowserListState() { return gBrowserListStateKeeper; }

ThreadFilterController::ThreadFilterController()
    : fView(new ThreadFilterView),
      fRestrictButton(new RestrictionButton(fView)),
      fRefreshButton(new QToolButton(fView)),
      fSearchField(new kit::SearchField(fView)),
      fProgressText(new QLabel(fView)),
      fProgressArrows(new ProgressArrows(fView)),
      fSearchMenu(std::make_unique<QMenu>()),
      fRestrictMenu(std::make_unique<QMenu>())
{
    fView->setFixedHeight(kBarHeight);
    for (RestrictTag tag = kRestrictFirst; tag <= kRestrictLast; ++tag) {
        // View index 0 is also what viewIndex() gives without a controller. The titles are renewed
        // for the real view when the menu is about to show.
        QAction* item = fRestrictMenu->addAction(ArticleFilterTables::restrictionTitle(tag, 0));
        // The tag stored as the item's data is what restrictionItem() and the retitling loops find
        // an item by, so an item's position in the menu carries no meaning.
        item->setData(QVariant::fromValue<qlonglong>(tag));
        // With the view as context, the connection ends when the bar is deleted, even if this
        // controller lives on.
        QObject::connect(item, &QAction::triggered, fView.data(), [this, tag] { setRestriction(tag); });
    }
    for (SearchTag tag = kSearchFirst; tag <= kSearchLast; ++tag) {
        QAction* item = fSearchMenu->addAction(ArticleFilterTables::searchTitle(tag));
        item->setCheckable(true);
        item->setData(QVariant::fromValue<qlonglong>(tag));
        QObject::connect(item, &QAction::triggered, fView.data(), [this, tag] { setSearchType(tag); });
    }
    QObject::connect(fSearchMenu.get(), &QMenu::aboutToShow, fView.data(), [this] { renewSearchChecks(); });
    // Titles can depend on the view, which may have changed since the last opening. The current
    // item is skipped because its text carries the article count, which a plain title would wipe
    // out.
    QObject::connect(fRestrictMenu.get(), &QMenu::aboutToShow, fView.data(), [this] {
        for (QAction* item : fRestrictMenu->actions())
            if (item->data().toLongLong() != fCurrentTag)
                item->setText(ArticleFilterTables::restrictionTitle(item->data().toLongLong(), viewIndex()));
    });
    fRestrictButton->setMenu(fRestrictMenu.get());
    fRefreshButton->setText(QStringLiteral("\u21bb"));
    fRefreshButton->setToolTip(Tr("Refresh filter"));
    QObject::connect(fRefreshButton, &QToolButton::clicked, fView.data(), [this] { refresh(); });
    fSearchField->setSearchMenu(fSearchMenu.get());
    fSearchField->setAction([this](const QString& text) { setSearchText(text); });
    fSearchField->setPlaceholderText(ArticleFilterTables::searchTitle(fCurrentSearchTag));

    fView->onResized = [this] { layOutBar(); };
    fRestrictButton->move(4, 2);
    fProgressText->setGeometry(0, 5, 160, 16);
    fProgressArrows->setGeometry(0, 5, 16, 16);
    fProgressText->hide();
    fProgressArrows->hide();
    fRefreshButton->setEnabled(false);
    // A negative count means not yet known: the button shows the bare restriction title without a
    // number.
    updateArticleCount(-1);
    renewSearchChecks();
    layOutBar();
    ObserveBackgroundProgress(fObservers, *fProgressText, *fProgressArrows);
    // A window that deletes the bar first ends the observing with it.
    QObject::connect(fView, &QObject::destroyed, [this] { fObservers.removeAll(); });
}

ThreadFilterController::~ThreadFilterController()
{
    // Observers go first, since their handlers refer to widgets that the next line deletes. That
    // deletion emits destroyed, whose handler calls removeAll() again; fObservers still exists
    // then, as members are destroyed after this body.
    fObservers.removeAll();
    delete fView.data();   // unless a window already deleted it
}

void ThreadFilterController::setThreadViewController(ArticleListController* controller, QWidget* listView)
{
    fController = controller;
    fListView = listView;
    // Qt can order the tab chain only between widgets of one window, so the order is left alone
    // while the list sits in another window or in none.
    if (listView && listView->window() == fSearchField->window())
        QWidget::setTabOrder(fSearchField, listView);
}

int ThreadFilterController::viewIndex() const
{
    return fController ? fController->getViewIndex() : 0;
}

QAction* ThreadFilterController::restrictionItem(RestrictTag tag) const
{
    for (QAction* item : fRestrictMenu->actions())
        if (item->data().toLongLong() == tag)
            return item;
    return nullptr;
}

QAction* ThreadFilterController::searchItem(SearchTag tag) const
{
    for (QAction* item : fSearchMenu->actions())
        if (item->data().toLongLong() == tag)
            return item;
    return nullptr;
}

void ThreadFilterController::layOutBar()
{
    // The refresh button and search field are placed from the right edge. In a bar 800 wide the
    // button spans 570 to 594 and the field 600 to 796, leaving a 4 pixel margin.
    const int width = fView->width();
    fRefreshButton->setGeometry(width - 230, 2, 24, 22);
    fSearchField->setGeometry(width - 200, 2, 196, 22);
    layOutProgress();
}

void ThreadFilterController::layOutProgress()
{
    PlaceProgress(*fRestrictButton, *fProgressText, *fProgressArrows);
}

void ThreadFilterController::initControlsForCurrentRestriction(RestrictTag restriction, SearchTag searchTag,
                                                               const std::optional<QString>& text)
{
    // While this is set, setRestriction(), setSearchType() and setSearchText() do not filter, so
    // changing the controls below cannot start a filter run or overwrite the values just stored.
    fNoRestricting = true;
    fCurrentTag = restriction;
    fCurrentSearchTag = searchTag;
    fCurrentSearchString = text;
    setSearchTypeControls(searchTag);
    fSearchField->setText(text.value_or(QString()));
    fRefreshButton->setEnabled(restriction != kRestrictAll);
    fNoRestricting = false;
    // setSearchTypeControls() checks the new type's item but does not uncheck the former one; this
    // pass leaves one item checked.
    renewSearchChecks();
    updateArticleCount(-1);
}

void ThreadFilterController::resetAll()
{
    // Unlike the retitling when the menu opens, this includes the current item, so its count
    // disappears from the menu until the next updateArticleCount().
    for (QAction* item : fRestrictMenu->actions())
        item->setText(ArticleFilterTables::restrictionTitle(item->data().toLongLong(), viewIndex()));
    fRestrictButton->setMenu(fRestrictMenu.get());
}

// Builds the title together with the start and length of its bold run, which covers the number.
// For all articles, a count of 1234 gives "1234 articles" with the run starting at 0 and 4 long; a
// negative count gives the plain label with an empty run.
BoldRunTitle ThreadFilterController::countTitle(RestrictTag tag, std::int64_t count, int viewIndex)
{
    const QString label = ArticleFilterTables::restrictionTitle(tag, viewIndex);
    if (count < 0)
        return {label, 0, 0};
    const QString digits = QString::number(count);
    auto filled = [&](const QString& format) {
        const int at = static_cast<int>(format.indexOf(QLatin1String("%1")));
        QString text = format;
        text.replace(QLatin1String("%1"), digits);
        return BoldRunTitle{text.replace(QLatin1String("%2"), label), std::max(at, 0), int(digits.size())};
    };
    // One article has its own singular text. Zero takes the general form and reads "0 articles".
    if (tag == kRestrictAll)
        return count == 1 ? BoldRunTitle{Tr("1 article"), 0, 1} : filled(Tr("%1 articles"));
    if (tag == kRestrictFilesAttached && count == 1)
        return {Tr("1 file"), 0, 1};
    return filled(Tr("%1 %2"));
}

void ThreadFilterController::updateArticleCount(std::int64_t count)
{
    const BoldRunTitle title = countTitle(fCurrentTag, count, viewIndex());
    if (QAction* item = restrictionItem(fCurrentTag))
        item->setText(title.text);
    fRestrictButton->setTitle(title);
    // The button's width follows its title, so the progress text and arrows to its right have to
    // be placed again afterwards.
    fRestrictButton->resize(fRestrictButton->fittingWidth(), fRestrictButton->sizeHint().height());
    layOutProgress();
}

bool ThreadFilterController::isSearchFieldInFocus() const
{
    return fSearchField->hasFocus();
}

void ThreadFilterController::focusSearchField()
{
    fSearchField->setFocus(Qt::OtherFocusReason);
}

// The shared end of every filter change. It reads the current tag, search type and text from the
// fields, so callers must store their new value before calling. Without a list controller nothing
// happens and the count stays as it was.
void ThreadFilterController::applyFilter()
{
    if (!fController)
        return;
    ListStateKeeper& keeper = fStateKeeper ? *fStateKeeper : gBrowserListStateKeeper;
    // Recording has to come before the filtering changes the rows. Its result decides whether
    // anything is restored afterwards.
    const bool recorded = keeper.recordState(kFilterAction);
    // While someone is typing in the search field, the restore below should not move the focus
    // away from it, so this has to be set before restoreState().
    if (recorded && isSearchFieldInFocus())
        keeper.setRestoreFocus(false);
    guarded([&] { fController->restrictDisplay(fCurrentTag, fCurrentSearchTag, fCurrentSearchString, true); },
            "Filtering the list failed");
    if (recorded)
        keeper.restoreState();
    // The count is asked for after filtering and restoring, so it describes the list as now
    // displayed.
    updateArticleCount(fController->displayedArticleCount());
}

void ThreadFilterController::setRestriction(RestrictTag tag)
{
    if (fNoRestricting || tag < kRestrictFirst || tag > kRestrictLast)
        return;
    // The old item loses its count before fCurrentTag changes, because updateArticleCount() writes
    // to the current tag's item alone and would leave the old number standing.
    if (QAction* old = restrictionItem(fCurrentTag))
        old->setText(ArticleFilterTables::restrictionTitle(fCurrentTag, viewIndex()));
    fCurrentTag = tag;
    fRefreshButton->setEnabled(tag != kRestrictAll);
    applyFilter();
}

void ThreadFilterController::setSearchTypeControls(SearchTag tag)
{
    // Adjusts the field and the menu check but leaves fCurrentSearchTag to the caller. Types that
    // do not search while typing send their text on Return.
    fSearchField->setPlaceholderText(ArticleFilterTables::searchTitle(tag));
    fSearchField->setSendMode(ArticleFilterTables::searchesWhileTyping(tag) ? kit::SearchField::SendMode::WhileTyping
                                                                            : kit::SearchField::SendMode::OnReturn);
    if (QAction* item = searchItem(tag))
        item->setChecked(true);
}

void ThreadFilterController::setSearchType(SearchTag tag)
{
    if (fNoRestricting || tag == fCurrentSearchTag || tag < kSearchFirst || tag > kSearchLast) {
        renewSearchChecks();   // choosing an item toggled its check
        return;
    }
    setSearchTypeControls(tag);
    fCurrentSearchTag = tag;
    applyFilter();
    renewSearchChecks();
}

void ThreadFilterController::renewSearchChecks()
{
    for (QAction* item : fSearchMenu->actions())
        item->setChecked(item->data().toLongLong() == fCurrentSearchTag);
}

void ThreadFilterController::setSearchText(const QString& text)
{
    if (fNoRestricting)
        return;
    // An empty field is stored as no search text. The comparison below treats both as equal, so an
    // empty text arriving when none was set does not filter again.
    const std::optional<QString> newText = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    const QString previous = fCurrentSearchString.value_or(QString());
    if (previous == text)
        return;
    fCurrentSearchString = newText;
    applyFilter();
    // Clearing the field (its clear button, or selecting and deleting)
    // hands the focus back to the list; deleting a last single character
    // keeps typing in the field.
    if (text.isEmpty() && previous.size() != 1 && fListView)
        fListView->setFocus(Qt::OtherFocusReason);
}

// Runs the filter again with unchanged choices. Sending the same search text again would not do
// this, as setSearchText() returns early when the text is the same.
void ThreadFilterController::refresh()
{
    applyFilter();
}

void ThreadFilterController::beginProgress(const QString& text)
{
    ShowProgress(*fProgressText, *fProgressArrows, text);
}

void ThreadFilterController::endProgress()
{
    HideProgress(*fProgressText, *fProgressArrows);
}

HeaderFilterController::HeaderFilterController()
    : fView(new ThreadFilterView),
      fCountLabel(new QLabel(fView)),
      fProgressText(new QLabel(fView)),
      fProgressArrows(new ProgressArrows(fView))
{
    fView->setFixedHeight(kBarHeight);
    fCountLabel->move(8, 5);
    fProgressText->setGeometry(0, 5, 160, 16);
    fProgressArrows->setGeometry(0, 5, 16, 16);
    fProgressText->hide();
    fProgressArrows->hide();
    // Gives the label a text and size, and thereby the progress text its height and place, before
    // the bar is first shown.
    updateArticleCount(0);
    ObserveBackgroundProgress(fObservers, *fProgressText, *fProgressArrows);
    // A window that deletes the bar first ends the observing with it.
    QObject::connect(fView, &QObject::destroyed, [this] { fObservers.removeAll(); });
}

HeaderFilterController::~HeaderFilterController()
{
    // Same order as in the other bar: the handlers refer to the labels that go with the view.
    // Deleting is harmless if a window has already deleted the view, since the pointer is then
    // null.
    fObservers.removeAll();
    delete fView.data();
}

// Counts below 1, negative ones included, read as none: 0 gives "No files", 1 gives "1 file" and
// 12 gives "12 files".
QString HeaderFilterController::countText(std::int64_t count, bool files)
{
    if (files)
        return count < 1 ? Tr("No files") : count == 1 ? Tr("1 file") : Tr("%1 files").arg(count);
    return count < 1 ? Tr("No collections") : count == 1 ? Tr("1 collection") : Tr("%1 collections").arg(count);
}

void HeaderFilterController::updateArticleCount(std::int64_t count)
{
    bool files = true;
    // With a hub set, the passed count is ignored: the hub's own row count is shown, and its view
    // decides between files and collections. Without one, the caller's number is shown as files.
    if (fHub) {
        count = fHub->numberOfRows();
        files = fHub->inFilesView();
    }
    fCountLabel->setText(countText(count, files));
    fCountLabel->adjustSize();
    // The progress text takes the count label's height. Its x is renewed just after, because the
    // label's new width moves it.
    fProgressText->setGeometry(fProgressText->x(), fProgressText->y(), fProgressText->width(), fCountLabel->height());
    layOutProgress();
}

void HeaderFilterController::layOutProgress()
{
    PlaceProgress(*fCountLabel, *fProgressText, *fProgressArrows);
}

void HeaderFilterController::beginProgress(const QString& text)
{
    ShowProgress(*fProgressText, *fProgressArrows, text);
}

void HeaderFilterController::endProgress()
{
    HideProgress(*fProgressText, *fProgressArrows);
}

}  // namespace varn::ui
