/*
 * Keeps one progress row on screen for each set that has registered trackers, and one for each
 * tracker without a set. fTrackers records which row a tracker uses and fRows owns the rows, so
 * adding or removing a tracker updates these lists, tells the tracker through fAccess, and resizes
 * and restacks the content when a row comes or goes. Adding a tracker also starts a repeating
 * timer, which polls progress and stops itself on the first tick that finds neither a tracker nor
 * a running connection. InstalledActivityViews routes the engine's tracker calls here and puts the
 * former views back when it goes.
 */
#include "ui/browser/ActivityWindowController.h"

#include "ui/browser/ProgressViewController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace varn::ui::browser {

ActivityWindowController::ActivityWindowController(ActivityTrackers& trackers) : fAccess(trackers)
{
    setObjectName(QStringLiteral("Activity"));
    setWindowTitle(QStringLiteral("Activity"));
    fScroll = new QScrollArea(this);
    // The content gets its size from resizeContent alone; a resizable scroll area would stretch it
    // to the viewport and undo that.
    fScroll->setWidgetResizable(false);
    fScroll->setFrameShape(QFrame::NoFrame);
    fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fContent = new QWidget;
    fContent->resize(kWindowWidth, kIdleContentHeight);
    fIdleField = new QLabel(QStringLiteral("Idle"), fContent);
    fIdleField->setAlignment(Qt::AlignCenter);
    fIdleField->setGeometry(0, 0, kWindowWidth, kIdleContentHeight);
    fScroll->setWidget(fContent);
    setCentralWidget(fScroll);
    resize(kWindowWidth, kIdleContentHeight);
}

ActivityWindowController::~ActivityWindowController()
{
    // No tick may run during teardown, and the trackers must drop their row pointers before fRows
    // destroys the rows.
    fTimer.stop();
    for (const Entry& entry : fTrackers)
        fAccess.setRow(entry.tracker, nullptr);
}

namespace {

ActivityWindowController* gActivityWindow = nullptr;

}  // namespace

ActivityWindowController& ActivityWindowController::activityController()
{
    // Kept until the program ends; the window is only hidden when closed.
    if (gActivityWindow == nullptr)
        gActivityWindow = new ActivityWindowController(EngineActivityTrackers());
    return *gActivityWindow;
}

bool ActivityWindowController::activityWindowVisible()
{
    return gActivityWindow != nullptr && gActivityWindow->isVisible();
}

// fViews is declared before fPrevious, so it reads GetTrackerViews() while the earlier views are
// still installed. In the opposite order it would take itself as its next views and forward calls
// to itself without end.
InstalledActivityViews::InstalledActivityViews()
    : fViews(ActivityWindowController::activityController(), GetTrackerViews()), fPrevious(SetTrackerViews(&fViews))
{
}

InstalledActivityViews::~InstalledActivityViews()
{
    SetTrackerViews(fPrevious);
    // Trackers that outlive this would leave the window through views that
    // no longer reach it: it lets go of them now, while they live.
    if (gActivityWindow != nullptr)
        gActivityWindow->removeAllTrackers();
}

void ActivityWindowController::refreshRowsForSet(HeaderMessageSet* set)
{
    updateScopeForSet(set);
    if (ProgressViewController* row = controllerForMessageSet(set))
        row->view()->update();
}

bool ActivityWindowController::idleShown() const { return !fIdleField->isHidden(); }

ProgressViewController* ActivityWindowController::rowOf(CThreadProgressTracker* tracker) const
{
    for (const Entry& entry : fTrackers)
        if (entry.tracker == tracker)
            return entry.row;
    return nullptr;
}

// A null set never counts as shared, so trackers without a set each get a row of their own.
bool ActivityWindowController::otherTrackerForSet(CThreadProgressTracker* tracker, HeaderMessageSet* set) const
{
    if (set == nullptr)
        return false;
    return std::any_of(fTrackers.begin(), fTrackers.end(),
                       [&](const Entry& e) { return e.tracker != tracker && e.set == set; });
}

ProgressViewController* ActivityWindowController::controllerForMessageSet(HeaderMessageSet* set) const
{
    if (set == nullptr)
        return nullptr;
    for (const Entry& entry : fTrackers)
        if (entry.set == set && entry.row != nullptr)
            return entry.row;
    return nullptr;
}

// The tracker itself is left out of the search, so the answer is the same before it is added and
// after it is removed.
bool ActivityWindowController::isFirstTracker(CThreadProgressTracker* tracker, HeaderMessageSet* set) const
{
    return !otherTrackerForSet(tracker, set);
}

bool ActivityWindowController::isLastTracker(CThreadProgressTracker* tracker, HeaderMessageSet* set) const
{
    return !otherTrackerForSet(tracker, set);
}

std::int32_t ActivityWindowController::getNumRetrievedForSet(HeaderMessageSet* set)
{
    if (set == nullptr)
        return 0;
    std::int32_t sum = 0;
    for (const Entry& entry : fTrackers)
        if (entry.set == set)
            sum += fAccess.retrieved(entry.tracker);
    return sum;
}

// The first tracker found for the set is enough, since the trackers of one set share one row.
void ActivityWindowController::updateScopeForSet(HeaderMessageSet* set)
{
    for (const Entry& entry : fTrackers)
        if (set != nullptr && entry.set == set) {
            fAccess.updateScope(entry.tracker);
            return;
        }
}

