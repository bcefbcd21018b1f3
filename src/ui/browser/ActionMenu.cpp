/*
 * Builds the two action menus from constant tables and reads back which command an entry stands
 * for. MakeActionMenu picks the table, and Fill stores each row's selector and tag on its action
 * as dynamic properties, which ActionMenuCommandOf later turns into a command. The actions are
 * connected to nothing here, so whoever shows the menu has to send the command on.
 */
#include "ui/browser/ActionMenu.h"

#include "foundation/LocalizedStrings.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QVariant>

namespace varn::ui::browser {

namespace {

// Fill writes and ActionMenuCommandOf reads under these same names. They must not match a property
// QAction itself declares, or setProperty would set that one instead.
constexpr const char* kSelectorProperty = "varnActionSelector";
constexpr const char* kTagProperty = "varnActionTag";

struct Entry {
    const char* title;   // none: a separator
    const char* selector;
    // Tells apart rows that share a selector: "mark:" is Mark Read with 0 and Mark Unread with 1.
    int tag;
};

// Files mode: the selected files.
constexpr Entry kFileEntries[] = {
    {"Download Selected", "downloadSelected:", 0},
    {"Download Selected Again", "downloadSelectedAgain:", 0},
    {"Queue", "queueSelection:", 0},
    {"Unqueue", "unqueueSelection:", 0},
    {nullptr, nullptr, 0},
    {"Open", "openInFinder:", 0},
    {"Show in File Manager", "showInFinder:", 0},
    {"Post-Process", "postProcessAll:", 0},
    {"Export NZB...", "exportnzb:", 0},
    {nullptr, nullptr, 0},
    {"Mark Read", "mark:", 0},
    {"Mark Unread", "mark:", 1},
    {nullptr, nullptr, 0},
    {"Delete", "deleteSelection:", 0},
};

// Text mode: the selected articles.
constexpr Entry kThreadEntries[] = {
    {"Reply", "reply:", 0},
    {"Follow Up", "followup:", 0},
    {"Forward", "forward:", 0},
    {nullptr, nullptr, 0},
    {"Mark Read", "mark:", 0},
    {"Mark Unread", "mark:", 1},
    {"Queue for Download", "mark:", 2},
    {"Mark Thread for Download", "mark:", 6},
    {nullptr, nullptr, 0},
    {"Kill Subject", "kill:", 0},
    {"Kill Author", "kill:", 1},
    {"Kill Thread", "kill:", 2},
    {nullptr, nullptr, 0},
    {"New Rule by Subject...", "newRuleBySubject:", 0},
    {"New Rule by Author...", "newRuleByAuthor:", 0},
    {nullptr, nullptr, 0},
    {"Show Raw Source", "showRawSource:", 0},
};

// N is deduced from the table, so rows can be added without a count to keep in step.
template <std::size_t N>
void Fill(QMenu& menu, const Entry (&entries)[N])
{
    for (const Entry& entry : entries) {
        if (entry.title == nullptr) {
            menu.addSeparator();
            continue;
        }
        // The table's title is also the key for the translation, so rewording it changes what is
        // looked up. The selector stays untranslated.
        QAction* action = menu.addAction(QString::fromStdString(LocalizedString(entry.title)));
        action->setProperty(kSelectorProperty, QString::fromLatin1(entry.selector));
        action->setProperty(kTagProperty, entry.tag);
    }
}

}  // namespace

std::unique_ptr<QMenu> MakeActionMenu(bool threads)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(threads ? QStringLiteral("threadActionTBMenu") : QStringLiteral("actionTBMenu"));
    if (threads)
        Fill(*menu, kThreadEntries);
    else
        Fill(*menu, kFileEntries);
    // The caller owns the menu and the menu owns its actions, so a command must be read before the
    // menu is destroyed.
    return menu;
}

std::optional<ActionMenuCommand> ActionMenuCommandOf(const QAction* action)
{
    if (action == nullptr)
        return std::nullopt;
    const QVariant selector = action->property(kSelectorProperty);
    // Separators and actions not made by Fill lack the property, which then reads as an invalid
    // QVariant and gives no command.
    if (!selector.isValid())
        return std::nullopt;
    return ActionMenuCommand{selector.toString().toStdString(), action->property(kTagProperty).toInt()};
}

}  // namespace varn::ui::browser
