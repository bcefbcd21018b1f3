// The set pane's looks, pixel by pixel where the places are fixed: the
// display buttons' separators, highlight fills, icons and titles in both
// themes, the separator strip, and the background of an active and an
// inactive window.
#include "platform/UserDefaultsStore.h"
#include "ui/base/ThemeColorManager.h"
#include "ui/setpane/SetThemedViews.h"
#include "ui/setpane/SetViewController.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace varn::ui::setpane {
namespace {

// Stands for "nothing painted here". Blank checks compare with it exactly, so a pixel blended even
// slightly counts as drawn.
const QColor kThemedBackdrop(255, 0, 255);

// Writes the theme to the standard defaults store, where 0 is the dark look and 1 the light one.
// Nothing here puts the old value back, so each test that renders must set its own theme first.
void ThemedSetTheme(int theme)
{
    platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey, std::int64_t(theme));
}

// Draws the widget over the backdrop without showing it. Passing DrawChildren alone leaves out
// DrawWindowBackground; with that flag Qt would first fill the widget's background and hide the
// backdrop that the blank checks look for.
QImage ThemedRender(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(kThemedBackdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares channel by channel and ignores alpha. With the default tolerance a channel of 100
// matches 102 but not 103.
bool ThemedNear(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Both ranges are half-open, so toX and toY are not looked at, and an empty range counts as blank.
// A range reaching outside the image reads invalid colours there and returns false.
bool ThemedColumnsBlank(const QImage& image, int fromX, int toX, int fromY, int toY)
{
    for (int y = fromY; y < toY; ++y)
        for (int x = fromX; x < toX; ++x)
            if (image.pixelColor(x, y) != kThemedBackdrop)
                return false;
    return true;
}

TEST(SetThemedViews, DisplayButtonsDrawSeparatorsFillsIconAndTitleWhereTheyBelong)
{
    struct Case {
        int theme;
        int tag;
        bool highlighted;
        bool pressed;
    };
    std::vector<Case> cases;
    // Two themes, two tags and three states make twelve cases. Pressed is paired only with
    // highlighted, since it picks the gradient of a highlighted button.
    for (int theme : {0, 1})
        for (int tag : {SetSearchButtonCell::kSearch, SetSearchButtonCell::kSent})
            for (auto [highlighted, pressed] : {std::pair{false, false}, {true, false}, {true, true}})
                cases.push_back({theme, tag, highlighted, pressed});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.theme) + " tag " + std::to_string(c.tag) + (c.highlighted ? " on" : "") +
                     (c.pressed ? " pressed" : ""));
        ThemedSetTheme(c.theme);
        const bool dark = c.theme == 0;
        SetSearchButtonCell button(c.tag, QStringLiteral("Search"));
        button.resize(120, SetSearchButtonCell::kHeight);
        button.setChecked(c.highlighted);
        // setDown gives the pressed look without a click: it emits no signals and leaves the
        // checked state set above alone.
        button.setDown(c.pressed);
        const QImage image = ThemedRender(button);
        const int w = button.width();
        const int h = button.height();

        // Separators at y 1 (bottom colour) and 2 (top colour) from x + 6,
        // none on the Sent button.
        if (c.tag != SetSearchButtonCell::kSent && !c.highlighted) {
            // At width 120 the separators cover x 6 to 113, so 5 and 114 are the first columns
            // outside them and must keep the backdrop.
            EXPECT_TRUE(ThemedNear(image.pixelColor(6, 1), setPaneBottomLineColor(dark)));
            EXPECT_TRUE(ThemedNear(image.pixelColor(w - 7, 2), setPaneTopLineColor(dark)));
            EXPECT_EQ(image.pixelColor(5, 1), kThemedBackdrop);
            EXPECT_EQ(image.pixelColor(w - 6, 2), kThemedBackdrop);
        }
        if (c.tag == SetSearchButtonCell::kSent && !c.highlighted) {
            EXPECT_EQ(image.pixelColor(6, 1), kThemedBackdrop);
            EXPECT_EQ(image.pixelColor(6, 2), kThemedBackdrop);
        }

        // The fill: (x, 5, w, h − 9), or (x, 2, w, h − 3) for Sent, from the
        // gradient's start colour at the top to its end at the bottom.
        const QRect fill = SetSearchButtonCell::fillRect(c.tag, button.rect());
        // QRect::bottom() is top + height − 1. The usual fill therefore ends at h − 5 and leaves
        // four rows free below, while the Sent fill ends at h − 2 and leaves one, so the row below
        // the fill read further down is still inside the image.
        EXPECT_EQ(fill, c.tag == SetSearchButtonCell::kSent ? QRect(0, 2, w, h - 3) : QRect(0, 5, w, h - 9));
        if (c.highlighted) {
            const auto [start, end] = SetSearchButtonCell::gradientColors(c.pressed, dark);
            // Column 1 lies left of both the icon and the separators, so it shows the fill alone.
            // The tolerance is wider because the outermost rows may already be a little way into
            // the gradient.
            EXPECT_TRUE(ThemedNear(image.pixelColor(1, fill.top()), start, 4));
            EXPECT_TRUE(ThemedNear(image.pixelColor(1, fill.bottom()), end, 4));
            EXPECT_EQ(image.pixelColor(1, fill.top() - 1), kThemedBackdrop);
            EXPECT_EQ(image.pixelColor(1, fill.bottom() + 1), kThemedBackdrop);
        } else {
            // Starts at row 3 to pass over the separators in rows 1 and 2, which reach into
            // columns 6 and 7.
            EXPECT_TRUE(ThemedColumnsBlank(image, 0, 8, 3, h));
        }

        // The icon from x 8, the title from x 26.
        EXPECT_FALSE(ThemedColumnsBlank(image, 8, 8 + 16, 3, h));
        EXPECT_FALSE(ThemedColumnsBlank(image, SetSearchButtonCell::kTitleX, w, 3, h));
        // Only a plain button in the light theme takes the template image; being dark or
        // highlighted is enough for the selected one.
        const bool selectedImage = dark || c.highlighted;
        EXPECT_EQ(button.imageName().endsWith("Selected"), selectedImage);
        // The dark look takes its title colour from the theme manager, entry 3 when highlighted
        // and 2 when not. The light look uses fixed white and black.
        const QColor title = dark ? *ThemeColorManager::sharedThemeColorManager().setViewColor(c.highlighted ? 3 : 2, 0)
                                  : (c.highlighted ? QColor(Qt::white) : QColor(Qt::black));
        EXPECT_EQ(button.titleColor(), title);
    }
}

