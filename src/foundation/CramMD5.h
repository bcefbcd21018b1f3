// The keyed MD5 digest (HMAC-MD5, RFC 2104) of the CRAM-MD5 login.
#pragma once

#include <cstddef>

namespace varn {

// Writes the 16-byte HMAC-MD5 of challenge under key into digest.  A key
// longer than the 64-byte block is replaced by its MD5 digest.  A null key
// or challenge throws 'nilP'.
void cram_md5(const unsigned char* key, std::size_t keyLength, const unsigned char* challenge,
              std::size_t challengeLength, unsigned char digest[16]);

}  // namespace varn
