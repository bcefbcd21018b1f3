// The find passes over a page double: the walk is bounded per pass and
// driven by the fake clock, a new search cancels a walk in progress, steps
// beep only at the ends without wrap-around, and the count follows the
// last pass.
#include "ui/display/MessageFinder.h"

#include "ui/display/MessageFindController.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Services.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include <chrono>

namespace varn::ui {
namespace {

using namespace std::chrono_literals;

// Every request answers through its callback before returning, so any delay a test sees comes from
// the finder's own scheduling and not from the page.
class FinderPageDouble final : public MessageFindPage {
public:
    std::vector<QString> nodes;
    int highlighted = 0;   // wrapped nodes now on the page
    // Index of the next node to hand out; it carries over between walk calls until a restart sets
    // it to 0.
    int walked = 0;
    int walkCalls = 0;
    int clearCalls = 0;
    std::vector<FindNodeHighlight> lastWrapped;
    std::vector<int> scrolledTo;

    void findAndSelect(const QString& text, bool, bool caseSensitive, bool, std::function<void(bool)> done) override
    {
        // Joining the normalized nodes lets a text that crosses a node border be found, as it
        // would be on a page.
        QString page;
        for (const QString& node : nodes)
            page += normalizeFindWhitespace(node);
        done(page.contains(text, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive));
    }
    // Removes at most budget highlights and answers with how many remain, which tells the caller
    // whether another clearing pass is needed.
    void clearHighlights(int budget, std::function<void(int)> done) override
    {
        ++clearCalls;
        highlighted = std::max(0, highlighted - budget);
        done(highlighted);
    }
    // Hands out the next nodes, up to budget, and says whether the end was reached. A page without
    // nodes answers at once with an empty list and true.
    void walkTextNodes(bool restart, int budget, std::function<void(std::vector<QString>, bool)> done) override
    {
        ++walkCalls;
        if (restart)
            walked = 0;
        std::vector<QString> values;
        while (walked < int(nodes.size()) && int(values.size()) < budget)
            values.push_back(nodes[std::size_t(walked++)]);
        done(std::move(values), walked >= int(nodes.size()));
    }
    void highlightNodes(const std::vector<FindNodeHighlight>& wrapped, std::function<void()> done) override
    {
        // This adds up and never checks for nodes wrapped twice, so a finder that wraps again
        // without clearing first ends with too high a count.
        highlighted += int(wrapped.size());
        lastWrapped = wrapped;
        done();
    }
    void scrollNodeIntoView(int node) override { scrolledTo.push_back(node); }
};

class FinderSoundDouble final : public kit::Sound {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    void playFile(const std::string&) override {}
};

class MessageFinderTest : public ::testing::Test {
protected:
    // The sound service is global, so it is pointed at this fixture's double and reset in the
    // destructor, whose body runs while the double still exists.
    MessageFinderTest() { kit::Services::setSound(&sound); }
    ~MessageFinderTest() override { kit::Services::setSound(nullptr); }

    // Runs the pending passes (10 ms each) until none is left.
    int runPasses()
    {
        int ticks = 0;
        // The limit ends the loop even if passes keep scheduling new ones, so a test then fails on
        // its expectations instead of hanging.
        while (finder.passPending() && ticks < 10000) {
            test::FakeClock::advance(10ms);
            ++ticks;
        }
        return ticks;
    }

