// The reply of a news server: the reply code from the status line and the
// program's error code for it (100000 + code for 0 and 400 to 599).  A
// status line that starts with a sign or a number other than a three-digit
// code from 100 to 599 is a protocol error (kProtocolErr), with code 0.
#pragma once

#include "foundation/TResponse.h"

#include <cstdint>

namespace varn {

class TNNTPResponse : public TResponse {
public:
    // The reply codes that announce multi-line data.
    static constexpr std::int16_t kExpectDataResponses[] = {100, 215, 220, 221, 222, 224, 231, 230};

    void SetResponse(const char* line) override;
    void Reset() override;
    bool ExpectData() override;
    void FailIfError() override;
    OSErr GetError() override;

    std::int16_t GetCode() const { return fCode; }

private:
    std::int16_t fCode = 0;
    bool fMalformed = false;
};

}  // namespace varn
