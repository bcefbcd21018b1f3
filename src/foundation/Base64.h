// Base64 (RFC 4648 alphabet, '=' padding) in three forms: a strict encoder
// and decoder for protocol logins, and a lenient decoder for MIME encoded
// words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varn {

// Encodes length bytes into out with padding and a terminating NUL; out
// holds 4 * ceil(length / 3) + 1 bytes.  A length of 0 writes nothing and
// answers false.
bool base64enc(char* out, const unsigned char* in, std::size_t length);

// Decodes the NUL-terminated text in into out (NUL-terminated; it holds
// 3 * strlen(in) / 4 + 1 bytes) and sets length to the number of bytes.
// Fails with length 0 on a character outside the alphabet, a group of four
// cut short by the end, or padding anywhere but at the end of the text.
bool base64dec(unsigned char* out, const char* in, std::size_t* length);

class Base64Strings {
public:
    // Skips tab, line feed, form feed, carriage return and blank; any other
    // character outside the alphabet gives nothing.  Padding is skipped,
    // except that a '=' right after the first character of a group must be
    // followed by another '='.  Only whole bytes are returned.
    static std::optional<std::vector<std::uint8_t>> decodeBase64WithString(std::string_view text);
};

}  // namespace varn
