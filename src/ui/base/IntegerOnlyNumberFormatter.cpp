/*
 * Scans a partly typed number and accepts it whole or refuses it with a beep and a reason. The
 * validator passes no outputs, so in a line edit a refusal is only heard.
 */
#include "ui/base/IntegerOnlyNumberFormatter.h"

#include "ui/kit/Services.h"

namespace varn::ui {

bool IntegerOnlyNumberFormatter::isPartialStringValid(const QString& partial, QString* newEditing, QString* error)
{
    long long value = 0;
    bool tooLarge = false;
    for (const QChar c : partial) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            if (error != nullptr)
                *error = QStringLiteral("Input contains one or more non-numeric characters.");
            kit::Services::sound().beep();
            return false;
        }
        // Past the limit the value stays above it (no overflow on long
        // entries); the scan goes on to find a non-digit.
        if (!tooLarge)
            value = value * 10 + (c.unicode() - '0');
        // "5000000" passes and "5000001" does not. For "99999999x" adding stops at 9999999, and
        // the x then makes the refusal the non-numeric one.
        if (value > kLimit)
            tooLarge = true;
    }
    if (tooLarge) {
        if (error != nullptr)
            *error = QStringLiteral("Input is limited to 5000000");
        kit::Services::sound().beep();
        return false;
    }
    if (newEditing != nullptr)
        *newEditing = partial;
    return true;
}

// There is no Intermediate state: Invalid makes the line edit reject the keystroke, and an empty
// field is Acceptable.
QValidator::State IntegerOnlyValidator::validate(QString& input, int&) const
{
    return IntegerOnlyNumberFormatter::isPartialStringValid(input, nullptr, nullptr) ? Acceptable : Invalid;
}

}  // namespace varn::ui
