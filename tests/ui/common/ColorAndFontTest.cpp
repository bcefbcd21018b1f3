/*
 * Checks the colour, font and user defaults helpers on Qt types. Colours are parsed, formatted and
 * read back from several stored forms, fonts go through a save and load, and line metrics are
 * compared with QFontMetricsF. The defaults tests use an in-memory store, so no real settings are
 * touched.
 */
#include "ui/common/ColorExtensions.h"
#include "ui/common/FontExtensions.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QVariantMap>

#include <cmath>

using namespace varn::ui;

namespace {

using MemoryDefaults = MemoryUserDefaults;

QVariant Numbers(std::initializer_list<double> values)
{
    QVariantList list;
    for (double v : values)
        list << v;
    return list;
}

}  // namespace

TEST(ColorExtensions, HexAndFlagColoursOnQtColours)
{
    QColor orange = colorWithHexString("#FF8000");
    EXPECT_EQ(orange, QColor(255, 128, 0));
    EXPECT_EQ(hexStringValue(orange), QString("#ff8000"));
    // An invalid colour has no hex form, so the result is empty rather than black. The HSV colour
    // after it must be converted first: hue 120 at full strength is pure green.
    EXPECT_FALSE(hexStringValue(QColor()).has_value());
    EXPECT_EQ(hexStringValue(QColor::fromHsv(120, 255, 255)), QString("#00ff00"));
    EXPECT_EQ(flagColor(7), QColor::fromRgbF(0.46f, 0.46f, 0.46f));
    EXPECT_EQ(flagColor(9), QColor(Qt::black));
}

TEST(UserDefaultsExtensions, ColoursFromArchivesAndNumberArrays)
{
    MemoryDefaults defaults;
    struct Case {
        QVariant stored;
        std::optional<QColor> expected;
    };
    // The number count picks the meaning: one is grey, two grey with alpha, three RGB, four or
    // more RGBA with the rest ignored, as the trailing 9 shows. Empty lists and unreadable values
    // give no colour.
    const Case cases[] = {
        {Numbers({0.5}), QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
        {Numbers({0.5, 0.25}), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.25f)},
        {Numbers({1, 0, 0.5}), QColor::fromRgbF(1, 0, 0.5f)},
        {Numbers({1, 0, 0.5, 0.75, 9}), QColor::fromRgbF(1, 0, 0.5f, 0.75f)},
        {Numbers({}), std::nullopt},
        {QVariant(QStringLiteral("red")), std::nullopt},
        {QVariant(QByteArray("not an archive")), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.stored.isValid())
            defaults.setObjectForKey("color", c.stored);
        else
            defaults.removeObjectForKey("color");
        EXPECT_EQ(colorForKey(defaults, "color"), c.expected) << c.stored.toString().toStdString();
    }

    // QColor keeps 16 bits per channel and compares them exactly, so an archive that rounded 0.5
    // to 8 bits would fail here.
    const QColor teal = QColor::fromRgbF(0, 0.5f, 0.5f, 0.8f);
    setColorForKey(defaults, teal, "color");
    EXPECT_EQ(defaults.objectForKey("color").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(colorForKey(defaults, "color"), teal);
    setColorForKey(defaults, std::nullopt, "color");
    EXPECT_FALSE(defaults.contains("color"));
}

TEST(UserDefaultsExtensions, FontsRoundTrip)
{
    MemoryDefaults defaults;
    EXPECT_FALSE(fontForKey(defaults, "font").has_value());
    QFont font("Monospace", 13);
    font.setBold(true);
    setFontForKey(defaults, font, "font");
    std::optional<QFont> back = fontForKey(defaults, "font");
    ASSERT_TRUE(back.has_value());
    // QFont::family returns the requested name, so this holds even where no such font is
    // installed.
    EXPECT_EQ(back->family(), font.family());
    EXPECT_EQ(back->pointSize(), 13);
    EXPECT_TRUE(back->bold());
    setFontForKey(defaults, std::nullopt, "font");
    EXPECT_FALSE(fontForKey(defaults, "font").has_value());
}

TEST(FontExtensions, LineMetricsAreWholePoints)
{
    QFont font;
    font.setPointSize(12);
    QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(defaultViewLineHeight(font), metrics.lineSpacing());
    qreal plus = fontAscentPlusDescent("Hello", font);
    qreal minus = fontAscentMinusDescent("Hello", font);
    EXPECT_EQ(plus, std::ceil(plus));
    EXPECT_EQ(minus, std::ceil(minus));
    EXPECT_GT(plus, minus);
    // The sum is rounded once: 10.4 + 2.3 gives 13, while rounding each part first would give 14.
    EXPECT_EQ(plus, std::ceil(metrics.ascent() + metrics.descent()));
}
