// Header text with RFC 2047 encoded words: the decoded text is always
// well-formed UTF-8 and within its length cap, in-place decoding never grows
// the text, and a UTF-8 text carried in a Base64 word comes back unchanged.
#include "FuzzSupport.h"

#include "subjects/EncodedWords.h"

#include <cstring>

using namespace varn;
using namespace varn::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = Text(data, size);

    const std::string decoded = DecodeHeaderText(text);
    Check(IsUTF8(decoded), "DecodeHeaderText gave text that is not UTF-8", decoded);

    std::string words(text);
    DecodeHeaderWords(words);
    Check(IsUTF8(words), "DecodeHeaderWords gave text that is not UTF-8", words);
    Check(words.size() <= kHeaderTextMax, "DecodeHeaderWords passed its length cap");

    std::string raw(text);
    raw.push_back('\0');
    const std::size_t before = std::strlen(raw.data());
    ProcessMIMEString(raw.data());
    Check(std::strlen(raw.data()) <= before, "ProcessMIMEString made the text longer");
    ReplaceControlBytes(raw.data());
    for (const char* p = raw.data(); *p; ++p)
        Check(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F, "ReplaceControlBytes left a control byte");

    if (const std::optional<std::string> word = StringWithMimeEncodedWord(text))
        Check(IsUTF8(*word), "StringWithMimeEncodedWord gave text that is not UTF-8", *word);

    // Round trip: UTF-8 text in a Base64 word.
    if (IsUTF8(text)) {
        const std::optional<std::string> back = StringWithMimeEncodedWord("=?UTF-8?B?" + Base64Encode(text) + "?=");
        Check(back && *back == text, "a UTF-8 text did not survive a Base64 word", text);
    }
    return 0;
}
