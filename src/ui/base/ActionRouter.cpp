/*
 * Finds the object that handles a menu item or shortcut, from routing data kept as dynamic
 * properties on widgets and actions. A lookup gathers responders into an ordered list without
 * duplicates; the first that responds to the selector becomes the target, which both sets the
 * item's state and carries out its action. Lists are built when needed and never stored, so a
 * change of focus or registration counts at the next lookup. Menus start this through signals
 * connected in attachMenu, shortcuts through an event filter on the application.
 */
#include "ui/base/ActionRouter.h"

#include "ui/base/Guarded.h"
#include "ui/kit/ContextMenu.h"
#include "ui/kit/WindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>

namespace varn::ui {

namespace {

constexpr const char* kResponderProperty = "varnResponder";
constexpr const char* kRoleProperty = "varnResponderRole";
constexpr const char* kSelectorProperty = "varnSelector";
constexpr const char* kTagProperty = "varnTag";
constexpr const char* kAttachedProperty = "varnRouted";

QWidget* keyWindow() { return QApplication::activeWindow(); }

}  // namespace

ActionRouter::ActionRouter(kit::Responder* lastResponder, QObject* parent) : QObject(parent), fLast(lastResponder)
{
    if (qApp != nullptr)
        qApp->installEventFilter(this);
}

ActionRouter::~ActionRouter()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

void ActionRouter::registerResponder(QWidget* widget, kit::Responder* responder, ResponderRole role)
{
    if (widget == nullptr)
        return;
    // The property holds a bare address, so the widget neither owns the responder nor learns of
    // its end. Register null before the responder is destroyed, or later chains would carry a
    // dangling pointer. Null is stored as 0 and reads back like a widget that was never
    // registered.
    widget->setProperty(kResponderProperty, QVariant::fromValue(reinterpret_cast<quintptr>(responder)));
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

kit::Responder* ActionRouter::responderFor(const QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    return reinterpret_cast<kit::Responder*>(widget->property(kResponderProperty).value<quintptr>());
}

ResponderRole ActionRouter::roleFor(const QWidget* widget)
{
    // A role counts only while a responder is registered: removing one with null makes the widget
    // Other, whatever role property it still carries.
    if (widget == nullptr || responderFor(widget) == nullptr)
        return ResponderRole::Other;
    return static_cast<ResponderRole>(widget->property(kRoleProperty).toInt());
}

void ActionRouter::setAction(QAction* action, std::string_view selector, int tag)
{
    // Selectors need to be ASCII to survive the round trip: they are read here as Latin-1, but
    // selectorOf returns UTF-8, where a byte above 127 would come back as two.
    action->setProperty(kSelectorProperty, QString::fromLatin1(selector.data(), static_cast<qsizetype>(selector.size())));
    action->setProperty(kTagProperty, tag);
}

std::string ActionRouter::selectorOf(const QAction* action)
{
    return action->property(kSelectorProperty).toString().toStdString();
}

// An action without the property reads as tag 0, the same as setAction's default.
int ActionRouter::tagOf(const QAction* action) { return action->property(kTagProperty).toInt(); }

void ActionRouter::appendWidgetChain(QWidget* window, std::vector<kit::Responder*>& chain) const
{
    // Without a focus widget inside this window the walk starts at the window itself, so its own
    // responder is still found.
    QWidget* widget = window->focusWidget();
    if (widget == nullptr || widget->window() != window)
        widget = window;
    appendChainFrom(widget, window, chain);
}

void ActionRouter::appendChainFrom(QWidget* widget, QWidget* window, std::vector<kit::Responder*>& chain) const
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        kit::Responder* responder = responderFor(widget);
        // A responder registered on several widgets keeps only its first, innermost place.
        if (responder != nullptr && std::find(chain.begin(), chain.end(), responder) == chain.end())
            chain.push_back(responder);
        // The test comes after the window's own responder was added. Without the break, the walk
        // from a dialog would go on into the window that owns it, since parentWidget crosses
        // window borders.
        if (widget == window)
            break;
    }
}

