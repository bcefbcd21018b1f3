// The interface tests' world (set up once for the whole ui_tests program by
// UiTestEnvironment.cpp): a QApplication on the offscreen platform (one
// screen of kTestScreenWidth by kTestScreenHeight pixels) with a fixed look (Fusion, its standard palette, DejaVu Sans at 13 px, pixel
// ratio 1), fresh HOME and XDG_* folders (the runtime folder 0700), the
// main loop installed on a fake clock, and silent sounds.
//
// Time moves only when a test moves it: FakeClock::advance fires the
// main-loop timers that come due.
#pragma once

#include <QImage>

#include <chrono>
#include <filesystem>

class QWidget;

namespace varn::test {

// The size of the test screen, a common laptop screen.
inline constexpr int kTestScreenWidth = 1366;
inline constexpr int kTestScreenHeight = 768;

class FakeClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The clock's time now (MainLoopTimers::Shared().Now()).
    static TimePoint now();
    // Moves the clock forward and fires, in order, every main-loop timer
    // due by then (also those the fired ones schedule inside the span).
    static void advance(std::chrono::milliseconds span);
};

// The fresh folders of this test run.
std::filesystem::path TestRoot();
std::filesystem::path TestHome();

// Smoke screenshots: grabs the widget (waiting for its window to be
// exposed when it is shown) and writes "<name>.png" into
// $VARNHOLT_SCREENSHOTS; nothing when the variable is unset.  Answers the
// grabbed image.
QImage saveSmokeScreenshot(QWidget* widget, const char* name);

// Pixel goldens in tests/ui/goldens/<name>.png: the image matches when at
// most 0.5 % of its pixels differ by more than 8 in any channel.  On a
// mismatch the test fails and "<name>-actual.png" and "<name>-diff.png"
// (differing pixels red) are written to $VARNHOLT_SCREENSHOTS, else to a
// temporary folder named in the failure.  With VARNHOLT_UPDATE_GOLDENS=1
// the golden is rewritten instead (review it by eye).
void expectMatchesGolden(const QImage& image, const char* name);

// The comparison itself: the share of pixels (0 to 1) that differ by more
// than tolerance in a channel; 1 when the sizes differ.  diff, when given,
// receives the difference picture.
double differingShare(const QImage& actual, const QImage& expected, int tolerance, QImage* diff = nullptr);

}  // namespace varn::test
