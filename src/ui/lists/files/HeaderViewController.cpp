/*
 * Runs the files pane: it lists a set's files or collections in the table, swaps the threads,
 * groups, gallery and search views into the same stack, and follows download progress on a timer.
 * Sets arrive through setMessageSet or backgroundLoadBegin, which drop the source's list, take the
 * set and reload the table; the table then asks back through numberOfRowsInTable, objectValue and
 * rowFacts. fSet, fViewIndex and the source's current list decide together what a row number
 * means, so the list is regrouped before the table is reloaded. Mouse clicks and menu commands are
 * passed on to optional handlers and the command object.
 */
#include "ui/lists/files/HeaderViewController.h"

#include "sets/SetViews.h"
#include "ui/base/Guarded.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/FileRowImages.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/FilesPaneHost.h"
#include "ui/lists/files/FilesPaneSource.h"
#include "ui/lists/files/HeaderFilterView.h"

#include <QHeaderView>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <any>

namespace varn::ui {

// The interfaces' destructors are defined once here, so their headers need only declare them.
FilesPaneSource::~FilesPaneSource() = default;

// Does nothing by default, so a source without a browser to attach need not override it.
void FilesPaneSource::attachBrowser(CMessageSet*, bool) {}
FilesPaneHost::~FilesPaneHost() = default;
FilesPaneThreads::~FilesPaneThreads() = default;
FilesPaneGroups::~FilesPaneGroups() = default;
FilesPaneGallery::~FilesPaneGallery() = default;

namespace {

// applyColumnLook gives these widths to both the row model's columns and the view.
constexpr int kStatusWidth = 24;
constexpr int kTypeWidth = 44;
constexpr int kCellWidth = 200;

// The order must match scrollPositionSlot: the first three are mode 1 by view index, the last
// three are the other modes by view index.
constexpr const char* kScrollKeys[6] = {"ScrollPosFile",        "ScrollPosSet",       "ScrollPosImage",
                                        "ScrollPosThreadGroup", "ScrollPosFileGroup", "ScrollPosNoGroup"};

// Reads the view index kept by setViewIndex. A missing, non-numeric or negative value gives 0; 2
// stays 2, and 5 gives 1.
int StoredViewIndex(const UserDefaults& defaults)
{
    const QVariant stored = defaults.objectForKey(QString::fromLatin1(kLastFilesViewIndexKey));
    bool ok = false;
    const int index = stored.toInt(&ok);
    if (!ok || index < 0)
        return 0;
    // An index past the images reads as the collections.
    return index >= 3 ? 1 : index;
}

}  // namespace

// Maps a mode and view index to one of six slots, or to -1 when the view index is outside 0 to 2.
// Mode 1 with view 2 gives slot 2; mode 0 with view 1 gives 3 + 1 = 4. Modes other than 1 share
// the upper three slots. The same number indexes the saved state's scrollPositions.
int scrollPositionSlot(int mode, int viewIndex)
{
    if (viewIndex < 0 || viewIndex > 2)
        return -1;
    return mode == 1 ? viewIndex : 3 + viewIndex;
}

// The result is never null: a view index without a slot gives an empty string instead of reading
// before the start of the array.
const char* scrollPositionKey(int mode, int viewIndex)
{
    const int slot = scrollPositionSlot(mode, viewIndex);
    return slot < 0 ? "" : kScrollKeys[slot];
}

// Builds the widgets first, then looks up the stored view index, and only then tells the host, so
// the host's controls show the view the table is set up for.
HeaderViewController::HeaderViewController(FilesPaneSource& source, FilesPaneHost& host, UserDefaults& defaults,
                                           QWidget* parent)
    : QWidget(parent),
      fSource(source),
      fHost(host),
      fDefaults(defaults),
      fTable(new HeaderTableView(*this)),
      fListView(*fTable)
{
    setObjectName("HeaderView");
    fLayout = new QVBoxLayout(this);
    fLayout->setContentsMargins(0, 0, 0, 0);
    fLayout->setSpacing(0);
    fStack = new QStackedWidget(this);
    fStack->setObjectName("ListPaneStack");
    fScrollView = new QWidget(fStack);
    fScrollView->setObjectName("HeaderScrollView");
    auto* tableLayout = new QVBoxLayout(fScrollView);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(fTable);
    fTable->setParent(fScrollView);
    // The first page added to a stacked widget becomes its current one, so the table shows until
    // another view is swapped in.
    fStack->addWidget(fScrollView);
    fLayout->addWidget(fStack, 1);
    // The detail strip: kept, and kept collapsed.
    fDetail = new QWidget(this);
    fDetail->setObjectName("HeaderDetailView");
    fDetail->setFixedHeight(0);
    fDetail->hide();
    fLayout->addWidget(fDetail);

    fTable->rowModel().setDataSource(this);
    // Must come before applyColumnLook, which picks the columns from fViewIndex.
    fViewIndex = StoredViewIndex(fDefaults);
    applyColumnLook();
    setIdle(true);
    fHost.updateViewControlForView(fViewIndex);
    fHost.updateModeControlForMode(fHost.mode());

    // The observers capture this, so the destructor has to remove them before anything else goes
    // away.
    fObservers.add(kGeometryChangedNotification, nullptr, [this](const platform::Notification&) { geometryChanged(); });
    fObservers.add(kHeaderCountsChangedNotification, nullptr, [this](const platform::Notification&) { updateCount(); });
    // Repaints a single file row. Notes are ignored in text mode and in the collections and images
    // views, where the table's rows are not files.
    fObservers.add(kHeaderNeedsRefreshNotification, nullptr, [this](const platform::Notification& note) {
        if (inTextMode() || fViewIndex != 0)
            return;
        const auto found = note.userInfo.find("HeaderPointer");
        if (found == note.userInfo.end())
            return;
        // The header travels as a void pointer. The pointer form of any_cast answers null for
        // another stored type instead of throwing, so such a note is dropped; the poster must
        // store a CArticleHeader behind that void pointer.
        if (const auto* pointer = std::any_cast<void*>(&found->second))
            refreshHeader(static_cast<CArticleHeader*>(*pointer));
    });
}

// Observers and timer stop first, so neither can call in while the source is letting go of the
// set.
HeaderViewController::~HeaderViewController()
{
    fObservers.removeAll();
    fTimer.stop();
    guarded(
        [&] {
            // The progress hold goes first, then the browser is detached while fSet still names
            // the set, and the list is dropped before the hold on the set itself.
            fSource.holdOpenForProgress(nullptr);
            fSource.attachBrowser(fSet, false);
            fSource.dropFilesList();
            fSource.holdOpen(nullptr);
        },
        "Releasing the files pane's set failed");
    // The table is a child widget, which the QWidget base destroys after this class's own members
    // are gone. Without this its model would still point at a dead data source.
    fTable->rowModel().setDataSource(nullptr);
}

// ---- looks ----

QString HeaderViewController::cellColumnIdentifier() const
{
    // The third column's identifier doubles as the record of which look is in place. It is empty
    // until columns have been set, so the first applyColumnLook always builds them.
    const auto& columns = fTable->rowModel().columns();
    return columns.size() > 2 ? QString::fromStdString(columns[2].identifier) : QString();
}

// Fits the table to files or collections. The images index keeps the look already there; only when
// no columns exist yet, as when index 2 is restored at start, does it get the files look.
void HeaderViewController::applyColumnLook()
{
    if (fViewIndex == 2 && !fTable->rowModel().columns().empty())
        return;
    const bool collections = fViewIndex == 1;
    const std::string cell = collections ? "CollectionCell" : "FileCell";
    // Columns are replaced only when the cell kind changes, so going from files to images and back
    // leaves them as they are.
    if (cellColumnIdentifier().toStdString() != cell) {
        const auto column = [](std::string identifier, int width) {
            kit::RowModel::Column made;
            made.identifier = std::move(identifier);
            made.width = width;
            return made;
        };
        fTable->rowModel().setColumns(
            {column("Status", kStatusWidth), column("Type", kTypeWidth), column(cell, kCellWidth)});
        fTable->setColumnWidth(0, kStatusWidth);
        fTable->setColumnWidth(1, kTypeWidth);
        fTable->setColumnWidth(2, kCellWidth);
    }
    // The type column is hidden, not removed, so the row cell stays column 2 in both looks and the
    // table's column constants hold.
    fTable->setColumnHidden(HeaderTableView::kTypeColumn, collections);
    // Collection rows draw their own backgrounds, so the striping is for files only.
    fTable->setAlternatingRowColors(!collections);
    QPalette palette = fTable->palette();
    palette.setColor(QPalette::Base, Qt::white);
    fTable->setPalette(palette);
}

// Asks the host each time and caches nothing, so a mode change counts from the next call on.
bool HeaderViewController::inTextMode() const { return fHost.mode() == 0; }

QWidget* HeaderViewController::currentView() const { return fStack->currentWidget(); }

// ---- strips ----

void HeaderViewController::showFilterView(bool show, bool)
{
    // The strip exists exactly while it is shown, so fFilter itself is the state and a repeated
    // call changes nothing.
    if (show == (fFilter != nullptr))
        return;
    if (show) {
        fFilter = new HeaderFilterView(this);
        fLayout->insertWidget(0, fFilter);
        fFilter->show();
        // A new strip has no count yet, so it gets the table's current one at once.
        updateCount();
    } else {
        // The focus moves to the table before the strip is deleted, so typing does not end up in a
        // widget about to go.
        fTable->setFocus();
        fLayout->removeWidget(fFilter);
        delete fFilter;
        fFilter = nullptr;
    }
    layoutStrips();
}

// Both arguments are ignored: whatever is asked, the strip stays at height 0. toggleDetailView
// therefore never opens it either.
void HeaderViewController::showDetailView(bool, bool)
{
    fDetail->setFixedHeight(0);
    fDetail->hide();
    layoutStrips();
}

void HeaderViewController::toggleDetailView() { showDetailView(true, false); }

// Activates the layout now and not at the next pass of the event loop, so the views have their new
// sizes when the caller goes on.
void HeaderViewController::layoutStrips()
{
    fLayout->invalidate();
    fLayout->activate();
}

void HeaderViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStrips();
}

