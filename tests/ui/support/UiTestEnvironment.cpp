/*
 * Builds one world for the whole test program before the first test, takes it down after the last,
 * and gives tests a hand-driven clock and image checks. The folders and Qt variables go into the
 * environment before QApplication is built, since Qt picks its platform from there. The clock is a
 * single nanosecond count that the main-loop timers read through a callback and FakeClock::advance
 * moves. Golden checks rest on differingShare, which counts the differing pixels and can paint
 * them.
 */
#include "ui/support/UiTestEnvironment.h"

#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "ui/kit/MainLoop.h"
#include "ui/kit/Services.h"
#include "ui/kit/web/WebScheme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace varn::test {

namespace {

namespace fs = std::filesystem;

// The fake clock starts well away from zero, so that "a while ago" exists.
std::atomic<std::int64_t> gFakeNanoseconds{std::int64_t(1000) * 1000 * 1000 * 1000};
fs::path gRoot;

class SilentSound final : public ui::kit::Sound {
public:
    void beep() override {}
    void play(const std::string&) override {}
};

// The mode create_directories gives depends on the umask, so it is set explicitly; owner_all is
// 0700.
void SetFolder(const char* variable, const fs::path& folder, fs::perms perms = fs::perms::owner_all)
{
    fs::create_directories(folder);
    fs::permissions(folder, perms);
    ::setenv(variable, folder.c_str(), 1);
}

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/varnholt-ui-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // A failure here leaves SetUp with gRoot still empty, which is why TearDown tests it
        // before removing anything.
        ASSERT_NE(made, nullptr);
        gRoot = made;
        SetFolder("HOME", gRoot / "home");
        SetFolder("XDG_CONFIG_HOME", gRoot / "config");
        SetFolder("XDG_DATA_HOME", gRoot / "data");
        SetFolder("XDG_CACHE_HOME", gRoot / "cache");
        SetFolder("XDG_STATE_HOME", gRoot / "state");
        SetFolder("XDG_RUNTIME_DIR", gRoot / "runtime");
        // One screen of a common laptop's size (the platform's own is
        // 800 by 600), so the windows are checked to fit such a screen.
        const fs::path screens = gRoot / "screens.json";
        {
            // The enclosing block closes the stream, so the whole file is written before
            // QApplication reads it.
            std::ofstream out(screens);
            out << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": )" << kTestScreenWidth
                << R"(, "height": )" << kTestScreenHeight << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        }
        const std::string platform = "offscreen:configfile=" + screens.string();
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        ::setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        ::unsetenv("QT_FONT_DPI");

        platform::MainThreadQueue::SetMainThread();
        ui::kit::web::registerScheme();
        // Qt wants this attribute set before the application object exists.
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        fApp = std::make_unique<QApplication>(fArgc, fArgv);
        QApplication::setApplicationName(QStringLiteral("Varnholt"));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);

        platform::MainLoopTimers::Shared().SetClock(
            [] { return FakeClock::TimePoint(std::chrono::nanoseconds(gFakeNanoseconds.load())); });
        ui::kit::MainLoop::install();
        ui::kit::Services::setSound(&fSound);
    }

    void TearDown() override
    {
        // Undone while fSound and the application still exist, so the services keep no pointer to
        // a dead sound and the loop is uninstalled before QApplication goes.
        ui::kit::Services::setSound(nullptr);
        ui::kit::MainLoop::uninstall();
        platform::MainLoopTimers::Shared().SetClock(nullptr);
        fApp.reset();
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        if (!gRoot.empty())
            fs::remove_all(gRoot, ec);
    }

private:
    // QApplication keeps references to argc and argv, so they are members, declared before fApp
    // and thus destroyed after it.
    int fArgc = 1;
    char fName[16] = "ui_tests";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QApplication> fApp;
    SilentSound fSound;
};

// Runs during static initialisation, so the environment is registered before the tests start;
// googletest owns and deletes it.
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

fs::path FailureFolder()
{
    if (const char* folder = std::getenv("VARNHOLT_SCREENSHOTS"); folder != nullptr && *folder != 0)
        return folder;
    return fs::temp_directory_path() / "varnholt-golden-failures";
}

}  // namespace

FakeClock::TimePoint FakeClock::now() { return platform::MainLoopTimers::Shared().Now(); }

