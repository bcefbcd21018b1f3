#include "ui/kit/Services.h"

#include <atomic>

namespace varn::ui::kit {

namespace {

class SilentSound final : public Sound {
public:
    void beep() override {}
    void play(const std::string&) override {}
};

SilentSound gSilent;
std::atomic<Sound*> gSound{nullptr};

}  // namespace

Sound& Services::sound()
{
    Sound* sound = gSound.load(std::memory_order_acquire);
    return sound ? *sound : gSilent;
}

void Services::setSound(Sound* sound) { gSound.store(sound, std::memory_order_release); }

}  // namespace varn::ui::kit