// Counts the table's rows, not the source's, so it belongs after a reload. Without a filter strip
// there is nothing to update.
void HeaderViewController::updateCount()
{
    if (fFilter != nullptr)
        fFilter->updateArticleCount(fTable->numberOfRows(), fViewIndex == 1);
}

// ---- swaps ----

void HeaderViewController::swapIn(QWidget* view)
{
    // An absent view leaves the current page in place; the callers still set their displaying
    // flags.
    if (view == nullptr)
        return;
    // A view joins the stack the first time it is shown and stays there, so later swaps only
    // change the current page.
    if (fStack->indexOf(view) < 0)
        fStack->addWidget(view);
    fStack->setCurrentWidget(view);
    view->show();
}

// Returns to the table's page only if the given view is still the current one, so a page shown
// since then is not replaced. It also puts the filter strip back as the host wants it, which is
// why the swap-in methods hide the strip after their swap-outs.
void HeaderViewController::swapOut(QWidget* view)
{
    if (view != nullptr && fStack->currentWidget() == view)
        fStack->setCurrentWidget(fScrollView);
    showFilterView(fHost.filterViewShown(), false);
    fScrollView->show();
}

// Closes an open rename of a set before a view leaves. It always answers true, so the callers'
// tests on it currently stop nothing.
bool HeaderViewController::prepareSwapOut()
{
    fHost.endSetRenameEditing();
    return true;
}

