// Article windows with Chromium: the window as built (its default toolbar
// of icon-only items, its frame kept under "VarnholtArticleWindow"), the
// find bar and the download strip over the same page (each takes its own
// strip and gives back only its own height), and a clicked notification
// that opens the article's window once and brings it forward after that.
#include "ui/display/DisplayTestSupport.h"

#include "ui/common/PlatformUserDefaults.h"
#include "ui/display/ArticleView.h"
#include "ui/display/ArticleWindowController.h"
#include "ui/display/ArticleWindowProgram.h"
#include "ui/display/MessageDownloadView.h"
#include "ui/display/MessageFindController.h"
#include "ui/kit/Toolbar.h"
#include "ui/shell/ShellController.h"
#include "ui/support/WebTestSupport.h"

#include "headers/HeaderArticleSeams.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace varn::ui {
namespace {

// The program's sets as the fixture has them; no browser, no downloads.
class WebWindowWorld final : public ArticleWindowWorld {
public:
    explicit WebWindowWorld(CMessageSet* set) : fSet(set) {}
    CMessageSet* setOf(HeaderStoredArticle*) override { return fSet; }
    CArticleHeaderList* fullList(CMessageSet* set) override { return set->GetHeaderList(); }
    std::string setName(CMessageSet*) override { return "Reading"; }
    HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) override { return header->FindOrCreateArticle(); }
    std::shared_ptr<void> holdSetOpen(CMessageSet*) override { return nullptr; }
    void queued(CMessageSet*) override {}
    void updateGlobalProgressTotals() override {}
    bool hasPartsAvailable(CArticleHeader*) override { return true; }
    bool scheduleDownload(HeaderStoredArticle*) override { return true; }
    void stopDownload(HeaderStoredArticle*) override {}
    bool sameSetDisplayedInBrowser(CMessageSet*) override { return false; }
    void headerChangedArticleWindow(std::int32_t) override {}
    bool recordState(int) override { return false; }
    void restoreState() override {}
    void ignoreState() override {}
    void removeHeader(CMessageSet*, CArticleHeader*) override {}
    bool archiveExists(std::int32_t) override { return false; }
    bool archive(HeaderStoredArticle*, std::int32_t, bool, const std::function<void()>&) override { return false; }
    void reply(HeaderStoredArticle*, bool, std::int32_t) override {}
    void forward(HeaderStoredArticle*) override {}
    void showRawSource(HeaderStoredArticle*) override {}
    void makeSnippet(const std::string&) override {}
    bool offline() override { return false; }

private:
    CMessageSet* fSet;
};

class ArticleWindowWeb : public DisplayReaderFixture {
protected:
    ~ArticleWindowWeb() override
    {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<ArticleWindow*>(widget))
                windows.emplace_back(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        PlatformUserDefaults().removeObjectForKey(kit::WindowController::frameKey(QStringLiteral("VarnholtArticleWindow")));
    }

    static std::vector<ArticleWindow*> articleWindows()
    {
        std::vector<ArticleWindow*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = dynamic_cast<ArticleWindow*>(widget); window && window->isVisible())
                windows.push_back(window);
        return windows;
    }
};

