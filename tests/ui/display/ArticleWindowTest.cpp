// Article windows over a real header list with doubles of the reader and
// of the program (sets, downloads, archives): opening, navigation online
// and offline, the button state, deleting, archiving, flags, keys, the
// title, and the shared window.
#include "ui/display/ArticleWindowController.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "bodies/CArticleObject.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Services.h"
#include "ui/browser/FlagMenu.h"
#include "ui/kit/Toolbar.h"
#include "ui/kit/ToolbarCustomization.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/ArchiveMenuButton.h"

#include "headers/HeaderTestSupport.h"
#include "headers/TreeTestSupport.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QTest>

#include <map>
#include <optional>

namespace varn::ui {
namespace {

using varn::test::ListFixture;
using varn::test::ScratchFolder;
using varn::test::ScriptedAnalyzer;

// Stands for a stored article with no store behind it. Every instance answers ID 1, so the tests
// tell articles apart by header, subject or address, not by ID.
class WindowArticle final : public HeaderStoredArticle {
public:
    explicit WindowArticle(CArticleHeader* header) : fHeader(header) {}
    std::int32_t GetID() const override { return 1; }
    CArticleHeader* GetHeader() const override { return fHeader; }
    bool IsDownloadingNow() const override { return downloading; }
    // Plain switch a test sets directly; with a body present it still keeps Move and Copy
    // disabled, as MoveAndCopyWaitForTheBody checks.
    bool downloading = false;

private:
    CArticleHeader* fHeader;
};

// Records what the window asks of its page instead of rendering anything: shown grows by one per
// setArticle call, null articles included, and the counters and finds grow with each call.
class WindowReader final : public ArticleWindowReader {
public:
    QLineEdit page;   // stands for the web view (it takes arrow keys)
    std::vector<HeaderStoredArticle*> shown;
    int expired = 0, scheduled = 0, cancelled = 0;
    std::string selection = "picked text";
    QWidget* view() override { return &page; }
    void setArticle(HeaderStoredArticle* article) override { shown.push_back(article); }
    void loadExpiredHTML() override { ++expired; }
    void downloadScheduled() override { ++scheduled; }
    void downloadCancelled() override { ++cancelled; }
    // There is no real reader behind the double, so code under test gets null here.
    ArticleReader* articleReader() override { return nullptr; }
    std::string selectionText() override { return selection; }
    void performFindPanelAction(int tag) override { finds.push_back(tag); }
    std::vector<int> finds;
};

// Plays the program around the window. Calls whose order matters append a word to the log, so a
// test can compare the whole sequence, while settings such as isOffline and archiveSucceeds steer
// the answers. The list, set, flags and sources pointers are borrowed and must outlive their use.
class WindowWorld final : public ArticleWindowWorld {
public:
    CArticleHeaderList* list = nullptr;
    CMessageSet* set = nullptr;
    // Owns one article per header. The entries stay when a header is deleted from the list, so an
    // article's address remains valid for as long as the world does.
    std::map<CArticleHeader*, std::unique_ptr<WindowArticle>> articles;
    // Opening a window writes here too, so tests clear the log just before the step they compare.
    std::vector<std::string> log;
    bool isOffline = false;
    bool shownInBrowser = true;
    bool archiveSucceeds = true;
    // Header IDs the browser's list was told to select, in order; kept apart from the log so that
    // those comparisons stay short.
    std::vector<std::int32_t> listMoves;

