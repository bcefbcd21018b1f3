#include "ui/shell/ShellBadge.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace varn::ui {

ShellBadge::ShellBadge() : fController(fDefaults, this), fRelay(fBadge, fController)
{
    // The drawn tile's own marks reach the launcher entry; the engine
    // badge's plain copy of them would only race it.
    fBadge.setSendsLauncherSignal(false);
}

ShellBadge::~ShellBadge() = default;

void ShellBadge::setBadgeWindow(QWidget* window) { fBadgeWindow = window; }

void ShellBadge::showTile(const QImage& tile, const QString& summary)
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tile)));
    // The title names what the window shows (its set); the badge goes with
    // the icon, never over the title.
    if (fBadgeWindow)
        fBadgeWindow->setWindowIconText(summary);
}

}  // namespace varn::ui
