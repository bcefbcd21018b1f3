// The fixed colours of the set pane, its collapsed sidebar, the progress
// bars under the set list and the count ovals, each in a light and a dark
// theme.  Views ask by index and theme every time they draw; a non-zero
// theme means the light theme.  Unknown indexes answer no colour.
#pragma once

#include <QColor>

#include <array>
#include <optional>

namespace varn::ui {

class ThemeColorManager {
public:
    static ThemeColorManager& sharedThemeColorManager();

    // Builds every colour; start-up calls it once before any view draws
    // (the shared instance builds them on first use as well).
    void initColors();

    // 0 background of an active window, 1 of an inactive one, 2 title text,
    // 3 selected title text, 4 queued-count text, 5 queued count focused,
    // 6 queued count selected.
    std::optional<QColor> setViewColor(int index, int theme) const;
    // 0 active window, 1 inactive window.
    std::optional<QColor> sidebarColor(int index, int theme) const;
    // 0 to 5 the light theme's background top and bottom, active top and
    // bottom, inactive top and bottom; 6 to 11 the same for the dark theme.
    std::optional<QColor> progressBarColor(int index) const;
    // 0 to 3 the light theme's active, inactive, hover and pressed count
    // backgrounds; 4 to 7 the dark theme's.
    std::optional<QColor> progressCountColor(int index) const;

private:
    bool fBuilt = false;
    std::array<QColor, 7> fSetLight;
    std::array<QColor, 7> fSetDark;
    std::array<QColor, 2> fSidebarLight;
    std::array<QColor, 2> fSidebarDark;
    std::array<QColor, 12> fProgressBar;
    std::array<QColor, 8> fCount;
};

}  // namespace varn::ui
