// What the program asks of the system's power management: how long the user
// has been idle, putting the computer to sleep, and inhibitors that keep it
// awake.  The program's service talks to systemd-logind (and the desktop's
// idle monitor) over D-Bus and lives with the windows
// (ui/shell/SystemPowerService.h), so that the engine needs no D-Bus.  The
// power events are given their service at construction; tests give a
// recording double.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace varn {

class PowerService {
public:
    // A held inhibitor; releasing it (destroying the object) lets the
    // system sleep again.
    class Inhibitor {
    public:
        virtual ~Inhibitor();
    };

    virtual ~PowerService();

    // Whether the system's power management can be reached at all.
    virtual bool available() = 0;
    // Seconds since the user's last input of any kind; none when it cannot
    // be told.
    virtual std::optional<double> idleSeconds() = 0;
    // Asks the system to suspend now, without waiting; false when it could
    // not be asked.
    virtual bool suspend() = 0;
    // Takes a blocking inhibitor of what ("sleep", "idle", "sleep:idle")
    // with the reason shown to the user; none when it could not be taken.
    virtual std::unique_ptr<Inhibitor> inhibit(const std::string& what, const std::string& why) = 0;
};

}  // namespace varn