// Suppose the clock stands at 1000 s and a timer due 30 ms later schedules another 30 ms after
// itself. advance(100 ms) then sets 1000.030 s and fires the first, sets 1000.060 s and fires the
// second, and ends at 1000.100 s.
void FakeClock::advance(std::chrono::milliseconds span)
{
    auto& timers = platform::MainLoopTimers::Shared();
    const std::int64_t end = gFakeNanoseconds.load() + std::chrono::nanoseconds(span).count();
    // Step from due time to due time, so each timer sees the clock at its
    // own due time and those it schedules inside the span fire too.
    for (int guard = 0; guard < 100000; ++guard) {
        // Asked again each round, since firing may have scheduled new timers. The guard ends the
        // loop if a timer keeps rescheduling itself without the clock getting past the end.
        const auto next = timers.NextDue();
        if (!next || next->time_since_epoch().count() > end)
            break;
        // An overdue timer has a due time before now; the max keeps the clock from running
        // backwards for it.
        gFakeNanoseconds.store(std::max(gFakeNanoseconds.load(), std::int64_t(next->time_since_epoch().count())));
        timers.FireDue();
    }
    // Covers the rest of the span after the last due time, or all of it when nothing was due.
    gFakeNanoseconds.store(end);
    timers.FireDue();
    ui::kit::MainLoop::clockChanged();
}

fs::path TestRoot() { return gRoot; }
fs::path TestHome() { return gRoot / "home"; }

QImage saveSmokeScreenshot(QWidget* widget, const char* name)
{
    if (widget == nullptr)
        return {};
    // A hidden widget would never be exposed and the wait would time out, but it can still be
    // grabbed.
    if (widget->isVisible()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    }
    const QImage image = widget->grab().toImage();
    const char* folder = std::getenv("VARNHOLT_SCREENSHOTS");
    if (folder != nullptr && *folder != 0) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromUtf8(name) + ".png");
        EXPECT_TRUE(image.save(path)) << "could not write " << path.toStdString();
    }
    return image;
}

double differingShare(const QImage& actual, const QImage& expected, int tolerance, QImage* diff)
{
    // Returns before diff is assigned, so a caller's empty diff stays null and expectMatchesGolden
    // writes no diff picture.
    if (actual.size() != expected.size() || actual.isNull())
        return 1.0;
    // One 32-bit format for both, so that the scan lines can be read as QRgb whatever format the
    // images came in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    if (diff != nullptr) {
        *diff = QImage(a.size(), QImage::Format_ARGB32);
        diff->fill(Qt::white);
    }
    std::int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = rowA[x];
            const QRgb q = rowB[x];
            const bool differs = std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                                 std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance;
            if (differs) {
                ++differing;
                if (diff != nullptr)
                    diff->setPixel(x, y, qRgb(255, 0, 0));
            } else if (diff != nullptr) {
                // Halving and adding 128 maps grey to 128 to 255, so matching pixels stay pale
                // behind the red ones; a grey of 100 becomes 178.
                const int grey = qGray(p) / 2 + 128;
                diff->setPixel(x, y, qRgb(grey, grey, grey));
            }
        }
    }
    return double(differing) / double(std::int64_t(a.width()) * a.height());
}

void expectMatchesGolden(const QImage& image, const char* name)
{
    const fs::path golden = fs::path(VARNHOLT_SOURCE_DIR) / "tests/ui/goldens" / (std::string(name) + ".png");
    const char* update = std::getenv("VARNHOLT_UPDATE_GOLDENS");
    // Just the exact value 1 rewrites; 0 or an empty variable compares as usual.
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        EXPECT_TRUE(image.save(QString::fromStdString(golden.string()))) << "could not write " << golden;
        std::fprintf(stderr, "golden rewritten: %s\n", golden.c_str());
        return;
    }
    const QImage expected(QString::fromStdString(golden.string()));
    QImage diff;
    // A golden that is missing or unreadable loads as a null image and counts as wholly different.
    const double share = expected.isNull() ? 1.0 : differingShare(image, expected, 8, &diff);
    // For a 100 by 100 image, 50 differing pixels still pass and 51 fail.
    if (share <= 0.005)
        return;
    const fs::path folder = FailureFolder();
    fs::create_directories(folder);
    const fs::path actualPath = folder / (std::string(name) + "-actual.png");
    const fs::path diffPath = folder / (std::string(name) + "-diff.png");
    image.save(QString::fromStdString(actualPath.string()));
    if (!diff.isNull())
        diff.save(QString::fromStdString(diffPath.string()));
    if (expected.isNull())
        ADD_FAILURE() << "no golden " << golden << " (the image is in " << actualPath
                      << "; VARNHOLT_UPDATE_GOLDENS=1 writes it)";
    else
        ADD_FAILURE() << "image " << name << " differs from its golden on " << share * 100 << " % of its pixels"
                      << (image.size() != expected.size() ? " (sizes differ)" : "") << "; see " << actualPath << " and "
                      << diffPath;
}

}  // namespace varn::test
