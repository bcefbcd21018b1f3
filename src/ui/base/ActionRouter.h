// Sends menu and shortcut actions along the responder chain of the key
// window and validates menu items before they show.
//
// The chain for window W: the focus widget in W, then each of its
// ancestors that registered a responder (a view controller registers its
// root view, a window controller its window), then the main window's chain
// when W is not the main window, then the last responder (the shell's
// command handler).  Menus validate on aboutToShow; shortcuts validate on
// ShortcutOverride, before Qt matches the key, so a disabled item's
// shortcut never fires.
#pragma once

#include "ui/base/MenuValidating.h"
#include "ui/kit/Responder.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace varn::ui {

// What a registered responder's view is, for the composer and article
// focus tests of menu validation.
enum class ResponderRole { Other, MessageView, ArticleView };

class ActionRouter : public QObject {
public:
    explicit ActionRouter(kit::Responder* lastResponder, QObject* parent = nullptr);
    ~ActionRouter() override;

    // Registers (or, with null, removes) the responder of a widget.
    static void registerResponder(QWidget* widget, kit::Responder* responder,
                                  ResponderRole role = ResponderRole::Other);
    static kit::Responder* responderFor(const QWidget* widget);
    static ResponderRole roleFor(const QWidget* widget);

    // An action's selector and tag, as set by the menu definition.
    static void setAction(QAction* action, std::string_view selector, int tag = 0);
    static std::string selectorOf(const QAction* action);
    static int tagOf(const QAction* action);

    // The chain for a window (null: the key window).
    std::vector<kit::Responder*> chainFor(QWidget* window = nullptr) const;
    // The first responder along the chain implementing the selector.
    kit::Responder* targetFor(std::string_view selector, QWidget* window = nullptr) const;

    // Where the key window's focus is: a MessageView before any ArticleView
    // on the walk from its focus widget (composer), or an ArticleView first
    // (article).  Both false when the key window is the browser.
    struct Focus {
        bool composer = false;
        bool article = false;
    };
    Focus focusOf(QWidget* keyWindow, QWidget* browserWindow) const;

    // Validates an item: enabled, and any title or check mark.
    void validate(QAction* action, QWidget* window = nullptr) const;
    void validateMenu(QMenu* menu, QWidget* window = nullptr) const;
    // Validates an item against a chosen target (disabled without one).
    static void validateWithTarget(QAction& action, kit::Responder* target);
    // Sends the item's action along the chain; false when nobody took it.
    bool perform(QAction* action, QWidget* window = nullptr);

    // The chain starting at a view: the view and its ancestors in its
    // window, then the main window's chain when the view's window is not
    // the main one, then the last responder.
    std::vector<kit::Responder*> chainFromView(QWidget* view) const;

    // Validates each menu (and submenu) of the bar as it is about to show
    // and sends its items' actions when triggered.  A menu popped up for a
    // view (a context menu, kit::popUpContextMenu) validates and sends
    // along the chain from that view, also in its submenus, whether or not
    // the view has the focus or its window is active.
    void attachMenuBar(QMenuBar* bar);
    void attachMenu(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachMenu(QMenu* menu, QMenu* root);
    void appendWidgetChain(QWidget* window, std::vector<kit::Responder*>& chain) const;
    void appendChainFrom(QWidget* widget, QWidget* window, std::vector<kit::Responder*>& chain) const;
    void appendMainAndLast(QWidget* window, std::vector<kit::Responder*>& chain) const;
    static kit::Responder* firstImplementer(const std::vector<kit::Responder*>& chain, std::string_view selector);
    static bool performWithTarget(QAction* action, kit::Responder* target);
    // The chain for a menu's items: from the view the root menu last
    // popped up for, else the key window's.
    std::vector<kit::Responder*> chainForMenu(QMenu* root) const;

    kit::Responder* fLast;
    std::vector<QPointer<QMenuBar>> fBars;
    // Each attached root menu and the view it last showed for (none when
    // it last showed as a plain menu).
    std::map<QMenu*, QPointer<QWidget>> fMenuViews;
};

}  // namespace varn::ui