    // The subscript inserts an empty pointer for a new header and the next lines fill it. A second
    // call for the same header gives the same address, which selectWindowForArticle and the
    // going-away test depend on.
    WindowArticle* Of(CArticleHeader* header)
    {
        auto& held = articles[header];
        if (!held)
            held = std::make_unique<WindowArticle>(header);
        return held.get();
    }
    CMessageSet* setOf(HeaderStoredArticle*) override { return set; }
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::string setName(CMessageSet*) override { return "alt.test"; }
    HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) override { return Of(header); }
    // The returned pointer holds null but still owns its deleter, which runs when the last copy
    // goes, so "release" marks the moment the window lets go of the set. The deleter writes to
    // this world, so the world must outlive every hold.
    std::shared_ptr<void> holdSetOpen(CMessageSet*) override
    {
        log.push_back("hold");
        return std::shared_ptr<void>(nullptr, [this](void*) { log.push_back("release"); });
    }
    void queued(CMessageSet*) override { log.push_back("queued"); }
    void updateGlobalProgressTotals() override {}
    bool hasPartsAvailable(CArticleHeader*) override { return true; }
    // Logs and reports success without touching the header, so a state such as kStateMarked seen
    // in a test was not set here.
    bool scheduleDownload(HeaderStoredArticle* article) override
    {
        log.push_back("schedule " + std::string(article->GetHeader()->GetSubject()));
        return true;
    }
    void stopDownload(HeaderStoredArticle*) override { log.push_back("stop"); }
    bool sameSetDisplayedInBrowser(CMessageSet*) override { return shownInBrowser; }
    void headerChangedArticleWindow(std::int32_t id) override { listMoves.push_back(id); }
    // The action number tells the operations apart in the log: the tests see 10 for a delete and 9
    // for an archive, whether move or copy.
    bool recordState(int action) override
    {
        log.push_back("record " + std::to_string(action));
        return true;
    }
    void restoreState() override { log.push_back("restore"); }
    void ignoreState() override { log.push_back("ignore"); }
    // Removes the header from the real list, so later navigation sees the shorter list. The
    // subject is logged first, while the header is certain to exist.
    void removeHeader(CMessageSet*, CArticleHeader* header) override
    {
        log.push_back(std::string("remove ") + header->GetSubject());
        list->DeleteArticle(list->GetIndexOf(header), false, false, false);
    }
    // 42 is the one archive that exists, matching the entry WindowArchives offers; any other
    // number, such as the 7 used below, is refused.
    bool archiveExists(std::int32_t id) override { return id == 42; }
    // Runs begin before logging and even when the archive is set to fail. Moving article a logs
    // "move a 42"; a failed copy logs "copy a 42 failed". The header stays in the list even for a
    // move, so the step to the next article still starts from its place.
    bool archive(HeaderStoredArticle* article, std::int32_t id, bool move, const std::function<void()>& begin) override
    {
        begin();
        log.push_back((move ? "move " : "copy ") + std::string(article->GetHeader()->GetSubject()) + " " +
                      std::to_string(id) + (archiveSucceeds ? "" : " failed"));
        return archiveSucceeds;
    }
    void reply(HeaderStoredArticle*, bool followup, std::int32_t snippet) override
    {
        log.push_back((followup ? "followup " : "reply ") + std::to_string(snippet));
    }
    void forward(HeaderStoredArticle*) override { log.push_back("forward"); }
    void showRawSource(HeaderStoredArticle*) override { log.push_back("raw"); }
    void makeSnippet(const std::string& text) override { log.push_back("snippet " + text); }
    bool offline() override { return isOffline; }
    QMenu* flagMenu() override { return flags; }
    ToolbarMenuSources* toolbarMenuSources() override { return sources; }
    QMenu* flags = nullptr;
    ToolbarMenuSources* sources = nullptr;
    // Empty until something is saved, which lets a window fall back to its default toolbar; after
    // a save, windows opened later read the same list back.
    std::optional<QStringList> toolbarConfiguration() override { return savedToolbar; }
    void saveToolbarConfiguration(const QStringList& identifiers) override { savedToolbar = identifiers; }
    // Counts the menu bars offered for filling; a null bar is not counted.
    void buildMenuBar(QMenuBar* bar) override
    {
        if (bar)
            ++menuBars;
    }
    std::optional<QStringList> savedToolbar;
    int menuBars = 0;
};

// Offers a single archive and nothing else, so the archive pull-down built from it has a known
// length.
class WindowArchives final : public ToolbarMenuSources {
public:
    std::vector<Account> newsAccounts() override { return {}; }
    std::vector<Archive> archives() override { return {{42, QStringLiteral("Saved->Keep")}}; }
    std::optional<SetMenu> setMenu(bool) override { return std::nullopt; }
    bool setExists(std::int32_t) override { return true; }
};

// Installs itself as the sound service for its own lifetime. The destructor resets the service to
// null, not to an earlier sound, so two of these must not overlap.
class WindowBeeps final : public kit::Sound {
public:
    WindowBeeps() { kit::Services::setSound(this); }
    ~WindowBeeps() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Builds a real header list and a world around it, and opens windows that stay alive until the
// destructor closes them.
class ArticleWindowFixture : public ::testing::Test {
protected:
    // The list fixture needs the folder and the open guard needs the list, so the members must
    // stay declared in that order. The set is just the address of an int: the doubles compare or
    // pass it on and never look inside it.
    ArticleWindowFixture() : f(folder, kSetTypeSubscription), open(f.list.get())
    {
        world.list = f.list.get();
        world.set = reinterpret_cast<CMessageSet*>(&fSetToken);
    }
    // Runs before the members are destroyed, so windows closing here can still write "release" to
    // the world's log.
    ~ArticleWindowFixture() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<ArticleWindow*>(widget))
                widget->close();
        // No event loop runs between tests, so deletions posted with deleteLater would stay
        // queued; sending them here destroys the windows while world, list and articles still
        // exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Adds a header with rising numbers: the first post, "a", gets the ID "<a@x>", 1001 and 1, the
    // second 1002 and 2. The tests rely on posts following each other in that order. Subjects must
    // differ within a test, because headers keeps one entry per subject.
    CArticleHeader* Post(const std::string& subject, bool body)
    {
        const std::string id = "<" + subject + "@x>";
        ++fNumber;
        CArticleHeader* header = f.NewHeader(subject, id, 1000 + fNumber, fNumber);
        f.list->AddHeader(header, "");
        // Without this the header has no body, which is what offline navigation skips and what
        // Move and Copy wait for.
        if (body)
            header->SetContent(kContentBody);
        headers[subject] = header;
        return header;
    }
    // Makes a new window each time, even for an article already shown in one. The subject must
    // have been posted, since at() throws otherwise. The controller is returned as a plain pointer
    // and the caller does not delete it; closing the window ends its life.
    ArticleWindowController* Open(const std::string& subject)
    {
        auto* controller = new ArticleWindowController(world, [this] {
            auto reader = std::make_unique<WindowReader>();
            // Keeps a plain pointer before ownership passes to the controller. readers[0]
            // therefore belongs to the first window opened, and is valid only while that window's
            // reader lives.
            readers.push_back(reader.get());
            return reader;
        });
        controller->setArticleObject(world.Of(headers.at(subject)));
        controller->window()->showWindow();
        return controller;
    }
    // Gives "-" when the window has no article, so a failed expectation prints something readable
    // instead of crashing on null.
    std::string Shown(ArticleWindowController* controller)
    {
        HeaderStoredArticle* article = controller->getArticleObject();
        return article ? article->GetHeader()->GetSubject() : "-";
    }