    FinderPageDouble page;
    MemoryUserDefaults defaults;
    FinderSoundDouble sound;
    // Declared after the page and defaults it is built from, so it is created after them and
    // destroyed before them.
    MessageFinder finder{page, defaults};
    std::vector<int> counts;
};

TEST_F(MessageFinderTest, ALongPageIsWalkedInBoundedPassesAndANewSearchCancelsTheWalk)
{
    // Every 50th node is a needle: 100 needles and 4900 hay nodes.
    for (int i = 0; i < 5000; ++i)
        page.nodes.push_back(i % 50 == 0 ? QStringLiteral("needle ") : QStringLiteral("hay "));
    finder.onMatchesChanged = [&](int n) { counts.push_back(n); };
    finder.searchFor(QStringLiteral("needle"), true, false, false);
    EXPECT_TRUE(finder.passPending()) << "the walk goes on in later passes";
    test::FakeClock::advance(30ms);
    const int walkedSoFar = page.walked;
    EXPECT_LT(walkedSoFar, 5000);
    // Three ticks of 10 ms allow three timed passes, and the factor of four leaves room for one
    // more run directly by searchFor.
    EXPECT_LE(walkedSoFar, 4 * MessageFinder::kNodesPerWalk);

    // A new search meanwhile starts again from clearing and walks anew.
    const int walksBefore = page.walkCalls;
    finder.searchFor(QStringLiteral("hay"), true, false, false);
    const int ticks = runPasses();
    EXPECT_GE(page.walkCalls - walksBefore, 10) << "at least ten walking passes";
    // The first walking pass may fall inside searchFor itself, so ten passes need only nine ticks.
    EXPECT_GE(ticks, 9);
    EXPECT_EQ(finder.numMatches(), 4900);
    EXPECT_EQ(counts.back(), 4900) << "the count follows the last pass";
    // Exactly 4900 also shows that no needle highlight from the cancelled search was left behind
    // or added later.
    EXPECT_EQ(page.highlighted, 4900);
    EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey)).toString(), QStringLiteral("hay"));

    // An empty search removes every highlight and hides the count.
    bool answered = true;
    // The flag starts as true, so it can only turn false if the callback really runs.
    finder.searchFor(QString(), true, false, false, [&](bool found) { answered = found; });
    runPasses();
    EXPECT_FALSE(answered);
    EXPECT_EQ(page.highlighted, 0);
    // -1 means there is no search, which is different from 0, a search that found nothing.
    EXPECT_EQ(counts.back(), -1);
    // The empty search also replaces the remembered text, so "hay" is not kept.
    EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey)).toString(), QString());
    EXPECT_FALSE(finder.currentQuery().has_value());
}

TEST_F(MessageFinderTest, StepsMoveTheCurrentPieceAndBeepOnlyAtTheEndsWithoutWrapAround)
{
    // The word occurs once in each of nodes 1, 2 and 3, so a node number is enough to identify a
    // match.
    page.nodes = {QStringLiteral("one "), QStringLiteral("apple"), QStringLiteral(" two apple"), QStringLiteral(" apple")};
    finder.searchFor(QStringLiteral("apple"), true, false, false);
    runPasses();
    ASSERT_EQ(finder.numMatches(), 3);
    ASSERT_EQ(page.lastWrapped.size(), 3u);
    // The current piece is the one whose node has a current index of 0 or more. This looks only at
    // the latest batch of wrapped nodes, which works because all three fit into one batch, as
    // asserted above.
    const auto currentNode = [&] {
        for (const FindNodeHighlight& node : page.lastWrapped)
            if (node.current >= 0)
                return node.node;
        return -1;
    };
    EXPECT_EQ(currentNode(), 1) << "the page's first match is current";

    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey), false);
    finder.goToPreviousMatch();
    EXPECT_EQ(sound.beeps, 1);
    // A step that moves rewrites the highlights in passes, so they must run before the current
    // node is read. A step that only beeps needs none.
    finder.goToNextMatch();
    runPasses();
    EXPECT_EQ(currentNode(), 2);
    finder.goToNextMatch();
    runPasses();
    EXPECT_EQ(currentNode(), 3);
    EXPECT_FALSE(finder.canGoToNextMatch());
    finder.goToNextMatch();
    // One beep from each end; the steps between them were silent.
    EXPECT_EQ(sound.beeps, 2);

    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey), true);
    EXPECT_TRUE(finder.canGoToNextMatch());
    finder.goToNextMatch();
    runPasses();
    EXPECT_EQ(currentNode(), 1) << "wrapped to the first";
    EXPECT_EQ(sound.beeps, 2);

    // The same query again leaves the highlights.
    const int clears = page.clearCalls;
    // Case is ignored in both searches, so "APPLE" equals the query already shown and no clearing
    // starts.
    finder.searchFor(QStringLiteral("APPLE"), true, false, false);
    EXPECT_EQ(page.clearCalls, clears);
    // Case-sensitive, it is a new query.
    finder.searchFor(QStringLiteral("apple"), true, true, false);
    // Clearing has begun before any tick of the clock, so searchFor itself runs the first clearing
    // pass.
    EXPECT_GT(page.clearCalls, clears);
    runPasses();

    // Not on the page: nothing is highlighted.
    finder.searchFor(QStringLiteral("pear"), true, false, false);
    runPasses();
    EXPECT_EQ(finder.numMatches(), 0);
    EXPECT_EQ(page.highlighted, 0);
}

