// The progress displays while the program works.
//
// Activity window: 250 worker jobs registered, each with its own row, as
// during a large download with many connections and post-processing.
// Measured: building the window (registering the 250 trackers and the
// first drawing), laying the rows out again, one 0.25 s refresh pass (every
// tracker hands its row a new action, speed, bar value and scope line, and
// the window redraws), and registering and removing one more row.  The
// baseline is the same rows built from stock Qt widgets (labels, a
// QProgressBar, a button and a line) in a plain scroll area, given the
// same texts and values directly.
//
// Progress area and download summary: one tick of the three rows under the
// set list (download, posting, "No new news") and of the summary view, each
// followed by its drawing, while 50 connections download and one posts;
// against the same tick with nothing running.
//
// The main loop's clock stands still, so no timer fires by itself and the
// rows stay inside their minimum display time; every tick is called here.
// Built with the interface libraries and run offscreen.
#include "sets/TransferCounters.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/browser/ProgressViewController.h"
#include "ui/browser/SetDownloadView.h"
#include "ui/browser/SetProgressAreaController.h"
#include "ui/browser/SetProgressView.h"
// The progress world the tests drive the rows with.
#include "../../tests/ui/browser/FakeProgressWorld.h"

#include "UiBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::ui::browser;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTrackers = 250;
constexpr int kWindowWidth = ActivityWindowController::kWindowWidth;
constexpr int kRowHeight = ProgressView::kRowHeight;
constexpr std::int64_t kRowTotal = 400000;

// Lets the event loop's pending work (layout requests, window resizes,
// scheduled redraws) run, as it would before the next pass.  Where a
// benchmark draws, it draws first, so that nothing is drawn twice.
void DrainPostedEvents()
{
    QCoreApplication::sendPostedEvents();
}

// ---------------------------------------------------------------------------
// What a tracker hands its row in one refresh pass: a few passes' worth per
// tracker, made once so that neither side pays for building the texts.

struct PassValues {
    std::string action;
    std::string scope;
    std::int32_t speed = 0;
    std::int64_t value = 0;
};

constexpr int kPassVariants = 8;

const std::vector<PassValues>& PassTable()
{
    static const std::vector<PassValues> table = [] {
        std::vector<PassValues> values;
        values.reserve(std::size_t(kTrackers + 1) * kPassVariants);
        for (int tracker = 0; tracker <= kTrackers; ++tracker)
            for (int pass = 0; pass < kPassVariants; ++pass) {
                PassValues v;
                char text[160];
                std::snprintf(text, sizeof text, "Downloading part %d of 64 of \"holiday-2026.part%03d.rar\"",
                              (pass * 7 + tracker) % 64 + 1, tracker % 120 + 1);
                v.action = text;
                std::snprintf(text, sizeof text, "%d connections, %d of 4,000 files, %d minutes remaining", 50,
                              120 + tracker + pass, 40 - pass);
                v.scope = text;
                v.speed = 150000 + (tracker * 7919 + pass * 104729) % 120000;
                v.value = (std::int64_t(pass) * 43000 + std::int64_t(tracker) * 977) % kRowTotal;
                values.push_back(std::move(v));
            }
        return values;
    }();
    return table;
}

const PassValues& PassFor(int tracker, int pass)
{
    return PassTable()[std::size_t(tracker) * kPassVariants + std::size_t(pass % kPassVariants)];
}

std::string NameOf(int tracker)
{
    return "Holiday 2026 (" + std::to_string(tracker + 1) + ") - alt.binaries.pictures.travel";
}

// ---------------------------------------------------------------------------
// The engine's side of the activity window: trackers and sets told apart by
// address only, each tracker downloading for a set of its own.  A refresh
// pass applies to each registered row what a downloading connection's
// tracker applies every quarter second.

struct ActivityHandles {
    alignas(8) char trackers[kTrackers + 1] = {};
    alignas(8) char sets[kTrackers + 1] = {};
};

class BenchTrackers final : public ActivityTrackers {
public:
    CThreadProgressTracker* tracker(int i) { return reinterpret_cast<CThreadProgressTracker*>(&fHandles.trackers[i]); }
    int indexOf(CThreadProgressTracker* t) const { return int(reinterpret_cast<const char*>(t) - fHandles.trackers); }
    ProgressRow* rowOf(int i) const { return fRows[std::size_t(i)]; }