    ScriptedAnalyzer analyzer;
    ScratchFolder folder;
    ListFixture f;
    SHeadersListOpen open;
    WindowWorld world;
    std::map<std::string, CArticleHeader*> headers;
    // In order of opening; readers made outside Open, as for the shared window, are not listed.
    std::vector<WindowReader*> readers;

private:
    // Exists for its address alone; the value is never read.
    int fSetToken = 0;
    std::int64_t fNumber = 0;
};

// Online, a missing body is no obstacle because it can be fetched; offline, the same step has to
// pass over it.
TEST_F(ArticleWindowFixture, NextQueuesAndSchedulesTheAdjacentArticleOnlineAndSkipsMissingBodiesOffline)
{
    Post("a", true);
    Post("b", false);
    Post("c", true);
    ArticleWindowController* window = Open("a");
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("a - alt.test"));
    world.log.clear();

    window->next();
    EXPECT_EQ(Shown(window), "b");
    EXPECT_EQ(headers["b"]->GetState(), kStateMarked);
    // The set is queued before the article is scheduled, and the comparison fails if the two swap.
    EXPECT_EQ(world.log, (std::vector<std::string>{"queued", "schedule b"}));
    EXPECT_EQ(readers[0]->scheduled, 1);
    EXPECT_EQ(world.listMoves, std::vector<std::int32_t>{headers["b"]->GetID()});

    // From b, previous reaches a, which has a body. The following next passes over b, whose body
    // never arrived, and lands on c.
    world.isOffline = true;
    window->previous();
    EXPECT_EQ(Shown(window), "a");
    window->next();
    EXPECT_EQ(Shown(window), "c");
    // The list moves only along with the set the browser shows.
    world.shownInBrowser = false;
    window->previous();
    EXPECT_EQ(Shown(window), "a");
    // Three steps were made while the browser showed the set (to b, a and c), so the count stays
    // at 3 after the fourth.
    EXPECT_EQ(world.listMoves.size(), 3u);
}

// buttonStateValid reports whether the stored answer is current without working it out, while
// canGoForward and canGoBackward compute it when needed.
TEST_F(ArticleWindowFixture, TheButtonStateIsLazyAndRecomputedWhenTheDownloadModeChanges)
{
    Post("a", true);
    Post("b", false);
    ArticleWindowController* window = Open("a");
    EXPECT_TRUE(window->canGoForward());
    EXPECT_FALSE(window->canGoBackward());
    EXPECT_TRUE(window->buttonStateValid());
    // Kept until asked again; asked in another download mode, recomputed.
    world.isOffline = true;
    EXPECT_TRUE(window->buttonStateValid());
    // b has no body, so going offline turns the earlier yes into a no, although neither the
    // article nor the list changed.
    EXPECT_FALSE(window->canGoForward());
    // A new article makes it stale.
    world.isOffline = false;
    window->getArticleObject();
    window->next();
    EXPECT_EQ(Shown(window), "b");
    EXPECT_FALSE(window->canGoForward());
    EXPECT_TRUE(window->canGoBackward());
    // Toolbar validation follows the same state: on the last article Next is refused, while
    // flagging needs no neighbour.
    EXPECT_FALSE(window->validateItemIdentifier(QStringLiteral("Toolbar Next")));
    EXPECT_TRUE(window->validateItemIdentifier(QStringLiteral("Toolbar Flag Article")));
}

