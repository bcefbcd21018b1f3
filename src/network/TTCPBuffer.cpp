/*
 * Hands out network bytes as whole lines or as one block of all that is unread. Unread bytes lie
 * in fData from fRead up to fFill; both receive calls serve from that range and call FillBuffer
 * when it holds too little. fAbort is the one field meant to be set from other threads, so the
 * code tests it around each wait and read and leaves through ThrowAborted.
 */
#include "network/TTCPBuffer.h"

#include "foundation/NetworkClock.h"
#include "network/TConnection.h"
#include "network/TSocket.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace varn {

void TTCPBuffer::SetSocket(TSocket* socket)
{
    fSocket = socket;
    Reset();
}

void TTCPBuffer::Reset()
{
    fRead = 0;
    fFill = 0;
    fWait = true;
}

void TTCPBuffer::ThrowAborted()
{
    // Clearing the flag makes one abort end one read. A thread that is ending is not cleared here,
    // so later reads throw again.
    fAbort.store(false);
    Reset();
    throw OSErr(kNetAbortedErr);
}

bool TTCPBuffer::AbortPending() const
{
    return fAbort.load() || (fConnection && fConnection->ThreadEnding());
}

void TTCPBuffer::CheckAbort()
{
    if (AbortPending())
        ThrowAborted();
}

bool TTCPBuffer::Stopped() const
{
    return AbortPending() || !fSocket;
}

std::int32_t TTCPBuffer::FillBuffer()
{
    if (Stopped())
        ThrowAborted();
    const bool readable = fSocket->CanReadBytes(fWait);
    // An abort may have arrived while CanReadBytes waited, so it is tested again before any byte
    // is moved or read.
    if (Stopped())
        ThrowAborted();
    // Unread bytes move to the front only when a read is about to happen.
    if (fRead > 0) {
        std::memmove(fData, fData + fRead, std::size_t(fFill - fRead));
        fFill -= fRead;
        fRead = 0;
    }
    std::int32_t size = fConnection && fConnection->RestrictData() ? kLimitedReadSize : kReadSize;
    // With 20000 bytes held, 12768 are free, so a 16384-byte request shrinks to 12768.
    const std::int32_t space = kBufferSize - fFill;
    if (size > space)
        size = space;
    fLastRequest = size;
    if (size == 0) {
        // A full buffer without a line end: wait a little (the socket stays
        // readable, so polling it would spin) until the caller's time-out.
        for (int step = 0; step < 10 && !Stopped(); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    // After a read that brought bytes fWait is false: the poll does not wait and the read is tried
    // anyway. A count of 0 turns waiting back on.
    if (!fSocket->IsTLS() && !readable && fWait)
        return 0;   // nothing to read yet
    fLastCount = 0;
    const std::int32_t count = fSocket->Read(fData + fFill, std::size_t(size));
    fLastCount = count;
    fWait = count < 1;
    if (Stopped())
        ThrowAborted();
    if (count <= 0)
        return 0;
    fFill += count;
    if (fConnection)
        fConnection->DataDownloaded(std::uint32_t(count));
    return count;
}

void TTCPBuffer::ReceiveLine(char* destination, std::int32_t& length, std::uint32_t timeoutSeconds)
{
    const std::int32_t capacity = length;
    if (Stopped()) {
        length = 0;
        ThrowAborted();
    }
    const std::int64_t deadline = network::NowTicks() + std::int64_t(timeoutSeconds) * network::kTicksPerSecond;
    std::int32_t scanned = fRead;
    while (true) {
        const void* found = std::memchr(fData + scanned, '\n', std::size_t(fFill - scanned));
        if (found) {
            const std::int32_t end = std::int32_t(static_cast<const char*>(found) - fData);
            std::int32_t n = end - fRead + 1;
            // A line longer than capacity goes out in pieces: with capacity 10, a 25-byte line
            // takes three calls giving 10, 10 and 5 bytes, and only the last ends in the line
            // feed.
            if (n > capacity)
                n = capacity;
            std::memcpy(destination, fData + fRead, std::size_t(n));
            destination[n] = '\0';
            fRead += n;
            length = n;
            return;
        }
        // Without a line feed nothing is handed out: a line that fills the
        // whole buffer can only end with the time-out.
        if (Stopped())
            break;
        if (network::NowTicks() >= deadline)
            throw OSErr(kNetTimeoutErr);
        // FillBuffer may move the unread bytes to the front, so the scan position is kept as an
        // offset from fRead. With 300 bytes searched, the next search starts at fRead + 300.
        const std::int32_t alreadyScanned = fFill - fRead;
        FillBuffer();
        scanned = fRead + alreadyScanned;
    }
    length = 0;
    ThrowAborted();
}

void TTCPBuffer::ReceiveAvailableData(const char*& data, std::int32_t& length, std::uint32_t timeoutSeconds)
{
    if (Stopped()) {
        length = 0;
        ThrowAborted();
    }
    const std::int64_t deadline = network::NowTicks() + std::int64_t(timeoutSeconds) * network::kTicksPerSecond;
    while (fFill - fRead <= 0) {
        // Time spent held back by the rate limit counts towards the deadline, but the deadline is
        // tested only after a fill that brought nothing.
        while (fConnection && !fConnection->AllowData()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLimitSleepTicks * 1000 / network::kTicksPerSecond));
            if (Stopped())
                break;
        }
        if (Stopped()) {
            length = 0;
            ThrowAborted();
        }
        if (FillBuffer() > 0 || fFill >= kBufferSize)
            break;
        if (network::NowTicks() >= deadline)
            throw OSErr(kNetTimeoutErr);
    }
    data = fData + fRead;
    length = fFill - fRead;
    // The buffer counts as empty from here, yet the bytes stay in place for the caller until a
    // later fill overwrites them.
    fRead = 0;
    fFill = 0;
}

}  // namespace varn