TEST_F(ArticleWindowWeb, SmokeTheFindBarAndTheDownloadStripEachTakeTheirOwnStripOffThePage)
{
    std::string text = "From: a@b\r\nSubject: strip\r\n\r\n";
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + " of the shown article\r\n";
    CArticleObject* shown = storedArticle(text, kStateRead);
    CArticleHeaderList* list = set->GetHeaderList();
    list->BeginAddingHeaders();
    auto* large = new (list) CArticleHeader(list, "Poster <poster@example.com>", "A large post", "<large@example.com>",
                                            3, set->GetID(), list->GetCount() + 1, 40000, 2 * 1024 * 1024, 1000,
                                            "news.example.com alt.test:2");
    list->AddHeader(large, "");
    list->EndAddingHeaders();
    large->SetBytes(2 * 1024 * 1024);
    auto* missing = dynamic_cast<CArticleObject*>(large->FindOrCreateArticle());
    ASSERT_NE(missing, nullptr);
    ASSERT_GT(missing->GetHeader()->GetNZBFileSize(), DownloadStripPlacer::kLargeArticleBytes);

    WebWindowWorld world(set);
    // The frame saved by an earlier window comes back.
    {
        auto* earlier = new ArticleWindowController(world, &ProgramArticleWindows::makeReader);
        earlier->window()->resize(720, 540);
        earlier->window()->saveFrameUsingName();
        delete earlier->window();
    }
    auto* controller = new ArticleWindowController(world, &ProgramArticleWindows::makeReader);
    ArticleWindow* window = controller->window();
    EXPECT_EQ(window->frameAutosaveName(), QStringLiteral("VarnholtArticleWindow"));
    EXPECT_EQ(window->size(), QSize(720, 540));
    EXPECT_EQ(controller->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (const auto& item : controller->toolbar()->items()) {
        EXPECT_EQ(item->view()->size(), QSize(42, 27)) << item->identifier().toStdString();
        EXPECT_FALSE(item->image().isNull()) << item->identifier().toStdString();
    }

    controller->setArticleObject(shown);
    window->showWindow();
    auto* view = dynamic_cast<MCOMessageView*>(controller->reader().view());
    ASSERT_NE(view, nullptr);
    MessageWebView* web = view->getWebView();
    ASSERT_TRUE(test::waitForPageURL(web->webView()->page(), view->pageURL()));
    const int fullHeight = web->webView()->height();
    auto settlesAt = [&](int height) {
        return QTest::qWaitFor([&] { return web->webView()->height() == height; }, test::kWebWait);
    };

    // A large article without its body: the strip shows at once.
    controller->setArticleObject(missing);
    MessageProgressOverlay* overlay = web->progressOverlay();
    ASSERT_NE(overlay, nullptr);
    const int stripHeight = overlay->view()->height();
    EXPECT_GT(stripHeight, 0);
    EXPECT_TRUE(settlesAt(fullHeight - stripHeight)) << web->webView()->height();
    EXPECT_EQ(overlay->view()->geometry().top(), 0);

    web->performFindPanelAction(1);
    MessageFindController* bar = web->findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(settlesAt(fullHeight - stripHeight - bar->height()))
        << web->webView()->height() << " of " << fullHeight << ", strip " << stripHeight << ", bar " << bar->height();
    test::grabWhenDrawn(web->webView());
    const QImage image = test::saveSmokeScreenshot(window, "article-window-find-and-download");
    EXPECT_FALSE(image.isNull());
    const int withBoth = web->webView()->height();
    const int barHeight = bar->height();

    // The cancelled download takes its strip away and gives back only its
    // height; the find bar stays.
    platform::NotificationCenter::Default().Post(kHeaderDownloadCancelledNotification, nullptr,
                                                 {{kHeaderPointerKey, static_cast<void*>(missing->GetHeader())}});
    EXPECT_EQ(web->progressOverlay(), nullptr);
    EXPECT_TRUE(settlesAt(withBoth + stripHeight))
        << web->webView()->height() << " of " << withBoth << " + " << stripHeight;
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), barHeight);
    window->close();
}

TEST_F(ArticleWindowWeb, AClickedNotificationOpensTheArticlesWindowOnceThenBringsItForward)
{
    CArticleObject* article = storedArticle("From: a@b\r\nSubject: note\r\n\r\nbody\r\n", kStateRead);
    ShellController shell;
    ControllerHooks& hooks = shell;
    // What the application does with a click on a notification naming an
    // article.
    auto click = [&] {
        if (!hooks.selectWindowForArticle(article))
            hooks.openArticleWindow(article);
    };
    click();
    std::vector<ArticleWindow*> windows = articleWindows();
    ASSERT_EQ(windows.size(), 1u);
    ArticleWindow* opened = windows.front();
    EXPECT_EQ(opened->controller()->getArticleObject(), article);
    EXPECT_TRUE(QTest::qWaitForWindowActive(opened));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    click();
    EXPECT_EQ(articleWindows().size(), 1u);
    EXPECT_TRUE(QTest::qWaitForWindowActive(opened));
}

}  // namespace
}  // namespace varn::ui
