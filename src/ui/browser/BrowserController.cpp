#include "ui/browser/BrowserController.h"

#include "ui/browser/BrowserModel.h"
#include "ui/browser/NullBrowserPanes.h"
#include "app/engine/ApplicationShell.h"
#include "app/engine/BandwidthMenu.h"

#include "foundation/UThreadUIUpdate.h"
#include "platform/MainLoopTimer.h"
#include "ui/base/Guarded.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Sender.h"
#include "ui/kit/SplitView.h"
#include "ui/kit/WindowController.h"

#include <QEvent>
#include <QMetaObject>
#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace varn::ui::browser {

namespace {

// The panes while the window has none of its own: the displayed set and
// the list state come from the window's lists; the other panes are not
// there yet, so their calls do nothing.
class OwnPanes final : public NullBrowserPanes {
public:
    // Runs while the controller is still being constructed, so it may only keep the reference and
    // must not call into the controller.
    explicit OwnPanes(BrowserController& controller) : fController(controller) {}
    CMessageSet* displayedSet() override { return fController.getDisplayedSet(); }
    void backgroundLoadComplete() override { callHook(fController.setDisplayHooks().backgroundLoadComplete); }
    void refreshSetTable() override { callHook(fController.setDisplayHooks().refreshSetTable); }
    void saveBrowserState() override { callHook(fController.setDisplayHooks().saveBrowserState); }
    void refreshThreadTreeEntry(CArticleHeader* header) override
    {
        // The hook is looked up and tested on every call, so it may be installed late or not at
        // all. A null header is dropped here and never reaches the hook.
        if (const auto& hook = fController.threadTreeHooks().refreshEntry; hook && header)
            hook(header);
    }
    void rebuildThreadTreeForSet(CMessageSet* set) override
    {
        if (const auto& hook = fController.threadTreeHooks().rebuildForSet; hook && set)
            hook(set);
    }
    void groupTaskComplete(std::int32_t id, bool fullList, bool success) override
    {
        if (const auto& hook = fController.groupTaskHook())
            hook(id, fullList, success);
    }
    void newVersionAvailable(bool offerToStopChecking, bool majorUpdate) override
    {
        if (const auto& hook = fController.newVersionHook())
            hook(offerToStopChecking, majorUpdate);
    }
    bool recordState(int action, bool save) override
    {
        // The state object is fetched anew for each call because the controller's destructor can
        // give it up. Without one, nothing is recorded and the answer is false.
        BrowserState* state = BrowserState::getBrowserState();
        return state != nullptr && state->recordState(action, save);
    }
    void initializeForRestore(bool flag) override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->initializeForRestore(flag ? 1 : 0);
    }
    void restoreState(bool flag) override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->restoreState(flag);
    }
    void ignoreState() override
    {
        if (BrowserState* state = BrowserState::getBrowserState())
            state->ignoreState();
    }
    // Progress reaches the progress areas that exist and the power hooks
    // (naps, quit or sleep when done).
    void establishProgress() override { ProgressRelay::shared().establishProgress(); }
    void startProgress() override { ProgressRelay::shared().startProgress(); }
    void downloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete) override
    {
        ProgressRelay::shared().downloadStarting(files, queued, complete);
    }
    void uploadStarting() override { ProgressRelay::shared().uploadStarting(); }
    void showNoNewNews(bool latest) override { ProgressRelay::shared().showNoNewNews(latest); }
    // Update codes 3 and 67 and a set whose download state changed.
    void updateToolbarStatus() override { fController.updateToolbarStatus(); }
    // The schedule's limit records (codes 49 and 50) choose as the menus do.
    void chooseBandwidth(int tag, bool overall) override
    {
        ShellNetwork network;
        BandwidthMenu::handleChooseBandwidth(tag, overall, network);
    }

private:
    static void callHook(const std::function<void()>& hook)
    {
        if (hook)
            hook();
    }

    BrowserController& fController;
};

// The range a divider of split may stand in before any limit: from the
// start to the extent less the divider.
constexpr int kInitialSetPaneWidth = 200;

// The handle takes part of the extent, so a horizontal split 1000 wide with a handle of 1 gives
// 999.
int ProposedMaximum(const kit::SplitView* split)
{
    const int extent = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    return extent - split->handleWidth();
}

