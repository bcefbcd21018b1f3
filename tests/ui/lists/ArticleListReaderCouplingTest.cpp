// The article list driving the reader and the windows: selections show
// their article and start a missing body's download (not offline, not for
// the program's own selections), the reader follows finished and expired
// downloads, double clicks open article windows and composers, type-select
// and the drag of rows.  The reader, the windows and the network side are
// doubles; the list is the real controller over a real header list.
#include "ui/lists/ArticleListReaderCoupling.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "platform/NotificationCenter.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/DragTypes.h"
#include "ui/kit/TableView.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadViewController.h"

#include "headers/HeaderTestSupport.h"
#include "headers/TreeTestSupport.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QWidget>

#include <map>

namespace varn::ui {
namespace {

using varn::test::ListFixture;
using varn::test::ScratchFolder;
using varn::test::ScriptedAnalyzer;

// A stored article whose downloads go to a recording network manager.
class CouplingArticle final : public HeaderStoredArticle {
public:
    // Keeps a plain pointer; the header belongs to the list's side and must outlive the article.
    explicit CouplingArticle(CArticleHeader* header) : fHeader(header) {}
    std::int32_t GetID() const override { return 1; }
    CArticleHeader* GetHeader() const override { return fHeader; }
    bool IsDownloadingNow() const override { return downloading; }
    // Counts the call and leaves downloading alone, so a test that wants a running download has to
    // set that flag itself.
    void ScheduleDownLoad() override { ++scheduled; }
    bool IsDraft() const override { return draft; }

    bool downloading = false;
    int scheduled = 0;
    bool draft = false;
    // The stored article's interface isn't asked for this one; the coupling learns it through
    // World::draftIsSending.
    bool sending = false;

private:
    CArticleHeader* fHeader;
};

// Stands in for the article store and the set's bookkeeping. findArticle answers null until an
// article exists, while findOrCreateArticle makes one, so a test can tell from Of() whether the
// coupling created an article.
class CouplingWorld final : public ArticleListReaderCoupling::World {
public:
    // Articles exist once made (or when stored beforehand).
    std::map<CArticleHeader*, std::unique_ptr<CouplingArticle>> articles;
    // One list for several kinds of call, so a comparison checks their order as well as their
    // number.
    std::vector<std::string> log;

    // Makes the article on the first call and returns the same one afterwards. The map holds
    // pointers, so the reference stays good when more articles are stored.
    CouplingArticle& Store(CArticleHeader* header)
    {
        auto& held = articles[header];
        if (!held)
            held = std::make_unique<CouplingArticle>(header);
        return *held;
    }
    CouplingArticle* Of(CArticleHeader* header)
    {
        // find() rather than [], which would add an empty entry just by asking.
        auto found = articles.find(header);
        return found == articles.end() ? nullptr : found->second.get();
    }
    HeaderStoredArticle* findArticle(CArticleHeader* header) override { return Of(header); }
    HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) override { return &Store(header); }
    void redrawCounts(CMessageSet*) override { log.push_back("counts"); }
    void commitFullList(CMessageSet*) override { log.push_back("commit"); }
    void updateGlobalProgressTotals() override { log.push_back("totals"); }
    // The value that refreshSetID is expected to receive; it has nothing to do with the set type 7
    // in CouplingSets.
    std::int32_t setID(CMessageSet*) override { return 7; }
    bool isDraft(HeaderStoredArticle* article) override { return article->IsDraft(); }
    // The cast holds because the articles this world hands out are all made in Store().
    bool draftIsSending(HeaderStoredArticle* draft) override { return static_cast<CouplingArticle*>(draft)->sending; }
    void parseDraft(HeaderStoredArticle*) override { log.push_back("parse"); }
};

// Records what the coupling asks of the reader. given keeps each setArticle call, null ones
// included, so tests can tell "told again" from "left alone" where shown looks the same in both
// cases.
class CouplingReader final : public ArticleListReaderCoupling::Reader {
public:
    HeaderStoredArticle* shown = nullptr;
    std::vector<HeaderStoredArticle*> given;
    int empties = 0, expired = 0;
    void setArticle(HeaderStoredArticle* article) override
    {
        shown = article;
        given.push_back(article);
    }
    HeaderStoredArticle* article() const override { return shown; }
    // Counts without touching shown; an empty reader shows up as a setArticle(nullptr) call plus
    // this count.
    void loadEmptyHTML() override { ++empties; }
    void loadExpiredHTML() override { ++expired; }
};

// Plays the browser and its windows: the flags are answers a test sets before it acts, and the
// vectors record what the coupling opened or brought forward.
class CouplingWindows final : public ArticleListReaderCoupling::Windows {
public:
    CouplingReader theReader;
    bool hidden = false;
    bool text = true;
    bool alt = false;
    bool inWindow = false;
    std::vector<std::int32_t> refreshedSets;
    std::vector<std::pair<HeaderStoredArticle*, bool>> opened;
    std::vector<HeaderStoredArticle*> drafts;
    std::vector<HeaderStoredArticle*> fronted;
    std::vector<CThreadTreeEntry*> treeEntries;
    // A real widget, so the draft test can check by address that the sheet hangs on this window.
    QWidget browser;

