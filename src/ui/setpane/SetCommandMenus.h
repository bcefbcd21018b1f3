// The menus of set commands shared by the set pane's bar, the outline's
// context menu and the compact sidebar: what they hold (the add menu, the
// general set commands, the NZB set commands), copies of their items for
// the context menus, the pull-down button that shows one, and a menu whose
// items all go to one controller: it fills itself just before it shows,
// validates every item with that controller and sends it the chosen one.
#pragma once

#include "ui/kit/Responder.h"

#include <QMenu>
#include <QString>
#include <QToolButton>

#include <functional>
#include <vector>

namespace varn::ui::setpane {

// One item: a null title is a separator.
struct SetMenuEntry {
    const char* title = nullptr;
    const char* selector = nullptr;
    int tag = 0;
};

// The add menu of the set pane (newSub:, newArchive:, newFolder:, addNZB:)
// and of the sidebar (newItem: with tags 0 to 3).
const std::vector<SetMenuEntry>& setPaneAddEntries();
const std::vector<SetMenuEntry>& sidebarAddEntries();
// The set commands of ordinary sets and of NZB sets.
const std::vector<SetMenuEntry>& generalSetEntries();
const std::vector<SetMenuEntry>& nzbSetEntries();

// Appends the entries' items (their selectors and tags as ActionRouter
// reads them).
void appendSetMenuEntries(QMenu& menu, const std::vector<SetMenuEntry>& entries);
// A pull-down menu: item 0 is the button's face (no action), the entries
// follow.
QMenu* makePullDownMenu(QWidget* parent, const std::vector<SetMenuEntry>& entries);
// Copies of from's items from index first on (separators and submenus
// included) appended to into.
void appendCopiesOfItems(const QMenu& from, int first, QMenu& into);
// Removes (and deletes) every item of menu from index first on.
void removeItemsFrom(QMenu& menu, int first);
// Makes menu's items from index keep on copies of source's items, unless
// they already are (the items stay while the same source is asked for).
void refillWithCopies(QMenu& menu, int keep, const QMenu& source);

// Sends a menu's items (and its submenus' items) to one responder and
// validates them with it as the menu is about to show, after fill ran.
class TargetedMenu : public QObject {
public:
    using TargetFor = std::function<kit::Responder*(const QAction*)>;
    TargetedMenu(QMenu* menu, TargetFor target, std::function<void(QMenu&)> fill = {});

    // What aboutToShow runs: fill, then validation.
    void prepare();
    // Sends the item's action; false when no responder took it.
    bool send(QAction* action);

private:
    void validate(QMenu& menu);
    // Enabled, titled and checked as the target decides; disabled without
    // one.
    static void validateItem(QAction& action, kit::Responder* target);
    void listenTo(QMenu* menu);

    QMenu* fMenu;
    TargetFor fTarget;
    std::function<void(QMenu&)> fFill;
};

// The pull-down buttons of the set pane's bar and the sidebar: a picture
// in place of a bezel, its normal picture or, while pressed, its pushed
// one, and optionally a small arrow at the bottom that says a menu pulls
// down; a press pops the menu up at once.
class SetPullDownButton : public QToolButton {
public:
    explicit SetPullDownButton(QWidget* parent = nullptr);
    // Pictures by name (empty: none); the normal one also names the button.
    void setNormalImage(const QString& name);
    void setPushedImage(const QString& name);
    QString normalImage() const { return fNormal; }
    QString pushedImage() const { return fPushed; }
    // The picture shown now.
    QString currentImage() const;
    // The pull-down arrow under the picture (none by default).
    void setArrowAtBottom(bool atBottom);
    bool arrowAtBottom() const { return fArrowAtBottom; }
    // Where the arrow is drawn (empty without one).
    QRect arrowRect() const;
    static constexpr int kArrowWidth = 7;
    static constexpr int kArrowHeight = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fNormal;
    QString fPushed;
    bool fArrowAtBottom = false;
};

}  // namespace varn::ui::setpane
