// The thread tree window showing a 5,000-article thread: 1,000 state
// changes each redraw one node (found through the entry's node), against
// one full rebuild of the tree in the same run.
#include "UiBenchMain.h"

#include "ui/lists/ArticleReader.h"
#include "ui/lists/ThreadTreeView.h"
#include "ui/lists/ThreadTreeWindowController.h"

#include <QCoreApplication>

#include <deque>
#include <vector>

namespace {

using namespace varn::ui;

// A thread of count articles, each node with up to four replies, built
// breadth first.
class BenchThread final : public ThreadTreeEntries {
public:
    struct Node {
        Node* parent = nullptr;
        std::vector<Node*> children;
        // Counts the levels below the node: a leaf keeps 0, and the root of the 5,000-node thread
        // ends at 6.
        int height = 0;
    };
    explicit BenchThread(int count)
    {
        // The vector gets its full size before any link is made, because nodes point at each other
        // by address. Growing it later, or copying the thread, would leave those pointers aimed at
        // the old storage.
        fNodes.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 1; i < fNodes.size(); ++i) {
            // Nodes 1 to 4 hang under node 0, nodes 5 to 8 under node 1, and node 4999 under node
            // 1249.
            Node& parent = fNodes[(i - 1) / 4];
            fNodes[i].parent = &parent;
            parent.children.push_back(&fNodes[i]);
        }
        // Runs from the last node down to node 1. A child's index is higher than its parent's, so
        // each height is final before it is passed up.
        for (std::size_t i = fNodes.size(); i-- > 1;)
            fNodes[i].parent->height = std::max(fNodes[i].parent->height, fNodes[i].height + 1);
    }
    Entry at(std::size_t index) const { return &fNodes[index]; }
    std::size_t size() const { return fNodes.size(); }

    // All nodes belong to one tree, so the entry asked about makes no difference; the thread needs
    // at least one node.
    Entry rootOf(Entry) const override { return &fNodes.front(); }
    Entry parentOf(Entry entry) const override { return node(entry)->parent; }
    int childCount(Entry entry) const override { return static_cast<int>(node(entry)->children.size()); }
    Entry childAt(Entry entry, int index) const override
    {
        const Node* n = node(entry);
        return index >= 0 && index < static_cast<int>(n->children.size()) ? n->children[std::size_t(index)] : nullptr;
    }
    int childIndex(Entry entry) const override
    {
        const Node* n = node(entry);
        if (!n->parent)
            return -1;
        const auto& siblings = n->parent->children;
        // Searches the parent's list, which holds at most four nodes.
        return static_cast<int>(std::find(siblings.begin(), siblings.end(), n) - siblings.begin());
    }
    int subtreeHeight(Entry entry) const override { return node(entry)->height; }
    Look look(Entry) const override
    {
        Look look;
        look.hasHeader = true;
        look.readState = 2;
        look.bodyPresent = true;
        return look;
    }

private:
    // An entry is the plain address of a Node. The cast checks nothing, so a null or foreign
    // pointer must not get here.
    static const Node* node(Entry entry) { return static_cast<const Node*>(entry); }
    std::vector<Node> fNodes;
};

class BenchServices final : public ThreadTreeController::Services {
public:
    bool autoDownloadEnabled() const override { return true; }
    void toggleQueued(ThreadTreeEntries::Entry) override {}
    bool showInReader(ThreadTreeEntries::Entry) override { return true; }
    void selectInList(ThreadTreeEntries::Entry) override {}
};

class BenchHost final : public ThreadTreeWindowHost {
public:
    BenchThread thread{5000};
    BenchServices services_;
    // Only the address matters: it identifies the one set the host reports, and the rebuild passes
    // the same address.
    int setToken = 0;
    const ThreadTreeEntries* entries() override { return &thread; }
    ThreadTreeController::Services* services() override { return &services_; }
    ArticleReader* browserReader() override { return nullptr; }
    ArticleReader* mainArticleWindowReader() override { return nullptr; }
    bool mainArticleWindowIsKey() override { return false; }
    bool browserVisible() override { return true; }
    int browserMode() override { return 0; }
    const void* listSet() override { return &setToken; }
    const void* firstSelectedHeader() override { return thread.at(thread.size() / 2); }
    const void* filesSet() override { return nullptr; }
    // Headers and entries are the same pointers here, so no lookup is needed.
    Entry entryOfHeader(const void* header) override { return header; }
    const void* setOfHeader(const void*) override { return &setToken; }
};

BenchHost& SharedHost()
{
    static BenchHost host;
    if (!ThreadTreeWindowController::getGlobalThreadTreeWindowController()) {
        ThreadTreeWindowController::showThreadTree(host);
        // Handles the events that showing the window has queued before a benchmark's timed loop
        // starts.
        QCoreApplication::processEvents();
    }
    return host;
}

void BM_ThreadTreeCode62Refreshes(benchmark::State& state)
{
    BenchHost& host = SharedHost();
    for (auto _ : state) {
        for (std::size_t i = 0; i < 1000; ++i) {
            // Multiplying by 4999 modulo 5,000 steps backwards: 0, 4999, 4998, down to 4001. The
            // 1,000 nodes are all different, and all but the root are leaves.
            ThreadTreeWindowController::refreshEntryIfShown(host.thread.at((i * 4999) % host.thread.size()));
            // Runs after each change, since Qt may otherwise merge pending repaints and fewer
            // redraws would be measured.
            QCoreApplication::processEvents();
        }
    }
}
BENCHMARK(BM_ThreadTreeCode62Refreshes)->Unit(benchmark::kMillisecond);

void BM_ThreadTreeFullRebuild(benchmark::State& state)
{
    // Creates the window outside the timed loop when this benchmark runs first; the call inside
    // then just returns the host.
    SharedHost();
    for (auto _ : state) {
        ThreadTreeWindowController::rebuildForSet(&SharedHost().setToken);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ThreadTreeFullRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // These strings repeat the registered function names, and the compiler won't notice if a
    // rename makes them differ.
    return varn::bench::RunWindowBenchmarks(argc, argv, {{"BM_ThreadTreeCode62Refreshes", "BM_ThreadTreeFullRebuild"}});
}
