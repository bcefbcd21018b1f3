// Debug messages: reports of programming errors (a wrong property key, an
// object deleted the wrong way).  They go to the debug log, which is the
// process's standard error unless a sink is installed, and never to the user.
#pragma once

#include <string_view>

namespace varn {

class DebugLogSink {
public:
    virtual ~DebugLogSink();
    virtual void DebugMessage(std::string_view text) = 0;
};

// Installs a sink for every later debug message (null restores standard
// error) and returns the one installed before.
DebugLogSink* SetDebugLogSink(DebugLogSink* sink);

// Writes one debug message.
void DebugMessage(std::string_view text);

}  // namespace varn
