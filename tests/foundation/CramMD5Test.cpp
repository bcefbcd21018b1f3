/*
 * Checks the keyed MD5 digest against known keys, texts and results, and its handling of long keys
 * and null arguments. Small helpers pass std::string contents as pointer and length and turn the
 * 16 result bytes into hex text that can be compared and printed.
 */
#include "foundation/CramMD5.h"

#include "foundation/VarnTypes.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

using namespace varn;

namespace {

std::string Hex(const unsigned char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // The high four bits come first, so 0x9d is written as "9d".
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string Digest(const std::string& key, const std::string& challenge)
{
    unsigned char digest[16];
    cram_md5(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest);
    return Hex(digest, 16);
}

}  // namespace

TEST(CramMD5, MatchesTheHmacTestVectors)
{
    struct Case {
        std::string key, data, digest;
    };
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        // The challenge of RFC 2195.
        {"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>", "b913a602c7eda7a495b4e6e7334d3890"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Digest(c.key, c.data), c.digest) << c.data;
}

TEST(CramMD5, LongKeysAreReplacedByTheirDigest)
{
    // 80 bytes exceed MD5's 64-byte block, which is the point where HMAC replaces the key by its
    // digest.
    std::string key(80, '\x5a');
    unsigned char md5[16];
    unsigned int size = 0;
    EVP_Digest(key.data(), key.size(), md5, &size, EVP_md5(), nullptr);
    std::string shortKey(reinterpret_cast<char*>(md5), 16);
    EXPECT_EQ(Digest(key, "challenge"), Digest(shortKey, "challenge"));
    // Hashing a long key is not the same as cutting it: the first 64 bytes alone must lead to
    // another result.
    EXPECT_NE(Digest(key.substr(0, 64), "challenge"), Digest(shortKey, "challenge"));
}

TEST(CramMD5, MissingArgumentsThrow)
{
    unsigned char digest[16];
    const unsigned char text[] = "x";
    // EXPECT_THROW checks only the type, so the inner handler compares the code and then throws
    // again to let the macro see the exception.
    EXPECT_THROW(
        try { cram_md5(nullptr, 0, text, 1, digest); } catch (OSErr e) {
            EXPECT_EQ(e, kNilPointerErr);
            throw;
        },
        OSErr);
    // The key is present this time and the challenge is null, so both pointers are covered.
    EXPECT_THROW(cram_md5(text, 1, nullptr, 0, digest), OSErr);
}
