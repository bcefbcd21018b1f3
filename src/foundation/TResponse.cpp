#include "foundation/TResponse.h"

#include "foundation/TDynamicBuffer.h"
#include "foundation/TextUtilities.h"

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
    fStatusLine[0] = '\0';
}

void TResponse::WriteData(const void* bytes, std::int32_t length)
{
    if (length <= 0)
        return;
    if (bytes && fDataLimit > 0) {
        if (fDataBytes + length > fDataLimit)
            throw OSErr(kDataLimitErr);
        fDataBytes += length;
    }
    if (!fData) {
        fData = std::make_unique<TDynamicBuffer>();
        fData->SetThreshold(fMemoryLimit);
        fData->ReserveMemory(fReserve);
    }
    if (bytes)
        fData->ConcatenateBuffer(bytes, length);
}

void TResponse::EndData()
{
    if (fData) {
        const char nul = '\0';
        fData->ConcatenateBuffer(&nul, 1);
    }
}

}  // namespace varn
