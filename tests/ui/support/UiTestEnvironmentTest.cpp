// The test environment's own promises: fresh folders, the fixed look, and
// the golden comparison's tolerance.
#include "ui/kit/Services.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QStyle>

#include <cstdlib>
#include <sys/stat.h>

namespace varn::test {
namespace {

TEST(UiTestEnvironmentTest, FoldersAreFreshAndTheLookIsFixed)
{
    const std::string root = TestRoot().string();
    EXPECT_EQ(std::string(std::getenv("HOME")), TestHome().string());
    // Searching backwards from position 0 can match just at the start, so a result of 0 means the
    // folder lies under the test root.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        EXPECT_EQ(std::string(std::getenv(variable)).rfind(root, 0), 0u) << variable;
    struct stat info {};
    ASSERT_EQ(::stat(std::getenv("XDG_RUNTIME_DIR"), &info), 0);
    // st_mode also holds the file type, so the mask keeps the permission bits alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    EXPECT_EQ(qApp->devicePixelRatio(), 1.0);
}

TEST(UiTestEnvironmentTest, GoldenComparisonAllowsEightPerChannelOnHalfAPercent)
{
    QImage base(100, 100, QImage::Format_ARGB32);
    base.fill(QColor(100, 100, 100));
    QImage diff;
    EXPECT_EQ(differingShare(base, base, 8), 0.0);

    QImage near = base;
    // Red is 8 above and blue 8 below, which tests the limit in both directions.
    near.setPixel(3, 4, qRgb(108, 100, 92));   // 8 off: the same
    EXPECT_EQ(differingShare(near, base, 8), 0.0);
    near.setPixel(5, 6, qRgb(109, 100, 100));  // 9 off: differs
    // One pixel of 10000 counts, hence 0.0001.
    EXPECT_DOUBLE_EQ(differingShare(near, base, 8, &diff), 0.0001);
    EXPECT_EQ(diff.pixel(5, 6), qRgb(255, 0, 0));
    // The tolerated pixel is painted as a match: its grey of 101 becomes 178.
    EXPECT_NE(diff.pixel(3, 4), qRgb(255, 0, 0));

    EXPECT_EQ(differingShare(base.copy(0, 0, 99, 100), base, 8), 1.0) << "sizes differ";
}

// There is nothing to compare: the test passes when the calls return for an unknown name, a
// missing file and an empty name.
TEST(UiTestEnvironmentTest, TheDesktopSoundsNeverFailWithoutASoundDevice)
{
    ui::kit::CanberraSound sound;
    sound.beep();
    sound.play("no-such-sound-in-any-theme");
    sound.playFile("/no/such/file.ogg");
    sound.play("");
}

}  // namespace
}  // namespace varn::test
