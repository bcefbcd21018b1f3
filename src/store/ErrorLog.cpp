#include "store/ErrorLog.h"

#include "foundation/LString.h"

#include <atomic>

namespace varn {

namespace {
std::atomic<ErrorLogSink*> sErrorSink{nullptr};
}

ErrorLogSink::~ErrorLogSink() = default;

ErrorLogSink* SetErrorLogSink(ErrorLogSink* sink)
{
    return sErrorSink.exchange(sink);
}

bool IsUnloggedErrorCode(OSErr code)
{
    return code == kUserCanceledErr || code == 100423 || code == 100430 || code == 0x10000065 ||
           code == 0x10000067;
}

void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t setID,
              std::int32_t accountID, std::int32_t groupID, const char* extra)
{
    if (IsUnloggedErrorCode(code))
        return;
    if (ErrorLogSink* sink = sErrorSink.load())
        sink->LogError(value, area, code, message, setID, accountID, groupID, extra);
}

void LogDataFileError(OSErr code, const char* text)
{
    LStr255 message(text);
    LogError(0, kErrorAreaDataFiles, code, message.TextPtr());
}

}  // namespace varn
