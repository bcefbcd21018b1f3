// Pixel goldens of the shell's drawn views: an image must match its golden
// (tests/ui/shell/goldens/<name>.png) within 8 per channel on all but 0.5 %
// of its pixels.  A mismatch writes the image and a diff beside the build's
// working folder; VARNHOLT_UPDATE_GOLDENS=1 rewrites the goldens instead,
// for review by eye.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace varn::ui::test {

// Compares a drawn image with its stored PNG, pixel by pixel, and returns a gtest result that
// carries the reason for a failure. The golden's path is fixed at build time by the source folder,
// while the output of a mismatch goes to the current folder. In update mode the image is saved as
// the new golden and nothing is compared.
inline QString goldenPath(const QString& name)
{
    return QStringLiteral(VARNHOLT_SOURCE_DIR "/tests/ui/shell/goldens/") + name + QStringLiteral(".png");
}

inline ::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name)
{
    // Both images are brought to one format, so a different pixel layout cannot count as a
    // difference.
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    const char* update = std::getenv("VARNHOLT_UPDATE_GOLDENS");
    // Only the exact value "1" switches to rewriting; any other value compares as usual.
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        if (!image.save(goldenPath(name)))
            return ::testing::AssertionFailure() << "cannot write " << goldenPath(name).toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage golden = QImage(goldenPath(name)).convertToFormat(QImage::Format_ARGB32);
    if (golden.isNull())
        return ::testing::AssertionFailure() << "no golden " << goldenPath(name).toStdString()
                                             << " (VARNHOLT_UPDATE_GOLDENS=1 writes it)";
    if (golden.size() != image.size())
        return ::testing::AssertionFailure() << "size differs from golden " << name.toStdString();
    QImage diff(image.size(), QImage::Format_ARGB32);
    diff.fill(Qt::white);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = golden.pixel(x, y);
            const int worst = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            // A pixel is judged by its worst channel, alpha included: a difference of 8 passes, 9
            // counts.
            if (worst > 8) {
                ++differing;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    // 0.5 % written in whole numbers: an image of 400 x 300 has 120,000 pixels, so up to 600 may
    // differ.
    if (differing * 200 <= image.width() * image.height())
        return ::testing::AssertionSuccess();
    const QString out = QDir::currentPath() + QStringLiteral("/golden-") + name;
    image.save(out + QStringLiteral("-actual.png"));
    diff.save(out + QStringLiteral("-diff.png"));
    return ::testing::AssertionFailure() << differing << " pixels differ from golden " << name.toStdString()
                                         << "; see " << out.toStdString() << "-diff.png";
}

}  // namespace varn::ui::test