// The lower limit wins over the upper one when the split view is too small
// for both.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Calls back when one of the watched split views changes size.
class ResizeWatch final : public QObject {
public:
    // Installed as an event filter on both split views; the callback receives the one that was
    // resized.
    explicit ResizeWatch(std::function<void(QObject*)> resized) : fResized(std::move(resized)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            fResized(watched);
        // False lets the event go on to the split view, which still has to lay out its panes.
        return false;
    }

private:
    std::function<void(QObject*)> fResized;
};

// Whether full screen was restored in this run of the program.
bool& FullScreenRestored()
{
    // One flag for the whole process, shared by every controller, so a second browser window does
    // not restore full screen again.
    static bool restored = false;
    return restored;
}

// The main window: tells its controller of main and full-screen changes.
class BrowserWindow final : public kit::WindowController {
public:
    explicit BrowserWindow(BrowserController& controller) : fController(controller) {}

protected:
    void windowDidBecomeMain() override { fController.windowDidBecomeMain(); }
    void windowWillClose() override { fController.windowWillClose(); }
    void changeEvent(QEvent* event) override
    {
        // This event also comes when the window is minimised or maximised. Comparing with the
        // remembered state passes on only real changes of full screen.
        if (event->type() == QEvent::WindowStateChange) {
            const bool fullScreen = isFullScreen();
            if (fullScreen != fFullScreen) {
                fFullScreen = fullScreen;
                fController.windowFullScreenChanged(fullScreen);
            }
        }
        kit::WindowController::changeEvent(event);
    }

private:
    BrowserController& fController;
    bool fFullScreen = false;
};

// Makes an empty named widget that holds a place in the layout. The parent owns it until an
// install method replaces it.
QWidget* Pane(const char* name, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(QString::fromLatin1(name));
    return pane;
}

}  // namespace

// Members are initialised in the order the class declares them, so fOwnPanes must be declared
// before fPanes, which dereferences it, and fPanes before fExecutor, which is given it. Panes
// passed in stay the caller's and must outlive the controller.
BrowserController::BrowserController(UpdateModel& model, BrowserPanes* panes)
    : fOwnPanes(panes == nullptr ? std::make_unique<OwnPanes>(*this) : nullptr),
      fModel(model),
      fPanes(panes != nullptr ? *panes : *fOwnPanes),
      fExecutor(model, fPanes, ProgramPacing())
{
    BrowserState::makeBrowserState(*this);
    buildWindow();
}

ViewUpdatePacing BrowserController::ProgramPacing()
{
    ViewUpdatePacing pacing;
    pacing.timers = &platform::MainLoopTimers::Shared();
    // An update that runs later from a timer is no longer inside the guard in doUIUpdate, so it
    // gets its own here, with the same message.
    pacing.run = [](const std::function<void()>& update) {
        guarded(update, "Updating the window for a worker failed");
    };
    return pacing;
}

int BrowserController::constrainBrowserDivider(int proposed, int, int proposedMax)
{
    // The upper limit leaves the lists their minimum width. When proposedMax - kListsMinimum falls
    // below kSetPaneMinimum, the set pane's minimum wins: limits of 100 and 80 turn a proposed 50
    // into 100.
    return Clamp(proposed, kSetPaneMinimum, proposedMax - kListsMinimum);
}

int BrowserController::constrainListDivider(int proposed, int proposedMin, int proposedMax)
{
    // Keeps the same margin at both ends, so neither the list nor the article pane gets smaller by
    // an ordinary drag. Collapsing is decided by the caller before this is asked.
    return Clamp(proposed, proposedMin + kListPaneMargin, proposedMax - kListPaneMargin);
}

BrowserController::~BrowserController()
{
    // The observer's callback captures this, so it goes first; no update may arrive while the rest
    // is taken down.
    fObservers.removeAll();
    // The state is shared, so it is given up only if it belongs to this controller.
    if (BrowserState* state = BrowserState::getBrowserState(); state != nullptr && &state->browserController() == this)
        BrowserState::browserGoingAway();
    // The filters come off before the window is deleted, so resizes during its destruction queue
    // no further calls.
    if (fBrowserSplit != nullptr) {
        fBrowserSplit->removeEventFilter(fResizeWatch.get());
        fListSplit->removeEventFilter(fResizeWatch.get());
    }
    // The split views and panes are children of the window and go with it.
    delete fWindow.data();
}