// Shows the threads view in place of the table. The displaying flags let the swap-outs be called
// without knowing which view is up: those not displayed return at once.
void HeaderViewController::swapInThreadsView()
{
    if (fDisplayingThreads)
        return;
    fTable->hide();
    swapOutSearchView();
    swapOutGroupsView();
    swapOutImageGalleryView(false);
    // Has to follow the swap-outs, since each one that takes effect may bring the strip back. The
    // threads view then gets its own strip.
    showFilterView(false, false);
    showDetailView(false, false);
    if (fThreads != nullptr) {
        swapIn(fThreads->view());
        fThreads->showFilterView(fHost.filterViewShown(), false);
    }
    // The article view stays closed only when a saved state exists and says collapsed; with no
    // valid saved state it is opened.
    const bool keepCollapsed = fHost.savedArticleViewCollapsedValid() && fHost.savedArticleViewCollapsed();
    if (!keepCollapsed)
        fHost.showArticleView(true);
    fDisplayingThreads = true;
}

void HeaderViewController::swapOutThreadsView()
{
    if (!fDisplayingThreads || !prepareSwapOut())
        return;
    // The collapsed state is saved before showArticleView(false) below changes it;
    // swapInThreadsView reads it back.
    fHost.saveArticleViewCollapsed();
    if (fThreads != nullptr)
        fThreads->showFilterView(false, false);
    swapOut(fThreads != nullptr ? fThreads->view() : nullptr);
    fDisplayingThreads = false;
    showDetailView(false, false);
    fHost.showArticleView(false);
    fHost.articleViewGoingAway();
    fTable->show();
}

// Leaves the other views first, then hides the strips they may have brought back. The gallery
// shows no article view.
void HeaderViewController::swapInImageGalleryView()
{
    if (fDisplayingGallery)
        return;
    swapOutSearchView();
    swapOutGroupsView();
    swapOutThreadsView();
    showFilterView(false, false);
    showDetailView(false, false);
    if (fGallery != nullptr)
        swapIn(fGallery->view());
    fHost.showArticleView(false);
    fDisplayingGallery = true;
}

// With showTable false the caller is about to show another view, so the table stays hidden; with
// true the pane returns to the table.
void HeaderViewController::swapOutImageGalleryView(bool showTable)
{
    if (!fDisplayingGallery || !prepareSwapOut())
        return;
    if (!showTable)
        fTable->hide();
    swapOut(fGallery != nullptr ? fGallery->view() : nullptr);
    // Set after swapOut, which shows the page around the table but does not decide about the table
    // itself.
    fTable->setVisible(showTable);
    fDisplayingGallery = false;
}

void HeaderViewController::swapInGroupsView()
{
    // Runs again when shown: the separate window closes and the search
    // field takes the focus once more.
    swapOutSearchView();
    swapOutThreadsView();
    swapOutImageGalleryView(false);
    showFilterView(false, false);
    fHost.closeGroupsWindow();
    showDetailView(false, false);
    if (fGroups != nullptr) {
        // The groups view is told before it comes on screen and again afterwards, once the flag is
        // set and the host knows; the search field can take the focus only then.
        fGroups->groupsWillBeDisplayed();
        swapIn(fGroups->view());
    }
    fDisplayingGroups = true;
    fHost.groupsDisplayed(true);
    if (fGroups != nullptr) {
        fGroups->groupsAreDisplayed();
        fGroups->focusSearchField();
        fGroups->askRetrieveIfNoGroups();
    }
}

void HeaderViewController::swapOutGroupsView()
{
    if (!fDisplayingGroups || !prepareSwapOut())
        return;
    if (fGroups != nullptr) {
        fGroups->view()->hide();
        swapOut(fGroups->view());
    } else {
        swapOut(nullptr);
    }
    fDisplayingGroups = false;
    fHost.groupsDisplayed(false);
    // Comes last, when the view is off screen, the flag is cleared and the host has been told.
    if (fGroups != nullptr)
        fGroups->groupsNoLongerNeeded();
    showDetailView(false, false);
}

// Has no early return when search is already displayed, so calling it again closes the separate
// window and moves the focus back to the search view.
void HeaderViewController::swapInSearchView()
{
    swapOutGroupsView();
    swapOutThreadsView();
    swapOutImageGalleryView(false);
    showFilterView(false, false);
    fHost.closeSearchWindow();
    showDetailView(false, false);
    // The search view is made on first use and kept. If the maker returns nothing, the next call
    // tries again.
    if (!fSearchView && fMakeSearchView) {
        fSearchView = fMakeSearchView();
        // A name the maker gave is kept; only an unnamed view gets the default one.
        if (fSearchView)
            fSearchView->setObjectName(fSearchView->objectName().isEmpty() ? QStringLiteral("ListPaneSearchView")
                                                                           : fSearchView->objectName());
    }
    swapIn(fSearchView);
    fDisplayingSearch = true;
    fHost.searchDisplayed(true);
    if (fSearchView)
        fSearchView->setFocus();
}

