// Controls bound to keys of a defaults store: each control shows its key's
// value when bound (or reloaded) and stores every change the user makes,
// then runs the binding's change function.  Value transformers are plain
// functions from the control's value to the stored one.  Filling the
// controls never stores or calls anything.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace varn::ui::kit {

class DefaultsBinder : public QObject {
public:
    static constexpr const char* kNoTimeText = "--:--";
    using Changed = std::function<void()>;
    // The value to store for the text the user typed; an invalid variant
    // stores nothing.
    using TextTransform = std::function<QVariant(const QString&)>;

    DefaultsBinder(UserDefaults& defaults, QObject* parent);

    // A check box: the key's boolean.
    void bindCheck(QAbstractButton* box, const QString& key, Changed changed = {});
    // A number field: the key's integer.
    void bindNumber(QSpinBox* field, const QString& key, Changed changed = {});
    // A time-of-day field: the key's date; a change keeps the stored day.
    // A key that holds no date shows kNoTimeText until a time is chosen.
    void bindTime(QTimeEdit* field, const QString& key, Changed changed = {});
    // A text field: the key's string, stored when editing ends.
    void bindText(QLineEdit* field, const QString& key, Changed changed = {}, TextTransform transform = {});

    // Every bound control shows its key's value again.
    void reload();
    bool filling() const { return fFilling; }

private:
    void stored(const Changed& changed);

    UserDefaults& fDefaults;
    std::vector<std::function<void()>> fFills;
    bool fFilling = false;
};

}  // namespace varn::ui::kit
