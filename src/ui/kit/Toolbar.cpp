/*
 * Implements a toolbar whose items hold their own label, image and enabled state and push them to
 * a QAction or a custom view. The toolbar owns the items. After input in its window it arms a zero
 * delay timer, which has the items ask their targets whether they are enabled. A triggered button
 * or overflow menu entry ends in sendAction, which passes the action to the target.
 */
#include "ui/kit/Toolbar.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QToolButton>

namespace varn::ui::kit {

namespace {

// Labels are plain text: an ampersand is shown, never taken as a mnemonic.
QString ActionText(QString label)
{
    // "Cut & Paste" becomes "Cut && Paste", which Qt shows with one ampersand.
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

ToolbarItem::ToolbarItem(QString identifier) : fIdentifier(std::move(identifier)) {}

ToolbarItem::~ToolbarItem() = default;

// The item keeps the value itself, so it can be set before addItem has made an action; addItem
// then reads it.
void ToolbarItem::setLabel(QString label)
{
    fLabel = std::move(label);
    if (fToolbarAction != nullptr)
        fToolbarAction->setText(ActionText(fLabel));
}

void ToolbarItem::setImage(QIcon image)
{
    fImage = std::move(image);
    if (fToolbarAction != nullptr)
        fToolbarAction->setIcon(fImage);
}

void ToolbarItem::setEnabled(bool enabled)
{
    fEnabled = enabled;
    if (fView != nullptr)
        fView->setEnabled(enabled);
    if (fToolbarAction != nullptr)
        fToolbarAction->setEnabled(enabled);
}

void ToolbarItem::setView(QWidget* view)
{
    // addItem looks at the view when the item is added, so it has to be set before that to appear
    // in the bar. The view takes over the state set so far.
    fView = view;
    if (fView != nullptr)
        fView->setEnabled(fEnabled);
}

void ToolbarItem::validate()
{
    // Without a target the state set by hand stays.
    if (fTarget != nullptr)
        setEnabled(fTarget->validateToolbarItem(*this));
}

QAction* ToolbarItem::menuFormRepresentation() { return nullptr; }

void ToolbarItem::sendAction()
{
    // The state is checked again, as an overflow menu entry keeps the one it had when the menu was
    // filled.
    if (fTarget != nullptr && !fAction.empty() && fEnabled)
        fTarget->tryToPerform(fAction, Sender::toolbarItem(fTag, fLabel));
}

Toolbar::Toolbar(QString identifier, QWidget* parent, platform::MainLoopTimers& timers)
    : QToolBar(parent), fIdentifier(std::move(identifier)), fValidation(timers)
{
    setObjectName(fIdentifier);
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setValidatesAfterInput(true);
}

Toolbar::~Toolbar()
{
    // Takes the filter off the application and drops a pending run, whose closure captures this.
    setValidatesAfterInput(false);
}

void Toolbar::setValidatesAfterInput(bool on)
{
    // Without an application the flag stays unchanged, so a later call can still install the
    // filter.
    if (on == fValidatesAfterInput || qApp == nullptr)
        return;
    fValidatesAfterInput = on;
    if (on) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
        fValidation.stop();
    }
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events of the whole application, so the type is tested first, and the widget
    // test must come before the cast. While a run is pending, further input arms no second one.
    const QEvent::Type type = event->type();
    // A context menu request counts as input too: the right click that
    // made it may have changed the selection, and its release goes to the
    // menu it opened, not to this window.
    if ((type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease || type == QEvent::ContextMenu) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window() && !fValidation.isActive()) {
        // After the input has had its effect.
        fValidation.startOneShot(std::chrono::milliseconds(0), [this] { validateVisibleItems(); });
    }
    return QToolBar::eventFilter(watched, event);
}

ToolbarItem* Toolbar::addItem(std::unique_ptr<ToolbarItem> item)
{
    // The raw pointer stays valid after the move into fItems, since the item itself stays where it
    // is.
    ToolbarItem* raw = item.get();
    raw->fToolbar = this;
    if (raw->view() != nullptr) {
        addWidget(raw->view());
    } else {
        QAction* action = addAction(raw->image(), ActionText(raw->label()));
        action->setObjectName(raw->identifier());
        action->setEnabled(raw->isEnabled());
        // The closure relies on the item outliving the action's use; removeAllItems drops both in
        // one call.
        QObject::connect(action, &QAction::triggered, this, [raw] { raw->sendAction(); });
        raw->fToolbarAction = action;
    }
    fItems.push_back(std::move(item));
    return raw;
}

ToolbarItem* Toolbar::itemWithIdentifier(const QString& identifier) const
{
    for (const auto& item : fItems) {
        if (item->identifier() == identifier)
            return item.get();
    }
    return nullptr;
}

void Toolbar::removeAllItems()
{
    // The items go first: an item owning its control lets go of it while
    // the toolbar still holds it, and the widget goes with its action.
    fItems.clear();
    fDefaultForms.clear();
    // A copy, because removeAction changes the toolbar's own list during the loop.
    const QList<QAction*> all = actions();
    for (QAction* action : all) {
        removeAction(action);
        delete action;
    }
}

void Toolbar::validateVisibleItems()
{
    for (const auto& item : fItems)
        item->validate();
}

void Toolbar::fillOverflowMenu(QMenu& menu)
{
    // The toolbar owns the default entries, not the menu, so they must last while the menu is in
    // use. A new fill destroys those of the previous one.
    fDefaultForms.clear();
    for (const auto& item : fItems) {
        // An item's own entry is added as it is; its text and state are the item's business.
        QAction* form = item->menuFormRepresentation();
        if (form == nullptr) {
            auto made = std::make_unique<QAction>(ActionText(item->label()));
            ToolbarItem* raw = item.get();
            made->setEnabled(raw->isEnabled());
            QObject::connect(made.get(), &QAction::triggered, this, [raw] { raw->sendAction(); });
            form = made.get();
            fDefaultForms.push_back(std::move(made));
        }
        menu.addAction(form);
    }
}

}  // namespace varn::ui::kit
