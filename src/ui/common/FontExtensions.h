// Font measurements of the views.
#pragma once

#include <QFont>
#include <QString>

namespace varn::ui {

// The program's extensions of the colour, font and user-defaults classes
// (inline: callers name them without it).
inline namespace VarnExtensions {
// The default height of one line of text in the font.
qreal defaultViewLineHeight(const QFont& font);
}  // namespace VarnExtensions

// Ascent plus, and ascent minus, descent of text laid out as one line in
// the font, rounded up to a whole point.
qreal fontAscentPlusDescent(const QString& text, const QFont& font);
qreal fontAscentMinusDescent(const QString& text, const QFont& font);

}  // namespace varn::ui
