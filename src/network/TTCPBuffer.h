// The receive buffer of a connection: 32 KB filled from the socket, from
// which whole lines or all unread bytes are handed out, each with a
// time-out.  Abort may be called from any thread; it ends exactly one
// blocking read (the one in progress, or the next) with the aborted code.
// Once the connection's thread is being ended (the quit), every read ends
// so at once: a reply waited for on the way out cannot hold the thread.
#pragma once

#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace varn {

class TConnection;
class TSocket;

class TTCPBuffer {
public:
    static constexpr std::int32_t kBufferSize = 32768;
    static constexpr std::int32_t kReadSize = 16384;
    static constexpr std::int32_t kLimitedReadSize = 1024;
    // The limit wait of ReceiveAvailableData, in ticks.
    static constexpr std::int64_t kLimitSleepTicks = 20;

    TTCPBuffer() = default;
    virtual ~TTCPBuffer() = default;

    TTCPBuffer(const TTCPBuffer&) = delete;
    TTCPBuffer& operator=(const TTCPBuffer&) = delete;

    void SetConnection(TConnection* connection) { fConnection = connection; }
    // Points the buffer at a socket (or none) and empties it.
    void SetSocket(TSocket* socket);
    void Reset();
    void Abort() { fAbort.store(true); }
    // An abort asked for, or the connection's thread being ended.
    bool AbortPending() const;
    void ClearAbort() { fAbort.store(false); }
    // Throws the aborted code (emptying the buffer) when an abort is pending.
    void CheckAbort();

    // One read into the free space; the number of bytes added.
    std::int32_t FillBuffer();
    // The next line with its line feed (or a piece of at most length bytes)
    // into destination (capacity length + 1, NUL-terminated); length
    // becomes the count.  Never waits for the rate limit.
    void ReceiveLine(char* destination, std::int32_t& length, std::uint32_t timeoutSeconds);
    // All unread bytes, reading first when there are none; they stay valid
    // until the next read.
    void ReceiveAvailableData(const char*& data, std::int32_t& length, std::uint32_t timeoutSeconds);

    std::int32_t UnreadCount() const { return fFill - fRead; }
    std::int32_t LastReadSize() const { return fLastRequest; }

private:
    [[noreturn]] void ThrowAborted();
    bool Stopped() const;

    TConnection* fConnection = nullptr;
    TSocket* fSocket = nullptr;
    char fData[kBufferSize];
    std::atomic<bool> fAbort{false};
    std::int32_t fRead = 0;
    std::int32_t fFill = 0;
    std::int32_t fLastCount = 0;
    std::int32_t fLastRequest = 0;
    bool fWait = true;
};

}  // namespace varn
