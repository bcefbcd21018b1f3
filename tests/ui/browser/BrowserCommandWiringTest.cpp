// The browser's toolbar and commands in the program's own window: built
// with the browser window, reached through the shell's commands and its
// menus, and following the window's mode.
#include "ui/browser/BrowserToolbar.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/WindowController.h"
#include "ui/base/ActionRouter.h"
#include "ui/shell/EngineCommandTargets.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"
#include "ui/base/ToolbarItems.h"
#include "ui/common/PlatformUserDefaults.h"
#include "platform/MainThreadQueue.h"

#include "ui/shell/MenuProbe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace varn::ui::browser {
namespace {

// One long walk through a real ShellController: toolbar, command targets, menus and colour panel
// are checked on the same window, so later steps see the state that earlier ones left.
TEST(BrowserCommandWiring, TheBrowserWindowCarriesTheToolbarAndTheShellReachesItsCommands)
{
    // A toolbar arrangement saved earlier would replace the default items compared below.
    PlatformUserDefaults().removeObjectForKey(QString::fromLatin1(BrowserToolbar::kConfigurationKey));
    {
        ShellController controller;
        controller.loadBrowserWindow();
        kit::WindowController* window = controller.browserWindow();
        ASSERT_NE(window, nullptr);
        auto* toolbar = window->findChild<BrowserToolbar*>();
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(toolbar->itemIdentifiers(), BrowserToolbar::defaultItemIdentifiers());
        kit::Responder* browser = controller.commandTargets().browser();
        ASSERT_NE(browser, nullptr);
        for (const char* selector : {"clear:", "latestAll:", "downloadAll:", "kill:", "exportnzb:", "viewChanged:"})
            EXPECT_TRUE(browser->respondsTo(selector)) << selector;

        // A mode switch from the menus reaches the window, and the toolbar
        // follows it.
        controller.commands().perform("viewInFileMode:", kit::Sender::menuItem(0));
        auto* mode = dynamic_cast<ToolbarSegmentedItem*>(toolbar->itemWithIdentifier(QStringLiteral("Toolbar Mode")));
        auto* view = dynamic_cast<ToolbarSegmentedItem*>(toolbar->itemWithIdentifier(QStringLiteral("Toolbar View")));
        ASSERT_NE(mode, nullptr);
        ASSERT_NE(view, nullptr);
        // The command was sent through the shell, not through the toolbar, so a selected segment 1
        // shows that the control follows the window.
        EXPECT_EQ(mode->control()->selectedSegment(), 1);
        // The view segments change their meaning with the mode, so the tooltip of the third one is
        // read after the switch.
        EXPECT_EQ(view->control()->buttonForSegment(2)->toolTip(), QStringLiteral("View images"));

        // The file types in the Download menu, newest suffix first.
        shelltest::MenuProbe probe(*window->menuBar());
        QMenu* types = probe.menuNamed(QStringLiteral("downloadFileTypeMenu"));
        ASSERT_NE(types, nullptr);
        QStringList titles;
        // A separator is written as "-", so that its place in the menu is compared too.
        for (QAction* action : types->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        const QStringList expected{"rar", "par2", "nzb", "nfo", "mp3", "jpg", "-", "Other Type..."};
        EXPECT_EQ(titles, expected);
        // The lists' context menus, which are also the toolbar's action
        // pull-downs, carry the same types below their download commands.
        for (const char* name : {"articleListContextMenu", "filesListContextMenu"}) {
            QMenu* list = nullptr;
            // These menus are searched for among the application's top-level widgets by object
            // name, not in the menu bar.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String(name))
                    list = qobject_cast<QMenu*>(widget);
            ASSERT_NE(list, nullptr) << name;
            QMenu* listTypes = nullptr;
            // Holds the selectors found above the type submenu. The loop stops at that submenu, so
            // finding a command in here also proves that it stands above it.
            QStringList before;
            for (QAction* action : list->actions()) {
                if (action->menu() != nullptr && action->text() == QStringLiteral("Download Type")) {
                    listTypes = action->menu();
                    break;
                }
                before << QString::fromStdString(ActionRouter::selectorOf(action));
            }
            ASSERT_NE(listTypes, nullptr) << name;
            EXPECT_TRUE(before.contains(QStringLiteral("downloadSelectedAgain:"))) << name;
            QStringList listTitles;
            for (QAction* action : listTypes->actions())
                listTitles << (action->isSeparator() ? QStringLiteral("-") : action->text());
            EXPECT_EQ(listTitles, expected) << name;
            // A type entry must send the download command itself, not just carry the right title.
            EXPECT_EQ(ActionRouter::selectorOf(listTypes->actions().front()), "downloadType:") << name;
        }

        // A colour item tells its menu's kind: "Other..." of the text
        // colours opens the colour panel.
        QMenu* textColours = nullptr;
        // The menu is recognised by its tag, 3301, and not by its title.
        for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
            if (ActionRouter::tagOf(menu->menuAction()) == 3301)
                textColours = menu;
        ASSERT_NE(textColours, nullptr);
        // The menu is not opened on screen, so the signal is sent by hand; whatever is connected
        // to it has then run before the entries are read.
        emit textColours->aboutToShow();
        QAction* other = nullptr;
        // Both selector and tag are needed, since the other colours of the menu can share the
        // selector; tag 19 marks "Other...".
        for (QAction* action : textColours->actions())
            if (ActionRouter::selectorOf(action) == "colorize:" && ActionRouter::tagOf(action) == 19)
                other = action;
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(controller.actionRouter().perform(other, window));
        QColorDialog* panel = nullptr;
        // The colour panel is a top-level widget of its own. Asking for a visible one keeps a
        // hidden dialog from passing for it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QColorDialog*>(widget); dialog != nullptr && dialog->isVisible())
                panel = dialog;
        ASSERT_NE(panel, nullptr);
        panel->close();
    }
    // The queue is shared by the process, so this comes after the block above has destroyed the
    // controller.
    platform::MainThreadQueue::Shared().EndQuitting();
}

}  // namespace
}  // namespace varn::ui::browser
