#include "foundation/CString.h"

#include "foundation/FileNames.h"

#include "foundation/TextUtilities.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include <iconv.h>

namespace varn {

namespace {

// The buffer of every empty string.  It lives in read-only memory: it is
// never written and never freed.
const unsigned char kSharedEmpty[2] = {0, 0};

unsigned char* SharedEmpty() { return const_cast<unsigned char*>(kSharedEmpty); }

unsigned char* Allocate(std::size_t length)
{
    void* block;
    try {
        block = ::operator new(length + 2);
    } catch (const std::bad_alloc&) {
        throw OSErr(kMemFullErr);
    }
    auto* buffer = static_cast<unsigned char*>(block);
    buffer[0] = 0;
    buffer[1] = 0;
    return buffer;
}

// Length of a NUL-terminated text cut to at most 255 bytes on a character
// boundary.
std::size_t CutLength(const char* text)
{
    if (text == nullptr)
        return 0;
    return Utf8CutLength(text, strnlen(text, 256), 255);
}

// Converts UTF-8 bytes into UTF-16 units.  Bytes that are not UTF-8 each
// become U+FFFD, so every text yields a name.  Returns false (writing
// nothing) when the converter is not available; throws the system's error
// number when the conversion fails otherwise.
bool Utf8ToUtf16(const unsigned char* text, std::size_t length, HFSUniStr255& out)
{
    const char* target = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    iconv_t cd = iconv_open(target, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    char16_t units[255];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
    std::size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    int error = 0;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if ((errno == EILSEQ || errno == EINVAL) && outLeft >= sizeof(char16_t)) {
            const char16_t replacement = 0xFFFD;
            std::memcpy(outPtr, &replacement, sizeof replacement);
            outPtr += sizeof replacement;
            outLeft -= sizeof replacement;
            ++in;
            --inLeft;
            continue;
        }
        error = errno ? errno : EILSEQ;
        break;
    }
    iconv_close(cd);
    if (error != 0)
        throw OSErr(error);
    const std::size_t count = (sizeof units - outLeft) / sizeof(char16_t);
    out.length = static_cast<std::uint16_t>(count);
    std::memcpy(out.unicode, units, count * sizeof(char16_t));
    return true;
}

}  // namespace

CString::CString() noexcept : mBuffer(SharedEmpty()) {}

CString::CString(const char* text) : mBuffer(SharedEmpty()) { Store(text, CutLength(text)); }

CString::CString(ConstStringPtr pstr) : mBuffer(SharedEmpty())
{
    if (pstr != nullptr)
        Store(pstr + 1, pstr[0]);
}

CString::CString(const CString& other) : mBuffer(SharedEmpty())
{
    Store(other.mBuffer + 1, other.Length());
}

CString::CString(CString&& other) noexcept : mBuffer(other.mBuffer) { other.mBuffer = SharedEmpty(); }

CString::~CString() { Release(); }

CString& CString::operator=(const char* text)
{
    Store(text, CutLength(text));
    return *this;
}

CString& CString::operator=(ConstStringPtr pstr)
{
    if (pstr == nullptr)
        Store(nullptr, 0);
    else
        Store(pstr + 1, pstr[0]);
    return *this;
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        Store(other.mBuffer + 1, other.Length());
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        Release();
        mBuffer = other.mBuffer;
        other.mBuffer = SharedEmpty();
    }
    return *this;
}

bool CString::operator==(const char* text) const
{
    return std::strcmp(c_str(), text ? text : "") == 0;
}

bool CString::operator==(const CString& other) const { return std::strcmp(c_str(), other.c_str()) == 0; }

bool CString::operator==(ConstStringPtr pstr) const
{
    if (pstr == nullptr)
        return IsEmpty();
    return pstr[0] == Length() && std::memcmp(pstr + 1, mBuffer + 1, Length()) == 0;
}

bool CString::UsesSharedEmptyBuffer() const { return mBuffer == kSharedEmpty; }

// Replaces the text by length bytes (already at most 255).  The bytes may lie
// inside this string's own buffer: a buffer of the right size is reused (and
// the bytes moved within it), otherwise the new buffer is filled before the
// old one is freed.  Every empty result uses the shared buffer.
void CString::Store(const void* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0) {
        Release();
        return;
    }
    if (mBuffer != kSharedEmpty && Length() == length) {
        std::memmove(mBuffer + 1, bytes, length);
        return;
    }
    unsigned char* buffer = Allocate(length);
    std::memcpy(buffer + 1, bytes, length);
    buffer[0] = static_cast<unsigned char>(length);
    buffer[length + 1] = 0;
    Release();
    mBuffer = buffer;
}

void CString::Release() noexcept
{
    if (mBuffer != kSharedEmpty)
        ::operator delete(mBuffer);
    mBuffer = SharedEmpty();
}

void CString::SetValue(OSType code, const void* value)
{
    switch (code) {
    case 'cstr':
    case 'text':
        *this = static_cast<const char*>(value);
        break;
    case 'pstr':
        *this = static_cast<ConstStringPtr>(value);
        break;
    case 'strC':
        if (value != nullptr)
            *this = *static_cast<const CString*>(value);
        else
            Release();
        break;
    case 'strp':
        *this = value ? *static_cast<const char* const*>(value) : nullptr;
        break;
    default:
        break;
    }
    // Control characters (tab, line feed, NUL, ...) would break the tab- and
    // line-separated files properties are stored in.
    for (std::size_t i = 1; i <= Length(); ++i)
        if (mBuffer[i] < 32)
            mBuffer[i] = ' ';
}

void CString::GetValue(OSType code, void* destination) const
{
    if (destination == nullptr)
        return;
    switch (code) {
    case 'cstr':
    case 'text':
    case 'pstr':
        // The text and its NUL, or the length byte and the text.
        std::memcpy(destination, code == 'pstr' ? mBuffer : mBuffer + 1, Length() + 1u);
        break;
    case 'strC':
        *static_cast<CString*>(destination) = *this;
        break;
    case 'strp':
        *static_cast<const char**>(destination) = c_str();
        break;
    case 'strU':
    case 'stFN': {
        Str255 name;
        std::memcpy(name, mBuffer, Length() + 1);
        if (code == 'stFN')
            MakeMacFileName(name);
        // The units are those of the text as it is (no decomposition): names
        // on Linux file systems are kept byte for byte as given.
        Utf8ToUtf16(name + 1, Length(), *static_cast<HFSUniStr255*>(destination));
        break;
    }
    default:
        break;
    }
}

}  // namespace varn
