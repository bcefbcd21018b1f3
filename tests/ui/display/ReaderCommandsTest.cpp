// The reader's commands and seams without Chromium: its menu responder,
// the article window's arrow keys, the download overlay over the page,
// drops on a composer's body and clicked links.
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/DisplayTestSupport.h"

#include "ui/kit/Services.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MenuProbe.h"

#include <QApplication>
#include <QLayout>
#include <QVBoxLayout>
#include <QMimeData>
#include <QPointer>

namespace varn::ui {
namespace {

// One quoted line comes before the reply, which gives the command for scrolling past quoted text
// something to pass.
const char* kReaderCommandsArticle =
    "From: Poster <poster@example.com>\r\nSubject: commands\r\n\r\n> quoted\r\n\r\nreply\r\n";

class ReaderCommandsTest : public DisplayReaderFixture {
protected:
    ReaderCommandsTest() { reader.articleView()->setPageSink(&sink); }
    // The sink is destroyed before the inherited reader, so the reader must let go of the article
    // and the sink here.
    ~ReaderCommandsTest() override
    {
        reader.setArticleObject(nullptr);
        reader.articleView()->setPageSink(nullptr);
    }
    DisplayRecordingSink sink;
};

// Installs itself as the program's sound for its own lifetime. The destructor sets none instead of
// an earlier one, so two of these must not be nested.
class ReaderCommandsSound final : public kit::Sound {
public:
    ReaderCommandsSound() { kit::Services::setSound(this); }
    ~ReaderCommandsSound() override { kit::Services::setSound(nullptr); }
    int beeps = 0;
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
};

// An overlay recording what the web view does with it.
struct ReaderOverlayLog {
    int started = 0;
    int timersEnded = 0;
    int ended = 0;
    int destroyed = 0;
};

// Writes into a log that outlives it, because the web view destroys the overlay before the test
// looks at the counts.
class ReaderRecordingOverlay final : public MessageProgressOverlay {
public:
    explicit ReaderRecordingOverlay(ReaderOverlayLog& log) : fLog(log), fView(new QWidget) { fView->setFixedHeight(30); }
    ~ReaderRecordingOverlay() override
    {
        ++fLog.destroyed;
        // The widget may already have been deleted with the parent it was placed in. The QPointer
        // is then null and the delete does nothing.
        delete fView.data();
    }
    QWidget* view() override { return fView; }
    void startProgressTimer() override { ++fLog.started; }
    void endProgressTimer() override { ++fLog.timersEnded; }
    void endProgress() override { ++fLog.ended; }

private:
    ReaderOverlayLog& fLog;
    QPointer<QWidget> fView;
};

// The steps share one set of defaults and one sink, so the text size and page counts depend on
// their order.
TEST_F(ReaderCommandsTest, TheArticleViewAnswersTheReadersMenuCommands)
{
    ArticleViewCommands* commands = reader.commands();
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(ActionRouter::responderFor(reader.articleView()), commands);
    EXPECT_EQ(ActionRouter::roleFor(reader.articleView()), ResponderRole::ArticleView);
    // Goes through the three menu tables, so an item added to one of them without a handler in the
    // commands object fails here.
    for (const auto* items : {&ArticleViewCommands::menuItems(), &ArticleViewCommands::attachmentMenuItems(),
                              &ArticleViewCommands::articleMenuItems()})
        for (const MainMenuItem& item : *items) {
            // Entries without a title are skipped.
            if (item.title != nullptr) {
                EXPECT_TRUE(commands->respondsTo(std::string(item.selector))) << item.title;
            }
        }

    // Scrolling past quoted text, saving and printing need an article; the
    // rest is enabled.
    EXPECT_FALSE(commands->validateMenuEntry(readersel::kScrollPastQuotedText, 0).enabled);
    EXPECT_TRUE(commands->validateMenuEntry(readersel::kMakeTextLarger, 0).enabled);
    CArticleObject* article = storedArticle(kReaderCommandsArticle, kStateRead);
    reader.setArticleObject(article);
    EXPECT_TRUE(commands->validateMenuEntry(readersel::kScrollPastQuotedText, 0).enabled);

    // Text size: stored for every later view.
    EXPECT_TRUE(commands->perform(std::string(readersel::kMakeTextLarger), kit::Sender::menuItem(0)));
    // One step is a tenth: 1.0 goes up to 1.1, and the two steps down below lead through 1.0 to
    // 0.9. The comparison allows for the rounding these steps bring.
    EXPECT_DOUBLE_EQ(defaults.objectForKey(QString::fromLatin1(MessageWebView::kTextSizeKey)).toDouble(), 1.1);
    commands->perform(std::string(readersel::kMakeTextSmaller), kit::Sender::menuItem(0));
    commands->perform(std::string(readersel::kMakeTextSmaller), kit::Sender::menuItem(0));
    EXPECT_DOUBLE_EQ(defaults.objectForKey(QString::fromLatin1(MessageWebView::kTextSizeKey)).toDouble(), 0.9);

    // The collapsing sheet as a checkable item: on, the page is shown
    // again with it at once; off restores the plain sheet.
    EXPECT_EQ(commands->validateMenuEntry(readersel::kCollapseWhitespace, 0).checked, std::optional<bool>(false));
    const std::size_t pages = sink.pages.size();
    commands->perform(std::string(readersel::kCollapseWhitespace), kit::Sender::menuItem(0));
    EXPECT_EQ(commands->validateMenuEntry(readersel::kCollapseWhitespace, 0).checked, std::optional<bool>(true));
    // Exactly one more page, without a new setArticleObject: the command itself shows the article
    // again.
    EXPECT_EQ(sink.pages.size(), pages + 1);
    EXPECT_TRUE(sink.lastPage().contains(QStringLiteral(".plain-text { white-space: normal; }")));
    reader.setArticleObject(article);
    EXPECT_TRUE(reader.isCollapsingWhitespace()) << "the item holds while selecting without Alt";
    // The same command switches the sheet off again, so its effect depends on the current state
    // and not on the sender.
    commands->perform(std::string(readersel::kCollapseWhitespace), kit::Sender::menuItem(0));
    EXPECT_TRUE(sink.lastPage().contains(QStringLiteral(".plain-text { white-space: pre-wrap; }")));

    // Find items reach the web view by tag: Find Next with nothing
    // remembered does nothing and does not beep.
    ReaderCommandsSound sound;
    // The tag picks the find action, here 2 for Find Next. The command counts as handled even
    // though there is nothing to search for.
    EXPECT_TRUE(commands->perform(std::string(readersel::kPerformFindPanelAction), kit::Sender::menuItem(2)));
    EXPECT_EQ(sound.beeps, 0);
    // Find Next must not create the find bar as a side effect.
    EXPECT_EQ(reader.articleView()->getWebView()->findBar(), nullptr);
    // A selector the reader does not implement has to be declined.
    EXPECT_FALSE(commands->respondsTo("deleteSet:"));
}

TEST_F(ReaderCommandsTest, TheMainMenusReaderItemsValidateAndReachTheFocusedReader)
{
    // A window whose menu bar is the main menu, with the reader focused.
    kit::Responder nobody;
    // The router is given only a bare responder, so the items enabled below are answered by the
    // reader, which is found through the focus.
    ActionRouter router(&nobody);
    kit::WindowController window;
    BuildMainMenuBar(window.menuBar(), router);
    auto* content = new QWidget;
    (new QVBoxLayout(content))->addWidget(reader.articleView());
    window.setCentralWidget(content);
    // The view has to accept focus for setFocus() below to work.
    reader.articleView()->setFocusPolicy(Qt::StrongFocus);
    window.show();
    // A widget receives the keyboard focus only in the active window, so the window is activated
    // before the view asks for it.
    QApplication::setActiveWindow(&window);
    reader.articleView()->setFocus();
    shelltest::MenuProbe probe(*window.menuBar());

    for (const MainMenuItem& item : ArticleViewCommands::menuItems()) {
        if (item.title != nullptr) {
            // Looked up by selector and tag together, because the find items share one selector
            // and differ only in their tag.
            EXPECT_EQ(probe.item(item.selector, item.tag).title, QString::fromUtf8(item.title)) << item.title;
        }
    }
    EXPECT_TRUE(probe.item(readersel::kMakeTextLarger).enabled);
    EXPECT_TRUE(probe.item(readersel::kPerformFindPanelAction, 1).enabled);
    EXPECT_FALSE(probe.item(readersel::kScrollPastQuotedText).enabled) << "no article shown";
    EXPECT_FALSE(probe.item(readersel::kSaveDocumentAs).enabled) << "no article shown";
    EXPECT_FALSE(probe.item(readersel::kPrint).enabled) << "no article shown";
    // The same menu bar and probe are used again, so the items must be validated at each query and
    // not once when the menu is built.
    reader.setArticleObject(storedArticle(kReaderCommandsArticle, kStateRead));
    EXPECT_TRUE(probe.item(readersel::kScrollPastQuotedText).enabled);
    EXPECT_TRUE(probe.item(readersel::kSaveDocumentAs).enabled);
    EXPECT_TRUE(probe.item(readersel::kPrint).enabled);

    const double before = reader.articleView()->getWebView()->textSizeMultiplier();
    EXPECT_TRUE(router.perform(probe.find(readersel::kMakeTextLarger), &window));
    EXPECT_GT(reader.articleView()->getWebView()->textSizeMultiplier(), before);
    // The window is a local and would delete the view as its child at the end of the test, and the
    // reader would then hold a dangling view.
    reader.articleView()->setParent(nullptr);  // the reader owns its view
}

// Checks two conditions apart from each other: whether the reader is in an article window, and
// whether the key is Left or Right.
TEST_F(ReaderCommandsTest, OnlyTheArrowsReachTheArticleWindowAndOnlyThere)
{
    std::vector<int> offered;
    bool windowTakes = true;
    reader.windowKeyDown = [&](int key) {
        offered.push_back(key);
        return windowTakes;
    };
    // The hook is already set and would take the key, so being outside an article window is the
    // only reason it is not asked.
    EXPECT_FALSE(reader.handleKeyDown(Qt::Key_Right)) << "not in an article window";
    EXPECT_TRUE(offered.empty());

    // Setting this callback is what puts the reader in an article window;
    // windowControllerGoingAway() below undoes it.
    reader.setSameSetDisplayedInBrowser([] { return true; });
    // Offered and handled differ in the third row: the window declines Right, so the key was
    // offered but counts as not handled. Up, Space and A do not reach the hook even though it
    // would take them.
    const struct {
        int key;
        bool takes;
        bool handled;
        bool offered;
    } cases[] = {
        {Qt::Key_Left, true, true, true},   {Qt::Key_Right, true, true, true},  {Qt::Key_Right, false, false, true},
        {Qt::Key_Up, true, false, false},   {Qt::Key_Space, true, false, false}, {Qt::Key_A, true, false, false},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so a key recorded by an earlier row cannot pass for this one.
        offered.clear();
        windowTakes = c.takes;
        EXPECT_EQ(reader.handleKeyDown(c.key), c.handled) << c.key;
        EXPECT_EQ(!offered.empty(), c.offered) << c.key;
    }
    // The page's key events come the same way.
    offered.clear();
    windowTakes = true;
    MessageWebView* web = reader.articleView()->getWebView();
    // Calling an empty std::function throws, so a missing hook has to stop the test here.
    ASSERT_TRUE(web->onKeyDown);
    EXPECT_TRUE(web->onKeyDown(Qt::Key_Left, Qt::NoModifier));
    // Compares the whole list, so the key must arrive exactly once.
    EXPECT_EQ(offered, std::vector<int>{Qt::Key_Left});

    reader.windowControllerGoingAway();
    EXPECT_FALSE(reader.inArticleWindow());
    // windowKeyDown is still set and would take Left; leaving the article window alone has to stop
    // it.
    EXPECT_FALSE(reader.handleKeyDown(Qt::Key_Left));
}

// Follows two overlays from showProgress() to their end. The log adds up over both, so the later
// counts include the first overlay's.
TEST_F(ReaderCommandsTest, TheDownloadOverlayTakesTheTopStripUntilTheArticleIsComplete)
{
    ReaderOverlayLog log;
    std::vector<CArticleHeader*> madeFor;
    int hookEnds = 0;
    reader.makeProgressOverlay = [&](CArticleHeader* header) {
        madeFor.push_back(header);
        return std::make_unique<ReaderRecordingOverlay>(log);
    };
    reader.endProgress = [&] { ++hookEnds; };
    MessageWebView* web = reader.articleView()->getWebView();

    // Only this article's header is used, to name the download; the article itself is not shown.
    CArticleObject* article = storedArticle("", kStateUnread, kContentComplete);
    reader.showProgress(article->GetHeader());
    ASSERT_NE(web->progressOverlay(), nullptr);
    EXPECT_EQ(log.started, 1);
    // Position 0 in the web view's layout puts the strip above the page.
    EXPECT_EQ(web->layout()->indexOf(web->progressOverlay()->view()), 0) << "the strip at the top";
    reader.showProgress(article->GetHeader());
    // The second call is for the same header while its overlay still stands, so the factory is not
    // asked again.
    EXPECT_EQ(madeFor.size(), 1u) << "one overlay at most";

    // Showing an article that is not downloading ends the overlay.
    reader.setArticleObject(storedArticle(kReaderCommandsArticle, kStateRead));
    EXPECT_EQ(web->progressOverlay(), nullptr);
    // Stopping the timer, ending and destroying each happen once for the overlay.
    EXPECT_EQ(log.timersEnded, 1);
    EXPECT_EQ(log.ended, 1);
    EXPECT_EQ(log.destroyed, 1);
    // The hook may run more than once while an article is shown, so only a lower bound is checked.
    EXPECT_GE(hookEnds, 1);

    // Showing none ends it too; with nothing shown, ending does nothing.
    reader.showProgress(article->GetHeader());
    reader.setArticleObject(nullptr);
    // One end from the first overlay and one from this second one.
    EXPECT_EQ(log.ended, 2);
    web->endProgress();
    EXPECT_EQ(log.ended, 2);
}

// Records both arguments of the hook, so the reader has to pass itself along with the article.
TEST_F(ReaderCommandsTest, ThreadTreeLearnsEveryArticleShown)
{
    std::vector<std::pair<CArticleObject*, ArticleViewController*>> told;
    reader.updateThreadTree = [&](CArticleObject* article, ArticleViewController* controller) {
        told.emplace_back(article, controller);
    };
    CArticleObject* article = storedArticle(kReaderCommandsArticle, kStateRead);
    reader.setArticleObject(article);
    reader.setArticleObject(nullptr);
    ASSERT_EQ(told.size(), 1u) << "showing none tells nobody";
    EXPECT_EQ(told[0].first, article);
    EXPECT_EQ(told[0].second, &reader);
}

TEST_F(ReaderCommandsTest, DropsGoToTheComposerOnlyInAComposersBody)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    // No drop hook is set on this view, and that alone makes it a reading one: the same data is
    // accepted by the view below.
    MessageWebView reading(nullptr, &defaults);
    EXPECT_FALSE(reading.performDragOperation(data)) << "a reader leaves the drop to the page";

