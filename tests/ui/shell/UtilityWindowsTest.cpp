// The small utility windows: the file-suffix sheet and the X-Face view.
#include "ui/common/XFaceDecoder.h"
#include "ui/kit/WindowController.h"
#include "ui/base/FiletypeWindowController.h"
#include "ui/base/XFaceView.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>

namespace varn::ui {
namespace {

// One sheet runs through the whole case table, so each text also replaces the one before it and
// the button has to change both ways.
TEST(FiletypeSheetTest, DownloadIsEnabledAndDefaultOnlyForAUsableSuffix)
{
    kit::WindowController browser;
    browser.resize(500, 400);
    browser.show();
    FiletypeWindowController sheet(&browser);
    // Starts at a value that neither button returns, so a callback that never ran cannot pass for
    // 0 or 1.
    int result = -1;
    sheet.beginSheet([&](int code) { result = code; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.parentWidget(), &browser);
    shelltest::saveSmoke(sheet.grab().toImage(), "FiletypeSheet");

    struct Case {
        const char* text;
        bool enabled;
    };
    // A single letter is refused with or without its dot, and a non-ASCII letter spoils a text of
    // three letters. The usable texts come last, after the button was seen disabled.
    for (const Case& c : {Case{"r", false}, Case{".r", false}, Case{".", false}, Case{"", false},
                          Case{"r\u00e4r", false}, Case{"rar", true}, Case{".nfo", true}}) {
        SCOPED_TRACE(c.text);
        sheet.suffixField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(sheet.downloadButton()->isEnabled(), c.enabled);
        EXPECT_EQ(sheet.downloadButton()->isDefault(), c.enabled);
    }

    // Return ends the sheet with Download for a usable suffix.
    sheet.suffixField()->setText(QStringLiteral(".nfo"));
    // The callback has run by the time keyClick returns, so the result is read without waiting.
    QTest::keyClick(sheet.suffixField(), Qt::Key_Return);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sheet.suffixString(), QStringLiteral(".nfo"));
    EXPECT_FALSE(sheet.isVisible());
}

TEST(FiletypeSheetTest, EscapeCancelsWithReturnCodeZero)
{
    kit::WindowController browser;
    browser.show();
    FiletypeWindowController sheet(&browser, true);
    int result = -1;
    sheet.beginSheet([&](int code) { result = code; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // A usable suffix is in the field, so the 0 below comes from Escape and not from an unusable
    // text.
    sheet.suffixField()->setText(QStringLiteral("rar"));
    QTest::keyClick(sheet.suffixField(), Qt::Key_Escape);
    EXPECT_EQ(result, 0);
}

std::string sampleFace()
{
    XFaceBits bits;
    // The bit index is row * width + column: for i = 5 and a width of 48 it is 245, the pixel at
    // (5, 5).
    for (int i = 0; i < kXFaceSize; ++i)
        bits.set(static_cast<std::size_t>(i * kXFaceSize + i));  // a diagonal
    return EncodeXFace(bits).value_or(std::string());
}

TEST(XFaceViewTest, TheHeaderNameIsDroppedOnlyFromALongerText)
{
    XFaceView view;
    // Nothing follows the header name here, so the text stays whole.
    view.setXFace("X-Face: ");
    EXPECT_EQ(view.getXFace(), "X-Face: ");

    const std::string face = sampleFace();
    ASSERT_FALSE(face.empty());
    view.setXFace(("X-Face: " + face).c_str());
    EXPECT_EQ(view.getXFace(), face);
    ASSERT_TRUE(view.imageValid());
    EXPECT_EQ(view.image().size(), QSize(48, 48));
    // (5, 5) lies on the diagonal of sampleFace and is opaque black; its right neighbour (6, 5) is
    // off it and white.
    EXPECT_EQ(view.image().pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(view.image().pixel(6, 5), 0xFFFFFFFFu);

    view.setXFace(nullptr);
    EXPECT_TRUE(view.getXFace().empty());
    EXPECT_FALSE(view.imageValid());
}

TEST(XFaceViewTest, AMissingPictureIsDrawnWhiteOrNotAtAll)
{
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    host.setPalette(palette);
    host.resize(96, 96);
    // The host owns the view as its parent and deletes it.
    auto* view = new XFaceView(&host);
    view->setGeometry(0, 0, 96, 96);
    view->setXFace("");
    EXPECT_FALSE(view->imageValid());
    EXPECT_EQ(host.grab().toImage().pixel(40, 40), QColor(Qt::white).rgb());
    view->setDontDrawIfMissing(true);
    EXPECT_EQ(host.grab().toImage().pixel(40, 40), QColor(10, 20, 30).rgb());

    // A valid picture is scaled without smoothing: pure black and white.
    view->setXFace(sampleFace().c_str());
    const QImage shown = host.grab().toImage();
    // 48 pixels drawn over 96 make blocks of 2 by 2: (11, 11) falls in source pixel (5, 5), (13,
    // 10) in (6, 5). Smoothing would leave greys at such edges.
    EXPECT_EQ(shown.pixel(11, 11), QColor(Qt::black).rgb());
    EXPECT_EQ(shown.pixel(13, 10), QColor(Qt::white).rgb());
}

}  // namespace
}  // namespace varn::ui