void HeaderViewController::swapOutSearchView()
{
    // A swap-out does nothing unless its own view is displayed, so the other views' swap-ins can
    // call it freely.
    if (!fDisplayingSearch || !prepareSwapOut())
        return;
    if (fSearchView)
        fSearchView->hide();
    swapOut(fSearchView);
    fDisplayingSearch = false;
    fHost.searchDisplayed(false);
}

void HeaderViewController::showScrollView()
{
    fScrollView->show();
    fTable->show();
}

// Hides the table alone and leaves the page around it; showScrollView shows both again.
void HeaderViewController::hideScrollView() { fTable->hide(); }

// Search is asked before groups. With neither displayed the focus stays where it is.
void HeaderViewController::establishFirstResponder()
{
    if (fDisplayingSearch && fSearchView)
        fSearchView->setFocus();
    else if (fDisplayingGroups && fGroups != nullptr)
        fGroups->focusSearchField();
}

// ---- view index ----

void HeaderViewController::setViewIndex(int index, bool reload)
{
    // In text mode the index belongs to the threads view: fViewIndex, the columns and the stored
    // default keep the files pane's own value.
    if (inTextMode()) {
        if (fThreads != nullptr)
            fThreads->setViewIndex(index, false);
        return;
    }
    fViewIndex = index;
    applyColumnLook();
    guarded([&] {
        // The list is regrouped before the reload, because the table reads its rows from it.
        if (fSource.hasFilesList())
            fSource.setGroupState(index);
        if (reload && index != 2)
            reloadTable();
        // With a set bound, index 0 and reload runs both the reload and this call, index 2 and
        // reload runs neither, and a call without reload runs only this one.
        if (!(reload && index == 2) && fSet != nullptr)
            fSource.noLongerDisplayed(index);
    });
    updateCount();
    // StoredViewIndex reads this when the next pane is built.
    fDefaults.setObjectForKey(QString::fromLatin1(kLastFilesViewIndexKey), index);
}

// ---- binding ----

void HeaderViewController::setMessageSet(CMessageSet* set, bool reload)
{
    // Showing the same set again costs nothing unless reload asks for a full new binding.
    if (!reload && set == fSet)
        return;
    guarded(
        [&] {
            if (set != nullptr && fSource.isLoading(set)) {
                // Shown empty until the load completes.
                takeSet(set);
                fSource.updateToolbar(set);
                // numberOfRowsInTable answers 0 for a loading set, so this reload empties the
                // table.
                reloadTable();
                updateCount();
                return;
            }
            // The old list and selection go before the new set is bound, so no selected row number
            // is carried over to another set's files.
            fSource.dropFilesList();
            fTable->deselectAll();
            if (set != fSet) {
                // takeSet detaches the browser from the old set before holdOpen is called for the
                // new one.
                takeSet(set);
                fSource.holdOpen(set);
            }
            fSource.bind(set);
            fSource.attachBrowser(set, true);
            if (set != nullptr) {
                fSource.takeLoadHandOver(set);
                fSource.recalculateCounts(set);
                fSource.syncObjectCount(set);
                fSource.updateToolbar(set);
            }
            // Grouping comes before sorting, and both before the reload that shows their result;
            // reRestrict keeps the same order.
            if (fSource.hasFilesList()) {
                fSource.setGroupState(fViewIndex);
                fSource.sortByQueuePosition();
            }
            reloadTable();
            // Needs the rows from the reload above: it scrolls to a saved position and may select
            // row 0.
            restoreHeaderState(true);
            updateCount();
            if (set == nullptr)
                return;
            // An NZB set leaves the block in either branch below, before the drafts and sent
            // calls. A subscription that is busy starts the progress timer and then still reaches
            // them, as does an idle one.
            const int type = fSource.setType(set);
            if (type == kFilesSetTypeNZB || type == kFilesSetTypeSubscription) {
                if (fSource.downloading(set) || fSource.postProcessing(set)) {
                    setIdle(false);
                    if (type == kFilesSetTypeNZB)
                        return;
                } else if (type == kFilesSetTypeNZB) {
                    fSource.updateProgress();
                    return;
                }
            }
            // A drafts set skips this call but gets the next one, and a sent set the other way
            // round; other types that come this far get both.
            if (type != kFilesSetTypeDrafts)
                fHost.draftsDisplayed(false);
            if (type != kFilesSetTypeSent)
                fHost.sentDisplayed(false);
        },
        "Showing the set's files failed");
}

// Binds a set whose load is starting and shows it without a selection. The strip's count is set to
// 0 directly and not taken from the table. backgroundLoadComplete later does the full binding.
void HeaderViewController::backgroundLoadBegin(CMessageSet* set)
{
    if (set == nullptr)
        return;
    guarded([&] {
        fSource.dropFilesList();
        fTable->deselectAll();
        takeSet(set);
        fSource.updateToolbar(set);
        restoreHeaderState(true);
        reloadTable();
        if (fFilter != nullptr)
            fFilter->updateArticleCount(0, fViewIndex == 1);
    });
}

// fSet is already the loaded set, so only reload true gets past setMessageSet's test for an
// unchanged set.
void HeaderViewController::backgroundLoadComplete() { setMessageSet(fSet, true); }

void HeaderViewController::clearMessageSet()
{
    guarded([&] {
        fSource.dropFilesList();
        takeSet(nullptr);
    });
    // Cleared again outside the block, so the reload below finds no set even if the block ended
    // early.
    fSet = nullptr;
    reloadTable();
}

