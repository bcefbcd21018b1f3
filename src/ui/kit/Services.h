// What the windows need from the desktop and cannot do headless: sounds
// (and, as the kit grows, alerts, dialogs and the workspace).  The program
// installs the real services at start-up; tests install silent or scripted
// ones.  Until something is installed, sounds are silent.
#pragma once

#include <string>

namespace varn::ui::kit {

class Sound {
public:
    virtual ~Sound() = default;
    // The desktop's warning sound (a refused key press, a refused entry).
    virtual void beep() = 0;
    // A named sound of the desktop's sound theme ("message-new-email").
    virtual void play(const std::string& name) = 0;
};

class Services {
public:
    static Sound& sound();
    // Installs a sound service (not owned); null restores the silent one.
    static void setSound(Sound* sound);
};

}  // namespace varn::ui::kit
