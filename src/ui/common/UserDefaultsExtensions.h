// Colours and fonts in the user-defaults store.  Both are kept archived as
// data (a tagged Qt data stream: RGBA components, or the font's
// description); a colour may also be held as an array of 1 to 4 numbers:
// grey; grey and alpha; red, green, blue; red, green, blue, alpha.
#pragma once

#include <QColor>
#include <QHash>
#include <QFont>
#include <QString>
#include <QVariant>

#include <optional>

namespace varn::ui {

// What these helpers need of a user-defaults store.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // An invalid variant when the key holds nothing.
    virtual QVariant objectForKey(const QString& key) const = 0;
    virtual void setObjectForKey(const QString& key, const QVariant& value) = 0;
    virtual void removeObjectForKey(const QString& key) = 0;
};

// A store held in memory only: for tools and tests that must not touch
// the user's settings.
class MemoryUserDefaults : public UserDefaults {
public:
    QVariant objectForKey(const QString& key) const override { return fValues.value(key); }
    void setObjectForKey(const QString& key, const QVariant& value) override { fValues.insert(key, value); }
    void removeObjectForKey(const QString& key) override { fValues.remove(key); }
    bool contains(const QString& key) const { return fValues.contains(key); }

private:
    QHash<QString, QVariant> fValues;
};

// The program's extensions of the colour, font and user-defaults classes
// (inline: callers name them without it).
inline namespace VarnExtensions {

std::optional<QColor> colorForKey(const UserDefaults& defaults, const QString& key);
// A null colour removes the value.
void setColorForKey(UserDefaults& defaults, const std::optional<QColor>& color, const QString& key);

std::optional<QFont> fontForKey(const UserDefaults& defaults, const QString& key);
// A null font removes the value.
void setFontForKey(UserDefaults& defaults, const std::optional<QFont>& font, const QString& key);

}  // namespace VarnExtensions

}  // namespace varn::ui
