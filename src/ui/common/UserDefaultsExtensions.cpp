/*
 * Stores colours and fonts through the UserDefaults interface as tagged QDataStream archives.
 * Writers build the archive and hand it over as a byte array, or remove the key when there is no
 * value. Readers check the variant's type first, then the tag, the stream status and that no bytes
 * are left over; whatever fails gives no value, leaving the default to the caller. Colours have a
 * second readable form, an array of numbers, which the writer doesn't produce.
 */
#include "ui/common/UserDefaultsExtensions.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QVariantList>

#include <vector>

namespace varn::ui {

namespace {

// Writers and readers set this same version, so archives stay readable when a newer Qt changes its
// default stream format.
constexpr QDataStream::Version kArchiveVersion = QDataStream::Qt_6_0;
// Each archive starts with a tag naming its kind, so that other data under
// the key is never read as a colour or a font.
constexpr quint32 kColorTag = 'VClr';
constexpr quint32 kFontTag = 'VFnt';

QByteArray ArchiveColor(const QColor& color)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(kArchiveVersion);
    // Colours given as HSV or CMYK are converted first, since the archive holds just red, green,
    // blue and alpha.
    const QColor rgb = color.toRgb();
    out << kColorTag << double(rgb.redF()) << double(rgb.greenF()) << double(rgb.blueF()) << double(rgb.alphaF());
    return data;
}

std::optional<QColor> UnarchiveColor(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(kArchiveVersion);
    quint32 tag = 0;
    double c[4] = {};
    in >> tag >> c[0] >> c[1] >> c[2] >> c[3];
    // Bytes left after the alpha mean the data isn't an archive of this form, even if the tag
    // fits.
    if (in.status() != QDataStream::Ok || tag != kColorTag || !in.atEnd())
        return std::nullopt;
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    for (double v : c)
        if (!(v >= 0.0 && v <= 1.0))
            return std::nullopt;
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

QByteArray ArchiveFont(const QFont& font)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(kArchiveVersion);
    out << kFontTag << font.toString();
    return data;
}

std::optional<QFont> UnarchiveFont(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(kArchiveVersion);
    quint32 tag = 0;
    QString description;
    in >> tag;
    // The tag is checked before the string is read, so foreign bytes aren't taken for a string
    // length.
    if (in.status() != QDataStream::Ok || tag != kFontTag)
        return std::nullopt;
    in >> description;
    QFont font;
    if (in.status() != QDataStream::Ok || !in.atEnd() || !font.fromString(description))
        return std::nullopt;
    return font;
}

// The numbers of an array value; nothing when it is no array of numbers.
std::optional<std::vector<double>> Numbers(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    std::vector<double> numbers;
    for (const QVariant& item : value.toList()) {
        bool ok = false;
        double v = item.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        numbers.push_back(v);
    }
    return numbers;
}

}  // namespace

inline namespace VarnExtensions {

std::optional<QColor> colorForKey(const UserDefaults& defaults, const QString& key)
{
    QVariant value = defaults.objectForKey(key);
    // Bytes are judged as an archive alone; a damaged one doesn't fall through to the array form.
    if (value.typeId() == QMetaType::QByteArray) {
        return UnarchiveColor(value.toByteArray());
    }
    std::optional<std::vector<double>> n = Numbers(value);
    if (!n || n->empty())
        return std::nullopt;
    const std::vector<double>& c = *n;
    // The count decides the meaning: {0.5, 0.25} is mid grey at a quarter opacity, {0.5, 0.25, 0}
    // an opaque colour. From four numbers on, the first four are used.
    switch (c.size()) {
    case 1: return QColor::fromRgbF(float(c[0]), float(c[0]), float(c[0]));
    case 2: return QColor::fromRgbF(float(c[0]), float(c[0]), float(c[0]), float(c[1]));
    case 3: return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
    default: return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
    }
}

void setColorForKey(UserDefaults& defaults, const std::optional<QColor>& color, const QString& key)
{
    // A QColor that is present but invalid counts as no colour.
    if (!color || !color->isValid())
        defaults.removeObjectForKey(key);
    else
        defaults.setObjectForKey(key, ArchiveColor(*color));
}

std::optional<QFont> fontForKey(const UserDefaults& defaults, const QString& key)
{
    QVariant value = defaults.objectForKey(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return UnarchiveFont(value.toByteArray());
}

void setFontForKey(UserDefaults& defaults, const std::optional<QFont>& font, const QString& key)
{
    if (!font)
        defaults.removeObjectForKey(key);
    else
        defaults.setObjectForKey(key, ArchiveFont(*font));
}

}  // namespace VarnExtensions

}  // namespace varn::ui
