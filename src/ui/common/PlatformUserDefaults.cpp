/*
 * Adapts the platform's property-list store to the Qt-valued UserDefaults interface. A read
 * fetches a PropertyValue and passes it through ToVariant; a write passes the variant through
 * FromVariant and stores the result, or removes the key when there is none. Both conversions call
 * themselves for the items of arrays and dictionaries. The object keeps no values itself, just a
 * pointer that selects the store.
 */
#include "ui/common/PlatformUserDefaults.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace varn::ui {

using platform::PropertyValue;
using platform::UserDefaultsStore;

namespace {

// Milliseconds between 1970-01-01 and 2001-01-01 (GMT).
constexpr qint64 kReferenceDateMs = 978307200000LL;

UserDefaultsStore& StoreOf(UserDefaultsStore* store)
{
    return store ? *store : UserDefaultsStore::Standard();
}

}  // namespace

PlatformUserDefaults::PlatformUserDefaults() : fStore(nullptr) {}
// The store is held by address, not copied, so it must outlive this object.
PlatformUserDefaults::PlatformUserDefaults(UserDefaultsStore& store) : fStore(&store) {}

QVariant PlatformUserDefaults::ToVariant(const PropertyValue& value)
{
    switch (value.GetKind()) {
    case PropertyValue::Kind::kBool: return QVariant(value.BoolValue());
    case PropertyValue::Kind::kInteger: return QVariant(qlonglong(value.IntegerValue()));
    case PropertyValue::Kind::kReal: return QVariant(value.RealValue());
    case PropertyValue::Kind::kString: return QVariant(QString::fromStdString(value.StringValue()));
    case PropertyValue::Kind::kData: {
        const PropertyValue::Bytes& bytes = value.DataValue();
        // QByteArray copies the bytes here, so the variant doesn't depend on the life of the
        // property value.
        return QVariant(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    case PropertyValue::Kind::kDate:
        // Dates are stored as seconds from the start of 2001 and Qt counts milliseconds from 1970:
        // 1.5 becomes 978307200000 + 1500 = 978307201500. The result is in UTC.
        return QVariant(QDateTime::fromMSecsSinceEpoch(kReferenceDateMs + qint64(value.DateValue() * 1000.0),
                                                       Qt::UTC));
    case PropertyValue::Kind::kArray: {
        QVariantList list;
        for (const PropertyValue& item : value.ArrayValue())
            list << ToVariant(item);
        return list;
    }
    case PropertyValue::Kind::kDictionary: {
        QVariantMap map;
        for (const auto& [key, item] : value.DictionaryValue())
            map.insert(QString::fromStdString(key), ToVariant(item));
        return map;
    }
    }
    return {};
}

// Chooses by the variant's exact type and attempts no conversion for types not listed, such as
// QVariantHash; those give nothing, as an invalid variant does.
std::optional<PropertyValue> PlatformUserDefaults::FromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return PropertyValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return PropertyValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong v = value.toULongLong();
        // The store's integers are signed, so larger values are capped: 18446744073709551615 is
        // kept as 9223372036854775807 instead of turning negative.
        return PropertyValue((long long)(std::min<qulonglong>(v, qulonglong(std::numeric_limits<qlonglong>::max()))));
    }
    case QMetaType::Double:
    case QMetaType::Float: return PropertyValue(value.toDouble());
    case QMetaType::QString: return PropertyValue(value.toString().toStdString());
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        return PropertyValue::Data(PropertyValue::Bytes(bytes.begin(), bytes.end()));
    }
    case QMetaType::QDateTime:
        // The reverse of ToVariant's step: 978307201500 ms gives 1.5 seconds.
        return PropertyValue::Date(double(value.toDateTime().toMSecsSinceEpoch() - kReferenceDateMs) / 1000.0);
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PropertyValue::Array items;
        // One item without a property-list form fails the whole list, at any depth, so a list is
        // not stored with gaps. Maps below follow the same rule.
        for (const QVariant& item : value.toList()) {
            std::optional<PropertyValue> converted = FromVariant(item);
            if (!converted)
                return std::nullopt;
            items.push_back(std::move(*converted));
        }
        return PropertyValue(std::move(items));
    }
    case QMetaType::QVariantMap: {
        PropertyValue::Dictionary entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            std::optional<PropertyValue> converted = FromVariant(it.value());
            if (!converted)
                return std::nullopt;
            entries[it.key().toStdString()] = std::move(*converted);
        }
        return PropertyValue(std::move(entries));
    }
    default: return std::nullopt;
    }
}

QVariant PlatformUserDefaults::objectForKey(const QString& key) const
{
    std::optional<PropertyValue> value = StoreOf(fStore).ObjectForKey(key.toStdString());
    // A missing key gives an invalid variant, as the UserDefaults interface requires.
    return value ? ToVariant(*value) : QVariant();
}

void PlatformUserDefaults::setObjectForKey(const QString& key, const QVariant& value)
{
    std::optional<PropertyValue> converted = FromVariant(value);
    if (!converted) {
        // The old value goes too, so a later read can't return it as though the write had
        // succeeded.
        removeObjectForKey(key);
        return;
    }
    StoreOf(fStore).SetObjectForKey(key.toStdString(), std::move(*converted));
}

void PlatformUserDefaults::removeObjectForKey(const QString& key)
{
    StoreOf(fStore).RemoveObjectForKey(key.toStdString());
}

}  // namespace varn::ui
