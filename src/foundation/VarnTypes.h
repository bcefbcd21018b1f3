// Basic types and error codes shared by every layer of the program.
//
// Functions report failure with plain integer codes (0 is success).  The
// families never overlap: negative system codes, 1-99 socket errno values,
// NNTP replies as 100000 + reply, SMTP replies as 101000 + reply, network
// codes 0x10000064..., data-file codes 506-529 and four-character codes such
// as 'nilP' or 'corr'.
#pragma once

#include <cstdint>

using OSErr = std::int32_t;     // an error code as thrown and returned
using OSType = std::uint32_t;   // a four-character code
using ResType = OSType;

// Builds a four-character code from a text, first character in the high
// byte; the same value as the multi-character literal 'abcd'.
constexpr OSType FourCharCode(const char (&s)[5])
{
    return (OSType(std::uint8_t(s[0])) << 24) | (OSType(std::uint8_t(s[1])) << 16) |
           (OSType(std::uint8_t(s[2])) << 8) | OSType(std::uint8_t(s[3]));
}

static_assert('nilP' == FourCharCode("nilP"), "multi-character literals must be big-endian");

namespace varn {

// System codes.
constexpr OSErr kNoErr = 0;
constexpr OSErr kUserCanceledErr = -128;
constexpr OSErr kMemFullErr = -108;
constexpr OSErr kFileNotFoundErr = -43;
constexpr OSErr kDiskFullErr = -34;
constexpr OSErr kEndOfFileErr = -39;
constexpr OSErr kParamErr = -50;
constexpr OSErr kIOErr = -36;
constexpr OSErr kDuplicateFileErr = -48;
constexpr OSErr kFileBusyErr = -47;

// Network codes.
constexpr OSErr kNetTimeoutErr = 0x10000064;
constexpr OSErr kNetAbortedErr = 0x10000065;
constexpr OSErr kNetNoSocketErr = 0x10000066;

// Protocol reply families.
constexpr OSErr kNNTPReplyBase = 100000;
constexpr OSErr kSMTPReplyBase = 101000;

// Worker failure codes.
constexpr OSErr kWorkerExceptionErr = 30000;
constexpr OSErr kWorkerJobAbandonedErr = 30001;

// Four-character error codes.
constexpr OSErr kNilPointerErr = 'nilP';
constexpr OSErr kCorruptErr = 'corr';
constexpr OSErr kWriteErr = 'writ';
constexpr OSErr kOpenErr = 'open';
constexpr OSErr kAssertErr = 'asrt';
constexpr OSErr kConnectFailedErr = 'SCfa';
constexpr OSErr kTLSLostErr = 'sslS';
constexpr OSErr kNoServerErr = 'serv';

}  // namespace varn

// Length-byte text: byte 0 holds the length (0-255), the text follows.
using Str255 = unsigned char[256];
using Str63 = unsigned char[64];
using Str31 = unsigned char[32];
using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;
