/*
 * Answers the files pane's requests by passing them to the browser window or to the callbacks in
 * the wiring. Callbacks are looked up at the time of each request, so a set pane that is built
 * later is picked up without any registration. Where a callback is unset the request is dropped or
 * falls back to a default. In the other direction, establishProgress passes the window's request
 * on to the pane.
 */
#include "ui/lists/files/BrowserFilesPaneHost.h"

#include "ui/browser/BrowserController.h"
#include "ui/browser/ProgressWorld.h"
#include "ui/browser/SetDisplay.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/groups/GroupWindowController.h"
#include "ui/kit/SplitView.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include <QApplication>

namespace varn::ui {

BrowserFilesPaneHost::BrowserFilesPaneHost(browser::BrowserController& browser, FilesPaneWiring wiring)
    : fBrowser(browser), fWiring(std::move(wiring))
{
}

BrowserFilesPaneHost::~BrowserFilesPaneHost() = default;

int BrowserFilesPaneHost::mode() { return fBrowser.mode(); }

void BrowserFilesPaneHost::updateViewControlForView(int index) { fBrowser.updateViewControlForView(index); }

void BrowserFilesPaneHost::updateModeControlForMode(int mode) { fBrowser.updateModeControlForMode(mode); }

void BrowserFilesPaneHost::endSetRenameEditing()
{
    // The callback may be unset, or may answer null before the set pane is built; in both cases
    // there is no rename to end.
    setpane::SetViewController* setPane = fWiring.setPane ? fWiring.setPane() : nullptr;
    if (setPane == nullptr || setPane->tableView() == nullptr)
        return;
    setPane->tableView()->setEditRow(-1);
    setPane->tableView()->endEditing(true);
}

bool BrowserFilesPaneHost::articleViewHidden() { return fBrowser.articleViewIsHidden(); }

void BrowserFilesPaneHost::showArticleView(bool show)
{
    kit::SplitView* split = fBrowser.listSplitView();
    // show equal to "not hidden" means the view is already in the wanted state. Returning then
    // keeps the divider where the user put it.
    if (split == nullptr || show == !fBrowser.articleViewIsHidden())
        return;
    // The new sizes are made from the sum of the present ones, so the splitter's overall extent
    // does not change.
    const QList<int> sizes = split->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // The sizes set below fit exactly two panes, and a total of zero leaves nothing to divide.
    if (sizes.size() != 2 || total <= 0)
        return;
    // The second entry is the article view. With a total of 801, showing gives 400 and 401, and
    // hiding gives 801 and 0. Showing does not bring back an earlier divider position.
    split->setSizes(show ? QList<int>{total / 2, total - total / 2} : QList<int>{total, 0});
}

void BrowserFilesPaneHost::saveArticleViewCollapsed() { fBrowser.saveArticleViewCollapsed(); }

bool BrowserFilesPaneHost::savedArticleViewCollapsedValid() { return fBrowser.savedArticleViewCollapsedValid(); }

bool BrowserFilesPaneHost::savedArticleViewCollapsed() { return fBrowser.savedArticleViewCollapsed(); }

void BrowserFilesPaneHost::articleViewGoingAway()
{
    if (fWiring.articleViewGoingAway)
        fWiring.articleViewGoingAway();
}

// Goes through the application's top-level windows by type, so no pointer to the newsgroup window
// has to be kept. The list is Qt's copy, and closing a window does not disturb the loop.
void BrowserFilesPaneHost::closeGroupsWindow()
{
    // The pane takes the newsgroup view: a separate newsgroup window goes.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* groups = dynamic_cast<groups::GroupWindowController*>(window); groups != nullptr && groups->isVisible())
            groups->close();
}

void BrowserFilesPaneHost::closeSearchWindow()
{
    if (fWiring.closeSearchWindow)
        fWiring.closeSearchWindow();
}

namespace {

// The set pane's four buttons (and the sidebar's) follow what the list
// pane shows.
template <class Step>
void WithPaneSide(const FilesPaneWiring& wiring, Step step)
{
    // The pane side wins when it is there; the set pane is used when paneSide is unset or answers
    // null. At most one of them gets the step, and with neither the step is dropped. The two types
    // need no common base, because the callers pass generic lambdas that are compiled for each.
    if (browser::SetPaneSide* side = wiring.paneSide ? wiring.paneSide() : nullptr)
        step(*side);
    else if (setpane::SetViewController* setPane = wiring.setPane ? wiring.setPane() : nullptr)
        step(*setPane);
}

}  // namespace

void BrowserFilesPaneHost::groupsDisplayed(bool shown)
{
    WithPaneSide(fWiring, [&](auto& side) { side.groupsDisplayed(shown); });
}

void BrowserFilesPaneHost::searchDisplayed(bool shown)
{
    WithPaneSide(fWiring, [&](auto& side) { side.searchDisplayed(shown); });
}

void BrowserFilesPaneHost::draftsDisplayed(bool shown)
{
    WithPaneSide(fWiring, [&](auto& side) { side.draftsDisplayed(shown); });
}

void BrowserFilesPaneHost::sentDisplayed(bool shown)
{
    WithPaneSide(fWiring, [&](auto& side) { side.sentDisplayed(shown); });
}

// The toolbar's items (queue, delete, post-process...) follow the
// selection.
void BrowserFilesPaneHost::headerTableViewSelectionDidChange() { fBrowser.updateToolbarStatus(); }

// The window's progress follows the pane's set: the pane re-reads it.
void BrowserFilesPaneHost::establishProgress()
{
    // Null until InstallFilesPane has made the pane, as the host exists before it.
    if (pane != nullptr)
        pane->establishProgress();
}

void BrowserFilesPaneHost::updateToolbarStatus() { fBrowser.updateToolbarStatus(); }

bool BrowserFilesPaneHost::autoQuitIfDone()
{
    // A callback that is set decides alone; its false does not lead on to the program's default.
    return fWiring.autoQuitIfDone ? fWiring.autoQuitIfDone() : browser::ProgressAutoQuitIfDone();
}

bool BrowserFilesPaneHost::filterViewShown()
{
    // Read from the defaults on each call and not kept, so a changed setting counts at the next
    // request.
    return PlatformUserDefaults().objectForKey(QStringLiteral("ThreadFilterView")).toBool();
}

}  // namespace varn::ui