    HeaderMessageSet* setOf(CThreadProgressTracker* t) override
    {
        return reinterpret_cast<HeaderMessageSet*>(&fHandles.sets[indexOf(t)]);
    }
    std::int32_t retrieved(CThreadProgressTracker* t) override { return indexOf(t) % 40; }
    void setRow(CThreadProgressTracker* t, ProgressRow* row) override { fRows[std::size_t(indexOf(t))] = row; }
    void updateScope(CThreadProgressTracker*) override {}
    void cancel(CThreadProgressTracker*) override {}
    void endDownload(HeaderMessageSet*) override {}
    std::shared_ptr<void> keepOpen(HeaderMessageSet* set) override { return std::shared_ptr<void>(set, [](void*) {}); }
    bool connectionRunning() override { return true; }
    void updateProgress() override
    {
        ++fPass;
        for (int i = 0; i <= kTrackers; ++i)
            if (ProgressRow* row = fRows[std::size_t(i)]) {
                const PassValues& v = PassFor(i, fPass);
                row->setActionString(v.action);
                row->setSpeed(v.speed);
                row->doProgress(v.value);
                row->setScopeString(v.scope);
            }
    }

private:
    ActivityHandles fHandles;
    std::array<ProgressRow*, kTrackers + 1> fRows{};
    int fPass = 0;
};

// A tracker's first calls on its new row.
void StartRow(ProgressRow* row, int tracker)
{
    row->setNameString(NameOf(tracker));
    row->beginProgress(kRowTotal);
    row->showSpeed(true);
}

struct ActivityScene {
    BenchTrackers trackers;
    ActivityWindowController window{trackers};

    ActivityScene()
    {
        window.show();
        QCoreApplication::processEvents();
    }
    void registerTracker(int i)
    {
        window.addProgressTracker(trackers.tracker(i));
        StartRow(trackers.rowOf(i), i);
    }
    void registerAll()
    {
        for (int i = 0; i < kTrackers; ++i)
            registerTracker(i);
    }
};

// ---------------------------------------------------------------------------
// The same rows from stock widgets, kept in a list and placed by hand.

class BareRow final : public QWidget {
public:
    explicit BareRow(QWidget* parent) : QWidget(parent)
    {
        name = new QLabel(this);
        action = new QLabel(this);
        speed = new QLabel(this);
        info = new QLabel(this);
        bar = new QProgressBar(this);
        bar->setTextVisible(false);
        stop = new QPushButton(QStringLiteral("\u2715"), this);
        stop->setFlat(true);
        divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        resize(kWindowWidth, kRowHeight);
        name->setGeometry(20, 4, kWindowWidth - 60, 17);
        action->setGeometry(20, 22, ProgressView::kPermanentActionWidth, 16);
        bar->setGeometry(20, 42, 236, 12);
        speed->setGeometry(ProgressView::kBandwidthXBesideBar, 40, 80, 16);
        info->setGeometry(20, 56, kWindowWidth - 60, 16);
        stop->setGeometry(kWindowWidth - 28, 24, 20, 20);
        divider->setGeometry(0, kRowHeight - 1, kWindowWidth, 1);
    }
    QLabel* name;
    QLabel* action;
    QLabel* speed;
    QLabel* info;
    QProgressBar* bar;
    QPushButton* stop;
    QFrame* divider;
};

class BareWindow {
public:
    BareWindow()
    {
        fScroll = new QScrollArea(&fWindow);
        fScroll->setWidgetResizable(false);
        fScroll->setFrameShape(QFrame::NoFrame);
        fScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        fContent = new QWidget;
        fContent->resize(kWindowWidth, ActivityWindowController::kIdleContentHeight);
        fScroll->setWidget(fContent);
        fWindow.setCentralWidget(fScroll);
        fWindow.resize(kWindowWidth, ActivityWindowController::kIdleContentHeight);
        fWindow.show();
        QCoreApplication::processEvents();
    }