// Walks fTrackers rather than fRows, so a row's place follows its earliest remaining tracker. With
// trackers A1, B1, A2 of sets A and B the rows are A, B; once A1 leaves, B1 comes first and the
// rows become B, A.
std::vector<ProgressViewController*> ActivityWindowController::getProgressViewControllers() const
{
    std::vector<ProgressViewController*> rows;
    for (const Entry& entry : fTrackers)
        if (entry.row != nullptr && std::find(rows.begin(), rows.end(), entry.row) == rows.end())
            rows.push_back(entry.row);
    return rows;
}

void ActivityWindowController::resizeContent(int height)
{
    fContentHeight = height;
    fContent->resize(kWindowWidth, height);
    // The window grows downwards from its top edge, but never past the
    // screen: beyond that the rows scroll.
    int limit = height;
    // Only the window is clamped, not the content: with 1000 pixels available and 1400 of rows,
    // the window becomes 1000 high and the content stays 1400 and scrolls.
    if (QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen())
        limit = std::min(height, screen->availableGeometry().height());
    const QRect frame = geometry();
    setGeometry(frame.x(), frame.y(), frame.width(), std::max(limit, kIdleContentHeight));
}

void ActivityWindowController::addProgressTracker(CThreadProgressTracker* tracker)
{
    // A tracker is registered at most once; a second entry would count its retrieved articles
    // twice and survive one removal.
    if (tracker == nullptr || rowOf(tracker) != nullptr)
        return;
    beginProgressTimer();
    HeaderMessageSet* set = fAccess.setOf(tracker);
    if (ProgressViewController* shared = controllerForMessageSet(set)) {
        // Trackers of one set share one row.
        fTrackers.push_back({tracker, set, shared});
        fAccess.setRow(tracker, shared);
        return;
    }
    auto row = std::make_unique<ProgressViewController>(*this, fAccess);
    row->setMessageSet(set);
    row->setProgressTracker(tracker);
    ProgressViewController* added = row.get();
    fRows.push_back(std::move(row));
    fTrackers.push_back({tracker, set, added});
    fAccess.setRow(tracker, added);

    ProgressView* view = added->view();
    view->setParent(fContent);
    view->resize(kWindowWidth, view->height());
    const std::size_t rows = fRows.size();
    if (rows == 1)
        fIdleField->hide();
    // Giving a widget a new parent hides it, so the view has to be shown after setParent.
    view->show();
    resizeContent(int(rows) * ProgressView::kRowHeight);
    adjustTrackerFrames();
}

void ActivityWindowController::removeProgressTracker(CThreadProgressTracker* tracker)
{
    removeTracker(tracker, true);
}

// Drops one tracker and, when it was the last of its set, the row as well. With endDownload false
// the set's download is left as it is, which is how removeAllTrackers uses it.
void ActivityWindowController::removeTracker(CThreadProgressTracker* tracker, bool endDownload)
{
    const auto found = std::find_if(fTrackers.begin(), fTrackers.end(), [&](const Entry& e) { return e.tracker == tracker; });
    if (found == fTrackers.end())
        return;
    // A copy, because erasing invalidates the iterator and the fields are still needed below.
    // Erasing first also means the search for other trackers sees only those that stay.
    const Entry entry = *found;
    fTrackers.erase(found);
    if (otherTrackerForSet(tracker, entry.set)) {
        // The row stays for the others; if it was made for this tracker it
        // now works through the first remaining tracker of the set.
        fAccess.setRow(tracker, nullptr);
        if (entry.row != nullptr && entry.row->tracker() == tracker) {
            for (const Entry& other : fTrackers)
                if (other.set == entry.set && other.row == entry.row) {
                    entry.row->setProgressTracker(other.tracker);
                    break;
                }
        }
        return;
    }
    if (entry.set != nullptr && endDownload)
        fAccess.endDownload(entry.set);
    // The tracker forgets the row before the row is destroyed below, so it is not left with a
    // dangling pointer.
    fAccess.setRow(tracker, nullptr);
    if (entry.row == nullptr)
        return;
    const auto owned = std::find_if(fRows.begin(), fRows.end(), [&](const auto& r) { return r.get() == entry.row; });
    if (owned != fRows.end())
        fRows.erase(owned);   // the row and its view go, with its open guards
    if (fRows.empty()) {
        fIdleField->show();
        resizeContent(kIdleContentHeight);
        fContent->update();
    } else {
        resizeContent(int(fRows.size()) * ProgressView::kRowHeight);
    }
    adjustTrackerFrames();
}

void ActivityWindowController::removeAllTrackers()
{
    // The run is over: the sets' download bookkeeping is not ended here.
    while (!fTrackers.empty())
        removeTracker(fTrackers.back().tracker, false);
}

// Stacks the rows from the top without gaps and gives each row but the last a divider. Has to run
// after a row is added or removed, since the positions come from the row's index.
void ActivityWindowController::adjustTrackerFrames()
{
    if (fTrackers.empty())
        return;
    const std::vector<ProgressViewController*> rows = getProgressViewControllers();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ProgressView* view = rows[i]->view();
        view->move(0, int(i) * view->height());
        view->showDivider(i + 1 < rows.size());
    }
}

void ActivityWindowController::beginProgressTimer()
{
    if (!fTimer.isActive())
        fTimer.startRepeating(kRefreshPeriod, [this] { doProgress(); });
}

void ActivityWindowController::killProgressTimer() { fTimer.stop(); }

// Removing the last tracker does not stop the timer. The ticks go on while a connection still
// runs, and the first one that finds nothing left ends them; the next added tracker starts them
// again.
void ActivityWindowController::doProgress()
{
    if (fTrackers.empty() && !fAccess.connectionRunning()) {
        killProgressTimer();
        return;
    }
    fAccess.updateProgress();
}

}  // namespace varn::ui::browser
