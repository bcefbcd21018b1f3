/*
 * Collects a reply's status line and body. The first accepted WriteData creates the buffer and
 * picks the route: the sink when one is set, otherwise memory. A sink that declines, midway or in
 * EndData, gives its bytes back and the buffer takes over.
 */
#include "foundation/TResponse.h"

#include "foundation/TDynamicBuffer.h"
#include "foundation/TextUtilities.h"

#include <algorithm>
#include <cstring>

namespace varn {

static_assert(TResponse::kDataMemoryLimit == TDynamicBuffer::kReplyThreshold);

TResponse::TResponse()
{
    fStatusLine[0] = '\0';
}

TResponse::~TResponse() = default;

void TResponse::SetResponse(const char* line)
{
    if (!line)
        return;
    const std::size_t length = Utf8CutLength(line, std::strlen(line), kStatusLineMax);
    std::memcpy(fStatusLine, line, length);
    fStatusLine[length] = '\0';
}

void TResponse::Reset()
{
    fData.reset();
    fDataBytes = 0;
    fSinkState = SinkState::kNone;
    fStatusLine[0] = '\0';
}

void TResponse::WriteData(const void* bytes, std::int32_t length)
{
    if (length <= 0)
        return;
    if (bytes && fDataLimit > 0) {
        // Tested before anything is counted or stored: with a limit of 100 and 90 bytes counted,
        // 10 more pass and 11 throw.
        if (fDataBytes + length > fDataLimit)
            throw OSErr(kDataLimitErr);
        fDataBytes += length;
    }
    if (!fData) {
        fData = std::make_unique<TDynamicBuffer>();
        fData->SetThreshold(fMemoryLimit);
        if (fSink) {
            fSinkState = SinkState::kTaking;
            fSink->BeginData();
        } else {
            fData->ReserveMemory(fReserve);
        }
    }
    if (!bytes)
        return;
    if (fSinkState == SinkState::kTaking) {
        // The refused block is not appended here, so HeldData must already include it or those
        // bytes are lost.
        if (!fSink->TakeData(static_cast<const char*>(bytes), std::size_t(length)))
            GiveBack();
        return;
    }
    fData->ConcatenateBuffer(bytes, length);
}

void TResponse::GiveBack()
{
    fSinkState = SinkState::kGivenBack;
    const std::string_view held = fSink->HeldData();
    fData->ReserveMemory(std::max<std::int64_t>(fReserve, std::int64_t(held.size())));
    if (!held.empty())
        fData->ConcatenateBuffer(held.data(), std::int64_t(held.size()));
}

void TResponse::EndData()
{
    if (fSinkState == SinkState::kTaking && !fSink->EndOfData())
        GiveBack();
    if (fData) {
        // The terminator goes in after any give-back, so it follows the body; fDataBytes does not
        // count it.
        const char nul = '\0';
        fData->ConcatenateBuffer(&nul, 1);
    }
}

}  // namespace varn
