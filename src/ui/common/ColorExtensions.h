// The colour helpers on Qt's colour class: bridges to the plain colour
// values of the engine, hexadecimal texts and the flag colours.
#pragma once

#include "foundation/ColorValues.h"

#include <QColor>
#include <QString>

#include <optional>

namespace varn::ui {

QColor toQColor(const RGBColor& color);
// Nothing for an invalid colour.
std::optional<RGBColor> fromQColor(const QColor& color);

// The program's extensions of the colour, font and user-defaults classes
// (inline: callers name them without it).
inline namespace VarnExtensions {

// "#rrggbb" in lower case; nothing for an invalid colour.
std::optional<QString> hexStringValue(const QColor& color);
QColor colorWithHexString(const QString& text);
QColor flagColor(int flag);

}  // namespace VarnExtensions

}  // namespace varn::ui
