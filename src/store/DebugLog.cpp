/*
 * Sends each message to the sink in one atomic pointer, or to standard error when it is null.
 */
#include "store/DebugLog.h"

#include <atomic>
#include <cstdio>

namespace varn {

namespace {
std::atomic<DebugLogSink*> sDebugSink{nullptr};
}

DebugLogSink::~DebugLogSink() = default;

DebugLogSink* SetDebugLogSink(DebugLogSink* sink)
{
    return sDebugSink.exchange(sink);
}

void DebugMessage(std::string_view text)
{
    if (DebugLogSink* sink = sDebugSink.load()) {
        sink->DebugMessage(text);
        return;
    }
    // The precision bounds the output, since a string_view need not end in a zero.
    std::fprintf(stderr, "Varnholt debug: %.*s\n", int(text.size()), text.data());
}

}  // namespace varn
