#include "network/TNNTPResponse.h"

#include "network/NetworkErrors.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace varn {

void TNNTPResponse::SetResponse(const char* line)
{
    if (!line)
        return;
    const std::string cut(line, std::strcspn(line, "\r\n"));
    // Read as atoi reads it (white space, then the digits up to the first
    // other character: "222, 0 <id>" is 222), but only a three-digit code
    // from 100 to 599 counts.  Anything else that starts like a number (a
    // sign, more digits, a code out of range) is a broken reply, never one
    // that a cut-off value would turn into success.
    const char* p = cut.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    const int value = p - digits == 3 ? std::atoi(digits) : 0;
    fMalformed = false;
    if (value >= 100 && value <= 599) {
        fCode = std::int16_t(value);
    } else {
        fCode = 0;
        fMalformed = p > digits || *digits == '+' || *digits == '-';
    }
    TResponse::SetResponse(cut.c_str());
}

void TNNTPResponse::Reset()
{
    TResponse::Reset();
    fCode = 0;
    fMalformed = false;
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
    if (fMalformed)
        return kProtocolErr;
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