void BrowserController::installSetPane(QWidget* view)
{
    // Installing the view that is already there must do nothing, since the code below deletes
    // whatever widget it replaces.
    if (fBrowserSplit == nullptr || view == nullptr || fBrowserSplit->widget(0) == view)
        return;
    QWidget* placeholder = fBrowserSplit->replaceWidget(0, view);
    // replaceWidget leaves the old widget without a parent, so it has to be deleted here. This
    // applies to a view installed earlier as much as to the first placeholder. deleteLater waits
    // for the event loop, in case the widget is still handling an event.
    if (placeholder != nullptr)
        placeholder->deleteLater();
}

void BrowserController::installListPane(QWidget* view)
{
    if (fListSplit == nullptr || view == nullptr || fListSplit->widget(0) == view)
        return;
    QWidget* placeholder = fListSplit->replaceWidget(0, view);
    if (placeholder != nullptr)
        placeholder->deleteLater();
}

void BrowserController::installArticleView(QWidget* view)
{
    if (fListSplit == nullptr || view == nullptr || fListSplit->widget(1) == view)
        return;
    // The minimum height was set on the placeholder and would be lost with it, so the new view
    // needs its own before it takes the place.
    view->setMinimumHeight(kListPaneMargin);
    QWidget* placeholder = fListSplit->replaceWidget(1, view);
    if (placeholder != nullptr)
        placeholder->deleteLater();
}