    void add(int tracker)
    {
        auto* row = new BareRow(fContent);
        row->name->setText(QString::fromStdString(NameOf(tracker)));
        row->bar->setRange(0, int(kRowTotal));
        row->move(0, int(fRows.size()) * kRowHeight);
        row->divider->hide();
        if (!fRows.empty())
            fRows.back()->divider->show();
        fRows.push_back(row);
        fit();
        row->show();
    }
    void removeLast()
    {
        delete fRows.back();
        fRows.pop_back();
        if (!fRows.empty())
            fRows.back()->divider->hide();
        fit();
    }
    void relayout()
    {
        for (std::size_t i = 0; i < fRows.size(); ++i) {
            fRows[i]->move(0, int(i) * kRowHeight);
            fRows[i]->divider->setVisible(i + 1 < fRows.size());
        }
    }
    void refreshPass()
    {
        ++fPass;
        for (std::size_t i = 0; i < fRows.size(); ++i) {
            const PassValues& v = PassFor(int(i), fPass);
            BareRow* row = fRows[i];
            row->action->setText(QString::fromStdString(v.action));
            row->speed->setText(QString::fromStdString(ProgressViewController::speedText(v.speed)));
            row->bar->setValue(int(v.value));
            row->info->setText(QString::fromStdString(v.scope));
        }
    }
    QMainWindow& window() { return fWindow; }
    std::size_t rows() const { return fRows.size(); }

private:
    void fit()
    {
        const int height = std::max(int(fRows.size()) * kRowHeight, ActivityWindowController::kIdleContentHeight);
        fContent->resize(kWindowWidth, height);
        int limit = height;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            limit = std::min(height, screen->availableGeometry().height());
        fWindow.resize(kWindowWidth, limit);
    }

    QMainWindow fWindow;
    QScrollArea* fScroll = nullptr;
    QWidget* fContent = nullptr;
    std::vector<BareRow*> fRows;
    int fPass = 0;
};

// ---------------------------------------------------------------------------
// Activity window benchmarks, each followed by its baseline.

