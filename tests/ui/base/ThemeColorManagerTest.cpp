#include "ui/base/ThemeColorManager.h"

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

constexpr int kLight = 1;
constexpr int kDark = 0;

TEST(ThemeColorManager, AnswersThePaletteByIndexAndTheme)
{
    const ThemeColorManager& colors = ThemeColorManager::sharedThemeColorManager();
    // Title and queued-count text are white in the light theme.
    EXPECT_EQ(colors.setViewColor(2, kLight), QColor(Qt::white));
    EXPECT_EQ(colors.setViewColor(4, kLight), QColor(Qt::white));
    // The queued count's focused and selected colours are one colour in
    // both themes.
    for (int index : {5, 6}) {
        ASSERT_TRUE(colors.setViewColor(index, kLight));
        EXPECT_EQ(colors.setViewColor(index, kLight), colors.setViewColor(index, kDark)) << index;
    }
    EXPECT_EQ(colors.setViewColor(5, kDark), QColor::fromRgbF(0.08F, 0.44F, 0.95F));
    // Any non-zero theme is the light one.
    EXPECT_EQ(colors.setViewColor(0, 7), colors.setViewColor(0, kLight));
    EXPECT_NE(colors.setViewColor(0, kLight), colors.setViewColor(0, kDark));
    EXPECT_EQ(colors.setViewColor(1, kDark), QColor::fromRgbF(0.15F, 0.17F, 0.22F));
    EXPECT_EQ(colors.sidebarColor(0, kLight), QColor::fromRgbF(0.94F, 0.94F, 0.94F));
    EXPECT_EQ(colors.sidebarColor(1, kDark), QColor::fromRgbF(0.15F, 0.17F, 0.22F));
    EXPECT_EQ(colors.progressBarColor(0), QColor::fromRgbF(0.64F, 0.67F, 0.71F));
    EXPECT_EQ(colors.progressBarColor(11), QColor::fromRgbF(0.48F, 0.48F, 0.48F));
    EXPECT_EQ(colors.progressCountColor(3), QColor::fromRgbF(0.5F, 0.5F, 0.5F));
    EXPECT_EQ(colors.progressCountColor(6), colors.progressCountColor(2));
    // Every colour is opaque.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(colors.progressBarColor(i)->alphaF(), 1.0F) << i;
}

TEST(ThemeColorManager, UnknownIndexesAnswerNoColour)
{
    const ThemeColorManager& colors = ThemeColorManager::sharedThemeColorManager();
    EXPECT_FALSE(colors.progressBarColor(12));
    EXPECT_FALSE(colors.progressCountColor(8));
    EXPECT_FALSE(colors.progressBarColor(-1));
    EXPECT_FALSE(colors.setViewColor(7, kLight));
    EXPECT_FALSE(colors.sidebarColor(2, kDark));
    // Nothing before the colours are built.
    ThemeColorManager unbuilt;
    EXPECT_FALSE(unbuilt.setViewColor(0, kLight));
}

}  // namespace
}  // namespace varn::ui
