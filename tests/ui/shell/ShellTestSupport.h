// Doubles shared by the shell's view tests: a clock that moves only when a
// test advances it, a user-defaults map, a sound that counts beeps and a
// workspace that records what it was asked to open.
#pragma once

#include "platform/MainLoopTimer.h"
#include "ui/base/Workspace.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Services.h"

#include <QHash>
#include <QImage>
#include <QVariant>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace varn::ui::shelltest {

// Timers of their own on a fake clock: advance() fires each timer at its
// due time, in order, as the main loop would.
class FakeClockTimers {
public:
    FakeClockTimers()
    {
        fTimers.SetClock([this] { return fNow; });
    }
    platform::MainLoopTimers& timers() { return fTimers; }
    void advance(std::chrono::milliseconds by)
    {
        const auto target = fNow + by;
        for (int guard = 0; guard < 100000; ++guard) {
            const auto next = fTimers.NextDue();
            if (!next || *next > target)
                break;
            fNow = std::max(fNow, *next);
            fTimers.FireDue();
        }
        fNow = target;
    }

private:
    platform::MainLoopTimers::TimePoint fNow{std::chrono::hours(1)};
    platform::MainLoopTimers fTimers;
};

using MapDefaults = MemoryUserDefaults;

// Records the pages and folders it is asked to open; installed as the
// program's workspace while it lives.
class RecordingWorkspace : public Workspace {
public:
    RecordingWorkspace() { Workspace::setShared(this); }
    ~RecordingWorkspace() override { Workspace::setShared(nullptr); }
    RecordingWorkspace(const RecordingWorkspace&) = delete;
    RecordingWorkspace& operator=(const RecordingWorkspace&) = delete;
    bool openURL(const QString& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool openFolder(const QString& path) override
    {
        folders.push_back(path);
        return foldersOpen;
    }
    // False: like a desktop without a file manager.
    bool foldersOpen = true;
    std::vector<QString> opened;
    std::vector<QString> folders;
};

class CountingSound : public kit::Sound {
public:
    CountingSound() { kit::Services::setSound(this); }
    ~CountingSound() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string& name) override { played.push_back(name); }
    int beeps = 0;
    std::vector<std::string> played;
};

// Saves a smoke image to $VARNHOLT_SCREENSHOTS (uncompared); nothing when
// the variable is unset.
inline void saveSmoke(const QImage& image, const char* name)
{
    if (const char* folder = std::getenv("VARNHOLT_SCREENSHOTS"))
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// A solid, opaque image of a colour.
inline QImage solidImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

}  // namespace varn::ui::shelltest
