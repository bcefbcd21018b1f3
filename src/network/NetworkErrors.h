// Codes of the network engine beyond the shared ones in VarnTypes.h.
#pragma once

#include "foundation/VarnTypes.h"

namespace varn {

// The server's certificate failed the chain or host-name check.
inline constexpr OSErr kTLSUntrustedErr = 'sslV';
// A reply that breaks the protocol (a status line that never ends).
inline constexpr OSErr kProtocolErr = 'prot';
// No TLS object on a TLS socket.
inline constexpr OSErr kNoTLSObjectErr = 6;
// A TLS link closed or broken (EPIPE's number).
inline constexpr OSErr kTLSClosedErr = 32;
// A plain link closed by the peer (ECONNRESET's number).
inline constexpr OSErr kConnectionClosedErr = 54;

}  // namespace varn