    ArticleListReaderCoupling::Reader* reader() override { return &theReader; }
    bool articleViewHidden() override { return hidden; }
    bool textMode() override { return text; }
    void refreshSetID(std::int32_t id) override { refreshedSets.push_back(id); }
    void updateThreadTree(CThreadTreeEntry* entry, CMessageSet*) override { treeEntries.push_back(entry); }
    // The result tells the coupling whether some window already shows the article. It is recorded
    // only when true, so fronted lists just the articles brought forward.
    bool selectWindowForArticle(HeaderStoredArticle* article) override
    {
        if (inWindow)
            fronted.push_back(article);
        return inWindow;
    }
    void openArticleWindow(HeaderStoredArticle* article, bool shared) override { opened.emplace_back(article, shared); }
    void openDraft(HeaderStoredArticle* draft) override { drafts.push_back(draft); }
    QWidget* sheetWindow() override { return &browser; }
    bool altKeyDown() override { return alt; }
};

// Gives the real list controller the one header list and a set type, and answers the rest with
// "no", zero or nothing, so that no other set behaviour mixes into these tests.
class CouplingSets final : public ArticleListSets {
public:
    CArticleHeaderList* list = nullptr;
    int type = 7;
    int setType(CMessageSet*) override { return type; }
    bool isLoading(CMessageSet*) override { return false; }
    // The list stays with the fixture; what goes out here is a borrowed pointer.
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet*) override { return nullptr; }
    bool takeLoadHandOver(CMessageSet*) override { return false; }
    void recount(CMessageSet*) override {}
    void attachBrowser(CMessageSet*, bool) override {}
    void updateToolbar(CMessageSet*) override {}
    void commitChanges(CMessageSet*) override {}
    void holdOpen(CMessageSet*) override {}
    // Copies the state prepared in stored, which is how the fixture's constructor decides on the
    // opening sort order.
    void tableState(CMessageSet*, HeaderTableState& state) override { state = stored; }
    void saveTableState(CMessageSet*) override {}
    bool showsThreadTree(CMessageSet*) override { return false; }
    bool hasDifferentNewsgroups(CMessageSet*) override { return false; }
    bool hasMultipleAccounts(CMessageSet*) override { return false; }
    int browserListHeight() override { return 337; }
    int activeConnections(CMessageSet*) override { return 0; }
    void queueChanged(CMessageSet*, bool) override {}
    void resetHeader(CArticleHeader*) override {}
    void afterReset(CMessageSet*) override {}
    void deleteHeader(CArticleHeaderList*, std::int64_t) override {}
    void afterDelete(CMessageSet*) override {}
    void afterGroup(CMessageSet*) override {}
    HeaderTableState stored;
};

class CouplingKeeper final : public ListStateKeeper {
public:
    bool recordState(int) override { return false; }
    void setRestoreFocus(bool) override {}
    void restoreState() override {}
};