// The page is a line edit, which would use the arrows for its own cursor, so a step here proves
// the window takes the key first.
TEST_F(ArticleWindowFixture, TheArrowsStepEvenFromThePageAndTheLastArticleBeeps)
{
    Post("a", true);
    Post("b", true);
    WindowBeeps beeps;
    ArticleWindowController* window = Open("a");
    QLineEdit& page = readers[0]->page;
    page.setFocus();
    QTest::keyClick(&page, Qt::Key_Right);
    EXPECT_EQ(Shown(window), "b");
    // b is the last article, so this press changes nothing and gives the one beep.
    QTest::keyClick(&page, Qt::Key_Right);
    EXPECT_EQ(Shown(window), "b");
    EXPECT_EQ(beeps.beeps, 1);
    // Ctrl with an arrow is the page's.
    QTest::keyClick(&page, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(Shown(window), "b");
    QTest::keyClick(&page, Qt::Key_Left);
    EXPECT_EQ(Shown(window), "a");
    // Escape closes the window.
    QPointer<ArticleWindow> shown = window->window();
    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_FALSE(shown && shown->isVisible());
}

// The delete is recorded first, then the header is removed, then the state is restored; the window
// moves on to the neighbour of the removed article.
TEST_F(ArticleWindowFixture, DeletingShowsTheNextArticleOrClosesTheWindowOnTheLast)
{
    Post("a", true);
    Post("b", true);
    ArticleWindowController* window = Open("a");
    world.log.clear();
    window->deleteArticle();
    EXPECT_EQ(Shown(window), "b");
    EXPECT_EQ(world.log, (std::vector<std::string>{"record 10", "remove a", "restore"}));
    EXPECT_EQ(world.listMoves.back(), headers["b"]->GetID());
    EXPECT_EQ(f.list->GetCount(), 1);

    QPointer<ArticleWindow> shown = window->window();
    world.log.clear();
    window->deleteArticle();
    EXPECT_FALSE(shown && shown->isVisible());
    // With no article left the window lets go of the set first, so "release" precedes the record.
    // The removal still runs to its end, and the log closes with "restore".
    EXPECT_EQ(world.log, (std::vector<std::string>{"release", "record 10", "remove b", "restore"}));
}

// A move steps to the next article that has a body even when online, unlike next(), which would
// stop at b and fetch it.
TEST_F(ArticleWindowFixture, MovingShowsTheNextArticleWithABodyCopyingStaysAndFailuresChangeNothing)
{
    Post("a", true);
    Post("b", false);
    Post("c", true);
    ArticleWindowController* window = Open("a");

    world.log.clear();
    window->archive(42, false);
    EXPECT_EQ(Shown(window), "a");
    // A copy is recorded under the same action number as a move; just the archive call tells them
    // apart.
    EXPECT_EQ(world.log, (std::vector<std::string>{"record 9", "copy a 42", "restore"}));

    world.log.clear();
    world.archiveSucceeds = false;
    window->archive(42, false);
    // After a failure the recorded state is dropped with "ignore" in place of "restore", and the
    // sequence is otherwise unchanged.
    EXPECT_EQ(world.log, (std::vector<std::string>{"record 9", "copy a 42 failed", "ignore"}));
    world.archiveSucceeds = true;

    window->archive(7, true);   // no such archive
    EXPECT_EQ(Shown(window), "a");

    world.log.clear();
    window->archive(42, true);
    EXPECT_EQ(Shown(window), "c");
    EXPECT_EQ(world.log, (std::vector<std::string>{"record 9", "move a 42", "restore"}));

    QPointer<ArticleWindow> shown = window->window();
    window->archive(42, true);   // nothing after c
    EXPECT_FALSE(shown && shown->isVisible());
}

// The world's menus are set before the window opens, because the toolbar items take them from the
// world.
TEST_F(ArticleWindowFixture, ToolbarPullDownsOfferTheFlagMenuAndMoveOrCopyToTheChosenArchive)
{
    QMenu flags;
    WindowArchives archives;
    world.flags = &flags;
    world.sources = &archives;
    Post("a", true);
    Post("b", true);
    ArticleWindowController* window = Open("a");
    // Finds the widget of a toolbar item by identifier, or null if the toolbar has no such item;
    // the ASSERT checks below stop the test before a null is used.
    auto viewOf = [&](const char* identifier) -> QWidget* {
        for (const auto& item : window->toolbar()->items())
            if (item->identifier() == QLatin1String(identifier))
                return item->view();
        return nullptr;
    };
    auto* flag = qobject_cast<QToolButton*>(viewOf("Toolbar Flag Article"));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->menu(), &flags);
    EXPECT_EQ(flag->popupMode(), QToolButton::InstantPopup);

    auto* move = dynamic_cast<ArchiveMenuButton*>(viewOf("Toolbar Archive Article"));
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->isMoveButton());
    // The button hands over a menu the caller owns, so it is kept until the end of the test.
    const std::unique_ptr<QMenu> menu = move->menu();
    ASSERT_EQ(menu->actions().size(), 2);   // the face, then the archive
    EXPECT_EQ(menu->actions().at(1)->data().toInt(), 42);
    world.log.clear();
    // Choosing the entry takes the same path as archive(42, true): same log, and the window goes
    // on to b.
    move->menuItemClick(42);
    EXPECT_EQ(world.log, (std::vector<std::string>{"record 9", "move a 42", "restore"}));
    EXPECT_EQ(Shown(window), "b");
}

