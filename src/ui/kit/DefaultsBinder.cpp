/*
 * Ties controls to stored keys in both directions. Each bind function makes a fill closure, runs
 * it once, keeps it for reload, and then connects the control's change signal to a handler that
 * writes the store and runs the change function. All handlers share fFilling and return at once
 * while it is set. The fills hold plain pointers to their controls, so a bound control must still
 * exist whenever reload runs.
 */
#include "ui/kit/DefaultsBinder.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

namespace varn::ui::kit {

DefaultsBinder::DefaultsBinder(UserDefaults& defaults, QObject* parent) : QObject(parent), fDefaults(defaults) {}

void DefaultsBinder::stored(const Changed& changed)
{
    if (changed)
        changed();
}

void DefaultsBinder::bindCheck(QAbstractButton* box, const QString& key, Changed changed)
{
    box->setCheckable(true);
    auto fill = [this, box, key] { box->setChecked(fDefaults.objectForKey(key).toBool()); };
    fFills.push_back(fill);
    fFilling = true;
    fill();
    fFilling = false;
    // The binder is the connection's context object, so the handler goes away with the binder or
    // the box.
    connect(box, &QAbstractButton::toggled, this, [this, key, changed = std::move(changed)](bool on) {
        if (fFilling)
            return;
        fDefaults.setObjectForKey(key, on);
        stored(changed);
    });
}

void DefaultsBinder::bindNumber(QSpinBox* field, const QString& key, Changed changed)
{
    // The spin box clamps to its range: with a maximum of 99, a stored 150 shows as 99, while the
    // store keeps 150.
    auto fill = [this, field, key] { field->setValue(fDefaults.objectForKey(key).toInt()); };
    fFills.push_back(fill);
    fFilling = true;
    fill();
    fFilling = false;
    connect(field, &QSpinBox::valueChanged, this, [this, key, changed = std::move(changed)](int value) {
        if (fFilling)
            return;
        fDefaults.setObjectForKey(key, value);
        stored(changed);
    });
}

void DefaultsBinder::bindTime(QTimeEdit* field, const QString& key, Changed changed)
{
    // Without a date the field shows its special text, which a spin box
    // shows at its minimum; once a time is chosen, midnight shows as such.
    auto fill = [this, field, key] {
        const QDateTime when = fDefaults.objectForKey(key).toDateTime();
        field->setSpecialValueText(when.isValid() ? QString() : QString::fromLatin1(kNoTimeText));
        field->setTime(when.isValid() ? when.toLocalTime().time() : field->minimumTime());
    };
    fFills.push_back(fill);
    fFilling = true;
    fill();
    fFilling = false;
    connect(field, &QTimeEdit::timeChanged, this, [this, field, key, changed = std::move(changed)](QTime time) {
        if (fFilling)
            return;
        // Cleared on the first choice; otherwise going back to the minimum time would show the
        // placeholder again.
        field->setSpecialValueText(QString());
        QDateTime when = fDefaults.objectForKey(key).toDateTime();
        // Only the time is replaced: a stored 3 May 08:00 changed to 21:30 becomes 3 May 21:30, in
        // local time. Without a stored date the day is 1 January 2001.
        when = when.isValid() ? when.toLocalTime() : QDateTime(QDate(2001, 1, 1), QTime(0, 0));
        when.setTime(time);
        fDefaults.setObjectForKey(key, when);
        stored(changed);
    });
}

void DefaultsBinder::bindText(QLineEdit* field, const QString& key, Changed changed, TextTransform transform)
{
    auto fill = [this, field, key] { field->setText(fDefaults.objectForKey(key).toString()); };
    fFills.push_back(fill);
    fFilling = true;
    fill();
    fFilling = false;
    connect(field, &QLineEdit::editingFinished, this,
            [this, field, key, changed = std::move(changed), transform = std::move(transform)] {
                if (fFilling)
                    return;
                const QVariant value = transform ? transform(field->text()) : QVariant(field->text());
                // A rejected text changes neither the store nor the field, and the change function
                // does not run.
                if (!value.isValid())
                    return;
                fDefaults.setObjectForKey(key, value);
                stored(changed);
            });
}

void DefaultsBinder::reload()
{
    // Without the flag, each control whose value differs would write back and run its change
    // function.
    fFilling = true;
    for (const auto& fill : fFills)
        fill();
    fFilling = false;
}

}  // namespace varn::ui::kit
