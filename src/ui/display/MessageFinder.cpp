/*
 * Finds a text in the page and paints its highlights in a chain of asynchronous passes:
 * clearPass() until no old highlight remains, walkPass() until the text nodes are in, then
 * highlightPass() until the matched nodes are painted. searchFor(), step() and findEnd() change
 * the query or the current match first and then enter the chain through startClearing(). The
 * answer to a pass does nothing when the generation has moved on since it was asked for; the
 * answer to findAndSelect checks only that the finder still exists.
 */
#include "ui/display/MessageFinder.h"

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Services.h"

#include <chrono>

namespace varn::ui {

MessageFindPage::~MessageFindPage() = default;

namespace {

constexpr std::chrono::milliseconds kPassInterval(10);

}  // namespace

MessageFinder::MessageFinder(MessageFindPage& page, UserDefaults& defaults) : fPage(page), fDefaults(defaults) {}

MessageFinder::~MessageFinder()
{
    // Answers still in flight find a newer generation and do nothing.
    ++*fGeneration;
    // A scheduled pass holds a bare pointer to the finder, so it must not fire after this.
    fTimer.stop();
}

bool MessageFinder::wrapAround() const
{
    return fDefaults.objectForKey(QString::fromLatin1(kWrapAroundKey)).toBool();
}

bool MessageFinder::canGoToNextMatch() const
{
    return fState.canGoToNextMatch(wrapAround());
}

bool MessageFinder::canGoToPreviousMatch() const
{
    return fState.canGoToPreviousMatch(wrapAround());
}

// The scheduled passes carry no generation check of their own. They are cancelled only because
// startClearing() and the destructor stop this timer.
void MessageFinder::schedule(std::function<void()> pass)
{
    fTimer.startOneShot(kPassInterval, std::move(pass));
}

void MessageFinder::searchFor(const QString& text, bool forwards, bool caseSensitive, bool wrap,
                              std::function<void(bool)> done)
{
    fState.forgetCurrentMatch();
    if (text.isEmpty()) {
        fQuery.reset();
        fState.clear();
        startClearing();
        if (onMatchesChanged)
            onMatchesChanged(-1);   // the count is hidden
        fDefaults.setObjectForKey(QString::fromLatin1(kLastSearchKey), QString());
        if (done)
            done(false);
        return;
    }
    const MessageSearchQuery query{text, caseSensitive};
    std::weak_ptr<int> alive = fGeneration;
    fPage.findAndSelect(text, forwards, caseSensitive, wrap, [this, alive, query, done](bool found) {
        const auto current = alive.lock();
        if (!current)
            return;
        if (found) {
            // The same query again leaves the highlights as they are.
            if (!query.isEqualTo(fQuery)) {
                // The query must be in place before the clearing starts, since clearPass() looks
                // at it to decide whether a walk follows.
                fQuery = query;
                startClearing();
            }
        } else {
            fQuery.reset();
            fState.clear();
            startClearing();
        }
        // This is the count fState holds at this moment; the last highlight pass reports again
        // once the page has been walked for a new query.
        if (onMatchesChanged)
            onMatchesChanged(fState.numMatches());
        fDefaults.setObjectForKey(QString::fromLatin1(kLastSearchKey), query.query);
        if (const auto selected = fState.selectedMatch())
            fPage.scrollNodeIntoView(fState.matches()[selected->first].node);
        if (done)
            done(found);
    });
}

void MessageFinder::goToNextMatch()
{
    step(true);
}

void MessageFinder::goToPreviousMatch()
{
    step(false);
}

void MessageFinder::step(bool forwards)
{
    const bool wrap = wrapAround();
    const MessageFindState::Step step = forwards ? fState.goToNextMatch(wrap) : fState.goToPreviousMatch(wrap);
    if (step == MessageFindState::Step::kBeep)
        kit::Services::sound().beep();
    if (step != MessageFindState::Step::kMoved)
        return;
    // The passes paint every highlight again with the new current match.
    startClearing();
    if (const auto selected = fState.selectedMatch())
        fPage.scrollNodeIntoView(fState.matches()[selected->first].node);
}

void MessageFinder::findEnd()
{
    fQuery.reset();
    fState.clear();
    startClearing();
}

// The generation goes up before the new pass reads it. If a pass of generation 4 is outstanding,
// the counter becomes 5, and the late answer returns before it can touch fWaiting or start a
// second chain.
void MessageFinder::startClearing()
{
    ++*fGeneration;   // answers of the cancelled passes are ignored
    fWaiting = false;
    fTimer.stop();
    if (onClearing)
        onClearing();
    clearPass();
}

// Repeats until the page reports nothing left: 250 highlights leave 150, then 50, then 0, in three
// passes. Without a query the chain ends here, and onHighlighted is not called.
void MessageFinder::clearPass()
{
    ++fPasses;
    fWaiting = true;
    const int generation = *fGeneration;
    std::weak_ptr<int> alive = fGeneration;
    fPage.clearHighlights(kRemovalsPerPass, [this, alive, generation](int remaining) {
        const auto current = alive.lock();
        if (!current || *current != generation)
            return;
        fWaiting = false;
        if (remaining > 0) {
            schedule([this] { clearPass(); });
            return;
        }
        fWalked.clear();
        if (fQuery && !fQuery->query.isEmpty())
            walkPass(true);
    });
}

void MessageFinder::walkPass(bool restart)
{
    ++fPasses;
    fWaiting = true;
    const int generation = *fGeneration;
    std::weak_ptr<int> alive = fGeneration;
    fPage.walkTextNodes(restart, kNodesPerWalk, [this, alive, generation](std::vector<QString> values, bool finished) {
        const auto current = alive.lock();
        if (!current || *current != generation)
            return;
        fWaiting = false;
        // A value's position in fWalked is the node number later handed back to the page for
        // highlighting and scrolling, so empty values are kept too.
        for (QString& value : values)
            fWalked.push_back(std::move(value));
        if (!finished) {
            schedule([this] { walkPass(false); });
            return;
        }
        // The current match (a step's) survives: the page text is the same.
        fState.setPageNodes(fWalked);
        // The query is still set here: each place that resets it calls startClearing() afterwards,
        // which makes this answer stale.
        fState.highlight(*fQuery);
        highlightPass(0);
    });
}

// Turns page coordinates into offsets within the node: a piece at 45 of length 3, in a node
// located at 40, becomes (5, 3).
std::vector<FindNodeHighlight> MessageFinder::highlightsFrom(std::size_t from, std::size_t count) const
{
    std::vector<FindNodeHighlight> nodes;
    const auto selected = fState.selectedMatch();
    const auto& matches = fState.matches();
    for (std::size_t i = from; i < matches.size() && i < from + count; ++i) {
        FindNodeHighlight node;
        node.node = matches[i].node;
        for (const auto& [start, length] : matches[i].foundRanges)
            node.pieces.emplace_back(start - matches[i].location, length);
        if (selected && selected->first == i)
            node.current = selected->second;
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// With 250 matched nodes the passes start at 0, 100 and 200; the next start, 300, is past the end,
// so the closing call runs at once instead of waiting for the timer. No matches at all closes on
// the first call with a count of 0.
void MessageFinder::highlightPass(std::size_t from)
{
    const auto& matches = fState.matches();
    if (from >= matches.size()) {
        // The last pass: the count and the arrows reflect every highlight.
        if (onMatchesChanged)
            onMatchesChanged(fState.numMatches());
        if (onHighlighted) {
            std::vector<int> nodes;
            for (const MessageMatchedText& match : matches)
                nodes.push_back(match.node);
            onHighlighted(nodes);
        }
        return;
    }
    ++fPasses;
    fWaiting = true;
    const int generation = *fGeneration;
    std::weak_ptr<int> alive = fGeneration;
    fPage.highlightNodes(highlightsFrom(from, kWrapsPerPass), [this, alive, generation, from] {
        const auto current = alive.lock();
        if (!current || *current != generation)
            return;
        fWaiting = false;
        const std::size_t next = from + kWrapsPerPass;
        if (next >= fState.matches().size())
            highlightPass(next);
        else
            schedule([this, next] { highlightPass(next); });
    });
}

}  // namespace varn::ui
