/*
 * Writes a set of Qt values through one store to a scratch plist, lets that store go out of scope,
 * then reads the same file through a second store, so the values compared come from the file and
 * not from the first store's memory. The second wrapper then writes a colour and a font, which a
 * third store reads back.
 */
#include "ui/common/PlatformUserDefaults.h"

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

#include <QDateTime>
#include <QSize>
#include <QVariantList>
#include <QVariantMap>

using namespace varn::ui;
using varn::platform::UserDefaultsStore;
using varn::test::ScratchFolder;

TEST(PlatformUserDefaults, QtValuesRoundTripThroughTheOneStore)
{
    ScratchFolder scratch;
    auto file = scratch / "Q.plist";
    QVariantMap map{{"inner", 3}};
    const QVariant values[] = {
        QVariant(true),
        QVariant(qlonglong(-5)),
        QVariant(2.5),
        QVariant(QStringLiteral("Grüße")),
        QVariant(QByteArray("\x00\x01\xFF", 3)),
        QVariant(QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500, Qt::UTC)),
        QVariant(QVariantList{1, QStringLiteral("two")}),
        QVariant(map),
    };
    {
        UserDefaultsStore store(file);
        PlatformUserDefaults defaults(store);
        int n = 0;
        for (const QVariant& v : values)
            defaults.setObjectForKey(QString("k%1").arg(n++), v);
        // A value without a property-list form removes the key.
        defaults.setObjectForKey("k0", QVariant::fromValue(QSize(1, 2)));
        EXPECT_FALSE(defaults.objectForKey("k0").isValid());
        // Puts k0 back after the removal, because the loop below expects all eight keys, k0 to k7,
        // in the order of the array.
        defaults.setObjectForKey("k0", values[0]);
    }
    UserDefaultsStore reread(file);
    PlatformUserDefaults defaults(reread);
    int n = 0;
    for (const QVariant& v : values) {
        QVariant back = defaults.objectForKey(QString("k%1").arg(n++));
        EXPECT_EQ(back, v) << v.typeName();
    }

    // The colour and font helpers work over it.
    setColorForKey(defaults, QColor(10, 20, 30), "colour");
    setFontForKey(defaults, QFont("Monospace", 11), "font");
    // The writing store is still alive here, so a new store on the file must see its values before
    // it is destroyed.
    UserDefaultsStore third(file);
    PlatformUserDefaults again(third);
    EXPECT_EQ(colorForKey(again, "colour"), QColor(10, 20, 30));
    ASSERT_TRUE(fontForKey(again, "font").has_value());
    EXPECT_EQ(fontForKey(again, "font")->pointSize(), 11);
}
