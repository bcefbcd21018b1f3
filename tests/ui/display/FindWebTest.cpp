// Find in a shown article with Chromium: the bar opens with the remembered
// text and highlights every match, one of them current; hostile search
// texts reach the page as JSON and find themselves literally; the bar
// takes the strip at the top and the marks lie over the scroller.
#include "ui/display/DisplayTestSupport.h"

#include "ui/display/MessageFindController.h"
#include "ui/display/MessageFinder.h"
#include "ui/display/MessageScrollerMarks.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/Services.h"
#include "ui/support/WebTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace varn::ui {
namespace {

class FindWeb : public DisplayReaderFixture {};

// Waits for a condition while the passes' timers (on the test's clock) run.
bool findWebWaitFor(const std::function<bool()>& done, int timeout = test::kWebWait)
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
    test::grabWhenDrawn(web->webView());
    test::saveSmokeScreenshot(view, "find-bar-highlights");

    // The marks lie over the scroller, in their colour.
    MessageScrollbarHighlighter* marks = nullptr;
    ASSERT_TRUE(findWebWaitFor([&] { return (marks = web->scrollerMarks()) != nullptr; }, 3000));
    ASSERT_TRUE(findWebWaitFor([&] { return marks->isVisible(); }, 3000));
    ASSERT_FALSE(marks->marks().empty());
    const QImage strip = marks->grab().toImage();
    const QRect first = marks->marks().front();
    EXPECT_EQ(strip.pixel(first.center()) & 0xFFFFFF, MessageScrollbarHighlighter::kMarkColor & 0xFFFFFF);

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

    // A user selection inside a highlighted word ("eed" of a needle).
    bar->searchField()->setText(QStringLiteral("needle"));
    bar->search();
    ASSERT_TRUE(findWebWaitFor([&] { return bar->countLabel()->text() == QStringLiteral("200 matches"); }));
    QTest::qWait(50);
    ASSERT_EQ(js("(function(){var t=document.querySelectorAll('[data-vh-find] span')[5].firstChild;"
                 "var r=document.createRange();r.setStart(t,1);r.setEnd(t,4);"
                 "var s=getSelection();s.removeAllRanges();s.addRange(r);return s.toString();})()")
                  .toString(),
              QStringLiteral("eed"));

    // Done removes every highlight and gives the page its height back; the
    // selection keeps the same characters.
    bar->doneButton()->click();
    ASSERT_TRUE(findWebWaitFor([&] { return js("document.querySelectorAll('[data-vh-find]').length").toInt() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(web->findBar(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->webView()->height() == fullHeight; }, test::kWebWait));
    EXPECT_EQ(js("getSelection().toString()").toString(), QStringLiteral("eed"));
    EXPECT_EQ(js("(function(){var s=getSelection();return s.anchorNode.nodeType===3?"
                 "s.anchorNode.nodeValue.substr(s.anchorOffset-1,6):'';})()")
                  .toString(),
              QStringLiteral("needle"))
        << "the selection lies in the restored text node";

    // After a new load the marks lie above the page again.
    const QUrl before = view->pageURL();
    reader.setArticleObject(storedArticle(text, kStateRead));
    ASSERT_NE(view->pageURL(), before);
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL()));
    QTest::qWait(50);
    const QObjectList children = web->webView()->children();
    const auto at = std::find(children.begin(), children.end(), marks);
    ASSERT_NE(at, children.end());
    for (auto later = at + 1; later != children.end(); ++later)
        EXPECT_FALSE((*later)->isWidgetType()) << "a widget above the marks";
}

// Typing on in the bar keeps finding the word being typed, without
// wrapping around: each longer text starts where the match so far starts.
TEST_F(FindWeb, TypingOnFindsTheLongerTextWhereTheShorterOneWas)
{
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), QString());
    defaults.setObjectForKey(QStringLiteral("MessageFindIC"), false);
    defaults.setObjectForKey(QStringLiteral("MessageFindWA"), false);
    ArticleView* view = reader.articleView();
    view->resize(700, 500);
    view->show();
    reader.setArticleObject(storedArticle("From: a@b\r\nSubject: typing\r\n\r\nBody with some text to find.\r\n",
                                          kStateRead));
    MessageWebView* web = view->getWebView();
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL()));
    web->performFindPanelAction(1);
    MessageFindController* bar = web->findBar();
    ASSERT_NE(bar, nullptr);
    // Each text is typed as soon as the answer to the one before came, as
    // a typist does, while the page still selects the shorter match.
    for (const char* typed : {"t", "te", "tex", "text"}) {
        bar->countLabel()->clear();
        bar->searchField()->setText(QString::fromLatin1(typed));
        bar->search();
        ASSERT_TRUE(findWebWaitFor([&] { return !bar->countLabel()->text().isEmpty(); })) << typed;
    }
    MessageFinder& finder = web->finder();
    ASSERT_TRUE(findWebWaitFor([&] { return !finder.passPending(); }));
    EXPECT_EQ(bar->countLabel()->text(), findCountText(1));
}

class FindBeeps final : public kit::Sound {
public:
    FindBeeps() { kit::Services::setSound(this); }
    ~FindBeeps() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    void playFile(const std::string&) override {}
    int beeps = 0;
};