// Two conditions must hold together: the body is present and no download is running. The test goes
// through no body, body while downloading, and body at rest.
TEST_F(ArticleWindowFixture, MoveAndCopyWaitForTheBody)
{
    Post("a", false);
    ArticleWindowController* window = Open("a");
    EXPECT_FALSE(window->validateItemIdentifier(QStringLiteral("Toolbar Archive Article")));
    EXPECT_FALSE(window->validateItemIdentifier(QStringLiteral("Toolbar Copy Article")));
    headers["a"]->SetContent(kContentBody);
    world.Of(headers["a"])->downloading = true;
    EXPECT_FALSE(window->validateItemIdentifier(QStringLiteral("Toolbar Archive Article")));
    world.Of(headers["a"])->downloading = false;
    EXPECT_TRUE(window->validateItemIdentifier(QStringLiteral("Toolbar Archive Article")));
}

TEST_F(ArticleWindowFixture, FlagTagsZeroToSevenLabelAndPostTheChange)
{
    Post("a", true);
    ArticleWindowController* window = Open("a");
    int posted = 0;
    kit::Observers observers;
    observers.add("HeaderFlagChanged", nullptr, [&](const platform::Notification&) { ++posted; });
    // 8 lies just past the last label, so it leaves the label at 0 and posts nothing; 3 is in
    // range, sets the label and posts once.
    window->flag(8);
    EXPECT_EQ(headers["a"]->GetLabel(), 0);
    EXPECT_EQ(posted, 0);
    window->flag(3);
    EXPECT_EQ(headers["a"]->GetLabel(), 3);
    EXPECT_EQ(posted, 1);
}

// Articles are matched by address, which works because the world returns the same object for a
// header each time.
TEST_F(ArticleWindowFixture, AnArticleAlreadyInAWindowBringsThatWindowForward)
{
    Post("a", true);
    Post("b", true);
    ArticleWindowController* first = Open("a");
    EXPECT_TRUE(ArticleWindowController::selectWindowForArticle(world.Of(headers["a"])));
    EXPECT_FALSE(ArticleWindowController::selectWindowForArticle(world.Of(headers["b"])));
    (void)first;

    // The shared window is made once.
    auto make = [] { return std::unique_ptr<ArticleWindowReader>(new WindowReader); };
    ArticleWindowController* shared = ArticleWindowController::mainArticleWindowController(world, make);
    EXPECT_EQ(ArticleWindowController::mainArticleWindowController(world, make), shared);
    shared->window()->close();
    // Closing only posts the deletion; once it is delivered, the getter returns null instead of a
    // stale pointer. Unlike mainArticleWindowController, the getter makes no new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ArticleWindowController::getMainArticleWindowController(), nullptr);
}

