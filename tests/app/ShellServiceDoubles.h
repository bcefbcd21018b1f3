// Doubles for the shell's timed services: a recording notification sink, a
// set of main-loop timers on a clock the test moves, the wall clock the
// daily schedules read, and a power service that records what it is asked.
#pragma once

#include "app/engine/PowerService.h"
#include "foundation/NetworkClock.h"
#include "platform/MainLoopTimer.h"
#include "platform/UserNotifications.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

class NoteRecorder : public platform::UserNotificationSink {
public:
    NoteRecorder() { fPrevious = platform::SetUserNotificationSink(this); }
    ~NoteRecorder() override { platform::SetUserNotificationSink(fPrevious); }
    void Deliver(const platform::UserNotification& note) override { notes.push_back(note); }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const auto& note : notes)
            titles.push_back(note.title);
        return titles;
    }

    std::vector<platform::UserNotification> notes;

private:
    platform::UserNotificationSink* fPrevious = nullptr;
};

// Timers whose clock, and the network engine's wall clock, move only when
// the test says so.
class ManualClock {
public:
    explicit ManualClock(std::time_t wall = 1700000000) : fWall(wall)
    {
        timers.SetClock([this] { return fNow; });
        fWallClock.emplace(network::NetworkClocks{.wall = [this] { return fWall; }});
    }

    // Moves both clocks forward and runs the timers that came due.
    void Advance(std::chrono::seconds by)
    {
        fNow += by;
        fWall += std::time_t(by.count());
        while (timers.FireDue() > 0) {
        }
    }
    // Seconds until the next timer, if any.
    std::optional<std::int64_t> SecondsToNext() const
    {
        const auto next = timers.NextDue();
        if (!next)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::seconds>(*next - fNow).count();
    }
    std::time_t Wall() const { return fWall; }

    platform::MainLoopTimers timers;

private:
    platform::MainLoopTimers::TimePoint fNow{std::chrono::hours(1000)};
    std::time_t fWall;
    std::optional<network::ScopedNetworkClocks> fWallClock;
};

class PowerDouble : public PowerService {
public:
    class Held : public Inhibitor {
    public:
        Held(PowerDouble& owner, std::string what) : fOwner(owner), fWhat(std::move(what))
        {
            fOwner.held.push_back(fWhat);
        }
        ~Held() override
        {
            for (auto it = fOwner.held.begin(); it != fOwner.held.end(); ++it)
                if (*it == fWhat) {
                    fOwner.held.erase(it);
                    break;
                }
        }

    private:
        PowerDouble& fOwner;
        std::string fWhat;
    };

    bool available() override { return reachable; }
    std::optional<double> idleSeconds() override
    {
        ++idleQueries;
        return idle;
    }
    bool suspend() override
    {
        ++suspends;
        return true;
    }
    std::unique_ptr<Inhibitor> inhibit(const std::string& what, const std::string&) override
    {
        taken.push_back(what);
        if (!grantInhibitors)
            return nullptr;
        return std::make_unique<Held>(*this, what);
    }

    bool reachable = true;
    bool grantInhibitors = true;
    std::optional<double> idle = 0.0;
    int idleQueries = 0;
    int suspends = 0;
    std::vector<std::string> taken;   // every inhibitor asked for
    std::vector<std::string> held;    // the ones held now
};

}  // namespace varn::test
