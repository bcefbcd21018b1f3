// The Fonts & Colors pane's quote-level preview in Chromium: the program's
// sample article drawn by the reader in its quote-level mode, its three
// quote levels in the chosen colours, and a colour chosen in the pane
// shown in the preview at once.
#include "PrefsTestSupport.h"

#include "ui/display/ArticleView.h"
#include "ui/display/MessageWebView.h"
#include "ui/prefs/AppearancePrefsController.h"
#include "ui/support/ScriptedDialogs.h"
#include "ui/support/WebTestSupport.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace varn::ui::prefs::prefstest {
namespace {

// Pixels of exactly that colour in the image.
int PixelsOfColor(const QImage& image, QRgb color)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            count += (line[x] & 0xffffff) == (color & 0xffffff) ? 1 : 0;
    }
    return count;
}

class QuotePreviewWeb : public PrefsFixture {
protected:
    QuotePreviewWeb()
    {
        setColorForKey(defaults, QColor(255, 0, 0), QStringLiteral("QuoteColor1"));
        setColorForKey(defaults, QColor(0, 160, 0), QStringLiteral("QuoteColor2"));
        setColorForKey(defaults, QColor(0, 0, 255), QStringLiteral("QuoteColor3"));
        defaults.setObjectForKey(QStringLiteral("ColorQuotedText"), true);
    }
    ~QuotePreviewWeb() override { delete appearance.view(); }

    // The preview's page after its next load.
    QWebEnginePage* waitForPreview()
    {
        auto* view = dynamic_cast<ArticleView*>(appearance.preview());
        if (view == nullptr || view->getWebView() == nullptr)
            return nullptr;
        QWebEnginePage* page = view->getWebView()->webView()->page();
        const QUrl url = view->pageURL();
        if (url.isEmpty() || !test::waitForPageURL(page, url))
            return nullptr;
        return page;
    }
    QWebEngineView* webView() { return dynamic_cast<ArticleView*>(appearance.preview())->getWebView()->webView(); }

    varn::test::ScriptedDialogs dialogs;
    RecordingSettings settings;
    AppearancePrefsController appearance{defaults, &settings};
};

TEST_F(QuotePreviewWeb, TheSampleShowsItsQuoteLevelsInTheChosenColoursAndFollowsANewColour)
{
    QWidget* pane = appearance.view();
    pane->resize(620, 640);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    appearance.paneShown();
    ASSERT_NE(appearance.preview(), nullptr) << "the preview is the program's reader";
    QWebEnginePage* page = waitForPreview();
    ASSERT_NE(page, nullptr) << "the preview did not load";

    const QString text = test::pageText(page);
    EXPECT_TRUE(text.contains(QStringLiteral("This is quoted three levels deep."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("This is the reply itself, not quoted.")));

    // Each level's bar, and (with "ColorQuotedText") its text, in its colour.
    const QString levels = QStringLiteral(
        "(function () { var out = []; var q = 'blockquote[type=cite]';"
        "  for (var level = 1; level <= 3; ++level) {"
        "    var e = document.querySelector(q); if (!e) return out;"
        "    var s = getComputedStyle(e); out.push(s.borderLeftColor + ' ' + s.color);"
        "    q += ' blockquote[type=cite]'; }"
        "  return out; })()");
    const QStringList shown = test::runScript(page, levels).toStringList();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("rgb(255, 0, 0) rgb(255, 0, 0)"),
                                  QStringLiteral("rgb(0, 160, 0) rgb(0, 160, 0)"),
                                  QStringLiteral("rgb(0, 0, 255) rgb(0, 0, 255)")}));

    bool reported = false;
    const QImage shot = test::grabWhenDrawn(webView(), &reported);
    ASSERT_FALSE(shot.isNull());
    // The bars are solid: each level's colour is drawn (two pixels wide,
    // a line of text high at least).
    for (QRgb color : {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)})
        EXPECT_GE(PixelsOfColor(shot, color), 20) << std::hex << color;
    varn::test::saveSmokeScreenshot(pane, "prefs-quote-level-preview");

    // A colour chosen in the pane reaches the preview at once.
    dialogs.answerColor(QColor(255, 0, 255));
    appearance.quoteColorWell(1)->click();
    EXPECT_EQ(colorForKey(defaults, QStringLiteral("QuoteColor1")), QColor(255, 0, 255));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::runScript(page, levels).toStringList().value(0).startsWith(QStringLiteral("rgb(255, 0, 255)")); },
        test::kWebWait));
    const QImage after = test::grabWhenDrawn(webView());
    EXPECT_GE(PixelsOfColor(after, qRgb(255, 0, 255)), 20);
    EXPECT_EQ(PixelsOfColor(after, qRgb(255, 0, 0)), 0);
    pane->hide();
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
