// Which article numbers a header download fetches from one group.
//
// Newer articles (mode 1): at most the maximum of the newest numbers the set
// does not hold yet.  Older articles (mode 0): the numbers just below the
// lowest one the set holds, or a gap recorded earlier (a missed range),
// taken from its high end.  Numbers passed over in mode 1 are recorded as a
// missed range so a later request for older articles fills them.  A server
// whose last number fell below a tenth of the set's highest has renumbered
// the group: the set's highest becomes the server's last and the group's
// missed ranges go.
//
// When the group's numbers have gaps (the server's count is below the
// span), m numbers may hold fewer than m articles: the range is widened by
// an estimate and, unless the server refused it before, the articles in it
// are counted with an XHDR Lines pre-count whose reply is then trimmed to
// the maximum (TrimLinesReply).
//
// The planning itself is a pure function of the numbers; the header task
// reads them from the group and applies the effects.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varn {

class TStream;

struct RangeInputs {
    std::int64_t first = 0;     // f: the server's first number (8006)
    std::int64_t last = 0;      // l: the server's last number (8007)
    std::int64_t count = 0;     // N: the server's article count (8005)
    std::int64_t low = 0;       // lo: the lowest number the set holds (8004), 0 none
    std::int64_t high = 0;      // hi: the highest number the set holds (8003)
    std::int64_t maximum = -1;  // m: the job's maximum, -1 no limit
    int mode = 1;               // 1 newer, 0 older
    bool takeAll = false;       // set property 8303 is 1 (read in mode 1 only)
    bool linesRefused = false;  // account property 7322
    // The group's missed range, when it has one (9904, 9905).
    bool hasMissedRange = false;
    std::int64_t missedFirst = 0;
    std::int64_t missedLast = 0;
};

struct RangePlan {
    // The job's range.
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    int mode = 1;
    // The server renumbered the group: 8003 becomes newHigh and the group's
    // missed ranges are cleared.
    bool renumbered = false;
    std::int64_t newHigh = 0;
    // The missed range was empty and is to be removed.
    bool removeMissedRange = false;
    // The missed range is fetched (retrieveFirst..retrieveLast).
    bool useMissedRange = false;
    std::int64_t retrieveFirst = 0;
    std::int64_t retrieveLast = 0;
    // Numbers passed over, to be recorded as a missed range.
    bool addMissedRange = false;
    std::int64_t missedFirst = 0;
    std::int64_t missedLast = 0;
    // The articles must first be counted with XHDR Lines over the range.
    bool linesPreCount = false;
    // The next XHDR Lines reply of the planning task is trimmed.
    bool trimLines = false;
};

// The maximum a job for older articles uses when it has none.
inline constexpr std::int64_t kOlderArticlesDefaultMaximum = 10000;

RangePlan PlanArticleRange(const RangeInputs& in);

// Trims an XHDR Lines reply (data lines "number value", CR LF ended, up to
// a "." line or the end) to its last maximum lines: the article number of
// the first line kept, or nothing when the reply holds no more lines than
// that (or cannot be read).
std::optional<std::int64_t> TrimLinesReply(TStream& data, std::int64_t maximum);
std::optional<std::int64_t> TrimLinesReply(std::string_view data, std::int64_t maximum);

}  // namespace varn
