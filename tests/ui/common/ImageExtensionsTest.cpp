/*
 * Checks image composition pixel by pixel and the saving of PNG files to the cache folder. Solid
 * colours make each expected pixel exact. The file tests run in CacheFolderTest, which points
 * XDG_CACHE_HOME at a temporary folder of its own and removes it afterwards.
 */
#include "ui/common/ImageExtensions.h"

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"

#include <QFile>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace varn::ui;
using varn::test::ScopedEnv;

namespace {

QImage Filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}


class CacheFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps test processes running side by side apart; leftovers under a reused
        // ID are cleared before the folder is built.
        fRoot = fs::temp_directory_path() / ("varn-png-" + std::to_string(::getpid()));
        fs::remove_all(fRoot);
        fs::create_directories(fRoot / "Varnholt");
        fCache = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", fRoot.c_str());
    }
    void TearDown() override
    {
        // The environment override ends before the folder it names is deleted.
        fCache.reset();
        fs::remove_all(fRoot);
    }

    fs::path Folder() const { return fRoot / "Varnholt"; }

    fs::path fRoot;
    std::unique_ptr<ScopedEnv> fCache;
};

}  // namespace

TEST(ImageExtensions, BadgeSitsOverTheLowerRightCorner)
{
    // The 4 by 4 badge starts at 10 - 4 = 6 across and 12 - 4 = 8 down, so (6, 8) is its first
    // pixel and (5, 7) still belongs to the image.
    QImage badged = badgedImageWithImage(Filled({20, 20}, Qt::red), Filled({8, 8}, Qt::blue), {10, 12}, {4, 4});
    ASSERT_EQ(badged.size(), QSize(10, 12));
    EXPECT_EQ(badged.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(5, 7), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(9, 0), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(6, 8), QColor(Qt::blue));
    EXPECT_EQ(badged.pixelColor(9, 11), QColor(Qt::blue));
    EXPECT_EQ(badged.pixelColor(5, 11), QColor(Qt::red));

    // Zero sizes keep the images' own sizes.
    QImage unscaled = badgedImageWithImage(Filled({6, 6}, Qt::red), Filled({2, 2}, Qt::blue), {}, {});
    ASSERT_EQ(unscaled.size(), QSize(6, 6));
    EXPECT_EQ(unscaled.pixelColor(4, 4), QColor(Qt::blue));
    EXPECT_EQ(unscaled.pixelColor(3, 3), QColor(Qt::red));
}

TEST(ImageExtensions, SwatchHasAOnePixelBlackFrame)
{
    QImage swatch = swatchWithColor(QColor(Qt::green), {10, 6});
    ASSERT_EQ(swatch.size(), QSize(10, 6));
    // All four corners plus a point on the top and bottom edges; the fill then has to begin at (1,
    // 1) and end at (8, 4).
    const QPoint frame[] = {{0, 0}, {9, 5}, {9, 0}, {0, 5}, {4, 0}, {4, 5}};
    for (QPoint p : frame)
        EXPECT_EQ(swatch.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    EXPECT_EQ(swatch.pixelColor(1, 1), QColor(Qt::green));
    EXPECT_EQ(swatch.pixelColor(8, 4), QColor(Qt::green));
}

TEST_F(CacheFolderTest, PNGsNeverOverwriteFiles)
{
    // With both names taken, the next free one is face-2.png, the number going before the
    // extension.
    for (const char* name : {"face.png", "face-1.png"})
        std::ofstream(Folder() / name) << "keep";
    QImage image = Filled({3, 2}, Qt::red);

    std::optional<QString> path = saveAsPNGToCache(image, "face.png");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->toStdString(), (Folder() / "face-2.png").string());
    QImage back(*path);
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));
    std::string kept;
    std::ifstream(Folder() / "face.png") >> kept;
    EXPECT_EQ(kept, "keep");

    // No extension, and the first free name.
    EXPECT_EQ(saveAsPNGToCache(image, "plain")->toStdString(), (Folder() / "plain").string());
    EXPECT_EQ(saveAsPNGToCache(image, "plain")->toStdString(), (Folder() / "plain-1").string());

    // Names that are not plain file names are refused; nothing else is left.
    for (const char* bad : {"", "../escape.png", "a/b.png", ".", ".."})
        EXPECT_FALSE(saveAsPNGToCache(image, bad).has_value()) << bad;
    // Five files: face.png, face-1.png, face-2.png, plain and plain-1. A refused name that still
    // left a file here would raise the count.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder()))
        ++files;
    EXPECT_EQ(files, 5u);
}

TEST_F(CacheFolderTest, NoCacheFolderGivesNothing)
{
    ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
    // HOME has to go as well, because the usual fallback for a missing XDG_CACHE_HOME is the
    // .cache folder beneath it.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_FALSE(saveAsPNGToCache(Filled({2, 2}, Qt::red), "face.png").has_value());
}
