// The network engine's services while the windows run: the shell's (the
// automatic header updates) and the windows' part, which the engine cannot
// reach itself: a download or upload starting and the progress display
// reach the progress areas, sounds play through the kit, and the e-mail
// status reply reads the remaining-time estimate of the download row.
//
// The program installs one for the rest of the process at start-up; the
// windows' part answers only while it is open (between the start of the
// windows and their finish), the shell's always.
#pragma once

#include "app/engine/ShellServiceHooks.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace varn::ui {

namespace browser {
class ProgressRelay;
}

class WindowNetworkServices : public ShellNetworkServices {
public:
    // relay: the progress areas' relay (the program's, ProgressRelay::shared()).
    explicit WindowNetworkServices(browser::ProgressRelay& relay) : fRelay(relay) {}

    // Opens or closes the windows' part.
    void setWindowsOpen(bool open) { fOpen.store(open, std::memory_order_release); }
    bool windowsOpen() const { return fOpen.load(std::memory_order_acquire); }

    // To the progress areas, on the main thread (posted from other
    // threads).
    void DownloadStarting(std::int32_t files, std::int64_t queued, std::int64_t complete) override;
    void UploadStarting() override;
    void EstablishProgress() override;
    // Through the kit's sound service.
    void PlaySound(const std::string& name, const std::string& programFile) override;
    // The download row's estimate.
    std::string RemainingEstimate() override;

private:
    browser::ProgressRelay& fRelay;
    std::atomic<bool> fOpen{false};
};

}  // namespace varn::ui
