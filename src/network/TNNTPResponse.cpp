#include "network/TNNTPResponse.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace varn {

void TNNTPResponse::SetResponse(const char* line)
{
    if (!line)
        return;
    const std::string cut(line, std::strcspn(line, "\r\n"));
    fCode = std::int16_t(std::atoi(cut.c_str()));
    TResponse::SetResponse(cut.c_str());
}

void TNNTPResponse::Reset()
{
    TResponse::Reset();
    fCode = 0;
}

bool TNNTPResponse::ExpectData()
{
    for (std::int16_t code : kExpectDataResponses)
        if (code == fCode)
            return true;
    return false;
}

OSErr TNNTPResponse::GetError()
{
    if (fCode == 0 || (fCode >= 400 && fCode <= 599))
        return kNNTPReplyBase + fCode;
    return kNoErr;
}

void TNNTPResponse::FailIfError()
{
    if (const OSErr code = GetError(); code != kNoErr)
        throw code;
}

}  // namespace varn
