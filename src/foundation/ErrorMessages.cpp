/*
 * Builds a message in stages: ErrorKeyForCode picks a key, the string table gives its text, and
 * LookupError adds a number or system text where needed and copies the result into the caller's
 * buffer. The hasOwnKey flag ties the stages together, since it tells whether the text already
 * identifies the code. Each shortening goes through Utf8CutLength, so that no character is split.
 */
#include "foundation/ErrorMessages.h"

#include "foundation/TextUtilities.h"
#include "foundation/SocketErrors.h"

#include "foundation/LocalizedStrings.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace varn {

namespace {

constexpr std::size_t kWorkBufferSize = 1024;   // looked-up text: 1,023 bytes and a NUL
constexpr std::size_t kComposedLimit = 1022;    // text with a number or system text added

bool IsOneOf(long long code, std::initializer_list<long long> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string FourChars(OSErr code)
{
    // The highest byte comes first, so 'corr' gives "corr". The unsigned cast keeps the shifts
    // free of sign bits.
    const auto v = static_cast<std::uint32_t>(code);
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// strerror_r comes in two forms; both end up here.
[[maybe_unused]] const char* SystemText(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}
// This form may answer a pointer to text of its own and leave the buffer unused, so the result has
// to be read and not the buffer. The return type of strerror_r picks the overload, and the other
// one stays unused.
[[maybe_unused]] const char* SystemText(const char* result, const char*)
{
    return result ? result : "";
}

std::string SystemErrorText(int number)
{
    char buffer[256] = {};
    return SystemText(strerror_r(number, buffer, sizeof buffer), buffer);
}

}  // namespace

std::string ErrorKeyForCode(OSErr code, bool& hasOwnKey)
{
    // Holds for every return but the last, which clears it.
    hasOwnKey = true;
    if (code == 0)
        return "kErrorCode_0";
    if (code == 1)
        return "kUnknownErrorCode";
    // The keys spell the sign as "neg", so the code is negated: -108 gives "kMacErrorCode_neg108".
    if (IsOneOf(code, {-34, -37, -38, -39, -40, -45, -49, -54, -61, -108, -1302, -5000}))
        return "kMacErrorCode_neg" + std::to_string(-code);
    if (IsOneOf(code, {-1700, -1701, -1702, -1703, -1704, -1705, -1706, -1707, -1708, -1712, -1750}))
        return "kAppleEventError_neg" + std::to_string(-code);
    if (IsOneOf(code, {2, 22, 32, 54}))
        return "kSocketError_" + std::to_string(code);
    if (code == 260)
        return "kCocoaNSError_260";
    if (code == 528)
        return "kMiscellaneousError_528";
    // Reply families are tested in 64 bits so that no code can overflow.
    const long long wide = code;
    // The base keeps equal reply numbers apart: 100450 is the NNTP reply 450 and 101450 the SMTP
    // one.
    if (IsOneOf(wide - kNNTPReplyBase, {211, 381, 400, 411, 412, 420, 421, 422, 423, 430, 435, 436, 437,
                                        440, 441, 450, 452, 480, 481, 482, 500, 501, 502, 503, 550}))
        return "kNNTPError_" + std::to_string(wide - kNNTPReplyBase);
    if (IsOneOf(wide - kSMTPReplyBase,
                {421, 450, 451, 452, 454, 500, 501, 502, 504, 530, 535, 550, 551, 552, 553, 554, 555}))
        return "kSMTPError_" + std::to_string(wide - kSMTPReplyBase);
    if (code == 102504)
        return "kSMTPAuthError_504";
    if (code == kNetTimeoutErr)
        return "kMiscellaneousTimeoutError";
    if (IsOneOf(code, {'corr', 'open', 'writ'}))
        return "kArticleHeaderList_" + FourChars(code);
    if (IsOneOf(code, {'nilP', 'Xnil', 'Xmem', 'asrt', 'serv', 'serV'}))
        return "kPellmoorError_" + FourChars(code);
    if (IsOneOf(code, {'NAth', 'NZBp', 'SCfa', 'acor', 'apOp', 'Binh', 'MacB', 'new0', 'new1', 'new2',
                       'newH', 'xpt0', 'xpt1', 'xpt2', 'xptH', 'yEnC', 'yEnL', 'yEnS', 'sslS', 'sslV', 'prot',
                       'sAdr', 'sTLS', 'sClr'}))
        return "kMiscellaneousError_" + FourChars(code);
    // Code 1 answers the same key with the flag still true, so LookupError adds a number here but
    // not there.
    hasOwnKey = false;
    return "kUnknownErrorCode";
}

void LookupError(OSErr code, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    // Leaves a valid empty string should the message turn out empty below.
    buffer[0] = '\0';

    bool own = false;
    const std::string key = ErrorKeyForCode(code, own);
    std::string text = LocalizedString(key, kErrorsStringTable);
    text.resize(Utf8CutLength(text.data(), text.size(), kWorkBufferSize - 1));

    std::string message;
    // Tested before the own-key case, because socket codes with a key of their own get the number
    // and system text too.
    if (IsSocketErrorCode(code)) {
        // Socket error numbers: the system's own text of the errno the
        // number was translated from is added.
        const int linuxErrno = LinuxErrnoForSocketCode(code);
        // Codes from 1 to 99 are shown as they are, so 32 reads "Errno code: 32"; other socket
        // codes show the errno they translate to.
        const std::string number = std::to_string(code >= 1 && code <= 99 ? code : linuxErrno);
        message = text + (own ? " \n\nErrno code: " : " Errno code: ") + number;
        // Zero means that there is no errno to describe, so the message ends with the number.
        if (linuxErrno != 0)
            message += ", " + SystemErrorText(linuxErrno);
        message.resize(Utf8CutLength(message.data(), message.size(), kComposedLimit));
    } else if (!own) {
        // The number follows directly, so a blank between the two has to come from the table's
        // text.
        message = text + std::to_string(code);
        message.resize(Utf8CutLength(message.data(), message.size(), kComposedLimit));
    } else {
        message = std::move(text);
    }
    if (message.empty())
        return;
    // One byte is kept for the NUL; with a size of 1, n is 0 and the result is an empty string.
    const std::size_t n = Utf8CutLength(message.data(), message.size(), size - 1);
    std::memcpy(buffer, message.data(), n);
    buffer[n] = '\0';
}

std::string ErrorMessage(OSErr code)
{
    char buffer[kWorkBufferSize];
    LookupError(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace varn