TEST_F(ArticleWindowFixture, DownloadEventsOnlyConcernTheShownHeader)
{
    Post("a", false);
    Post("b", true);
    ArticleWindowController* window = Open("a");
    // Opening has already handed the article to the reader, so later counts are taken relative to
    // this one.
    const std::size_t shown = readers[0]->shown.size();
    auto post = [](const char* name, CArticleHeader* header) {
        platform::NotificationCenter::Default().Post(name, nullptr, {{kHeaderPointerKey, static_cast<void*>(header)}});
    };
    post(kHeaderDownloadedNotification, headers["b"]);
    EXPECT_EQ(readers[0]->shown.size(), shown);
    post(kHeaderDownloadedNotification, headers["a"]);
    // The arrival of its own body makes the window give the same article to the reader again,
    // which is how the page gets refreshed.
    EXPECT_EQ(readers[0]->shown.size(), shown + 1);
    post(kHeaderDownloadCancelledNotification, headers["a"]);
    EXPECT_EQ(readers[0]->cancelled, 1);
    // The notice names the article by address and serial number (none for
    // an article the store did not make): another made in the same place
    // leaves the window as it is.
    auto gone = [](HeaderStoredArticle* article, std::uint64_t serial) {
        platform::NotificationCenter::Default().Post(
            kArticleGoingAwayNotification, nullptr,
            {{kArticlePointerKey, static_cast<void*>(article)}, {kArticleSerialKey, serial}});
    };
    // WindowArticle was not made by the store, so its serial is 0. The address matches here but 7
    // does not, and the window keeps its article; the notice with 0 below matches on both and
    // clears it.
    gone(world.Of(headers["a"]), 7);
    EXPECT_EQ(window->getArticleObject(), world.Of(headers["a"]));
    gone(world.Of(headers["a"]), 0);
    EXPECT_EQ(window->getArticleObject(), nullptr);
    EXPECT_EQ(window->window()->windowTitle(), QString());
}

TEST_F(ArticleWindowFixture, AHostileSubjectGivesOneLineCutOnACharacterBoundary)
{
    std::string subject;
    subject.reserve(10 * 1024 * 1024);
    // Each round adds five bytes, a two-byte letter and three control characters, so the loop ends
    // at exactly 10,485,760 bytes. The two-byte letter gives a cut at a fixed byte count the
    // chance to fall inside a character.
    while (subject.size() < 10 * 1024 * 1024)
        subject += "\xc3\xa9\r\n\t";
    Post(subject, true);
    // The fixture's map is keyed by the full subject given to Post, so the lookup works even
    // though the header keeps a shorter one.
    ArticleWindowController* window = Open(subject);
    const QString title = window->window()->windowTitle();
    EXPECT_FALSE(title.contains(QLatin1Char('\n')));
    EXPECT_FALSE(title.contains(QLatin1Char('\r')));
    // Takes off the set name so that the limit is measured on the subject part alone, in UTF-8
    // bytes and not in QString units.
    const QByteArray bytes = title.section(QStringLiteral(" - alt.test"), 0, 0).toUtf8();
    // The header keeps a cut subject already; the title never passes 1,023.
    EXPECT_LE(bytes.size(), 1023);
    EXPECT_GT(bytes.size(), 0);
    EXPECT_TRUE(title.endsWith(QStringLiteral(" - alt.test")));
    // A letter cut in half would decode to the replacement character, so its absence shows the cut
    // fell between characters.
    EXPECT_FALSE(title.contains(QChar::ReplacementCharacter));
}

TEST_F(ArticleWindowFixture, SmokeTheWindowWithItsToolbar)
{
    Post("a", true);
    ArticleWindowController* window = Open("a");
    ASSERT_NE(window->toolbar(), nullptr);
    EXPECT_EQ(window->toolbar()->items().size(), 6u);
    for (const auto& item : window->toolbar()->items())
        EXPECT_EQ(item->view()->size(), QSize(42, 27)) << item->identifier().toStdString();
    EXPECT_EQ(window->window()->frameAutosaveName(), QStringLiteral("VarnholtArticleWindow"));
    const QImage image = test::saveSmokeScreenshot(window->window(), "article-window");
    EXPECT_FALSE(image.isNull());
}

