// A window's toolbar: items named by identifiers, each with a label, an
// image or a view, an action sent to its target, and a validation that asks
// the target whether the item is enabled.  Items that do not fit, and every
// item in the overflow menu, appear in their menu form.  There is no
// text-only or small display mode.
#pragma once

#include "ui/kit/Responder.h"
#include "ui/kit/Sender.h"
#include "ui/kit/Timer.h"

#include <QIcon>
#include <QString>
#include <QToolBar>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace varn::ui::kit {

class Toolbar;

class ToolbarItem {
public:
    explicit ToolbarItem(QString identifier);
    virtual ~ToolbarItem();
    ToolbarItem(const ToolbarItem&) = delete;
    ToolbarItem& operator=(const ToolbarItem&) = delete;

    const QString& identifier() const { return fIdentifier; }
    const QString& label() const { return fLabel; }
    void setLabel(QString label);
    const QIcon& image() const { return fImage; }
    void setImage(QIcon image);
    const std::string& action() const { return fAction; }
    void setAction(std::string selector) { fAction = std::move(selector); }
    Responder* target() const { return fTarget; }
    void setTarget(Responder* target) { fTarget = target; }
    std::int32_t tag() const { return fTag; }
    void setTag(std::int32_t tag) { fTag = tag; }

    bool isEnabled() const { return fEnabled; }
    virtual void setEnabled(bool enabled);

    // The item's own widget (a segmented control, a button); null for a
    // plain button item, which the toolbar shows as an action.
    QWidget* view() const { return fView; }
    void setView(QWidget* view);

    // Asks the target whether the item is enabled.  The default sets
    // enabled from the target's validateToolbarItem (enabled without one).
    virtual void validate();
    // The menu entry standing for the item in the overflow menu; null for
    // the toolbar's default (an entry with the label sending the action).
    // The toolbar owns neither; the item keeps what it returns.
    virtual QAction* menuFormRepresentation();

    // Sends the item's action to its target with the item as sender.
    void sendAction();

    Toolbar* toolbar() const { return fToolbar; }
    // The action the toolbar made for an item without a view.
    QAction* toolbarAction() const { return fToolbarAction; }

private:
    friend class Toolbar;

    QString fIdentifier;
    QString fLabel;
    QIcon fImage;
    std::string fAction;
    Responder* fTarget = nullptr;
    std::int32_t fTag = 0;
    bool fEnabled = true;
    QWidget* fView = nullptr;
    Toolbar* fToolbar = nullptr;
    QAction* fToolbarAction = nullptr;
};

class Toolbar : public QToolBar {
public:
    explicit Toolbar(QString identifier, QWidget* parent = nullptr,
                     platform::MainLoopTimers& timers = platform::MainLoopTimers::Shared());
    ~Toolbar() override;

    const QString& identifier() const { return fIdentifier; }

    // Appends an item; the toolbar owns it.
    ToolbarItem* addItem(std::unique_ptr<ToolbarItem> item);
    const std::vector<std::unique_ptr<ToolbarItem>>& items() const { return fItems; }
    ToolbarItem* itemWithIdentifier(const QString& identifier) const;
    // Removes every item with its widget or action, and every separator
    // and space (a configuration about to be rebuilt).
    void removeAllItems();

    // Validates every item (after input and on a status update).
    void validateVisibleItems();
    // Validates the items on the next turn of the main loop after each key
    // or mouse release in the toolbar's window (on by default).
    void setValidatesAfterInput(bool on);

    // Fills menu with the items' menu forms, in order.
    void fillOverflowMenu(QMenu& menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString fIdentifier;
    std::vector<std::unique_ptr<ToolbarItem>> fItems;
    bool fValidatesAfterInput = false;
    Timer fValidation;
    // Default menu forms made for items without their own.
    std::vector<std::unique_ptr<QAction>> fDefaultForms;
};

}  // namespace varn::ui::kit