// Find Next and Find Previous without a bar go from the selection to the
// remembered text with the bar's settings: ignoring case or not, wrapping
// around or beeping at the end, and without highlights.
TEST_F(FindWeb, FindNextWithoutABarKeepsTheBarsCaseAndWrapSettings)
{
    FindBeeps sound;
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), QStringLiteral("Needle"));
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kIgnoreCaseKey), false);
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey), false);
    ArticleView* view = reader.articleView();
    view->resize(700, 500);
    view->show();
    reader.setArticleObject(
        storedArticle("From: a@b\r\nSubject: plain\r\n\r\nStart needle middle NEEDLE end.\r\n", kStateRead));
    MessageWebView* web = view->getWebView();
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL()));
    const auto selected = [&] { return test::runScript(web->webView()->page(), QStringLiteral("getSelection().toString()")).toString(); };

    web->performFindPanelAction(2);
    ASSERT_TRUE(findWebWaitFor([&] { return sound.beeps == 1; })) << "case-sensitive: no match";

    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kIgnoreCaseKey), true);
    web->performFindPanelAction(2);
    ASSERT_TRUE(findWebWaitFor([&] { return selected() == QStringLiteral("needle"); }));
    web->performFindPanelAction(2);
    ASSERT_TRUE(findWebWaitFor([&] { return selected() == QStringLiteral("NEEDLE"); }));
    web->performFindPanelAction(2);
    ASSERT_TRUE(findWebWaitFor([&] { return sound.beeps == 2; })) << "the end, without wrap-around";
    EXPECT_EQ(selected(), QStringLiteral("NEEDLE"));

    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey), true);
    web->performFindPanelAction(2);
    ASSERT_TRUE(findWebWaitFor([&] { return selected() == QStringLiteral("needle"); })) << "wrapped to the first";
    web->performFindPanelAction(3);
    ASSERT_TRUE(findWebWaitFor([&] { return selected() == QStringLiteral("NEEDLE"); })) << "wrapped back to the last";
    EXPECT_EQ(sound.beeps, 2);
    EXPECT_EQ(web->findBar(), nullptr);
    EXPECT_EQ(test::runScript(web->webView()->page(), QStringLiteral("document.querySelectorAll('[data-vh-find]').length"))
                  .toInt(),
              0)
        << "no highlights without a bar";
}

// A 10 MB page with 1,000,000 matches: highlighted in bounded passes, the
// window's events served between them, every match counted and one of
// them current.  It runs for minutes on a slow machine: only when
// VARNHOLT_LONG_WEB_TESTS is set.
TEST_F(FindWeb, ATenMegabytePageWithAMillionMatchesIsHighlightedInPasses)
{
    if (std::getenv("VARNHOLT_LONG_WEB_TESTS") == nullptr)
        GTEST_SKIP() << "set VARNHOLT_LONG_WEB_TESTS to run the 10 MB page";
    std::string text = "From: a@b\r\nSubject: huge\r\n\r\n";
    const std::string line =
        "a needle b needle c needle d needle e needle f needle g needle h needle i needle j needle ................\r\n";
    text.reserve(10u * 1024 * 1024 + line.size());
    for (int i = 0; i < 100000; ++i)
        text += line;
    ASSERT_GE(text.size(), 10u * 1024 * 1024);
    defaults.setObjectForKey(QStringLiteral("HeadersShown"), 1);
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), QStringLiteral("needle"));
    ArticleView* view = reader.articleView();
    view->resize(700, 500);
    view->show();
    reader.setArticleObject(storedArticle(text, kStateRead));
    MessageWebView* web = view->getWebView();
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL(), 300000)) << "the page did not load";

    web->performFindPanelAction(1);
    MessageFindController* bar = web->findBar();
    ASSERT_NE(bar, nullptr);
    MessageFinder& finder = web->finder();
    const int passesBefore = finder.passCount();
    ASSERT_TRUE(findWebWaitFor([&] { return finder.passPending() && finder.passCount() - passesBefore > 10; }, 600000));
    // An event posted while the passes run is served before they end.
    std::optional<bool> pendingWhenServed;
    QTimer::singleShot(0, [&] { pendingWhenServed = finder.passPending(); });
    const QString expected = findCountText(1000000);
    ASSERT_TRUE(findWebWaitFor([&] { return !finder.passPending() && bar->countLabel()->text() == expected; }, 600000))
        << bar->countLabel()->text().toStdString() << " after " << finder.passCount() - passesBefore << " passes";
    ASSERT_TRUE(pendingWhenServed.has_value());
    EXPECT_TRUE(*pendingWhenServed) << "the event waited for every pass";
    EXPECT_GE(finder.passCount() - passesBefore, 100000 / MessageFinder::kWrapsPerPass) << "bounded passes";
    const auto js = [&](const char* script) { return test::runScript(web->webView()->page(), QString::fromLatin1(script)); };
    EXPECT_EQ(js("document.querySelectorAll('[data-vh-find]').length").toInt(), 100000);
    EXPECT_EQ(js("document.querySelectorAll('[data-vh-current]').length").toInt(), 1);
}

}  // namespace
}  // namespace varn::ui
