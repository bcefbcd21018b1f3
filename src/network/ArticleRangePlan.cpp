#include "network/ArticleRangePlan.h"

#include "foundation/TStream.h"
#include "network/ReplyLineReader.h"

#include <algorithm>
#include <cstdlib>

namespace varn {

RangePlan PlanArticleRange(const RangeInputs& in)
{
    RangePlan plan;
    const std::int64_t f = in.first;
    std::int64_t l = in.last;
    const std::int64_t N = in.count;
    const std::int64_t lo = in.low;
    std::int64_t hi = in.high;
    int mode = in.mode;
    bool takeAll = mode == 1 && in.takeAll;
    std::int64_t m = in.maximum;

    // 2. A set holding nothing of the group plans newer articles.
    if (lo == 0) {
        mode = 1;
        takeAll = false;
    }
    // Older articles without a maximum would ask for numbers from above lo
    // down to below it: they take the default portion instead.
    if (mode == 0 && m < 0)
        m = kOlderArticlesDefaultMaximum;
    plan.mode = mode;

    // 3. A renumbered group.
    if (l < hi && l < hi / 10) {
        hi = l;
        plan.renumbered = true;
        plan.newHigh = l;
    }

    // 4. What the server holds beyond what the set holds.
    const std::int64_t span = l - f + 1;
    std::int64_t available = 0;
    std::int64_t start = 0;
    if (mode == 0) {
        available = std::max<std::int64_t>(lo - f, 0);
        start = lo - m;
    } else {
        available = std::max<std::int64_t>(l - hi, 0);
        start = hi + 1;
    }
    const std::int64_t n = std::min(span, available);
    start = std::max(start, f);

    // 5. Exact when the numbers have no gaps or the maximum is not reached.
    bool exact = true;
    std::int64_t t = n;
    if (m != -1 && !takeAll) {
        if (span == N) {
            if (m < n) {
                t = m;
                start = mode == 0 ? lo - m : l - m + 1;
            }
            t = std::min(t, span);
        } else {
            exact = false;
        }
        if (n <= m || N <= m) {
            exact = true;
            t = std::min(t, N);
        }
    }

    // 6. Older articles: a recorded gap comes first.
    if (mode == 0) {
        bool haveRange = in.hasMissedRange;
        std::int64_t rs = std::max(in.missedFirst, f);
        const std::int64_t re = in.missedLast;
        if (haveRange && re < rs) {
            plan.removeMissedRange = true;
            haveRange = false;
        }
        if (haveRange) {
            if (re - rs < m) {
                t = re - rs + 1;
            } else {
                rs = re + 1 - m;
                t = m;
            }
            start = rs;
            l = re;
            plan.useMissedRange = true;
            plan.retrieveFirst = rs;
            plan.retrieveLast = re;
            exact = true;
        } else {
            l = lo - 1;
            if (lo <= f) {
                plan.count = 0;
                plan.first = lo - 1;
                plan.last = lo - 1;
                return plan;
            }
        }
    }

    // 7. The plan as computed.
    if (exact) {
        plan.count = t;
        plan.first = start;
        plan.last = l;
        if (mode == 1 && !takeAll && hi != 0) {
            const std::int64_t from = std::max(hi + 1, f);
            if (from < start) {
                plan.addMissedRange = true;
                plan.missedFirst = from;
                plan.missedLast = start - 1;
            }
        }
        return plan;
    }

    // 8. Gaps: estimate how many numbers hold the maximum of articles.
    plan.linesPreCount = !in.linesRefused;
    std::int64_t e = n;
    const std::int64_t a = span - N + m;
    if (a <= n) {
        e = a;
        if (span - N < 0)
            e = std::min(m + 10, n);
    }
    const float scaled = float(m) * (float(span) / float(N) + 1.0f) + 100.0f;
    const std::int64_t s = std::int64_t(scaled);
    e = std::min(e, s);
    const std::int64_t k = (e >= n || e >= m) ? e : n;
    plan.count = std::min(N, k);
    if (mode == 0) {
        start = lo - k;
        plan.first = start - 10 < f ? start : start - 10;
    } else {
        start = l - k + 1;
        const std::int64_t wide = l - k - 9;
        plan.first = (wide < f || wide < hi) ? start : wide;
    }
    plan.last = l;
    if (mode == 1 && !takeAll) {
        const std::int64_t from = std::max(hi + 1, f);
        if (from < plan.first) {
            plan.addMissedRange = true;
            plan.missedFirst = from;
            plan.missedLast = plan.first - 1;
        }
    }
    plan.trimLines = true;
    return plan;
}

namespace {

template <class Source>
std::optional<std::int64_t> Trim(Source& source, std::int64_t maximum)
{
    if (maximum < 0)
        return std::nullopt;
    // First pass: count the data lines; second pass: stop at the line that
    // leaves exactly maximum lines from it to the end.
    std::int64_t lines = 0;
    std::string_view line;
    while (source.Next(line))
        ++lines;
    if (lines <= maximum)
        return std::nullopt;
    source.Rewind();
    for (std::int64_t skip = lines - maximum; skip > 0; --skip)
        if (!source.Next(line))
            return std::nullopt;
    if (!source.Next(line))
        return std::nullopt;
    std::int64_t number = 0;
    if (!ParseArticleNumber(line, number))
        return std::nullopt;
    return number;
}

}  // namespace

std::optional<std::int64_t> TrimLinesReply(TStream& data, std::int64_t maximum)
{
    ReplyLineReader reader(&data, 512);
    return Trim(reader, maximum);
}

std::optional<std::int64_t> TrimLinesReply(std::string_view data, std::int64_t maximum)
{
    ReplyLineReader reader(data, 512);
    return Trim(reader, maximum);
}

}  // namespace varn
