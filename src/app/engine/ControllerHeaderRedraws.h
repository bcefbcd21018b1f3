// The headers' redraws handed to the windows through the controller's
// hooks: a thread-tree entry whose header changed state reaches
// ControllerHooks::refreshThreadTreeEntry on the main thread (at once from
// the main thread, queued from a worker, which never waits for it).
#pragma once

#include "headers/HeaderServices.h"

#include <memory>

namespace varn {

class ControllerHooks;

class ControllerHeaderRedraws final : public HeaderRedraws {
public:
    // Installs itself as the headers' redraws; hooks outlive it.
    explicit ControllerHeaderRedraws(ControllerHooks& hooks);
    // Restores the redraws installed before (main thread).
    ~ControllerHeaderRedraws() override;
    ControllerHeaderRedraws(const ControllerHeaderRedraws&) = delete;
    ControllerHeaderRedraws& operator=(const ControllerHeaderRedraws&) = delete;

    void RefreshThreadTreeEntry(CThreadTreeEntry* entry) override;

private:
    // Cleared when the redraws go: a queued redraw then does nothing.
    std::shared_ptr<ControllerHooks*> fHooks;
    HeaderRedraws* fPrevious = nullptr;
};

}  // namespace varn
