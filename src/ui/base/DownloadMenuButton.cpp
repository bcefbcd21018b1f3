/*
 * Tells a click from a hold on the same button. A left press arms a one-shot timer when there are
 * at least two accounts; a release before it fires ends in click(), whose signal performs the
 * stored action on fTarget. If the timer fires first, the account menu pops up and fDidShowMenu
 * makes the release drop the highlight only. Menu choices go to fBrowser, not to fTarget.
 */
#include "ui/base/DownloadMenuButton.h"

#include "foundation/LocalizedStrings.h"

#include <QMouseEvent>

namespace varn::ui {

DownloadMenuButton::DownloadMenuButton(ToolbarMenuSources& sources, QWidget* parent, platform::MainLoopTimers& timers)
    : QPushButton(parent), fSources(sources), fTimer(timers)
{
    connect(this, &QPushButton::clicked, this, [this] { sendAction(); });
}

DownloadMenuButton::~DownloadMenuButton()
{
    killTimer();
    // The menu is a member and dies after this body, so its signals are cut first; a late
    // aboutToHide would otherwise reach a partly destroyed button.
    if (fShownMenu)
        fShownMenu->disconnect(this);
}

void DownloadMenuButton::setAction(std::string selector, kit::Responder* target)
{
    fAction = std::move(selector);
    fTarget = target;
}

void DownloadMenuButton::sendAction()
{
    if (fTarget != nullptr && !fAction.empty())
        fTarget->tryToPerform(fAction, kit::Sender::button(0, text()));
}

void DownloadMenuButton::killTimer() { fTimer.stop(); }

void DownloadMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    fDidShowMenu = false;
    fTracking = true;
    if (!isEnabled())
        return;
    // The base class never sees this press, so the pressed look is set here and cleared by hand on
    // release or when the menu closes.
    setDown(true);
    if (fSources.newsAccounts().size() >= 2)
        fTimer.startOneShot(kHoldInterval, [this] { showMenu(); });
}

void DownloadMenuButton::mouseMoveEvent(QMouseEvent* event)
{
    // The press is ours; the base class would track it again.
    event->accept();
}

void DownloadMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !fTracking) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    fTracking = false;
    killTimer();
    setDown(false);
    if (fDidShowMenu)
        return;  // the menu was the choice; only the highlight goes
    // A release outside the button cancels the press. Inside it, click() emits the clicked signal
    // that the base class would have sent.
    if (isEnabled() && rect().contains(event->position().toPoint()))
        click();
}

std::unique_ptr<QMenu> DownloadMenuButton::menu()
{
    const std::vector<ToolbarMenuSources::Account> accounts = fSources.newsAccounts();
    if (accounts.size() < 2)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    QAction* all = menu->addAction(QString::fromStdString(GetLocalizedCText(6200, 35)));
    // The tag -1 stands for all accounts; menuItemClick() tests for it before it looks up an ID.
    all->setData(-1);
    menu->addSeparator();
    for (const auto& account : accounts) {
        QAction* entry = menu->addAction(account.name);
        entry->setData(account.id);
        entry->setEnabled(account.active);
    }
    for (QAction* entry : menu->actions()) {
        if (!entry->isSeparator()) {
            const std::int32_t tag = entry->data().toInt();
            connect(entry, &QAction::triggered, this, [this, tag] { menuItemClick(tag); });
        }
    }
    return menu;
}

void DownloadMenuButton::showMenu()
{
    std::unique_ptr<QMenu> built = menu();
    if (!built)
        return;
    // Set only once a menu exists: if the accounts fell below two during the hold, the release
    // still counts as a click.
    fDidShowMenu = true;
    if (fShownMenu)
        fShownMenu->disconnect(this);
    fShownMenu = std::move(built);
    connect(fShownMenu.get(), &QMenu::aboutToHide, this, [this] { menuDidEndTracking(); });
    // At the button's lower-left corner, 3 points below it.
    fShownMenuPosition = QPoint(0, height() + 3);
    fShownMenu->popup(mapToGlobal(fShownMenuPosition));
}

void DownloadMenuButton::menuDidEndTracking()
{
    setDown(false);
    // This cuts only the menu's own signals. The entries are separate senders, so a choice still
    // arrives after the menu hides.
    if (fShownMenu)
        fShownMenu->disconnect(this);
}

void DownloadMenuButton::menuItemClick(std::int32_t tag)
{
    if (fBrowser == nullptr)
        return;
    if (tag == -1) {
        fBrowser->tryToPerform("downloadDisplayed:", kit::Sender::menuItem(tag));
        return;
    }
    // The accounts are read afresh, so a choice whose account has gone since the menu was built
    // does nothing.
    for (const auto& account : fSources.newsAccounts()) {
        if (account.id == tag) {
            fBrowser->tryToPerform("downloadOne:", kit::Sender::menuItem(tag, account.name));
            return;
        }
    }
}

}  // namespace varn::ui
