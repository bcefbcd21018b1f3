// The article list's controller over a real header list of a million
// headers in threads of equal length, with quiet stand-ins for the set's
// side: the scene the article list's benchmarks share.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "sets/SetViews.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/ThreadViewController.h"

#include "../BenchHeaderSupport.h"

#include <memory>
#include <string>

namespace varn::ui::listbench {

constexpr int kListHeaders = 1'000'000;

class ListBenchServices final : public HeaderServices {
public:
    bool GetBooleanPreference(std::int32_t) override { return false; }
    bool CollapseThreadsByDefault() override { return false; }
    bool PreferenceSwitch(std::int32_t) override { return false; }
};

// The set as the list asks it: the bench's header list, nothing else.
class ListBenchSets final : public ArticleListSets {
public:
    // Not owned, and null until the scene has filled its list; it must be set before a set is
    // bound, because fullList hands it out as it is.
    CArticleHeaderList* list = nullptr;
    int setType(CMessageSet*) override { return 7; }
    bool isLoading(CMessageSet*) override { return false; }
    CArticleHeaderList* fullList(CMessageSet*) override { return list; }
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet*) override { return nullptr; }
    bool takeLoadHandOver(CMessageSet*) override { return false; }
    void recount(CMessageSet*) override {}
    void attachBrowser(CMessageSet*, bool) override {}
    void updateToolbar(CMessageSet*) override {}
    void commitChanges(CMessageSet*) override {}
    void holdOpen(CMessageSet*) override {}
    void tableState(CMessageSet*, HeaderTableState&) override {}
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
};

class ListBenchKeeper final : public ListStateKeeper {
public:
    bool recordState(int) override { return false; }
    void setRestoreFocus(bool) override {}
    void restoreState() override {}
};

// A million headers in threads of headers / threads articles, and the
// list over them (made once per thread count: widgets cannot outlive the
// application, so they are never destroyed).
struct ListBenchScene {
    explicit ListBenchScene(int threads)
        : set(scratch.Path() / "bench.lst"), list(std::make_unique<CArticleHeaderList>(&set, nullptr)),
          open(list.get())
    {
        // Whole-number division: 20,000 threads give 50 headers each and 200,000 give 5. The count
        // must lie between 1 and kListHeaders, since a larger one makes perThread 0 and the
        // divisions in the loop fail.
        const int perThread = kListHeaders / threads;
        list->BeginAddingHeaders();
        std::string subject, id, references;
        for (int i = 0; i < kListHeaders; ++i) {
            // With 50 per thread, header 57 is place 7 of thread 1: subject "Re: Thread 1", ID
            // "<1.7@bench>", reference "<1.0@bench>".
            const int thread = i / perThread;
            const int place = i % perThread;
            subject = (place ? "Re: Thread " : "Thread ") + std::to_string(thread);
            id = "<" + std::to_string(thread) + "." + std::to_string(place) + "@bench>";
            // Place 0 opens the thread and refers to nothing; the replies all name that first
            // article, not the one before them.
            references = place ? "<" + std::to_string(thread) + ".0@bench>" : std::string();
            auto* header = new (list.get()) CArticleHeader(list.get(), "Poster <poster@example.com>", subject.c_str(),
                                                           id.c_str(), 1, 1, i + 1, 10, 2000, 1000 + i, "");
            // Any three headers in a row include one with state 0, so threads of 5 or 50 each hold
            // at least one.
            header->SetState(static_cast<HeaderReadState>(i % 3 == 0 ? 0 : 2));
            list->AddHeader(header, references.c_str());
        }
        list->EndAddingHeaders();
        sets.list = list.get();
        controller = new ThreadViewController(sets, defaults, nullptr, &keeper);
        controller->view()->resize(900, 700);
        controller->view()->show();
        controller->setViewIndexBeforeSetChange(0);
        controller->setMessageSet(boundSet(), true);
    }
    // The scene's own address serves as a non-null handle that stays the same for its lifetime. It
    // points at no real CMessageSet; ListBenchSets ignores the argument.
    CMessageSet* boundSet() { return reinterpret_cast<CMessageSet*>(this); }

    ListBenchServices services;
    // As a member initializer this runs before the list and its headers are made, so they already
    // find these services. Keep it below services and above list.
    HeaderServices* previous = SetHeaderServices(&services);
    bench::Scratch scratch;
    bench::BenchSet set;
    // Needs set, whose file lies in scratch, and is needed by open, so these four members must
    // stay in this order.
    std::unique_ptr<CArticleHeaderList> list;
    SHeadersListOpen open;
    ListBenchSets sets;
    MemoryUserDefaults defaults;
    ListBenchKeeper keeper;
    ThreadViewController* controller = nullptr;
};

}  // namespace varn::ui::listbench
