// The reply of one protocol step: the status line and, for replies with a
// data part, the collected data.  The data goes into a spill buffer made on
// the first data, so a multi-megabyte reply moves into a temporary file
// instead of sitting in memory.  Each protocol derives its own reply and
// says how its status line maps to an error code.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace varn {

class TDynamicBuffer;

// Takes a reply's data as it arrives in place of the reply's own buffer
// (a download that decodes while it receives).  It may give the reply back
// until the data ends: the reply then keeps what the sink held, and all
// that follows, itself.
class TResponseSink {
public:
    virtual ~TResponseSink() = default;
    // A reply's data begins.
    virtual void BeginData() = 0;
    // The next piece of data; false gives the reply back (HeldData() then
    // holds every byte given so far, this piece included).
    virtual bool TakeData(const char* bytes, std::size_t length) = 0;
    // The data ended; false gives the reply back as above.
    virtual bool EndOfData() = 0;
    virtual std::string_view HeldData() const = 0;
};

class TResponse {
public:
    // Longest status line kept, in bytes (a NUL follows).
    static constexpr std::size_t kStatusLineMax = 1023;
    // Data up to this many bytes stays in memory.
    static constexpr std::int32_t kDataMemoryLimit = 0x90000;

    TResponse();
    virtual ~TResponse();

    TResponse(const TResponse&) = delete;
    TResponse& operator=(const TResponse&) = delete;

    // Keeps at most kStatusLineMax bytes of line (cut on a character
    // boundary).  Null is ignored.
    virtual void SetResponse(const char* line);
    // Drops the data and empties the status line.
    virtual void Reset();
    // Whether this kind of reply has a data part after the status line.
    virtual bool ExpectData() { return false; }
    // Throws the reply's error code when the reply is an error.
    virtual void FailIfError() = 0;
    // The reply's error code, 0 for a good reply.
    virtual OSErr GetError() = 0;

    // Appends data.  Nothing happens for a length of 0 or less; the first
    // data makes the buffer; a null pointer makes the buffer and adds nothing.
    // Data beyond the data limit throws kDataLimitErr.
    void WriteData(const void* bytes, std::int32_t length);
    // The most data a reply may bring (0: no limit), kept across Reset, so
    // that a server sending without end cannot fill the disk.
    static constexpr OSErr kDataLimitErr = 'rLim';
    void SetDataLimit(std::int64_t bytes) { fDataLimit = bytes; }
    std::int64_t GetDataLimit() const { return fDataLimit; }
    // Data up to this many bytes stays in memory, more moves to a temporary
    // file (kDataMemoryLimit unless set; kept across Reset).
    void SetDataMemoryLimit(std::int32_t bytes) { fMemoryLimit = bytes; }
    // The data's expected size: room for it is made with the first data
    // (kept across Reset).
    void SetDataReserve(std::int64_t bytes) { fReserve = bytes; }
    // Ends the data with one NUL so that it reads as one text; nothing
    // happens when there is no data.
    void EndData();

    // The data goes to the sink (null: none) from the next reply on, which
    // then has an empty data buffer unless the sink gives it back (kept
    // across Reset).
    void SetDataSink(TResponseSink* sink) { fSink = sink; }
    // Whether the sink took the whole data of this reply.
    bool DataTakenBySink() const { return fSinkState == SinkState::kTaking; }

    const char* GetStatusLine() const { return fStatusLine; }
    // The collected data, null while none arrived.
    TDynamicBuffer* GetData() const { return fData.get(); }

private:
    char fStatusLine[kStatusLineMax + 1];
    std::unique_ptr<TDynamicBuffer> fData;
    std::int64_t fDataLimit = 0;
    std::int64_t fDataBytes = 0;
    std::int32_t fMemoryLimit = kDataMemoryLimit;
    std::int64_t fReserve = 0;
    TResponseSink* fSink = nullptr;
    enum class SinkState { kNone, kTaking, kGivenBack };
    SinkState fSinkState = SinkState::kNone;
    void GiveBack();
};

}  // namespace varn
