/*
 * Converts colours between QColor and the engine's RGBColor; the hexadecimal and flag helpers pass
 * through these conversions and leave the real work to the engine's functions of the same names.
 */
#include "ui/common/ColorExtensions.h"

namespace varn::ui {

QColor toQColor(const RGBColor& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

std::optional<RGBColor> fromQColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // A QColor may hold HSV or CMYK, so it is converted before its components are copied.
    QColor rgb = color.toRgb();
    return RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

inline namespace VarnExtensions {

std::optional<QString> hexStringValue(const QColor& color)
{
    std::optional<RGBColor> rgb = fromQColor(color);
    if (!rgb)
        return std::nullopt;
    return QString::fromStdString(varn::hexStringValue(*rgb));
}

QColor colorWithHexString(const QString& text)
{
    return toQColor(varn::colorWithHexString(text.toStdString()));
}

QColor flagColor(int flag)
{
    // Unqualified, the name would find this function itself, not the engine's.
    return toQColor(varn::flagColor(flag));
}

}  // namespace VarnExtensions

}  // namespace varn::ui
