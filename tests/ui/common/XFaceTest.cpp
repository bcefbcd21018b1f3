#include "ui/common/ImageExtensions.h"
#include "ui/common/XFaceDecoder.h"

#include <gtest/gtest.h>

using namespace varn::ui;

namespace {

constexpr int N = kXFaceSize;

// A face with a frame of width `frame` and a diagonal.
XFaceBits FramedFace(int frame)
{
    XFaceBits face;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            face[std::size_t(y * N + x)] = x == y || x < frame || y < frame || x >= N - frame || y >= N - frame;
    return face;
}

// A face whose border count is exactly `set`: cells are taken from the
// inner parts of the top row, the bottom row and the left column, so that
// no corner (which counts twice) is set.
XFaceBits BorderFace(int set)
{
    XFaceBits face;
    for (int x = 1; x < N - 1 && set > 0; ++x, --set)
        face[std::size_t(x)] = true;
    for (int x = 1; x < N - 1 && set > 0; ++x, --set)
        face[std::size_t((N - 1) * N + x)] = true;
    for (int y = 1; y < N - 1 && set > 0; ++y, --set)
        face[std::size_t(y * N)] = true;
    face[std::size_t(20 * N + 20)] = true;
    return face;
}

bool Black(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::black); }

}  // namespace

TEST(XFace, DecodesWhatWasEncoded)
{
    const XFaceBits face = FramedFace(1);
    std::optional<std::string> text = EncodeXFace(face);
    ASSERT_TRUE(text.has_value());
    // Line breaks and blanks between the digits are skipped.
    std::string folded = *text;
    folded.insert(folded.size() / 2, "\r\n ");
    std::optional<XFaceBits> decoded = DecodeXFace(folded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, face);

    EXPECT_FALSE(DecodeXFace("").has_value());
    EXPECT_FALSE(DecodeXFace(" \r\n").has_value());
    EXPECT_FALSE(DecodeXFace(std::string(3000, '~')).has_value());
}

TEST(XFace, ImagesAreCentredWithTheBorderDecidingTheMargin)
{
    EXPECT_TRUE(imageWithXFaceString("").isNull());
    EXPECT_TRUE(imageWithXFaceString(std::string(3000, '~')).isNull());

    const XFaceBits face = FramedFace(2);
    const std::string text = *EncodeXFace(face);
    QImage image = imageWithXFaceString(text, QSize(64, 64));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(64, 64));
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            ASSERT_EQ(Black(image, x + 8, y + 8), face[std::size_t(y * N + x)]) << x << "," << y;
    // The whole border is set: the margin is black.
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(Black(image, i, 0) && Black(image, 0, i) && Black(image, i, 63) && Black(image, 63, i));
        EXPECT_TRUE(Black(image, 7, i) && Black(image, 56, i));
    }

    EXPECT_EQ(imageWithXFaceString(text).size(), QSize(48, 48));

    // 96 of the 192 border cells is not more than half: white margin; 97 is.
    QImage half = imageWithXFaceString(*EncodeXFace(BorderFace(96)), QSize(50, 52));
    EXPECT_FALSE(Black(half, 0, 0));
    EXPECT_TRUE(Black(half, 1 + 20, 2 + 20));
    QImage more = imageWithXFaceString(*EncodeXFace(BorderFace(97)), QSize(50, 52));
    EXPECT_TRUE(Black(more, 0, 0));
    EXPECT_TRUE(Black(more, 49, 51));

    // Smaller than the face: cut around the centre.
    QImage small = imageWithXFaceString(text, QSize(40, 40));
    ASSERT_EQ(small.size(), QSize(40, 40));
    EXPECT_EQ(Black(small, 0, 0), face[std::size_t(4 * N + 4)]);
}
