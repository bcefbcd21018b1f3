#include "store/ErrorLog.h"

#include "foundation/LString.h"
#include "foundation/LockRank.h"
#include "store/DebugLog.h"

#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace varn {

namespace {
std::atomic<ErrorLogSink*> sErrorSink{nullptr};

// An entry raised while its thread held a lock, kept until the thread
// holds none.
struct PendingEntry {
    std::int16_t value;
    std::int16_t area;
    OSErr code;
    std::string message;   // the length byte followed by the text
    std::int32_t setID;
    std::int32_t accountID;
    std::int32_t groupID;
    std::optional<std::string> extra;
};

thread_local std::vector<PendingEntry> tPending;
// Set while this thread runs the sink.  The sink writes into a list of its
// own; when that list fails (a full disk) its entry would come back to the
// sink, which would write it, fail and log again without end.  Entries
// raised inside the sink go to the debug log instead.
thread_local bool tInSink = false;

class SInSink {
public:
    SInSink() { tInSink = true; }
    ~SInSink() { tInSink = false; }
    SInSink(const SInSink&) = delete;
    SInSink& operator=(const SInSink&) = delete;
};

void Deliver(ErrorLogSink* sink, const PendingEntry& entry)
{
    SInSink inSink;
    sink->LogError(entry.value, entry.area, entry.code,
                   reinterpret_cast<ConstStringPtr>(entry.message.data()), entry.setID, entry.accountID,
                   entry.groupID, entry.extra ? entry.extra->c_str() : nullptr);
}

// Runs when the thread has let go of its last lock, often from inside an
// unlock in a destructor: a sink that fails must not end the program.
void DeliverPendingEntries()
{
    while (!tPending.empty()) {
        const PendingEntry entry = std::move(tPending.front());
        tPending.erase(tPending.begin());
        ErrorLogSink* sink = sErrorSink.load();
        if (sink == nullptr)
            continue;   // as for an entry raised without a sink: dropped
        try {
            Deliver(sink, entry);
        } catch (const OSErr& error) {
            DebugMessage("LogError: the error log could not take an entry (code " + std::to_string(entry.code) +
                         ", sink error " + std::to_string(error) + ")");
        } catch (const std::exception& error) {
            DebugMessage("LogError: the error log could not take an entry (code " + std::to_string(entry.code) +
                         "): " + error.what());
        }
    }
}

}  // namespace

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
    if (tInSink) {
        const std::string text = message != nullptr
                                     ? std::string(reinterpret_cast<const char*>(message + 1), message[0])
                                     : std::string();
        DebugMessage("LogError while the error log writes (not logged again): " + text + " (code " +
                     std::to_string(code) + ")");
        return;
    }
    if (LocksHeldByThisThread() > 0) {
        // The sink adds to a list of its own; called under a list lock it
        // could wait for that lock or re-enter the list that failed.
        PendingEntry entry{value,     area,    code, std::string(), setID,
                           accountID, groupID, extra ? std::optional<std::string>(extra) : std::nullopt};
        if (message != nullptr)
            entry.message.assign(reinterpret_cast<const char*>(message), std::size_t(message[0]) + 1);
        else
            entry.message.assign(1, '\0');
        tPending.push_back(std::move(entry));
        CallWhenThreadHoldsNoLock(&DeliverPendingEntries);
        return;
    }
    if (ErrorLogSink* sink = sErrorSink.load()) {
        SInSink inSink;
        sink->LogError(value, area, code, message, setID, accountID, groupID, extra);
    }
}

void LogCurrentException(const char* text, const std::string& detail, std::int32_t setID)
{
    OSErr code = kIOErr;
    std::string extra = detail;
    try {
        throw;
    } catch (OSErr error) {
        code = error;
    } catch (const std::bad_alloc&) {
        code = kMemFullErr;
    } catch (const std::exception& error) {
        extra += extra.empty() ? error.what() : std::string(": ") + error.what();
    } catch (...) {
        // An exception of no known kind: logged with kIOErr and the text.
    }
    LStr255 message(text);
    LogError(0, kErrorAreaDataFiles, code, message.TextPtr(), setID, 0, 0, extra.empty() ? nullptr : extra.c_str());
}

void LogDataFileError(OSErr code, const char* text)
{
    LStr255 message(text);
    LogError(0, kErrorAreaDataFiles, code, message.TextPtr());
}

}  // namespace varn