void ActionRouter::appendMainAndLast(QWidget* window, std::vector<kit::Responder*>& chain) const
{
    QWidget* main = kit::WindowController::mainWindowController();
    // The given widget may lie inside a window, so its top-level window is compared. With no
    // window at all, the main window's chain is still added.
    if (main != nullptr && (window == nullptr || main != window->window()))
        appendWidgetChain(main, chain);
    if (fLast != nullptr && std::find(chain.begin(), chain.end(), fLast) == chain.end())
        chain.push_back(fLast);
}

std::vector<kit::Responder*> ActionRouter::chainFor(QWidget* window) const
{
    if (window == nullptr)
        window = keyWindow();
    std::vector<kit::Responder*> chain;
    if (window != nullptr)
        appendWidgetChain(window->window(), chain);
    appendMainAndLast(window, chain);
    return chain;
}

std::vector<kit::Responder*> ActionRouter::chainFromView(QWidget* view) const
{
    if (view == nullptr)
        return chainFor(nullptr);
    std::vector<kit::Responder*> chain;
    appendChainFrom(view, view->window(), chain);
    appendMainAndLast(view->window(), chain);
    return chain;
}

std::vector<kit::Responder*> ActionRouter::chainForMenu(QMenu* root) const
{
    const auto found = fMenuViews.find(root);
    // The QPointer is null for a plain menu and also once the view has been destroyed; both cases
    // fall back to the key window.
    if (found != fMenuViews.end() && found->second != nullptr)
        return chainFromView(found->second);
    return chainFor(nullptr);
}

// Expects no null entries, which the append methods guarantee by skipping null responders.
kit::Responder* ActionRouter::firstImplementer(const std::vector<kit::Responder*>& chain, std::string_view selector)
{
    const std::string name(selector);
    for (kit::Responder* responder : chain) {
        if (responder->respondsTo(name))
            return responder;
    }
    return nullptr;
}

kit::Responder* ActionRouter::targetFor(std::string_view selector, QWidget* window) const
{
    return firstImplementer(chainFor(window), selector);
}

ActionRouter::Focus ActionRouter::focusOf(QWidget* key, QWidget* browserWindow) const
{
    Focus focus;
    if (key == nullptr || key == browserWindow)
        return focus;
    QWidget* widget = key->focusWidget();
    if (widget == nullptr)
        widget = key;
    // The nearest view with a role decides: an ArticleView inside a MessageView gives article, not
    // composer. The key window itself is tested before the walk ends.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        const ResponderRole role = roleFor(widget);
        if (role == ResponderRole::MessageView) {
            focus.composer = true;
            return focus;
        }
        if (role == ResponderRole::ArticleView) {
            focus.article = true;
            return focus;
        }
        if (widget == key)
            break;
    }
    return focus;
}

void ActionRouter::validate(QAction* action, QWidget* window) const
{
    const std::string selector = selectorOf(action);
    // Items without a selector and items that open a submenu keep the state they have.
    if (selector.empty() || action->menu() != nullptr)
        return;
    validateWithTarget(*action, targetFor(selector, window));
}

void ActionRouter::validateWithTarget(QAction& action, kit::Responder* target)
{
    if (target == nullptr) {
        action.setEnabled(false);
        return;
    }
    const std::string selector = selectorOf(&action);
    const int tag = tagOf(&action);
    MenuValidation result;
    guarded([&] {
        // Only a target that also implements MenuValidating can give a title or check mark; for
        // others just the enabled state is asked.
        if (auto* validating = dynamic_cast<MenuValidating*>(target))
            result = validating->validateMenuEntry(selector, tag);
        else
            result.enabled = target->validateMenuItem(selector, kit::Sender::menuItem(tag, action.text()));
    });
    action.setEnabled(result.enabled);
    if (result.title)
        action.setText(*result.title);
    // An absent check mark leaves the item as it is. Otherwise it becomes checkable first, as Qt
    // shows a mark only on a checkable action.
    if (result.checked) {
        action.setCheckable(true);
        action.setChecked(*result.checked);
    }
}

void ActionRouter::validateMenu(QMenu* menu, QWidget* window) const
{
    for (QAction* action : menu->actions())
        validate(action, window);
}