// Builds the list controller and the coupling over the doubles. A test posts its headers, sets
// defaults and stored articles, calls Bind() and then acts; List() and Coupling() are null
// references before that call.
class ReaderCoupling : public ::testing::Test {
protected:
    ReaderCoupling() : f(folder, kSetTypeSubscription), open(f.list.get())
    {
        sets.list = f.list.get();
        // Column layouts live in the platform's defaults, not in the in-memory ones below, so one
        // left by an earlier run would otherwise reach this test.
        for (const char* name : {"SubThreadTableInfo", "SubThreadTableInfoHB", "SubThreadTableInfoHN"})
            PlatformUserDefaults().removeObjectForKey(kit::TableView::columnStateKey(name));
        // Flat, by subject: one row per article, in subject order.
        sets.stored.sortColumn = 0;
        sets.stored.reversed = 0;
    }
    // The coupling was built on *fList and goes first; both go while the doubles they refer to
    // still exist.
    ~ReaderCoupling() override
    {
        fCoupling.reset();
        fList.reset();
    }

    // Adds an unread header whose number goes up with each call. The first post of a test has the
    // id "<1@x>", which a later post can name in references to become its reply.
    CArticleHeader* Post(const std::string& subject, const std::string& author = "Poster <p@x>",
                         const std::string& references = "")
    {
        const std::string id = "<" + std::to_string(++fNumber) + "@x>";
        // Allocated through the list's own operator new, so it isn't to be deleted here; AddHeader
        // then puts it into the list.
        CArticleHeader* header = new (f.list.get()) CArticleHeader(f.list.get(), author.c_str(), subject.c_str(),
                                                                   id.c_str(), 3, f.set.id, fNumber, 10, 1234,
                                                                   1000 + fNumber, "news.example.com alt.test:1");
        f.list->AddHeader(header, references.c_str());
        return header;
    }
    // Can be called again for a fresh controller over the same headers. The coupling is made
    // before setMessageSet so that it is in place when the set arrives, and the view index has to
    // be chosen before the set as well.
    void Bind(int view = 2)
    {
        fCoupling.reset();
        fList.reset();
        fList = std::make_unique<ThreadViewController>(sets, defaults, nullptr, &keeper);
        fCoupling = std::make_unique<ArticleListReaderCoupling>(*fList, defaults, windows, &world);
        fList->setViewIndexBeforeSetChange(view);
        fList->setMessageSet(set, true);
    }
    ThreadViewController& List() { return *fList; }
    ArticleListReaderCoupling& Coupling() { return *fCoupling; }
    // Collects the rows first and selects them in one call. Each header needs a row in the current
    // view, since rowIndexForHeader gives a negative number for one without.
    void Select(std::initializer_list<CArticleHeader*> headers)
    {
        kit::IndexSet rows;
        for (CArticleHeader* header : headers)
            rows.add(List().rowIndexForHeader(header));
        List().tableView().selectRowIndexes(rows, false);
    }

    ScriptedAnalyzer analyzer;
    // Declared before f, which is built in this folder, and f before open, which takes its list;
    // members are constructed in this order.
    ScratchFolder folder;
    ListFixture f;
    SHeadersListOpen open;
    CouplingSets sets;
    MemoryUserDefaults defaults;
    CouplingKeeper keeper;
    CouplingWorld world;
    CouplingWindows windows;
    int fSetToken = 0;
    // Just an address to tell the set by. The doubles ignore the pointer, and since an int lies
    // behind it, nothing may read through it.
    CMessageSet* set = reinterpret_cast<CMessageSet*>(&fSetToken);

private:
    std::int64_t fNumber = 0;
    std::unique_ptr<ThreadViewController> fList;
    std::unique_ptr<ArticleListReaderCoupling> fCoupling;
};

