// The interface's view of the program's one user-defaults store: Qt values
// in and out, kept in the platform store as property-list values.
//   bool <-> switch, integers <-> integer, double/float <-> real,
//   QString <-> string, QByteArray <-> data, QDateTime <-> date,
//   lists <-> array, QVariantMap <-> dictionary.
#pragma once

#include "platform/UserDefaultsStore.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <optional>

namespace varn::ui {

class PlatformUserDefaults : public UserDefaults {
public:
    // The program's standard store, or the given one.
    PlatformUserDefaults();
    explicit PlatformUserDefaults(platform::UserDefaultsStore& store);

    QVariant objectForKey(const QString& key) const override;
    // A value that has no property-list form (or an invalid variant)
    // removes the key.
    void setObjectForKey(const QString& key, const QVariant& value) override;
    void removeObjectForKey(const QString& key) override;

    // The conversions themselves.
    static QVariant ToVariant(const platform::PropertyValue& value);
    static std::optional<platform::PropertyValue> FromVariant(const QVariant& value);

private:
    platform::UserDefaultsStore* fStore;  // null: the standard store at each call
};

}  // namespace varn::ui