void BrowserController::buildWindow()
{
    auto* window = new BrowserWindow(*this);
    window->setObjectName("BrowserWindow");
    window->setWindowTitle(QStringLiteral("Varnholt"));
    window->setCanBecomeMain(true);

    // The sidebar slot, then the set pane beside the lists; the article
    // list over the article pane.
    auto* content = new QWidget(window);
    content->setObjectName("BrowserContent");
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fSidebar = Pane("SetSidebar", content);
    fSidebar->setFixedWidth(kSidebarWidth);
    // Starts hidden to match fDisplayingSidebar; swapInSidebarView shows it when the set pane is
    // collapsed.
    fSidebar->hide();
    layout->addWidget(fSidebar);
    fBrowserSplit = new kit::SplitView(Qt::Horizontal, content);
    fBrowserSplit->setObjectName("BrowserSplitView");
    fBrowserSplit->addWidget(Pane("SetPane", fBrowserSplit));
    fListSplit = new kit::SplitView(Qt::Vertical, fBrowserSplit);
    fListSplit->setObjectName("ListSplitView");
    fListSplit->addWidget(Pane("ListPane", fListSplit));
    // A shown article pane keeps its minimum when the window shrinks: the
    // lists shrink instead.
    QWidget* articlePane = Pane("ArticlePane", fListSplit);
    articlePane->setMinimumHeight(kListPaneMargin);
    fListSplit->addWidget(articlePane);
    fBrowserSplit->addWidget(fListSplit);
    layout->addWidget(fBrowserSplit, 1);
    window->setCentralWidget(content);

    // A window resize goes to the lists beside the set pane and to the
    // article pane below the lists; only the set pane and the article pane
    // collapse.
    fBrowserSplit->setStretchFactor(0, 0);
    fBrowserSplit->setStretchFactor(1, 1);
    fBrowserSplit->setCollapsible(0, true);
    fBrowserSplit->setCollapsible(1, false);
    fListSplit->setStretchFactor(0, 0);
    fListSplit->setStretchFactor(1, 1);
    fListSplit->setCollapsible(0, false);
    fListSplit->setCollapsible(1, true);
    // A divider dragged all the way collapses its pane; elsewhere it stays
    // within its limits.
    fBrowserSplit->setConstrainPosition([split = fBrowserSplit](int divider, int proposed) {
        // At or below 0 the position passes unchanged so that the set pane can collapse; limiting
        // it would push the divider back to the minimum.
        if (divider != 0 || proposed <= 0)
            return proposed;
        return constrainBrowserDivider(proposed, 0, ProposedMaximum(split));
    });
    fListSplit->setConstrainPosition([split = fListSplit](int divider, int proposed) {
        const int maximum = ProposedMaximum(split);
        // The pane that collapses here lies at the far end, so the test is against the maximum.
        // With a maximum of 599, a proposed 599 passes and collapses the article pane, while 598
        // is pulled back to 599 - kListPaneMargin.
        if (divider != 0 || proposed >= maximum)
            return proposed;
        return constrainListDivider(proposed, 0, maximum);
    });
    // splitterMoved comes from dragging, not from setSizes, so code that sets sizes itself must
    // also see to the sidebar, as toggleSidebar does.
    for (kit::SplitView* split : {fBrowserSplit, fListSplit})
        QObject::connect(split, &QSplitter::splitterMoved, split, [this, split] { splitViewDidResizeSubviews(split); });
    // A split view lays out its panes after its own resize: the new sizes
    // are read on the next turn of the loop.
    fResizeWatch = std::make_unique<ResizeWatch>([this](QObject* watched) {
        // The split view may be destroyed before the queued call runs; the QPointer is then null
        // and the call does nothing. With the watch as context object, Qt drops pending calls once
        // the watch is destroyed.
        QPointer<kit::SplitView> split = static_cast<kit::SplitView*>(watched);
        QMetaObject::invokeMethod(
            fResizeWatch.get(),
            [this, split] {
                if (split)
                    splitViewDidResizeSubviews(split);
            },
            Qt::QueuedConnection);
    });
    fBrowserSplit->installEventFilter(fResizeWatch.get());
    fListSplit->installEventFilter(fResizeWatch.get());

    // These sizes hold on a first run: restoreState rejects an empty byte array and leaves the
    // split view as it is. They must therefore be set before the saved layouts are read.
    window->resize(kBaseSize);
    fBrowserSplit->setSizes({kInitialSetPaneWidth, kBaseSize.width() - kInitialSetPaneWidth});
    fListSplit->setSizes({kBaseSize.height() / 2, kBaseSize.height() / 2});
    // The saved layouts; a collapsed set pane brings the sidebar back.
    PlatformUserDefaults defaults;
    fBrowserSplit->restoreState(defaults.objectForKey(QString::fromLatin1(kBrowserColumnsName)).toByteArray());
    fListSplit->restoreState(defaults.objectForKey(QString::fromLatin1(kListColumnsName)).toByteArray());
    if (fBrowserSplit->sizes().value(0) == 0)
        swapInSidebarView();
    window->setFrameAutosaveName(QString::fromLatin1(kAutosaveName));
    // Set last on purpose: splitViewDidResizeSubviews returns while fWindow is null, so a call
    // made during the build cannot overwrite the saved layout with the initial sizes.
    fWindow = window;
}

// A collapsed pane reports size 0.
bool BrowserController::articleViewIsHidden() const { return fListSplit->sizes().value(1) == 0; }

void BrowserController::toggleSidebar(const kit::Sender&)
{
    if (fDisplayingSidebar) {
        // The set pane gets its remembered width back out of the lists' share: with 200
        // remembered, sizes of 0 and 800 become 200 and 600. The max keeps the lists' size from
        // going negative in a narrow window.
        const int total = fBrowserSplit->sizes().value(0) + fBrowserSplit->sizes().value(1);
        fBrowserSplit->setSizes({fExpandedSetPaneWidth, std::max(0, total - fExpandedSetPaneWidth)});
        swapOutSidebarView();
    } else {
        const QList<int> sizes = fBrowserSplit->sizes();
        // A pane already at 0 must not replace the remembered width, or expanding would bring back
        // nothing.
        if (sizes.value(0) > 0)
            fExpandedSetPaneWidth = sizes.value(0);
        fBrowserSplit->setSizes({0, sizes.value(0) + sizes.value(1)});
        swapInSidebarView();
    }
}

void BrowserController::swapInSidebarView()
{
    // Both the toggle and the resize handler come here, so a repeated call has to be harmless.
    if (fDisplayingSidebar || fBrowserSplit->parentWidget() == nullptr)
        return;
    fDisplayingSidebar = true;
    fSidebar->show();
    PlatformUserDefaults().setObjectForKey(QStringLiteral("ShowSetSidebar"), true);
}

