// An article window offline ("GlobalOffline" on) over a display list of a
// million headers where only the first and the last have bodies: the four
// probes of the button state and Next (which skips to the last article),
// against one plain pass over the list in the same run.  The probes and
// Next each walk the list once at most: the shown header's position is
// remembered, and the toolbar is validated once per turn of the main loop
// (which stands still here), not on every change of article.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "ui/display/ArticleWindowController.h"

#include "../BenchHeaderSupport.h"
#include "UiBenchMain.h"

#include <QLabel>

#include <map>
#include <memory>
#include <string>

using namespace varn;
using namespace varn::ui;

namespace {

// Times an offline article window's button update and its step to the next readable article,
// beside a bare loop over the same headers. One scene, built on first use and never destroyed,
// holds the full list, a display list of the same header objects and the controller. The
// controller reaches them through WindowBenchWorld, which answers that it is offline and turns
// every command into a no-op. Each round starts by showing the first article again, since the step
// leaves the window on the last.
constexpr int kWindowBenchHeaders = 1'000'000;

class WindowBenchServices final : public HeaderServices {
public:
    bool GetBooleanPreference(std::int32_t) override { return false; }
    bool CollapseThreadsByDefault() override { return false; }
    bool PreferenceSwitch(std::int32_t) override { return false; }
};

// Ties an article to a header it does not own, so the header list must outlive it.
class WindowBenchArticle final : public HeaderStoredArticle {
public:
    explicit WindowBenchArticle(CArticleHeader* header) : fHeader(header) {}
    std::int32_t GetID() const override { return 1; }
    CArticleHeader* GetHeader() const override { return fHeader; }

private:
    CArticleHeader* fHeader;
};

// A reader that renders nothing: a bare label stands as its view, and it belongs to the reader, so
// it goes when the reader does.
class WindowBenchReader final : public ArticleWindowReader {
public:
    QLabel page;
    QWidget* view() override { return &page; }
    void setArticle(HeaderStoredArticle*) override {}
    void loadExpiredHTML() override {}
    void downloadScheduled() override {}
    void downloadCancelled() override {}
    ArticleReader* articleReader() override { return nullptr; }
};

class WindowBenchWorld final : public ArticleWindowWorld {
public:
    CArticleHeaderList* list = nullptr;
    std::map<CArticleHeader*, std::unique_ptr<WindowBenchArticle>> articles;
    WindowBenchArticle* Of(CArticleHeader* header)
    {
        // The reference is to the map's own slot, so the article made below stays there. The same
        // header yields the same article pointer from then on, whether it is asked for here or
        // through findOrCreateArticle.
        auto& held = articles[header];
        if (!held)
            held = std::make_unique<WindowBenchArticle>(header);
        return held.get();
    }
    // Not a real set, only a non-null pointer to hand back; fullList and setName ignore it.
    CMessageSet* setOf(HeaderStoredArticle*) override { return reinterpret_cast<CMessageSet*>(this); }
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::string setName(CMessageSet*) override { return "bench"; }
    HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) override { return Of(header); }
    std::shared_ptr<void> holdSetOpen(CMessageSet*) override { return nullptr; }
    void queued(CMessageSet*) override {}
    void updateGlobalProgressTotals() override {}
    // With no parts on hand for any header, the content state set in WindowBenchScene alone
    // decides which articles can be shown offline.
    bool hasPartsAvailable(CArticleHeader*) override { return false; }
    bool scheduleDownload(HeaderStoredArticle*) override { return false; }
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
    bool offline() override { return true; }
};

struct WindowBenchScene {
    // Members are initialised in the order they are declared, not in this one: the services are
    // installed and the scratch folder exists before the set and the list that need them.
    WindowBenchScene() : set(scratch.Path() / "window.lst"), list(std::make_unique<CArticleHeaderList>(&set, nullptr)),
                         open(list.get())
    {
        list->BeginAddingHeaders();
        std::string subject, id;
        for (int i = 0; i < kWindowBenchHeaders; ++i) {
            subject = "Article " + std::to_string(i);
            id = "<" + std::to_string(i) + "@window>";
            // The number in the subject and the id makes each header distinct, so no two can be
            // taken for the same article or share a subject.
            auto* header = new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                                           id.c_str(), 1, 1, i + 1, 10, 2000, 1000 + i, "");
            list->AddHeader(header, "");
        }
        list->EndAddingHeaders();
        // The article list's display list: every header, in the list's
        // order.
        display = new CArticleHeaderList(&set, list.get());
        // Indexes run from 1 to GetCount() inclusive. The display list gets the same header
        // pointers, so the content set on its first and last entries below is seen through the
        // full list as well.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            display->AddArticle(list->GetArticle(i));
        list->SetDisplayChild(display);
        first = display->GetArticle(1);
        last = display->GetArticle(display->GetCount());
        first->SetContent(kContentBody);
        last->SetContent(kContentBody);
        // Must be set before the controller is used, because fullList answers with it.
        world.list = list.get();
        controller = new ArticleWindowController(world, [] { return std::make_unique<WindowBenchReader>(); });
    }

    WindowBenchServices services;
    HeaderServices* previous = SetHeaderServices(&services);
    bench::Scratch scratch;
    bench::BenchSet set;
    std::unique_ptr<CArticleHeaderList> list;
    SHeadersListOpen open;
    CArticleHeaderList* display = nullptr;
    WindowBenchWorld world;
    CArticleHeader* first = nullptr;
    CArticleHeader* last = nullptr;
    ArticleWindowController* controller = nullptr;
};

WindowBenchScene& Scene()
{
    static WindowBenchScene* scene = new WindowBenchScene;
    return *scene;
}

void BM_ArticleWindowOfflineButtonsAndNext(benchmark::State& state)
{
    WindowBenchScene& scene = Scene();
    for (auto _ : state) {
        // Puts the window back at position 1. Next then has to pass the 999,998 headers without a
        // body to reach position 1,000,000, the longest skip this list allows.
        scene.controller->setArticleObject(scene.world.Of(scene.first));
        scene.controller->updateButtonState(false);
        scene.controller->next();
        // Reports a wrong landing as an error, so a Next that stops early cannot pass for a fast
        // one. It is the last statement of the round, so nothing runs on after it.
        if (scene.controller->getArticleObject()->GetHeader() != scene.last)
            state.SkipWithError("Next did not reach the last article");
    }
}
BENCHMARK(BM_ArticleWindowOfflineButtonsAndNext)->Unit(benchmark::kMillisecond);

void BM_ArticleWindowPlainPass(benchmark::State& state)
{
    WindowBenchScene& scene = Scene();
    for (auto _ : state) {
        int withBody = 0;
        const ArrayIndexT count = scene.display->GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i)
            withBody += scene.display->GetArticle(i)->GetContent() >= kContentBody;
        // Keeps the count in use; otherwise the compiler could drop the whole loop. The pass reads
        // one content state per header, the least any search for bodies has to do.
        benchmark::DoNotOptimize(withBody);
    }
}
BENCHMARK(BM_ArticleWindowPlainPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names must match the registered functions exactly; neither benchmark takes an argument,
    // so they carry no suffix.
    return varn::bench::RunWindowBenchmarks(argc, argv,
                                            {{"BM_ArticleWindowOfflineButtonsAndNext", "BM_ArticleWindowPlainPass"}});
}
