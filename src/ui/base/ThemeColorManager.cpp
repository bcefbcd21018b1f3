#include "ui/base/ThemeColorManager.h"

#include <QGuiApplication>
#include <QPalette>

namespace varn::ui {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0F); }
QColor gray(double white) { return rgb(white, white, white); }

}  // namespace

ThemeColorManager& ThemeColorManager::sharedThemeColorManager()
{
    static ThemeColorManager* manager = [] {
        auto* made = new ThemeColorManager;
        made->initColors();
        return made;
    }();
    return *manager;
}

void ThemeColorManager::initColors()
{
    // The set list.  This desktop is always the newer platform, so the light
    // backgrounds take the newer values.
    fSetLight = {rgb(0.92, 0.92, 0.93), gray(0.96), Qt::white, Qt::white,
                 Qt::white, rgb(0.08, 0.44, 0.95), rgb(0.37, 0.44, 0.58)};
    fSetDark = {rgb(0.19, 0.20, 0.24), rgb(0.15, 0.17, 0.22), gray(0.82), gray(0.95),
                gray(0.75), rgb(0.08, 0.44, 0.95), rgb(0.37, 0.44, 0.58)};
    // The collapsed sidebar.
    fSidebarLight = {gray(0.94), gray(0.96)};
    fSidebarDark = {rgb(0.17, 0.18, 0.21), rgb(0.15, 0.17, 0.22)};
    // The progress bars: background, active, inactive; top then bottom.
    fProgressBar = {rgb(0.64, 0.67, 0.71), rgb(0.95, 0.94, 0.93), rgb(0.26, 0.54, 0.87), rgb(0.29, 0.61, 0.97),
                    gray(0.65), gray(0.72),
                    rgb(0.09, 0.11, 0.12), rgb(0.21, 0.22, 0.25), rgb(0.26, 0.54, 0.87), rgb(0.29, 0.61, 0.97),
                    gray(0.35), gray(0.48)};
    // The count ovals: active, inactive, hover, pressed; alike in both themes.
    fCount = {gray(0.70), gray(0.70), gray(0.60), gray(0.50), gray(0.70), gray(0.70), gray(0.60), gray(0.50)};
    fBuilt = true;
}

std::optional<QColor> ThemeColorManager::setViewColor(int index, int theme) const
{
    if (!fBuilt || index < 0 || index >= static_cast<int>(fSetLight.size()))
        return std::nullopt;
    if (theme == 0)
        return fSetDark[index];
    // The light selected title takes the desktop's selected-text colour,
    // asked on every request.
    if (index == 3 && qGuiApp != nullptr)
        return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    return fSetLight[index];
}

std::optional<QColor> ThemeColorManager::sidebarColor(int index, int theme) const
{
    if (!fBuilt || index < 0 || index >= static_cast<int>(fSidebarLight.size()))
        return std::nullopt;
    return theme != 0 ? fSidebarLight[index] : fSidebarDark[index];
}

std::optional<QColor> ThemeColorManager::progressBarColor(int index) const
{
    if (!fBuilt || index < 0 || index >= static_cast<int>(fProgressBar.size()))
        return std::nullopt;
    return fProgressBar[index];
}

std::optional<QColor> ThemeColorManager::progressCountColor(int index) const
{
    if (!fBuilt || index < 0 || index >= static_cast<int>(fCount.size()))
        return std::nullopt;
    return fCount[index];
}

}  // namespace varn::ui