// The set is matched by address, so the address of a local int serves as a different set.
TEST_F(ArticleWindowFixture, TheWindowsOfADeletedSetLetGoOfItAndClose)
{
    Post("a", true);
    Post("b", true);
    ArticleWindowController* first = Open("a");
    ArticleWindowController* second = Open("b");
    QPointer<ArticleWindow> firstWindow = first->window();
    QPointer<ArticleWindow> secondWindow = second->window();
    ASSERT_TRUE(firstWindow->isVisible());
    world.log.clear();

    // Another set's deletion leaves them.
    int otherSet = 0;
    ArticleWindowController::closeArticleWindowsForSet(reinterpret_cast<CMessageSet*>(&otherSet));
    EXPECT_TRUE(world.log.empty());
    EXPECT_EQ(Shown(first), "a");

    // Their set's: both let go of the article and the set and close.
    ArticleWindowController::closeArticleWindowsForSet(world.set);
    // One release for each window: both held the set separately, and both let go during the call,
    // before any posted deletion is delivered.
    EXPECT_EQ(world.log, (std::vector<std::string>{"release", "release"}));
    for (const QPointer<ArticleWindow>& window : {firstWindow, secondWindow})
        EXPECT_TRUE(!window || !window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A window may outlast the flush, but one that still has a controller must no longer point to
    // an article of the deleted set.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<ArticleWindow*>(widget); window && window->controller())
            EXPECT_EQ(window->controller()->getArticleObject(), nullptr);
}

TEST_F(ArticleWindowFixture, TheFlagPullDownLabelsTheArticleOfTheWindowItWasChosenIn)
{
    const std::unique_ptr<QMenu> flags = MakeFlagMenu();
    world.flags = flags.get();
    std::vector<int> tags;
    // Entries that are not flags give a negative tag and are left out, so separators and the like
    // do not disturb the comparison.
    for (QAction* entry : flags->actions())
        if (FlagMenuTag(entry) >= 0)
            tags.push_back(FlagMenuTag(entry));
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    auto entry = [&](int tag) -> QAction* {
        for (QAction* action : flags->actions())
            if (FlagMenuTag(action) == tag)
                return action;
        return nullptr;
    };

    Post("a", true);
    Post("b", true);
    ArticleWindowController* first = Open("a");
    ArticleWindowController* second = Open("b");
    auto flagButton = [](ArticleWindowController* window) {
        kit::ToolbarItem* item = window->toolbar()->itemWithIdentifier(QStringLiteral("Toolbar Flag Article"));
        return item ? qobject_cast<QToolButton*>(item->view()) : nullptr;
    };
    QToolButton* firstButton = flagButton(first);
    ASSERT_NE(firstButton, nullptr);
    ASSERT_EQ(firstButton->menu(), flags.get());
    ASSERT_EQ(flagButton(second)->menu(), flags.get());

    // Both windows show the one menu; the flag goes to the window whose
    // button popped it.
    emit firstButton->triggered(entry(5));
    EXPECT_EQ(headers["a"]->GetLabel(), 5);
    EXPECT_EQ(headers["b"]->GetLabel(), 0);
    emit flagButton(second)->triggered(entry(2));
    EXPECT_EQ(headers["b"]->GetLabel(), 2);
    EXPECT_EQ(headers["a"]->GetLabel(), 5);

    // The overflow menu's form offers the same flags.
    kit::ToolbarItem* item = first->toolbar()->itemWithIdentifier(QStringLiteral("Toolbar Flag Article"));
    QAction* form = item->menuFormRepresentation();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->menu(), nullptr);
    EXPECT_EQ(form->text(), QStringLiteral("Flag"));
    // Label 0 takes a's flag from 5 back to none, through the overflow form and not the button.
    for (QAction* action : form->menu()->actions())
        if (FlagMenuTag(action) == 0)
            action->trigger();
    EXPECT_EQ(headers["a"]->GetLabel(), 0);
}