    MessageWebView body(nullptr, &defaults);
    QList<QUrl> received;
    body.acceptDragFromWebView = [&](const QMimeData& dropped) {
        received = dropped.urls();
        return true;
    };
    EXPECT_TRUE(body.performDragOperation(data));
    EXPECT_EQ(received, data.urls());
}

TEST_F(ReaderCommandsTest, ClickedLinksOpenOutsideAndMailtoOpensAComposer)
{
    // Catches the URLs handed to the desktop, so no link is really opened during the test.
    test::FakeWorkspace workspace;
    std::vector<QUrl> composed;
    reader.composeMailTo = [&](const QUrl& url) { composed.push_back(url); };
    CArticleObject* article = storedArticle(kReaderCommandsArticle, kStateRead);
    reader.setArticleObject(article);
    // Noted before the clicks, so a click that navigated the page away would show up in the
    // comparison at the end.
    const QUrl shown = sink.shown;

    // Each link ends in one of three ways: web and ftp links go to the workspace, mailto goes to
    // the composer hook, and file, javascript and data links go nowhere.
    const struct {
        const char* url;
        bool opened;
        bool composer;
    } cases[] = {
        {"http://example.com/a?b=1", true, false}, {"https://example.com/", true, false},
        {"ftp://example.com/f", true, false},      {"mailto:someone@example.com", false, true},
        {"file:///etc/passwd", false, false},      {"javascript:alert(1)", false, false},
        {"data:text/html,x", false, false},
    };
    for (const auto& c : cases) {
        workspace.openedURLs.clear();
        composed.clear();
        ASSERT_TRUE(reader.articleView()->getWebView()->onOpenLink);
        // Calls the hook of the web view directly, so the decision is tested without a real click.
        reader.articleView()->getWebView()->onOpenLink(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(workspace.openedURLs.size(), c.opened ? 1 : 0) << c.url;
        EXPECT_EQ(composed.size(), c.composer ? 1u : 0u) << c.url;
    }
    EXPECT_EQ(sink.shown, shown) << "the article stays";
    EXPECT_EQ(reader.getArticleObject(), article);
}

}  // namespace
}  // namespace varn::ui
