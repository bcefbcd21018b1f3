// Codes of the network engine beyond the shared ones in VarnTypes.h.
#pragma once

#include "foundation/VarnTypes.h"

namespace varn {

// The codes network tasks fail with (with kNetTimeoutErr, kNetAbortedErr,
// kNetNoSocketErr and kConnectFailedErr of VarnTypes.h, socket error
// numbers, and 100000 plus an unexpected NNTP reply code); the network
// thread's error policy decides on each.
using NetworkErrorCode = OSErr;

// The server's certificate failed the chain or host-name check.
inline constexpr NetworkErrorCode kTLSUntrustedErr = 'sslV';
// A reply that breaks the protocol (a status line that never ends).
inline constexpr NetworkErrorCode kProtocolErr = 'prot';
// No TLS object on a TLS socket.
inline constexpr NetworkErrorCode kNoTLSObjectErr = 6;
// A TLS link closed or broken (EPIPE's number).
inline constexpr NetworkErrorCode kTLSClosedErr = 32;
// A plain link closed by the peer (ECONNRESET's number).
inline constexpr NetworkErrorCode kConnectionClosedErr = 54;

}  // namespace varn