// Makes set the pane's current one. The same set is only attached again, and its progress timer
// keeps running.
void HeaderViewController::takeSet(CMessageSet* set)
{
    if (set == fSet) {
        fSource.attachBrowser(set, true);
        return;
    }
    // The progress of the set shown before goes with it: its timer and
    // its hold on the set (which the set's owner may free after this).
    setIdle(true);
    // Must run before the assignment, while fSet still names the set to detach.
    fSource.attachBrowser(fSet, false);
    fSet = set;
    fSource.attachBrowser(set, true);
}

CArticleHeaderList* HeaderViewController::getCurrentHeaders()
{
    return fSet != nullptr ? fSource.filesList() : nullptr;
}

// Drops and rebuilds the list without reloading the table; dataChanged adds the reload. The
// returns leave only the block, so the count is updated even with no set.
void HeaderViewController::reRestrict(bool resort)
{
    guarded([&] {
        fSource.dropFilesList();
        if (fSet == nullptr)
            return;
        // A loading set is not bound here; setMessageSet binds it once its load completes.
        if (!fSource.isLoading(fSet))
            fSource.bind(fSet);
        if (fSource.hasFilesList()) {
            fSource.setGroupState(fViewIndex);
            if (resort)
                fSource.sortByQueuePosition();
        }
    });
    updateCount();
}

// Rebuilds the list, shows it and, if asked, commits. Without a set it stops after reRestrict.
void HeaderViewController::dataChanged(bool resort, bool commit)
{
    reRestrict(resort);
    if (fSet == nullptr)
        return;
    guarded([&] {
        reloadTable();
        if (commit)
            fSource.commitChanges(fSet);
    });
    updateCount();
}

// For rows already gone from the list: the table is read again, but the list is not rebuilt as in
// dataChanged.
void HeaderViewController::dataDeleted()
{
    reloadTable();
    if (fSet != nullptr)
        guarded([&] { fSource.commitChanges(fSet); });
    updateCount();
}

// The first half of a deletion made in the threads view: it updates the display only.
// dataDeletedFromThreadFollowup commits it.
void HeaderViewController::dataDeletedFromThreadImmediate()
{
    reloadTable();
    updateCount();
}

void HeaderViewController::dataDeletedFromThreadFollowup()
{
    if (fSet != nullptr)
        guarded([&] { fSource.commitChanges(fSet); });
    updateCount();
}

void HeaderViewController::geometryChanged() { reloadTable(); }

// Repaints the rows on screen without reading the row count or heights again; reloadTable does
// that.
void HeaderViewController::refreshView() { fTable->viewport()->update(); }

void HeaderViewController::refreshHeader(CArticleHeader* header) { fTable->refreshRow(rowIndexForHeader(header)); }

void HeaderViewController::refreshCollection(CFileSet* collection)
{
    fTable->refreshRow(rowIndexForCollection(collection));
}

// Reads the rows again and then sets their heights. reloadData must come first, since the loops go
// by the new row count.
void HeaderViewController::reloadTable()
{
    guarded(
        [&] {
            fTable->reloadData();
            if (fViewIndex != 1 || fSet == nullptr) {
                // Rows measured for collections go back to one height.
                if (fRowsMeasured)
                    for (int row = 0, rows = fTable->numberOfRows(); row < rows; ++row)
                        fTable->setHeightOfRow(row, HeaderTableView::kRowHeight);
                fRowsMeasured = false;
                return;
            }
            fRowsMeasured = true;
            const int rows = fTable->numberOfRows();
            // Each reload in the collections view measures all rows again, which is how
            // geometryChanged picks up new heights.
            for (int row = 0; row < rows; ++row) {
                CFileSet* collection = fSource.collectionAt(row);
                fTable->setHeightOfRow(row, collection != nullptr ? fSource.collectionRowHeight(collection)
                                                                  : HeaderTableView::kRowHeight);
            }
        },
        "Reloading the files table failed");
}

// ---- progress ----

void HeaderViewController::establishProgress()
{
    // Stays false without a set, which stops the timer. Downloading counts only for NZB sets and
    // subscriptions; post-processing counts for a set of any type.
    bool busy = false;
    guarded([&] {
        if (fSet == nullptr)
            return;
        const int type = fSource.setType(fSet);
        if (type == kFilesSetTypeNZB || type == kFilesSetTypeSubscription)
            busy = fSource.downloading(fSet);
        if (!busy)
            busy = fSource.postProcessing(fSet);
    });
    setIdle(!busy);
}

// Acts only on a change. Going busy starts the timer and the progress hold together, and going
// idle ends both, so the hold lasts as long as the timer.
void HeaderViewController::setIdle(bool idle)
{
    if (idle == fIdle)
        return;
    fIdle = idle;
    update();
    if (!idle) {
        startTimer();
    } else {
        fTimer.stop();
        guarded([&] { fSource.holdOpenForProgress(nullptr); });
    }
}

void HeaderViewController::startTimer()
{
    if (fTimer.isActive())
        return;
    fTimer.startRepeating(kProgressInterval, [this] { drawInterval(); });
    // The hold is for the set current at the start. takeSet therefore goes idle before it changes
    // fSet; otherwise the hold would stay with the old set.
    guarded([&] { fSource.holdOpenForProgress(fSet); });
}