bool ActionRouter::perform(QAction* action, QWidget* window)
{
    const std::string selector = selectorOf(action);
    if (selector.empty())
        return false;
    return performWithTarget(action, targetFor(selector, window));
}

bool ActionRouter::performWithTarget(QAction* action, kit::Responder* target)
{
    if (target == nullptr)
        return false;
    const std::string selector = selectorOf(action);
    // Qt toggles a checkable action before it emits triggered, so for a chosen item the state sent
    // is the one after the click: an unchecked item arrives as 1.
    kit::Sender sender = kit::Sender::menuItem(tagOf(action), action->text()).setState(action->isChecked() ? 1 : 0);
    // The represented object is the tag of the submenu holding the item:
    // the colour items tell their menu (background or text) by it.
    for (QObject* holder : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder); menu != nullptr && tagOf(menu->menuAction()) != 0) {
            sender.setRepresentedObject(tagOf(menu->menuAction()));
            break;
        }
    // Stays false unless the target's perform returns true, so finding a target does not by itself
    // count as success.
    bool done = false;
    guarded([&] { done = target->perform(selector, sender); });
    return done;
}

void ActionRouter::attachMenu(QMenu* menu) { attachMenu(menu, menu); }

void ActionRouter::attachMenu(QMenu* menu, QMenu* root)
{
    // Connecting a menu twice would send each chosen item's action twice.
    if (menu->property(kAttachedProperty).toBool())
        return;
    menu->setProperty(kAttachedProperty, true);
    if (menu == root) {
        // The null entry makes chainForMenu use the key window until an opening records a view.
        fMenuViews.emplace(root, nullptr);
        // A menu that goes forgets its view.
        connect(menu, &QObject::destroyed, this, [this, root] { fMenuViews.erase(root); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu, root] {
        // The root menu learns whom it shows for as it opens; its
        // submenus open later and follow it.
        if (menu == root)
            fMenuViews[root] = kit::contextMenuView(*root);
        // One chain serves the whole menu, but each item searches it for its own selector, so
        // neighbouring items can have different targets.
        const std::vector<kit::Responder*> chain = chainForMenu(root);
        for (QAction* action : menu->actions()) {
            const std::string selector = selectorOf(action);
            if (selector.empty() || action->menu() != nullptr)
                continue;
            validateWithTarget(*action, firstImplementer(chain, selector));
        }
    });
    connect(menu, &QMenu::triggered, this, [this, menu, root](QAction* action) {
        // A submenu's items also pass through its parents' signal; only the
        // menu that holds the item sends it.
        if (!menu->actions().contains(action))
            return;
        // The target is looked up again instead of kept from validation, starting from the view
        // recorded when the root opened.
        const std::string selector = selectorOf(action);
        if (!selector.empty())
            performWithTarget(action, firstImplementer(chainForMenu(root), selector));
    });
    // Submenus share the root and so its view. Only those present now are connected: fill a menu
    // with its submenus before attaching it. Plain items may be added later, since both handlers
    // read the actions when they run.
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            attachMenu(sub, root);
    }
}

void ActionRouter::attachMenuBar(QMenuBar* bar)
{
    fBars.emplace_back(bar);
    for (QAction* action : bar->actions()) {
        if (QMenu* menu = action->menu())
            attachMenu(menu);
    }
}

bool ActionRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    // Bars are not owned here; those destroyed since the last key press are dropped before the
    // loop uses them.
    std::erase_if(fBars, [](const QPointer<QMenuBar>& bar) { return bar.isNull(); });
    QWidget* window = keyWindow();
    for (const QPointer<QMenuBar>& bar : fBars) {
        // With an active window, only bars in that window count; without one, the bars of all
        // windows are searched.
        if (window != nullptr && bar->window() != window)
            continue;
        for (QAction* action : bar->findChildren<QAction*>()) {
            // With Ctrl+S pressed, an action on Ctrl+S is validated but one on Ctrl+Shift+S is
            // not.
            if (!action->shortcut().isEmpty() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                validate(action, window);
        }
    }
    // The event is passed on unconsumed; the filter only refreshes the enabled state that Qt's own
    // shortcut matching then reads.
    return QObject::eventFilter(watched, event);
}

}  // namespace varn::ui