TEST_F(ReaderCoupling, SelectingAMissingBodyQueuesAndSchedulesItUnlessOffline)
{
    struct Case {
        bool offline;
        bool alreadyDownloading;
        bool expectQueued;
        int expectScheduled;
    };
    const Case cases[] = {
        {true, false, false, 0},
        {false, false, true, 1},
        {false, true, true, 0},   // queued, but never scheduled twice
    };
    // The headers stay in the list from pass to pass, so each round posts a new missing one and
    // binds again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offline ? "offline" : c.alreadyDownloading ? "downloading" : "online");
        CArticleHeader* missing = Post("missing");
        Post("other");
        defaults.setObjectForKey(ArticleListReaderCoupling::kGlobalOfflineKey, c.offline);
        // The article has to exist with its flag set before the selection, because the coupling
        // looks at it right then.
        if (c.alreadyDownloading)
            world.Store(missing).downloading = true;
        Bind();
        Select({missing});
        // The reader is told in the offline case too, with null; checking shown alone couldn't
        // tell this from no call at all.
        ASSERT_FALSE(windows.theReader.given.empty());
        if (c.offline) {
            EXPECT_EQ(windows.theReader.shown, nullptr);
            EXPECT_EQ(missing->GetState(), kStateUnread);
            EXPECT_TRUE(world.log.empty());
            EXPECT_TRUE(windows.refreshedSets.empty());
            // Offline, not even an empty article is made for the header.
            EXPECT_EQ(world.Of(missing), nullptr);
        } else {
            EXPECT_EQ(windows.theReader.shown, world.Of(missing));
            EXPECT_EQ(missing->GetState(), kStateMarked);
            // The same steps run when the download is already under way; what differs in that case
            // is that scheduled stays 0.
            EXPECT_EQ(world.log, (std::vector<std::string>{"counts", "commit", "totals"}));
            EXPECT_EQ(windows.refreshedSets, std::vector<std::int32_t>{7});
            EXPECT_EQ(world.Of(missing)->scheduled, c.expectScheduled);
        }
        (void)c.expectQueued;
        world.articles.clear();
        world.log.clear();
        windows.refreshedSets.clear();
        // The reader double holds plain pointers to the articles just cleared, so it is emptied
        // before the next pass.
        windows.theReader = {};
    }
}

TEST_F(ReaderCoupling, TheProgramsOwnSelectionShowsWhatIsThereButNeverDownloads)
{
    CArticleHeader* body = Post("body");
    CArticleHeader* missing = Post("missing");
    body->SetContent(kContentBody);
    world.Store(body);
    Bind();

    // restoreStateSelection is the program's way to select, in contrast to Select(), which acts as
    // the user's.
    List().restoreStateSelection(body->GetID());
    EXPECT_EQ(windows.theReader.shown, world.Of(body));
    EXPECT_EQ(body->GetState(), kStateUnread);   // marking read is the reader's

    List().restoreStateSelection(missing->GetID());
    // The default is online, so the missing download comes from the kind of selection and not from
    // the offline switch.
    EXPECT_EQ(windows.theReader.shown, nullptr);
    EXPECT_EQ(world.Of(missing), nullptr);
    EXPECT_EQ(missing->GetState(), kStateUnread);

    // Two rows leave the reader as it was; none empties it.
    Select({body});
    const std::size_t calls = windows.theReader.given.size();
    Select({body, missing});
    EXPECT_EQ(windows.theReader.given.size(), calls);
    EXPECT_EQ(windows.theReader.shown, world.Of(body));
    // Earlier steps may have emptied the reader already, so the count is compared with its value
    // just before.
    const int empties = windows.theReader.empties;
    List().tableView().deselectAll();
    EXPECT_EQ(windows.theReader.shown, nullptr);
    EXPECT_EQ(windows.theReader.empties, empties + 1);
}

TEST_F(ReaderCoupling, AHiddenArticleViewGetsNoArticleAndTheThreadTreeFollowsTheSelection)
{
    CArticleHeader* body = Post("body");
    body->SetContent(kContentBody);
    world.Store(body);
    Bind();
    // The body is there and stored, so the hidden view is the only reason for the reader to get
    // nothing. The tree entry is still passed on.
    windows.hidden = true;
    Select({body});
    EXPECT_EQ(windows.theReader.shown, nullptr);
    // A flat header still has its thread entry.
    EXPECT_EQ(windows.treeEntries.size(), body->GetThreadTreeEntry() ? 1u : 0u);

    // Suppressed while the tree window selects in the list.
    windows.hidden = false;
    // The view is visible again here, so a null article can only be due to the suppression.
    Coupling().setSuppressSelection(true);
    List().tableView().deselectAll();
    Select({body});
    EXPECT_EQ(windows.theReader.shown, nullptr);
}

