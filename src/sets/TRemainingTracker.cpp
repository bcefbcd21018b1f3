/*
 * Averages recent time estimates and turns the mean into localized text. Record puts samples at
 * the front of a deque and trims the old end; SecondsRemainingLocked averages them for
 * GetSecondsRemaining and GetString, which take fLock before calling it. GetString caches one text
 * per suffix choice.
 */
#include "sets/TRemainingTracker.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/NetworkClock.h"
#include "foundation/TextUtilities.h"

#include <new>

namespace varn {

namespace {

constexpr int kStatusList = 6214;

std::string Format(int index, std::initializer_list<FormatArg> args)
{
    return FormatText(GetLocalizedCText(kStatusList, index), args);
}

}  // namespace

void TRemainingTracker::Record(std::int32_t seconds)
{
    const std::int64_t now = network::NowMilliseconds();
    SMutexLock lock(fLock);
    try {
        fSamples.push_front({now, seconds});
    } catch (const std::bad_alloc&) {
        throw OSErr(kMemFullErr);
    }
    // Counting from the newest sample stops at the first one outside the window, and resize drops
    // it with everything behind it.
    std::size_t keep = 0;
    while (keep < fSamples.size() && keep < kMaxSamples && now - fSamples[keep].time <= kWindowMs)
        ++keep;
    fSamples.resize(keep);
}

void TRemainingTracker::Reset()
{
    SMutexLock lock(fLock);
    fSamples.clear();
    fHasText = false;
    fTextMade[0] = fTextMade[1] = false;
}

std::int32_t TRemainingTracker::SecondsRemainingLocked(std::int64_t now) const
{
    if (fSamples.empty())
        return 0;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const Sample& sample : fSamples) {
        if (now - sample.time > kWindowMs)
            break;
        sum += sample.seconds;
        ++count;
    }
    if (count == 0)
        return fSamples.front().seconds;
    // Whole-number division drops the fraction: 50 and 61 give 111 / 2 = 55.
    return std::int32_t(sum / count);
}

std::int32_t TRemainingTracker::GetSecondsRemaining()
{
    const std::int64_t now = network::NowMilliseconds();
    SMutexLock lock(fLock);
    return SecondsRemainingLocked(now);
}

std::string TRemainingTracker::GetString(bool suffix)
{
    const std::int64_t now = network::NowMilliseconds();
    const std::int64_t ticks = network::NowTicks();
    SMutexLock lock(fLock);
    const std::int32_t s = SecondsRemainingLocked(now);
    if (s == 0)
        return {};
    const int slot = suffix ? 1 : 0;
    if (fHasText && ticks - fTextTicks <= kTextCacheTicks && fTextMade[slot])
        return fText[slot];

    // 3600 still counts as 60 minutes. Above that a lone minute is dropped: 3660 is 1 hour and 1
    // minute but shows the hour only, while 3725 shows 1 and 2.
    std::string text;
    if (s <= 60) {
        const int n = s < 1 ? 1 : s;
        text = Format(n < 2 ? 24 : 23, {n});
    } else if (s <= 3600) {
        int m = s / 60;
        if (m < 1)
            m = 1;
        text = Format(m < 2 ? 22 : 21, {m});
    } else {
        const int h = s / 3600;
        const int m = (s % 3600) / 60;
        text = m < 2 ? Format(20, {h}) : Format(19, {h, m});
    }
    if (suffix)
        text += GetLocalizedCText(kStatusList, 41);
    text.resize(Utf8CutLength(text.data(), text.size(), 255));

    // Both slots share one time stamp, so they expire together; otherwise renewing it would make
    // the other slot's old text look fresh.
    if (!fHasText || ticks - fTextTicks > kTextCacheTicks)
        fTextMade[0] = fTextMade[1] = false;
    fText[slot] = text;
    fTextMade[slot] = true;
    fTextTicks = ticks;
    fHasText = true;
    return text;
}

}  // namespace varn
