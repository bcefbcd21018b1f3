/*
 * Computes the digest in two MD5 passes, the second running over the result of the first, and
 * throws when OpenSSL reports a failure.
 */
#include "foundation/CramMD5.h"

#include "foundation/VarnTypes.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace varn {

namespace {

constexpr std::size_t kBlock = 64;

// MD5 over the concatenation of two byte runs.
void MD5Of(const unsigned char* a, std::size_t aLength, const unsigned char* b, std::size_t bLength,
           unsigned char digest[16])
{
    // The smart pointer frees the context on the throwing path too.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int size = 0;
    // The second run is skipped when empty, which is how a long key is hashed alone with a null b.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), a, aLength) != 1 || (bLength && EVP_DigestUpdate(ctx.get(), b, bLength) != 1) ||
        EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1 || size != 16)
        throw OSErr(kMemFullErr);
}

}  // namespace

void cram_md5(const unsigned char* key, std::size_t keyLength, const unsigned char* challenge,
              std::size_t challengeLength, unsigned char digest[16])
{
    if (!key || !challenge || !digest)
        throw OSErr(kNilPointerErr);

    // The zeros matter: a short key, or the 16-byte digest of a long one, must be padded to the
    // full block.
    unsigned char block[kBlock] = {};
    if (keyLength > kBlock)
        MD5Of(key, keyLength, nullptr, 0, block);
    else
        std::memcpy(block, key, keyLength);

    unsigned char pad[kBlock];
    unsigned char inner[16];
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x36;
    MD5Of(pad, kBlock, challenge, challengeLength, inner);
    // The second pad is built from block again, not from the first pad, so block has to stay
    // intact until here.
    for (std::size_t i = 0; i < kBlock; ++i)
        pad[i] = block[i] ^ 0x5C;
    MD5Of(pad, kBlock, inner, sizeof inner, digest);
    // A plain memset on buffers about to go out of scope could be optimised away.
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(pad, sizeof pad);
}

}  // namespace varn