// Registering 250 trackers in a fresh window, up to its first drawing.
void BM_ActivityWindowBuild(benchmark::State& state)
{
    for (auto _ : state) {
        auto scene = std::make_unique<ActivityScene>();
        const auto start = Clock::now();
        scene->registerAll();
        scene->window.repaint();
        DrainPostedEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (scene->window.getProgressViewControllers().size() != std::size_t(kTrackers))
            state.SkipWithError("the rows were not all made");
    }
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_ActivityWindowBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BareRowsBuild(benchmark::State& state)
{
    for (auto _ : state) {
        auto bare = std::make_unique<BareWindow>();
        const auto start = Clock::now();
        for (int i = 0; i < kTrackers; ++i)
            bare->add(i);
        bare->window().repaint();
        DrainPostedEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_BareRowsBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Every row put in its place again (its position and its divider).
void BM_ActivityWindowRelayout(benchmark::State& state)
{
    ActivityScene scene;
    scene.registerAll();
    DrainPostedEvents();
    for (auto _ : state)
        scene.window.adjustTrackerFrames();
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_ActivityWindowRelayout)->Unit(benchmark::kMicrosecond);

void BM_BareRowsRelayout(benchmark::State& state)
{
    BareWindow bare;
    for (int i = 0; i < kTrackers; ++i)
        bare.add(i);
    DrainPostedEvents();
    for (auto _ : state)
        bare.relayout();
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_BareRowsRelayout)->Unit(benchmark::kMicrosecond);

// One tick of the window's quarter-second timer and the drawing after it.
void BM_ActivityWindowRefreshPass(benchmark::State& state)
{
    ActivityScene scene;
    scene.registerAll();
    DrainPostedEvents();
    scene.window.repaint();
    for (auto _ : state) {
        scene.window.doProgress();
        scene.window.repaint();
        DrainPostedEvents();
    }
    if (!scene.window.progressTimerRunning())
        state.SkipWithError("the refresh timer stopped");
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_ActivityWindowRefreshPass)->Unit(benchmark::kMicrosecond);

void BM_BareRowsRefreshPass(benchmark::State& state)
{
    BareWindow bare;
    for (int i = 0; i < kTrackers; ++i)
        bare.add(i);
    DrainPostedEvents();
    bare.window().repaint();
    for (auto _ : state) {
        bare.refreshPass();
        bare.window().repaint();
        DrainPostedEvents();
    }
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_BareRowsRefreshPass)->Unit(benchmark::kMicrosecond);

// With 250 rows shown, one more job registers and goes again.
void BM_ActivityWindowRegisterRemove(benchmark::State& state)
{
    ActivityScene scene;
    scene.registerAll();
    DrainPostedEvents();
    for (auto _ : state) {
        scene.registerTracker(kTrackers);
        DrainPostedEvents();
        scene.window.removeProgressTracker(scene.trackers.tracker(kTrackers));
        DrainPostedEvents();
    }
    if (scene.window.trackerCount() != std::size_t(kTrackers))
        state.SkipWithError("the extra row stayed");
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_ActivityWindowRegisterRemove)->Unit(benchmark::kMicrosecond);

void BM_BareRowsAddRemove(benchmark::State& state)
{
    BareWindow bare;
    for (int i = 0; i < kTrackers; ++i)
        bare.add(i);
    DrainPostedEvents();
    for (auto _ : state) {
        bare.add(kTrackers);
        DrainPostedEvents();
        bare.removeLast();
        DrainPostedEvents();
    }
    state.counters["rows"] = kTrackers;
}
BENCHMARK(BM_BareRowsAddRemove)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The progress area under the set list and the download summary.

using progresstest::FakeProgressWorld;

constexpr int kConnections = 50;
constexpr std::int64_t kQueuedBytes = 40LL * 1000 * 1000 * 1000;
constexpr std::int32_t kQueuedFiles = 4000;
constexpr std::int32_t kBytesPerConnection = 250000;   // per second
constexpr double kTickSeconds = 0.35;

// The pane's foot: stacks the rows with the newest at the bottom.
class BenchAreaHost final : public QWidget, public ProgressAreaHost {
public:
    explicit BenchAreaHost(QWidget* parent) : QWidget(parent) { setGeometry(0, 0, 240, 3 * SetProgressView::kRowHeight); }
    QWidget* progressAreaWidget() override { return this; }
    void addProgressView(SetProgressView* row, bool) override
    {
        fRows.push_back(row);
        stack();
        row->show();
    }
    void removeProgressView(SetProgressView* row, bool) override
    {
        fRows.erase(std::remove(fRows.begin(), fRows.end(), row), fRows.end());
        row->hide();
        stack();
    }

private:
    void stack()
    {
        for (std::size_t i = 0; i < fRows.size(); ++i)
            fRows[i]->move(0, height() - int(fRows.size() - i) * SetProgressView::kRowHeight);
    }
    std::vector<SetProgressView*> fRows;
};

// The three rows and the summary view in one window, during a download of
// 4,000 files over 50 connections while three drafts are posted.
struct ProgressScene {
    FakeProgressWorld world;
    DownloadTotals totals{kQueuedBytes, 0, kQueuedFiles};
    QWidget window;
    BenchAreaHost* host = nullptr;
    SetDownloadView* summary = nullptr;
    std::unique_ptr<SetProgressAreaController> controller;
    std::int64_t tick = 0;

    ProgressScene()
    {
        progresstest::ResetTransferCounters();
        SGlobalDownloadData::SetTotalsSource([this] { return totals; });
        window.resize(280, 3 * SetProgressView::kRowHeight + 52);
        host = new BenchAreaHost(&window);
        summary = new SetDownloadView(world, &window);
        summary->setGeometry(0, 3 * SetProgressView::kRowHeight, 260, 52);
        controller = std::make_unique<SetProgressAreaController>(*host, world);

        world.downloads = 1;
        world.uploads = 1;
        world.active = kConnections;
        world.speed = kConnections * kBytesPerConnection;
        world.queuedFiles = kQueuedFiles;
        world.setBytes = kQueuedBytes;
        controller->downloadStarting(kQueuedFiles, kQueuedBytes, 0);
        controller->establishProgress(kConnections, 0, world.speed);
        SGlobalUploadData::sQueuedDrafts = 3;
        SGlobalUploadData::sQueuedAttachments = 2;
        SGlobalUploadData::sQueuedParts = 240;
        SGlobalUploadData::sQueuedSize = 240 * 384000;
        controller->uploadStarting();
        controller->showNoNewNews(true);
        summary->establishProgress(kConnections, 0, world.speed);
        SetDownloadView::recordRemaining(3200);
        SGlobalDownloadData::sSpeed = world.speed;

        window.show();
        QCoreApplication::processEvents();
        repaint();   // the rows' first full drawing
    }
    ~ProgressScene()
    {
        controller.reset();
        SGlobalDownloadData::SetTotalsSource(nullptr);
        progresstest::ResetTransferCounters();
        SetDownloadView::resetRemaining();
    }

    // Nothing runs any more: no connection, nothing queued or posting.
    void goIdle()
    {
        world.downloads = world.uploads = world.active = world.speed = 0;
        world.queuedFiles = 0;
        world.setBytes = 0;
        progresstest::ResetTransferCounters();
        ticks();   // the views take in the end of the work once
        repaint();
    }

    // A tick's worth of what the connections did.
    void transfer()
    {
        ++tick;
        const std::int64_t step = std::int64_t(kConnections * kBytesPerConnection * kTickSeconds);
        std::int64_t complete = SGlobalDownloadData::sCompleteSize.load() + step;
        if (complete > kQueuedBytes - step)
            complete = 0;
        SGlobalDownloadData::sCompleteSize = complete;
        SGlobalDownloadData::sCompletePartSize = complete;
        SGlobalDownloadData::sSpeed = std::int32_t(kConnections * kBytesPerConnection + (tick * 7919) % 400000);
        SGlobalDownloadData::sCompleteNum = std::int32_t((complete / (kQueuedBytes / kQueuedFiles)) % kQueuedFiles);
        SGlobalUploadData::sCompleteSize = (SGlobalUploadData::sCompleteSize.load() + 140000) % (240 * 384000);
        SGlobalUploadData::sCompleteParts = std::int32_t(SGlobalUploadData::sCompleteSize.load() / 384000);
        SGlobalUploadData::sSpeed = std::int32_t(400000 + (tick * 104729) % 50000);
    }
    void ticks()
    {
        for (SetProgressView* row : std::vector<SetProgressView*>(controller->progressViews()))
            row->updateState();
        summary->updateState();
    }
    void repaint()
    {
        for (SetProgressView* row : controller->progressViews())
            row->repaint();
        summary->repaint();
        QCoreApplication::sendPostedEvents();
    }
};

void ReportScene(benchmark::State& state, ProgressScene& scene, bool idle)
{
    state.counters["rows"] = double(scene.controller->numProgressViews());
    if (scene.controller->numProgressViews() != 3)
        state.SkipWithError("a row left the area");
    if (scene.summary->getIdle() != idle)
        state.SkipWithError("the summary view is in the wrong state");
}

void BM_ProgressTickDownloading(benchmark::State& state)
{
    ProgressScene scene;
    for (auto _ : state) {
        scene.transfer();
        scene.ticks();
        scene.repaint();
    }
    ReportScene(state, scene, false);
    state.counters["connections"] = kConnections;
}
BENCHMARK(BM_ProgressTickDownloading)->Unit(benchmark::kMicrosecond);

void BM_ProgressTickIdle(benchmark::State& state)
{
    ProgressScene scene;
    scene.goIdle();
    for (auto _ : state) {
        scene.ticks();
        scene.repaint();
    }
    ReportScene(state, scene, true);
}
BENCHMARK(BM_ProgressTickIdle)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return varn::bench::RunWindowBenchmarks(argc, argv, {
        {"BM_ActivityWindowBuild/iterations:20/manual_time", "BM_BareRowsBuild/iterations:20/manual_time"},
        {"BM_ActivityWindowRelayout", "BM_BareRowsRelayout"},
        {"BM_ActivityWindowRefreshPass", "BM_BareRowsRefreshPass"},
        {"BM_ActivityWindowRegisterRemove", "BM_BareRowsAddRemove"},
        {"BM_ProgressTickDownloading", "BM_ProgressTickIdle"},
    });
}
