/*
 * Gathers badge values from several callers and publishes them as one state. Each setter
 * overwrites its own part of fPending under fMutex, and nothing becomes visible until applyBadge
 * copies the whole to fShown, tells the launcher and posts the notification. The two static
 * functions turn a given state into title text and launcher fields without touching shared data.
 */
#include "sets/DockBadge.h"

#include "platform/NotificationCenter.h"
#include "sets/CGroupSet.h"

#include <algorithm>
#include <cmath>

namespace varn {

void DockBadge::updateBadgeFiles(bool showNew, std::int32_t newCount, bool showQueued, std::int64_t queuedBytes)
{
    std::lock_guard<TMutex> lock(fMutex);
    fPending.showNew = showNew;
    fPending.newCount = newCount;
    fPending.showQueued = showQueued;
    fPending.queuedBytes = queuedBytes;
}

void DockBadge::updateBadgeProgress(bool showSpeed, std::uint32_t speed, bool showProgress, float progress)
{
    std::lock_guard<TMutex> lock(fMutex);
    fPending.showSpeed = showSpeed;
    fPending.speed = speed;
    fPending.showProgress = showProgress;
    // NaN and infinity become 0. A NaN never equals itself, so storing one would make applyBadge
    // see a change at each call.
    fPending.progress = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
}

void DockBadge::updateBadgeWarning(bool warning)
{
    std::lock_guard<TMutex> lock(fMutex);
    fPending.warning = warning;
}

void DockBadge::applyBadge()
{
    DockBadgeState shown;
    {
        std::lock_guard<TMutex> lock(fMutex);
        // fEverShown lets the first call through even when the gathered values equal the defaults
        // that fShown starts with.
        if (fEverShown && fPending == fShown)
            return;
        fShown = fPending;
        fEverShown = true;
        shown = fShown;
    }
    if (fSendsLauncherSignal.load())
        platform::ShowLauncherBadge(LauncherState(shown));
    platform::NotificationCenter::Default().PostOnMainThread(kDockBadgeChangedNotification);
}

DockBadgeState DockBadge::GetShown() const
{
    std::lock_guard<TMutex> lock(fMutex);
    return fShown;
}

std::string DockBadge::TitleText(const DockBadgeState& state)
{
    std::string text = FormatBadgeText(state.showNew ? state.newCount : 0, state.showQueued ? state.queuedBytes : 0);
    auto add = [&text](const std::string& part) { text = text.empty() ? part : text + ", " + part; };
    if (state.showSpeed)
        add(FormatBadgeSize(std::int64_t(state.speed)) + "/s");
    // The conversion to int cuts off the fraction: 0.999 gives 99%.
    if (state.showProgress)
        add(std::to_string(int(state.progress * 100.0f)) + "%");
    if (state.warning)
        text = text.empty() ? "\u26A0" : "\u26A0 " + text;
    return text;
}

platform::LauncherBadgeState DockBadge::LauncherState(const DockBadgeState& state)
{
    platform::LauncherBadgeState launcher;
    launcher.countVisible = state.showNew && state.newCount > 0;
    // A hidden count is sent as 0, so a negative count never reaches the launcher.
    launcher.count = launcher.countVisible ? state.newCount : 0;
    launcher.progressVisible = state.showProgress;
    launcher.progress = state.showProgress ? double(state.progress) : 0.0;
    launcher.urgent = state.warning;
    return launcher;
}

}  // namespace varn
