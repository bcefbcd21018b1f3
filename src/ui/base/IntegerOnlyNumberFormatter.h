// The formatter of the rule editor's number fields: a partial entry may
// hold only the digits 0 to 9 (empty included) and stand for at most
// 5,000,000.  A refusal says why and sounds the desktop's warning beep.
#pragma once

#include <QString>
#include <QValidator>

namespace varn::ui {

class IntegerOnlyNumberFormatter {
public:
    static constexpr long long kLimit = 5000000;

    // True when partial is acceptable (newEditing then receives it); else
    // error receives the reason and the beep sounds.  Either out may be null.
    static bool isPartialStringValid(const QString& partial, QString* newEditing, QString* error);
};

// The formatter as a line edit's validator.
class IntegerOnlyValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

}  // namespace varn::ui