TEST_F(ReaderCoupling, TheReaderFollowsFinishedAndExpiredDownloadsOfItsOwnHeaderOnly)
{
    CArticleHeader* shown = Post("shown");
    CArticleHeader* other = Post("other");
    Bind();
    Select({shown});
    // The user's selection has started a download, so the reader holds an article without a body
    // yet; the notifications below act on that state.
    ASSERT_NE(windows.theReader.shown, nullptr);
    const std::size_t calls = windows.theReader.given.size();
    // Posted without a sender: the coupling has to tell its own header from others by the pointer
    // in the user info.
    auto post = [](const char* name, CArticleHeader* header) {
        platform::NotificationCenter::Default().Post(name, nullptr,
                                                     {{kHeaderPointerKey, static_cast<void*>(header)}});
    };

    post(kHeaderDownloadedNotification, other);
    EXPECT_EQ(windows.theReader.given.size(), calls);
    post(kHeaderDownloadedNotification, shown);
    // One more call with the same article: the reader is given it again so that it can show the
    // body that has come in.
    ASSERT_EQ(windows.theReader.given.size(), calls + 1);
    EXPECT_EQ(windows.theReader.given.back(), world.Of(shown));

    post(kHeaderExpiredNotification, other);
    EXPECT_EQ(windows.theReader.expired, 0);
    post(kHeaderExpiredNotification, shown);
    EXPECT_EQ(windows.theReader.expired, 1);

    // A header the set redraws is shown when it has its body now and the
    // reader is empty.
    windows.theReader.shown = nullptr;
    shown->SetContent(kContentBody);
    // This header has no body, so the empty reader stays empty.
    List().displayIfNecessary(other);
    EXPECT_EQ(windows.theReader.shown, nullptr);
    List().displayIfNecessary(shown);
    EXPECT_EQ(windows.theReader.shown, world.Of(shown));
}

TEST_F(ReaderCoupling, DoubleClickOpensTheSharedOrANewArticleWindowOrBringsTheShownOneForward)
{
    CArticleHeader* header = Post("article");
    Bind();
    const int row = List().rowIndexForHeader(header);
    struct Case {
        bool reuse;
        bool alt;
        bool shared;
    };
    // The four combinations show that the Alt key turns the setting round: shared is true when
    // exactly one of reuse and alt is.
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                          Case{true, true, false}}) {
        defaults.setObjectForKey(ArticleListReaderCoupling::kReuseMessageWindowKey, c.reuse);
        windows.alt = c.alt;
        windows.opened.clear();
        Coupling().handleDoubleClick(row);
        ASSERT_EQ(windows.opened.size(), 1u);
        EXPECT_EQ(windows.opened[0].first, world.Of(header));
        EXPECT_EQ(windows.opened[0].second, c.shared) << c.reuse << c.alt;
    }

    // From here on a window claims to show the article, so it must come forward and nothing may be
    // opened. mimicDoubleClick takes no row and works on the selection, hence the Select().
    windows.inWindow = true;
    windows.opened.clear();
    Select({header});
    Coupling().mimicDoubleClick();
    EXPECT_TRUE(windows.opened.empty());
    EXPECT_EQ(windows.fronted, std::vector<HeaderStoredArticle*>{world.Of(header)});

    // No row: nothing.
    Coupling().handleDoubleClick(-1);
    EXPECT_EQ(windows.fronted.size(), 1u);
}