void BrowserController::swapOutSidebarView()
{
    if (!fDisplayingSidebar)
        return;
    fSidebar->hide();
    fDisplayingSidebar = false;
    PlatformUserDefaults().setObjectForKey(QStringLiteral("ShowSetSidebar"), false);
}

// Reached after a drag and, one loop turn later, after a split view's own resize. It first matches
// the sidebar to the set pane's width, then saves the layout.
void BrowserController::splitViewDidResizeSubviews(kit::SplitView* split)
{
    if (fWindow == nullptr)
        return;
    const QList<int> sizes = split->sizes();
    if (sizes.size() != 2)
        return;
    if (split == fBrowserSplit) {
        // Swaps only when sidebar and set pane disagree. Showing or hiding the sidebar resizes the
        // split view and leads back here; by then the two agree, which ends the cycle.
        if (sizes[0] > 0 && fDisplayingSidebar)
            swapOutSidebarView();
        else if (sizes[0] == 0 && !fDisplayingSidebar)
            swapInSidebarView();
    }
    PlatformUserDefaults defaults;
    // The complete splitter state is saved on every call, and buildWindow reads it back. The
    // separate sizes below are written only if the window has an autosave name.
    defaults.setObjectForKey(QString::fromLatin1(split == fBrowserSplit ? kBrowserColumnsName : kListColumnsName),
                             split->saveState());
    if (fWindow->frameAutosaveName().isEmpty())
        return;
    if (split == fBrowserSplit) {
        defaults.setObjectForKey(QStringLiteral("NZBSetPaneWidthKey"), double(sizes[0]));
        defaults.setObjectForKey(QStringLiteral("NZBHeaderPaneWidthKey"), double(sizes[1]));
    } else if (split == fListSplit && fMode == 0) {
        defaults.setObjectForKey(QStringLiteral("NZBListPaneHeightKey"), double(sizes[0]));
        defaults.setObjectForKey(QStringLiteral("NZBArticlePaneHeightKey"), double(sizes[1]));
        defaults.setObjectForKey(QStringLiteral("NZBArticleViewCollapsed"), sizes[1] == 0);
        articlePaneDidChange(sizes[1] == 0, sizes[0]);
    }
}

void BrowserController::windowFullScreenChanged(bool fullScreen)
{
    PlatformUserDefaults().setObjectForKey(QStringLiteral("InFullScreenMode"), fullScreen);
}

void BrowserController::windowDidBecomeMain()
{
    // Full screen is restored at most once per run, so a user who leaves it is not forced back
    // when the window becomes main again. While the setting is false the flag stays unset and the
    // next activation checks again.
    if (FullScreenRestored() || fWindow == nullptr)
        return;
    if (!PlatformUserDefaults().objectForKey(QStringLiteral("InFullScreenMode")).toBool())
        return;
    // Set before showFullScreen, because that call can make the window main again and re-enter
    // this method.
    FullScreenRestored() = true;
    if (!fWindow->isFullScreen())
        fWindow->showFullScreen();
}

void BrowserController::windowWillClose()
{
    // The guard keeps an exception from escaping into the closing of the window. The browser state
    // is saved first; with no displayed set there is nothing to commit.
    guarded(
        [this] {
            fPanes.saveBrowserState();
            if (CMessageSet* set = fPanes.displayedSet())
                fModel.commitIfNecessary(set);
        },
        "Saving the browser window's state failed");
}

void BrowserController::resetFullScreenRestoreForTesting() { FullScreenRestored() = false; }

void BrowserController::registerForNotifications()
{
    // A second registration would run every update twice, so repeated calls are ignored.
    if (fObservers.count() != 0)
        return;
    fObservers.add(kDoUIUpdateNotification, nullptr, [this](const platform::Notification& note) { doUIUpdate(note); });
}

void BrowserController::doUIUpdate(const platform::Notification& note)
{
    UIUpdate update;
    // GetUIUpdate fills the record from the notification; if it reports failure, the record must
    // not be executed.
    if (!UThreadUIUpdate::GetUIUpdate(note, update))
        return;
    // A failing record is logged and shown; the records after it still run.
    guarded([&] { fExecutor.execute(update); }, "Updating the window for a worker failed");
}

}  // namespace varn::ui::browser