TEST_F(ArticleWindowFixture, ACustomisedToolbarIsSavedAndEveryArticleWindowShowsIt)
{
    Post("a", true);
    Post("b", true);
    ArticleWindowController* first = Open("a");
    ArticleWindowController* second = Open("b");
    // Lists the items the toolbar really holds; spaces and separators do not appear among them, so
    // this can be shorter than the saved configuration.
    auto identifiers = [](ArticleWindowController* window) {
        QStringList shown;
        for (const auto& item : window->toolbar()->items())
            shown << item->identifier();
        return shown;
    };
    EXPECT_EQ(identifiers(first), (QStringList{"Toolbar Previous", "Toolbar Next", "Toolbar Followup",
                                               "Toolbar Flag Article", "Toolbar Archive Article",
                                               "Toolbar Delete Article"}));

    // Returns with the dialog still open, so the test can find it by object name and work its
    // lists directly.
    first->runCustomizationDialog();
    auto* dialog = dynamic_cast<kit::ToolbarCustomizationDialog*>(
        first->window()->findChild<QDialog*>(QStringLiteral("ToolbarCustomization")));
    ASSERT_NE(dialog, nullptr);
    // Selects the wanted row and adds it, as a user would. An identifier missing from the list
    // would leave the selection as it was.
    auto choose = [&](const char* identifier) {
        QListWidget* allowed = dialog->allowedList();
        for (int row = 0; row < allowed->count(); ++row)
            if (allowed->item(row)->data(Qt::UserRole).toString() == QLatin1String(identifier))
                allowed->setCurrentRow(row);
        dialog->addChosenItem();
    };
    EXPECT_EQ(dialog->allowedList()->item(3)->text(), QStringLiteral("Next Thread"));
    // With no row selected in the current list, added items go to the end, as the expected order
    // below shows.
    dialog->currentList()->setCurrentRow(-1);
    choose("Toolbar Next Thread");
    choose("Toolbar Next");   // already there: not twice
    choose("Separator");
    choose("Separator");      // the platform items may repeat
    dialog->currentList()->setCurrentRow(0);
    dialog->removeChosenItem();   // "Toolbar Previous"
    const QStringList chosen = dialog->chosenIdentifiers();
    // Next keeps its single place, the two separators both stay, and Previous is gone from the
    // front; ten entries remain.
    EXPECT_EQ(chosen, (QStringList{"Toolbar Next", "Space", "Toolbar Followup", "Toolbar Flag Article",
                                   "Toolbar Archive Article", "FlexibleSpace", "Toolbar Delete Article",
                                   "Toolbar Next Thread", "Separator", "Separator"}));
    dialog->accept();

    // The ten chosen entries without the space, the flexible space and the two separators leave
    // these six items.
    const QStringList shown{"Toolbar Next", "Toolbar Followup", "Toolbar Flag Article", "Toolbar Archive Article",
                            "Toolbar Delete Article", "Toolbar Next Thread"};
    EXPECT_EQ(identifiers(first), shown);
    // The saved form keeps the spaces and separators, so a later window can rebuild the same
    // layout.
    EXPECT_EQ(world.savedToolbar, chosen);
    // The second window was open all along and takes the new layout without being reopened.
    EXPECT_EQ(identifiers(second), shown);
    // A window opened later starts from the saved configuration, its items
    // at their fixed size and validated.
    ArticleWindowController* third = Open("a");
    EXPECT_EQ(identifiers(third), shown);
    // Validates directly, so the test need not advance the clock to wait for the delayed
    // validation.
    third->updateToolbarStatus();
    kit::ToolbarItem* nextThread = third->toolbar()->itemWithIdentifier(QStringLiteral("Toolbar Next Thread"));
    ASSERT_NE(nextThread, nullptr);
    EXPECT_EQ(nextThread->view()->size(), QSize(42, 27));
    EXPECT_EQ(nextThread->isEnabled(), third->canGoForwardThread());
    EXPECT_TRUE(third->itemForIdentifier(QStringLiteral("Toolbar Flag Article"), false) != nullptr);
    // A separator is left to the toolbar itself, so the controller makes no item for it.
    EXPECT_EQ(third->itemForIdentifier(QStringLiteral("Separator"), true), nullptr);
}

// Validation is put off until the clock moves on, so several article changes in a row lead to one
// update.
TEST_F(ArticleWindowFixture, TheToolbarIsValidatedOnceAfterTheArticlesChangeAndTheWindowTakesTheMenus)
{
    Post("a", true);
    Post("b", true);
    Post("c", true);
    ArticleWindowController* window = Open("a");
    EXPECT_EQ(world.menuBars, 1);
    EXPECT_EQ(ActionRouter::responderFor(window->window()), window);
    // The menus' find commands reach this window's page.
    EXPECT_TRUE(window->respondsTo("performFindPanelAction:"));
    // The sender's tag, 2, is what reaches the reader's find call.
    EXPECT_TRUE(window->perform("performFindPanelAction:", kit::Sender::menuItem(2)));
    EXPECT_EQ(readers[0]->finds, std::vector<int>{2});
    // Lets the validation left pending by the opening run, so the enabled states below belong to
    // article a, the first of three.
    test::FakeClock::advance(std::chrono::milliseconds(1));
    kit::ToolbarItem* next = window->toolbar()->itemWithIdentifier(QStringLiteral("Toolbar Next"));
    kit::ToolbarItem* previous = window->toolbar()->itemWithIdentifier(QStringLiteral("Toolbar Previous"));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    window->next();
    window->next();
    EXPECT_TRUE(window->toolbarStatusPending());
    // Nobody has asked for the buttons since the two steps, so the state is still stale; the
    // delayed validation is what works it out.
    EXPECT_FALSE(window->buttonStateValid());
    test::FakeClock::advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(window->toolbarStatusPending());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    // Stepping back from the remembered position, and again after the
    // list changed under the window.
    window->previous();
    EXPECT_EQ(Shown(window), "b");
    // Goes straight to the list, past the window. b moves from second place to first, so previous
    // has nowhere to go and next must still find c.
    f.list->DeleteArticle(f.list->GetIndexOf(headers["a"]), false, false, false);
    window->previous();
    EXPECT_EQ(Shown(window), "b");
    window->next();
    EXPECT_EQ(Shown(window), "c");
}

}  // namespace
}  // namespace varn::ui