// One tick of the progress timer. While a set downloads it only updates the progress; once that
// ends it asks the host to work out the busy state again.
void HeaderViewController::drawInterval()
{
    guarded(
        [&] {
            const int type = fSet != nullptr ? fSource.setType(fSet) : 0;
            if (type != kFilesSetTypeNZB && type != kFilesSetTypeSubscription) {
                fHost.establishProgress();
                fHost.updateToolbarStatus();
                return;
            }
            CMessageSet* set = fSet;
            const bool downloading = fSource.downloading(set);
            fSource.setUpdateProgress(set);
            if (downloading)
                return;
            fHost.establishProgress();
            // With neither downloads nor post-processing left, the counts are refreshed before the
            // host is asked about quitting. The toolbar is updated only if it does not quit.
            if (!fSource.postProcessing(set)) {
                fSource.recalculateCounts(set);
                if (!fHost.autoQuitIfDone())
                    fHost.updateToolbarStatus();
            }
        },
        "Following the downloads' progress failed");
}

// ---- rows ----

int HeaderViewController::numberOfRowsInTable() const
{
    // Stays 0 without a set or list, while the set loads, and in the images view, which has no
    // table rows.
    int rows = 0;
    guarded([&] {
        if (fSet == nullptr || fSource.isLoading(fSet) || !fSource.hasFilesList())
            return;
        if (fViewIndex == 1)
            rows = fSource.hasCollectionList() ? fSource.collectionCount() : 0;
        else if (fViewIndex == 0)
            rows = fSource.fileCount();
    });
    return rows;
}

QVariant HeaderViewController::objectValue(int row, int column, int role) const
{
    QVariant value;
    guarded([&] {
        if (fSet == nullptr || !fSource.hasFilesList())
            return;
        // At most one of the two is set, and the rest of the method tells file rows from
        // collection rows by which one it is.
        CArticleHeader* header = fViewIndex == 1 ? nullptr : fSource.fileAt(row);
        CFileSet* collection = fViewIndex == 1 ? fSource.collectionAt(row) : nullptr;
        if (header == nullptr && collection == nullptr)
            return;
        const FileRowState state = header != nullptr ? fSource.fileState(header) : fSource.collectionState(collection);
        if (column == HeaderTableView::kStatusColumn) {
            // The decoration role gives the status icon and the user role the name of the same
            // picture. Both depend on the selection, so tableSelectionDidChange repaints the
            // table.
            if (role == Qt::DecorationRole)
                value = statusIcon(statusImageName(state, fTable->isRowSelected(row), fViewIndex == 0));
            else if (role == Qt::UserRole)
                value = statusImageName(state, fTable->isRowSelected(row), fViewIndex == 0);
            return;
        }
        if (column == HeaderTableView::kTypeColumn) {
            const std::string suffix = header != nullptr ? fSource.fileKindSuffix(header) : std::string();
            const TypeIconKind kind = typeIconKind(state, suffix);
            if (role == Qt::UserRole) {
                value = static_cast<int>(kind);
            } else if (role == Qt::DecorationRole) {
                QIcon icon;
                // The lookup by suffix may give a null icon, which then falls to the generic
                // document icon below, so a type cell always asks for some picture.
                if (kind == TypeIconKind::kSuffix)
                    icon = iconForFileSuffix(suffix);
                if (kind == TypeIconKind::kGenericError)
                    icon = genericErrorIcon();
                if (icon.isNull())
                    icon = genericDocumentIcon();
                value = icon;
            }
            return;
        }
        if (role == Qt::DisplayRole)
            value = QString::fromStdString(header != nullptr ? fSource.fileText(header)
                                                             : fSource.collectionText(collection));
    });
    return value;
}

// Stops negative rows, such as the -1 of an empty selection, and leaves rows past the end to the
// source. It does not look at the view index, so callers make sure the rows are files.
CArticleHeader* HeaderViewController::headerForRow(int row)
{
    return fSet != nullptr && fSource.hasFilesList() && row >= 0 ? fSource.fileAt(row) : nullptr;
}

// Without a header, a set or a list there is no row, and the answer is -1.
int HeaderViewController::rowIndexForHeader(CArticleHeader* header)
{
    return header != nullptr && fSet != nullptr && fSource.hasFilesList() ? fSource.rowOfFile(header) : -1;
}

// The counterpart of headerForRow. It asks for the collection list, which can be absent while the
// files list exists.
CFileSet* HeaderViewController::collectionForRow(int row)
{
    return fSet != nullptr && fSource.hasCollectionList() && row >= 0 ? fSource.collectionAt(row) : nullptr;
}

int HeaderViewController::rowIndexForCollection(CFileSet* collection)
{
    return collection != nullptr && fSet != nullptr && fSource.hasCollectionList()
               ? fSource.rowOfCollection(collection)
               : -1;
}

void HeaderViewController::selectHeader(std::int32_t headerID)
{
    if (headerID == 0 || fSet == nullptr || !fSource.hasFilesList())
        return;
    CArticleHeader* header = fSource.fileByID(headerID);
    const int row = rowIndexForHeader(header);
    // A row already selected is left alone, so a selection of several rows that includes it is not
    // reduced to one.
    if (row < 0 || fTable->isRowSelected(row))
        return;
    fTable->selectRowIndexes(kit::IndexSet(row), false);
    fTable->scrollRowToVisible(row);
}

// Null in the collections view, where the selected row number counts collections and would pick an
// unrelated file.
CArticleHeader* HeaderViewController::firstSelectedHeader()
{
    if (fSet == nullptr || fViewIndex == 1)
        return nullptr;
    return headerForRow(fTable->firstSelectedRow());
}

CFileSet* HeaderViewController::firstSelectedCollection()
{
    if (fSet == nullptr || fViewIndex != 1)
        return nullptr;
    return collectionForRow(fTable->firstSelectedRow());
}