TEST_F(MessageFinderTest, EndingTheFindCancelsPendingPassesAndClearsEverything)
{
    for (int i = 0; i < 3000; ++i)
        page.nodes.push_back(QStringLiteral("x "));
    finder.searchFor(QStringLiteral("x"), true, false, false);
    runPasses();
    ASSERT_EQ(page.highlighted, 3000);
    finder.goToNextMatch();   // clearing starts again, over several passes
    ASSERT_TRUE(finder.passPending());
    // Called while the step's passes are still pending. Left alone, they would go on to wrap the
    // nodes again after everything was cleared.
    finder.findEnd();
    // 3000 highlights can take more than one clearing pass, so the passes that findEnd needs are
    // run to their end before the checks.
    runPasses();
    EXPECT_EQ(page.highlighted, 0);
    EXPECT_EQ(finder.numMatches(), 0);
    EXPECT_FALSE(finder.passPending());
}

TEST_F(MessageFinderTest, TheFindBarSearchesTheRememberedTextAndItsOptionsActAsDescribed)
{
    // Three matches when case is ignored, one ("alpha") when it is not; the counts below rest on
    // this.
    page.nodes = {QStringLiteral("Alpha beta alpha gamma ALPHA")};
    {
        // The inner scope destroys this bar before the next one is made on the same finder.
        MessageFindController bar(finder, defaults);
        bar.startWithRememberedText();
        EXPECT_TRUE(bar.searchField()->text().isEmpty());
        EXPECT_FALSE(bar.arrows()->isEnabledForSegment(0)) << "nothing remembered: no arrows";
        EXPECT_FALSE(bar.arrows()->isEnabledForSegment(1));
    }

    // Both values must be stored before the bar is made and started, since it takes its text and
    // options from them. Wrap-around is left unset, which counts as off.
    defaults.setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), QStringLiteral("alpha"));
    defaults.setObjectForKey(QStringLiteral("MessageFindIC"), true);
    MessageFindController bar(finder, defaults);
    // The finder reports counts through this hook, and it is set before the start so that the
    // first search already reaches the label.
    finder.onMatchesChanged = [&](int n) { bar.setMatches(n); };
    bar.startWithRememberedText();
    runPasses();
    EXPECT_EQ(bar.searchField()->text(), QStringLiteral("alpha"));
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("3 matches"));
    EXPECT_TRUE(bar.arrows()->isEnabledForSegment(1));
    // Segment 0 steps back and segment 1 steps on.
    EXPECT_FALSE(bar.arrows()->isEnabledForSegment(0)) << "at the first match without wrap-around";

    // Wrap Around changes only the arrows.
    const int clears = page.clearCalls;
    // Wrap-around does not alter which matches exist, so the highlights stay and only the back
    // arrow becomes usable.
    bar.wrapAroundAction()->setChecked(true);
    EXPECT_EQ(page.clearCalls, clears);
    EXPECT_TRUE(bar.arrows()->isEnabledForSegment(0));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("MessageFindWA")).toBool());

    // Ignore Case off searches again, case-sensitively.
    bar.ignoreCaseAction()->setChecked(false);
    runPasses();
    EXPECT_GT(page.clearCalls, clears);
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("1 match"));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("MessageFindIC")).toBool());

    // "delta" is searched and missing, so the label stays visible with its wording. The empty text
    // afterwards is no search at all and hides it.
    bar.searchField()->setText(QStringLiteral("delta"));
    bar.search();
    runPasses();
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("Not Found"));
    EXPECT_FALSE(bar.countLabel()->isHidden());
    bar.searchField()->setText(QString());
    bar.search();
    runPasses();
    EXPECT_TRUE(bar.countLabel()->isHidden());
}

}  // namespace
}  // namespace varn::ui