// The title is drawn whole or not at all, while the icon stays at each width tried.
TEST(SetThemedViews, ANarrowDisplayButtonShowsItsPictureWithoutACutTitle)
{
    ThemedSetTheme(1);
    SetSearchButtonCell button(SetSearchButtonCell::kGroups, QStringLiteral("Groups"));
    const int whole = button.sizeHint().width();
    struct Case {
        int width;
        // The size hint is the threshold: exactly that width still shows the title. The narrowest
        // case leaves four columns for it, yet the icon, which ends before x 24, still fits.
        bool title;
    } const kCases[] = {
        {whole, true}, {whole + 30, true}, {whole - 12, false}, {SetSearchButtonCell::kTitleX + 4, false}};
    for (const Case& c : kCases) {
        button.resize(c.width, SetSearchButtonCell::kHeight);
        EXPECT_EQ(button.titleFits(), c.title) << c.width;
        const QImage image = ThemedRender(button);
        EXPECT_FALSE(ThemedColumnsBlank(image, 8, 8 + 16, 3, button.height())) << c.width;
        // The button is not checked, so no fill covers these columns and any drawn pixel here
        // belongs to the title.
        EXPECT_EQ(ThemedColumnsBlank(image, SetSearchButtonCell::kTitleX, c.width, 3, button.height()), !c.title)
            << c.width;
    }
}

TEST(SetThemedViews, HighlightedButtonsShowTheSelectedImageInBothLooks)
{
    struct Case {
        int tag;
        bool dark, highlighted;
        const char* image;
    };
    // Covers the name choice without rendering or a stored theme, as both looks are passed in. Tag
    // 9 yields a Sent picture just as tag 4 does.
    const Case cases[] = {
        {1, false, true, "SetSearchSelected"}, {1, false, false, "SetSearchTemplate"},
        {2, false, true, "SetGroupSelected"},  {2, true, false, "SetGroupSelected"},
        {3, false, false, "DraftSet1Template"}, {3, true, true, "DraftSetSelected"},
        {4, false, false, "SentSet1Template"},  {9, false, true, "SentSetSelected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetSearchButtonCell::imageNameFor(c.tag, c.dark, c.highlighted), c.image) << c.tag;
}

TEST(SetThemedViews, TheSeparatorStripAndTheBackgroundFollowThemeAndWindowState)
{
    auto& colours = ThemeColorManager::sharedThemeColorManager();
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        ThemedSetTheme(theme);
        const bool dark = theme == 0;
        SetSearchView strip;
        strip.resize(100, 2);
        const QImage lines = ThemedRender(strip);
        // The strip has the top colour in the first row and the bottom colour in the second, the
        // reverse of the buttons. At width 100 its lines cover x 6 to 93.
        EXPECT_TRUE(ThemedNear(lines.pixelColor(6, 0), setPaneTopLineColor(dark)));
        EXPECT_TRUE(ThemedNear(lines.pixelColor(93, 1), setPaneBottomLineColor(dark)));
        EXPECT_EQ(lines.pixelColor(5, 0), kThemedBackdrop);
        EXPECT_EQ(lines.pixelColor(94, 1), kThemedBackdrop);

        // Without vibrancy the system look fills with its own colours too;
        // an inactive window takes the inactive colour.
        SetView view;
        view.resize(50, 50);
        for (bool active : {true, false}) {
            // The override sets the active state directly, so the result does not depend on which
            // window the desktop has activated. Entry 0 is the active background and entry 1 the
            // inactive one.
            view.setActiveOverride(active);
            const QImage image = ThemedRender(view);
            EXPECT_TRUE(ThemedNear(image.pixelColor(25, 25), *colours.setViewColor(active ? 0 : 1, theme), 1)) << active;
        }
    }
}

}  // namespace
}  // namespace varn::ui::setpane