// Empty in the collections view; selectedHeadersForRows is the one that turns selected collections
// into their files.
std::vector<CArticleHeader*> HeaderViewController::selectedHeaderValues()
{
    std::vector<CArticleHeader*> headers;
    if (fViewIndex == 1)
        return headers;
    fTable->selectedRowIndexes().forEach([&](int row) {
        if (CArticleHeader* header = headerForRow(row))
            headers.push_back(header);
    });
    return headers;
}

std::vector<CFileSet*> HeaderViewController::selectedCollectionValues()
{
    std::vector<CFileSet*> collections;
    if (fViewIndex != 1)
        return collections;
    fTable->selectedRowIndexes().forEach([&](int row) {
        if (CFileSet* collection = collectionForRow(row))
            collections.push_back(collection);
    });
    return collections;
}

// Null rows means the current selection. In the collections view each row is expanded: two rows of
// 3 and 4 files give 7 headers, in row order. Repeats are not removed.
std::vector<CArticleHeader*> HeaderViewController::selectedHeadersForRows(const kit::IndexSet* rows)
{
    const kit::IndexSet& chosen = rows != nullptr ? *rows : fTable->selectedRowIndexes();
    std::vector<CArticleHeader*> headers;
    guarded([&] {
        chosen.forEach([&](int row) {
            if (fViewIndex == 1) {
                if (CFileSet* collection = collectionForRow(row))
                    for (CArticleHeader* header : fSource.filesOfCollection(collection))
                        headers.push_back(header);
            } else if (CArticleHeader* header = headerForRow(row)) {
                headers.push_back(header);
            }
        });
    });
    return headers;
}

// A click outside the selection acts on that row alone. With rows 2 and 3 selected, a click on 7
// gives 7 and a click on 3 gives both; after a left click the clicked row is -1 and the selection
// counts.
kit::IndexSet HeaderViewController::indexesToProcessForContextMenu()
{
    const int clicked = fTable->clickedRow();
    if (clicked >= 0 && !fTable->isRowSelected(clicked))
        return kit::IndexSet(clicked);
    return fTable->selectedRowIndexes();
}

// Stores the selection as a flag on each file or collection, not as row numbers, so
// restoreSelections can find it again after a new sort. Unselected rows are written too, which
// clears flags from an earlier save.
void HeaderViewController::saveSelections()
{
    guarded([&] {
        if (fSet == nullptr)
            return;
        if (fViewIndex == 1) {
            if (!fSource.hasCollectionList())
                return;
            const int count = fSource.collectionCount();
            for (int row = 0; row < count; ++row)
                if (CFileSet* collection = fSource.collectionAt(row))
                    fSource.setCollectionSelected(collection, fTable->isRowSelected(row));
            return;
        }
        if (!fSource.hasFilesList())
            return;
        const int count = fSource.fileCount();
        for (int row = 0; row < count; ++row)
            if (CArticleHeader* header = fSource.fileAt(row))
                fSource.setFileSelected(header, fTable->isRowSelected(row));
    });
}

void HeaderViewController::restoreSelections()
{
    guarded([&] {
        if (fSet == nullptr)
            return;
        const bool collections = fViewIndex == 1;
        if (collections ? !fSource.hasCollectionList() : !fSource.hasFilesList())
            return;
        const int count = collections ? fSource.collectionCount() : fSource.fileCount();
        kit::IndexSet rows;
        for (int row = 0; row < count; ++row) {
            if (collections) {
                CFileSet* collection = fSource.collectionAt(row);
                if (collection != nullptr && fSource.collectionSelected(collection))
                    rows.add(row);
            } else {
                CArticleHeader* header = fSource.fileAt(row);
                if (header != nullptr && fSource.fileSelected(header))
                    rows.add(row);
            }
        }
        // No flagged row means nothing was selected, so a selection now in the table is cleared as
        // well.
        if (rows.count() == 0) {
            fTable->deselectAll();
            return;
        }
        fTable->selectRowIndexes(rows, false);
        fTable->scrollRowToVisible(rows.firstIndex());
    });
}

// The id is a collection's in the collections view and otherwise a file's. An id of 0 or less
// changes nothing, while one that is not found clears the selection.
void HeaderViewController::restoreStateSelection(std::int32_t id)
{
    if (id <= 0 || fSet == nullptr)
        return;
    guarded([&] {
        int row = -1;
        if (fViewIndex == 1)
            row = fSource.hasCollectionList() ? rowIndexForCollection(fSource.collectionByID(id)) : -1;
        else
            row = fSource.hasFilesList() ? rowIndexForHeader(fSource.fileByID(id)) : -1;
        if (row < 0) {
            fTable->deselectAll();
            return;
        }
        fTable->selectRowIndexes(kit::IndexSet(row), false);
        fTable->scrollRowToVisible(row);
    });
}

// Brings back the scroll position saved for the current mode and view; the argument is not used.
void HeaderViewController::restoreHeaderState(bool)
{
    if (fSet == nullptr) {
        fTable->reloadData();
        return;
    }
    guarded([&] {
        HeaderTableState state;
        fSource.tableState(fSet, state);
        if (!fHost.articleViewHidden())
            fHost.showArticleView(false);
        const int slot = scrollPositionSlot(fHost.mode(), fViewIndex);
        const int position = slot < 0 ? 0 : state.scrollPositions[slot];
        // Only the vertical position is saved, so the horizontal one is kept as it is.
        fTable->scrollPoint(QPoint(fTable->visibleRect().left(), position));
        // Position 0 means the list starts at the top, so its first row is selected. At a position
        // such as 120 the selection is not touched, because selecting row 0 would mark a row out
        // of view.
        if (position == 0 && fTable->numberOfRows() > 0)
            fTable->selectRowIndexes(kit::IndexSet(0), false);
    });
}

