// Find in a message page, in bounded passes: clearing the old highlights
// (at most 100 removals a pass), walking the page's text nodes (at most 500
// a pass) and wrapping the matched nodes (at most 100 a pass), one pass
// each 10 ms on the main loop's timers, so a long message never blocks the
// window.  A new search or step cancels the pass in progress and starts
// again with clearing.  The page itself is reached through MessageFindPage
// (the page script in the program, a double in tests); the query, pieces,
// current match, flags and count live here (MessageFindState).
#pragma once

#include "ui/display/MessageFind.h"
#include "ui/kit/Timer.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace varn::ui {

class UserDefaults;

// One node to wrap: its walked index and its pieces in the node's own
// offsets; current is the index of the current piece, or -1.
struct FindNodeHighlight {
    int node = 0;
    std::vector<std::pair<int, int>> pieces;
    int current = -1;
};

class MessageFindPage {
public:
    virtual ~MessageFindPage();
    // The page's own find: selects the next occurrence after the selection
    // in that direction; answers whether it found one.
    virtual void findAndSelect(const QString& text, bool forwards, bool caseSensitive, bool wrap,
                               std::function<void(bool found)> done) = 0;
    // Removes up to budget highlights (carrying the user's selection across);
    // answers how many remain.
    virtual void clearHighlights(int budget, std::function<void(int remaining)> done) = 0;
    // Walks up to budget more text nodes (from the body when restart),
    // answering their values and whether the walk has ended.
    virtual void walkTextNodes(bool restart, int budget,
                               std::function<void(std::vector<QString> values, bool finished)> done) = 0;
    virtual void highlightNodes(const std::vector<FindNodeHighlight>& nodes, std::function<void()> done) = 0;
    // Brings a node to the middle of the view unless it is visible.
    virtual void scrollNodeIntoView(int node) = 0;
};

class MessageFinder {
public:
    static constexpr int kRemovalsPerPass = 100;
    static constexpr int kNodesPerWalk = 500;
    static constexpr int kWrapsPerPass = 100;
    static constexpr const char* kLastSearchKey = "LastMessageSearchString";
    static constexpr const char* kWrapAroundKey = "MessageFindWA";
    static constexpr const char* kIgnoreCaseKey = "MessageFindIC";

    MessageFinder(MessageFindPage& page, UserDefaults& defaults);
    ~MessageFinder();

    // Searches as the find bar asks for every change of its text; done
    // learns whether the page's own find located the text.
    void searchFor(const QString& text, bool forwards, bool caseSensitive, bool wrap,
                   std::function<void(bool found)> done = {});
    void goToNextMatch();
    void goToPreviousMatch();
    bool canGoToNextMatch() const;
    bool canGoToPreviousMatch() const;
    int numMatches() const { return fState.numMatches(); }
    // Ends the find: no query, highlights cleared, passes cancelled.
    void findEnd();
    bool passPending() const { return fTimer.isActive() || fWaiting; }
    // Passes run so far (for tests and diagnostics).
    int passCount() const { return fPasses; }

    // The count changed (after a search, a step, or the last pass); -1
    // hides the count (an empty search, the end of find).
    std::function<void(int matches)> onMatchesChanged;
    // The highlighting finished: the nodes highlighted (for the marks).
    std::function<void(const std::vector<int>& nodes)> onHighlighted;
    // The highlights are being removed (the marks go).
    std::function<void()> onClearing;

    const MessageFindState& state() const { return fState; }
    const std::optional<MessageSearchQuery>& currentQuery() const { return fQuery; }

private:
    void step(bool forwards);
    void startClearing();
    void schedule(std::function<void()> pass);
    void clearPass();
    void walkPass(bool restart);
    void highlightPass(std::size_t from);
    bool wrapAround() const;
    std::vector<FindNodeHighlight> highlightsFrom(std::size_t from, std::size_t count) const;

    MessageFindPage& fPage;
    UserDefaults& fDefaults;
    kit::Timer fTimer;
    MessageFindState fState;
    std::optional<MessageSearchQuery> fQuery;
    std::vector<QString> fWalked;
    std::shared_ptr<int> fGeneration = std::make_shared<int>(0);   // bumps cancel answers in flight
    bool fWaiting = false;   // a page call of this generation is outstanding
    int fPasses = 0;
};

}  // namespace varn::ui
