// Find in a shown article with Chromium: the bar opens with the remembered
// text and highlights every match, one of them current; hostile search
// texts reach the page as JSON and find themselves literally; the bar
// takes the strip at the top and the marks lie over the scroller.
#include "ui/display/DisplayTestSupport.h"

#include "ui/display/MessageFindController.h"
#include "ui/display/MessageFinder.h"
#include "ui/display/MessageScrollerMarks.h"
#include "ui/kit/SearchField.h"
#include "ui/support/WebTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace varn::ui {
namespace {

class FindWeb : public DisplayReaderFixture {};

// Waits for a condition while the passes' timers (on the test's clock) run.
bool findWebWaitFor(const std::function<bool()>& done, int timeout = 10000)
{
    return QTest::qWaitFor(
        [&] {
            test::FakeClock::advance(std::chrono::milliseconds(10));
            return done();
        },
        timeout);
}

TEST_F(FindWeb, TheBarHighlightsEveryMatchAndHostileTextsFindThemselves)
{
    std::string text = "From: a@b\r\nSubject: find\r\n\r\n";
    text += "start \");alert(1)// and </script> and back\\\r\n";
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + " with a needle in it\r\n";
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), QStringLiteral("needle"));
    defaults.setObjectForKey(QStringLiteral("MessageFindIC"), true);
    // The page's own find goes on from the selection: the hostile texts
    // below lie before it.
    defaults.setObjectForKey(QStringLiteral("MessageFindWA"), true);
    ArticleView* view = reader.articleView();
    view->resize(700, 500);
    view->show();
    reader.setArticleObject(storedArticle(text, kStateRead));
    MessageWebView* web = view->getWebView();
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL()));
    const int fullHeight = web->webView()->height();

    web->performFindPanelAction(1);
    MessageFindController* bar = web->findBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(findWebWaitFor([&] { return bar->countLabel()->text() == QStringLiteral("200 matches"); }))
        << bar->countLabel()->text().toStdString();
    QTest::qWait(50);
    const auto js = [&](const char* script) { return test::runScript(web->webView()->page(), QString::fromLatin1(script)); };
    EXPECT_EQ(js("document.querySelectorAll('[data-vh-find]').length").toInt(), 200);
    EXPECT_EQ(js("document.querySelectorAll('[data-vh-current]').length").toInt(), 1);
    EXPECT_EQ(js("document.querySelector('[data-vh-current]').textContent").toString(), QStringLiteral("needle"));
    EXPECT_EQ(bar->geometry().top(), 0) << "the bar takes the strip at the top";
    EXPECT_EQ(web->webView()->height(), fullHeight - bar->height()) << "the page gives up the bar's height";

    // The marks lie over the scroller, in their colour.
    MessageScrollerMarks* marks = nullptr;
    ASSERT_TRUE(findWebWaitFor([&] { return (marks = web->scrollerMarks()) != nullptr; }, 3000));
    ASSERT_TRUE(findWebWaitFor([&] { return marks->isVisible(); }, 3000));
    ASSERT_FALSE(marks->marks().empty());
    const QImage strip = marks->grab().toImage();
    const QRect first = marks->marks().front();
    EXPECT_EQ(strip.pixel(first.center()) & 0xFFFFFF, MessageScrollerMarks::kMarkColor & 0xFFFFFF);

    const struct {
        const char* query;
        int matches;
    } hostile[] = {{"\");alert(1)//", 1}, {"</script>", 1}, {"back\\", 1}};
    for (const auto& h : hostile) {
        bar->searchField()->setText(QString::fromUtf8(h.query));
        bar->search();
        const QString expected = findCountText(h.matches);
        EXPECT_TRUE(findWebWaitFor([&] { return bar->countLabel()->text() == expected; }))
            << h.query << ": " << bar->countLabel()->text().toStdString();
    }
    EXPECT_TRUE(js("document.documentElement.getAttribute('data-pwned')").isNull());

    // Done removes every highlight and gives the page its height back.
    bar->doneButton()->click();
    ASSERT_TRUE(findWebWaitFor([&] { return js("document.querySelectorAll('[data-vh-find]').length").toInt() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(web->findBar(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->webView()->height() == fullHeight; }, 2000));
}

}  // namespace
}  // namespace varn::ui