void HeaderViewController::saveHeaderState()
{
    if (fSet == nullptr)
        return;
    guarded(
        [&] {
            HeaderTableState state;
            // The saved state is read first and then changed, so the scroll positions of the other
            // modes and views are written back as they were.
            fSource.tableState(fSet, state);
            const int mode = fHost.mode();
            const int first = fTable->selectedRowIndexes().firstIndex();
            // No selection is stored as row 0 with ID 0. A selected first row is also row 0 but
            // carries its own ID, which tells the two apart.
            state.selectedRow = std::max(first, 0);
            state.selectedID = 0;
            if (first >= 0) {
                if (fViewIndex == 1) {
                    if (CFileSet* collection = collectionForRow(first))
                        state.selectedID = fSource.idOfCollection(collection);
                } else if (CArticleHeader* header = headerForRow(first)) {
                    state.selectedID = fSource.idOfFile(header);
                }
            }
            state.viewIndex = static_cast<std::int16_t>(fViewIndex);
            state.viewMode = static_cast<std::int16_t>(mode);
            if (const int slot = scrollPositionSlot(mode, fViewIndex); slot >= 0)
                state.scrollPositions[slot] = fTable->visibleRect().top();
            fSource.saveTableState(fSet, state);
        },
        "The files pane's table state could not be kept");
}

// ---- table events ----

void HeaderViewController::statusClickedForRow(int row)
{
    if (fStatusClicked)
        guarded([&] { fStatusClicked(row); }, "The queue command failed");
}

void HeaderViewController::deleteSelections()
{
    // The Delete key follows what is displayed: search has nothing to delete and beeps, groups
    // delete their own selection, and only otherwise are files or collections deleted.
    if (fDisplayingSearch) {
        kit::Services::sound().beep();
        return;
    }
    if (fDisplayingGroups) {
        if (fGroups != nullptr)
            fGroups->deleteSelections();
        return;
    }
    if (fDeleteHandler)
        guarded([&] { fDeleteHandler(); }, "Deleting the selection failed");
}

void HeaderViewController::actionClickedForRow(int row)
{
    if (fRowAction)
        fRowAction(row);
}

void HeaderViewController::revealClickedForRow(int row)
{
    if (fRowReveal)
        fRowReveal(row);
}

// The facts keep their default values when the row cannot be shown: no set or list, a set still
// loading, a negative row or the images view.
FileRowFacts HeaderViewController::rowFacts(int row)
{
    FileRowFacts facts;
    guarded([&] {
        if (fSet == nullptr || fSource.isLoading(fSet) || !fSource.hasFilesList() || row < 0)
            return;
        if (fViewIndex == 1) {
            if (CFileSet* collection = collectionForRow(row))
                facts = fSource.collectionRowFacts(collection);
        } else if (fViewIndex == 0) {
            if (CArticleHeader* header = headerForRow(row))
                facts = fSource.fileRowFacts(header);
        }
    });
    return facts;
}

void HeaderViewController::tableSelectionDidChange()
{
    // Selected queued rows change their status picture.
    fTable->viewport()->update();
    guarded([&] { fHost.headerTableViewSelectionDidChange(); });
}

// ---- the browser window's commands ----

void HeaderViewController::groupSelections()
{
    // groupSelections is called through FilesPaneCommands, so the cast is needed. It gives null
    // both for no command object and for one of another type, and the command then does nothing.
    if (auto* commands = dynamic_cast<FilesPaneCommands*>(fCommands))
        commands->groupSelections();
}

// This and the commands below do nothing until a command object is set; the object works out the
// selection itself.
void HeaderViewController::markSelections(int tag)
{
    if (fCommands != nullptr)
        fCommands->markSelections(tag);
}

void HeaderViewController::doMark(int tag)
{
    if (fCommands != nullptr)
        fCommands->doMark(tag);
}

void HeaderViewController::unMark(int tag)
{
    if (fCommands != nullptr)
        fCommands->unMark(tag);
}

void HeaderViewController::flagSelections(int tag)
{
    if (fCommands != nullptr)
        fCommands->flagSelections(tag);
}

void HeaderViewController::colorizeSelections(std::int64_t kind, std::int32_t colourID)
{
    if (fCommands != nullptr)
        fCommands->colorizeSelections(kind, colourID);
}

void HeaderViewController::uncolorSelections()
{
    if (fCommands != nullptr)
        fCommands->uncolorSelections();
}

void HeaderViewController::resetSelected()
{
    if (fCommands != nullptr)
        fCommands->resetSelected();
}

// A given list is returned as it is, even when empty. Only null falls back to the selection, with
// collections expanded to their files.
std::vector<CArticleHeader*> HeaderViewController::selectedHeadersForArchive(const std::vector<CArticleHeader*>* items)
{
    if (items != nullptr)
        return *items;
    return selectedHeadersForRows(nullptr);
}

void HeaderViewController::revealFile()
{
    if (fCommands != nullptr)
        fCommands->revealFile();
}

void HeaderViewController::openFile()
{
    if (fCommands != nullptr)
        fCommands->openFile();
}

void HeaderViewController::assemble(bool all)
{
    if (fCommands != nullptr)
        fCommands->assemble(all);
}

void HeaderViewController::doPostProcessing()
{
    if (fCommands != nullptr)
        fCommands->doPostProcessing();
}

void HeaderViewController::par2Check()
{
    if (fCommands != nullptr)
        fCommands->par2Check();
}

void HeaderViewController::doProcess(int code)
{
    if (fCommands != nullptr)
        fCommands->doProcess(code);
}

}  // namespace varn::ui
