#include "ui/shell/ShellBadge.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace varn::ui {

namespace {
const QString kProgramName = QStringLiteral("Varnholt");
}

ShellBadge::ShellBadge() : fController(fDefaults, this), fRelay(fBadge, fController)
{
    // The drawn tile's own marks reach the launcher entry; the engine
    // badge's plain copy of them would only race it.
    fBadge.setSendsLauncherSignal(false);
}

ShellBadge::~ShellBadge() = default;

void ShellBadge::setTitleWindow(QWidget* window) { fTitleWindow = window; }

void ShellBadge::showTile(const QImage& tile, const QString& summary)
{
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(tile)));
    if (fTitleWindow)
        fTitleWindow->setWindowTitle(summary.isEmpty() ? kProgramName : kProgramName + QStringLiteral(" — ") + summary);
}

}  // namespace varn::ui
