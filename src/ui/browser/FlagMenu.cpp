/*
 * Builds the flag menu's entries and turns a chosen entry back into its flag number. FillFlagMenu
 * stores the number as the entry's data next to a marker property, and FlagMenuTag reads the data
 * only when the marker is there, so the two must change together. Each entry also gets its flag:
 * action through ActionRouter, while ConnectFlagPullDown sends that action from one button to one
 * target.
 */
#include "ui/browser/FlagMenu.h"

#include "ui/base/ActionRouter.h"
#include "ui/common/ColorExtensions.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Sender.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <array>

namespace varn::ui {

namespace {

constexpr const char* kFlagEntryProperty = "varnFlagEntry";

// The flags in label order; label 0 is no flag.
constexpr std::array<const char*, 8> kFlagTitles{"No Flag", "Red",  "Orange", "Yellow",
                                                 "Green",   "Blue", "Purple", "Gray"};

QIcon FlagSwatch(int flag)
{
    QPixmap swatch(20, 12);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    if (flag == 0) {
        painter.setPen(QColor(0, 0, 0, 140));
        // A one-pixel outline covers one pixel more than its rectangle each way, so 19 by 11 keeps
        // the right and bottom edges inside the 20 by 12 swatch.
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    } else {
        painter.fillRect(swatch.rect(), flagColor(flag));
    }
    return QIcon(swatch);
}

}  // namespace

std::unique_ptr<QMenu> MakeFlagMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("flagTBMenu"));
    FillFlagMenu(*menu);
    return menu;
}

void FillFlagMenu(QMenu& menu)
{
    for (int flag = 0; flag < static_cast<int>(kFlagTitles.size()); ++flag) {
        QAction* entry = menu.addAction(FlagSwatch(flag), QString::fromUtf8(kFlagTitles[static_cast<std::size_t>(flag)]));
        entry->setData(flag);
        entry->setProperty(kFlagEntryProperty, true);
        ActionRouter::setAction(entry, "flag:", flag);
        if (flag == 0)
            menu.addSeparator();
    }
}

int FlagMenuTag(const QAction* action)
{
    // An entry without the property yields an invalid variant, which reads as false. The answer is
    // then -1, as 0 is a real flag.
    if (action == nullptr || !action->property(kFlagEntryProperty).toBool())
        return -1;
    return action->data().toInt();
}

void ConnectFlagPullDown(QToolButton& button, kit::Responder& target)
{
    // The button reports only the entries chosen from the menu it popped.
    QObject::connect(&button, &QToolButton::triggered, &button, [&target](QAction* action) {
        // The lambda keeps a reference, so target must outlive the button.
        const int tag = FlagMenuTag(action);
        if (tag >= 0)
            target.tryToPerform("flag:", kit::Sender::menuItem(tag, action->text()));
    });
}

}  // namespace varn::ui
