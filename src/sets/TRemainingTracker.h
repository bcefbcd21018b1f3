// Smoothed estimates of the time a download still needs, as numbers and as
// localized text ("5 minutes remaining").  Each set and the download view
// own one; estimates are recorded by the counting code and read by views.
//
// Locking: fLock guards the samples and the cached texts; it is a leaf lock.
#pragma once

#include "foundation/TMutex.h"

#include <cstdint>
#include <deque>
#include <string>

namespace varn {

class TRemainingTracker {
public:
    static constexpr std::int64_t kWindowMs = 10000;
    static constexpr std::size_t kMaxSamples = 500;
    // A text made this recently (in ticks) is answered from the cache.
    static constexpr std::int64_t kTextCacheTicks = 90;

    TRemainingTracker() = default;
    virtual ~TRemainingTracker() = default;

    TRemainingTracker(const TRemainingTracker&) = delete;
    TRemainingTracker& operator=(const TRemainingTracker&) = delete;

    // Adds an estimate; drops those older than ten seconds or beyond the
    // 500 newest.
    void Record(std::int32_t seconds);
    void Reset();
    // The mean of the last ten seconds' estimates; the newest estimate when
    // none is that recent; 0 without any.
    std::int32_t GetSecondsRemaining();
    // The estimate as text ("45 seconds", "1 hr, 5 min"), with " remaining"
    // appended when suffix is set; empty for an estimate of 0.  At most 255
    // bytes.
    std::string GetString(bool suffix);

private:
    struct Sample {
        std::int64_t time;
        std::int32_t seconds;
    };

    std::int32_t SecondsRemainingLocked(std::int64_t now) const;

    TMutex fLock;
    std::deque<Sample> fSamples;   // newest first
    std::int64_t fTextTicks = 0;
    bool fHasText = false;
    std::string fText[2];          // without and with the suffix
    bool fTextMade[2] = {false, false};
};

}  // namespace varn