TEST_F(ReaderCoupling, ADraftBeingSentIsRefusedWithACriticalSheetAndOthersOpenAComposer)
{
    // Set before Bind(), as the list takes the type from the sets; the check of showingOutgoing()
    // below makes sure it did.
    sets.type = 2;   // Drafts
    CArticleHeader* sending = Post("sending");
    CArticleHeader* draft = Post("draft");
    world.Store(sending).draft = true;
    world.Store(sending).sending = true;
    world.Store(draft).draft = true;
    Bind();
    ASSERT_TRUE(List().showingOutgoing());

    test::ScriptedAlerts alerts;
    // The answer is put in place before the double click that brings up the alert.
    alerts.answer(1000);
    Coupling().handleDoubleClick(List().rowIndexForHeader(sending));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(alerts.last().sheet);
    EXPECT_EQ(alerts.last().window, &windows.browser);
    EXPECT_EQ(alerts.last().request.style, kit::AlertStyle::kCritical);
    EXPECT_EQ(alerts.last().request.buttons.size(), 1u);
    EXPECT_TRUE(windows.drafts.empty());
    // The refusal comes before parseDraft, so a draft on its way out isn't touched.
    EXPECT_TRUE(world.log.empty());

    Coupling().handleDoubleClick(List().rowIndexForHeader(draft));
    EXPECT_EQ(windows.drafts, std::vector<HeaderStoredArticle*>{world.Of(draft)});
    EXPECT_EQ(world.log, std::vector<std::string>{"parse"});
    // Still the one alert from before: a draft that isn't being sent opens without a question.
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(ReaderCoupling, AnArticleWindowMovingToAnArticleSelectsItInTextModeOnly)
{
    CArticleHeader* first = Post("first");
    CArticleHeader* second = Post("second");
    Bind();
    Select({first});
    // The notification carries the header's ID and not its pointer, so the coupling has to look
    // the header up in its list.
    auto moved = [](CArticleHeader* header) {
        platform::NotificationCenter::Default().Post(ArticleListReaderCoupling::kHeaderChangedArticleWindow, nullptr,
                                                     {{"HeaderID", header->GetID()}});
    };
    windows.text = false;
    // The first header stays selected here, which proves the text mode check; the same post then
    // works once the mode is back.
    moved(second);
    EXPECT_EQ(List().firstSelectedHeader(), first);
    windows.text = true;
    moved(second);
    EXPECT_EQ(List().firstSelectedHeader(), second);
}

TEST_F(ReaderCoupling, TypeSelectMatchesTheSortSubjectOrAuthorFromTheTopIgnoringCase)
{
    Post("Re: Apples", "Zed <z@x>");
    Post("bananas", "Amy <a@x>");
    Post("Apricots", "bob <b@x>");
    Bind();
    // Runs while the table below is filled, before the loop changes the sort field, so the
    // expected rows are those of the subject order. -2 for a missing subject can't be mistaken for
    // the -1 that means no match.
    auto rowOf = [&](const std::string& subject) {
        for (int row = 0; row < List().tableView().numberOfRows(); ++row)
            if (List().headerForRow(row)->GetSubject() == subject)
                return row;
        return -2;
    };
    struct Case {
        std::int16_t field;
        std::string text;
        int row;
    };
    // "ap" fits both Apples and Apricots and gives the upper one; "APR" narrows it to Apricots.
    // The field decides what is compared: "B" finds bananas by subject but bob's Apricots by
    // author, and field 3 finds nothing although subjects with "a" exist.
    const Case cases[] = {
        {0, "ap", rowOf("Re: Apples")},   // the sort subject drops "Re: "
        {0, "APR", rowOf("Apricots")},
        {0, "B", rowOf("bananas")},
        {0, "q", -1},
        {0, std::string(31, 'a'), -1},
        {0, "", -1},
        {1, "B", rowOf("Apricots")},
        {1, "z", rowOf("Re: Apples")},
        {3, "a", -1},   // sorted by date
    };
    for (const Case& c : cases) {
        List().setSortField(c.field, false);
        EXPECT_EQ(List().findMatchForString(c.text), c.row) << c.field << " " << c.text;
    }
}

TEST_F(ReaderCoupling, DraggingWritesTheRowsOfTheItemsAndNoRowGivesNo)
{
    // Threads, closed: the reply has no row.
    CArticleHeader* a = Post("a");
    CArticleHeader* b = Post("b");
    // Refers to "<1@x>", the id of the first post, and so becomes a reply under it, hidden because
    // threads start collapsed.
    CArticleHeader* absent = Post("Re: a", "Poster <p@x>", "<1@x>");
    defaults.setObjectForKey(ThreadViewController::kCollapseByDefaultKey, true);
    Bind(0);
    ASSERT_LT(List().rowIndexForHeader(absent), 0);
    QMimeData data;
    // With no row to write, the data object is left without our type, so a drop target can't find
    // an empty set in it.
    EXPECT_FALSE(Coupling().writeItems({absent}, data));
    EXPECT_FALSE(kit::DragTypes::hasIndexSet(data, ArticleListReaderCoupling::kDragType));

    // The header without a row is skipped and doesn't spoil the drag of the others: three items
    // give two rows.
    EXPECT_TRUE(Coupling().writeItems({a, absent, b}, data));
    const std::optional<kit::IndexSet> rows =
        kit::DragTypes::readIndexSet(data, ArticleListReaderCoupling::kDragType, List().tableView().numberOfRows());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->count(), 2u);
    EXPECT_TRUE(rows->contains(List().rowIndexForHeader(a)));
    EXPECT_TRUE(rows->contains(List().rowIndexForHeader(b)));
}

}  // namespace
}  // namespace varn::ui
